// The websocket library's one exported entry point. It is built into the library alone, not into the
// module's objects, so a test program that links those objects holds no entry point.
#include "network/websocket/websocket.h"

#include "registry.h"

TARROWBY_EXTENSION_MODULE("websocket", &websocket::api())
