// The sound library's one exported entry point. It is built into the library alone, not into the
// module's objects, so a test program that links those objects of several modules holds no entry point.
#include "systems/sound/sound.h"

#include "registry.h"

TARROWBY_EXTENSION_MODULE("sound", &sound::api())
