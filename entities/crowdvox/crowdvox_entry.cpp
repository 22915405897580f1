// The crowdvox library's one exported entry point. It is built into the library alone, not into the
// module's objects, so a test program that links those objects of several modules holds no entry point.
#include "entities/crowdvox/crowdvox.h"

#include "registry.h"

TARROWBY_EXTENSION_MODULE("crowdvox", &crowdvox::api())
