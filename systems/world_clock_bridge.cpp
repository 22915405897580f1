// Every module reads the registry's clock, the program's own modules too, so that a test that puts a
// clock in the registry decides every reading.
#include "registry.h"
#include "systems/world_clock.h"

TB_BRIDGE(world_clock, media_ms, 0)
TB_BRIDGE(world_clock, monotonic_ns, 0)
TB_BRIDGE(world_clock, monotonic_s, 0)
TB_BRIDGE(world_clock, wall_s, 0)
