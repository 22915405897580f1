// Linked into every binary but the `websocket` library: its function, called through its table (the
// first call loads the library).
#include "network/websocket/websocket.h"

#include "registry.h"

TB_BRIDGE(websocket, open, 3)
