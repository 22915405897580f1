// Every module draws through the registry's generator, the program's own modules too, so that a test
// that puts a generator in the registry decides every draw.
#include "registry.h"
#include "systems/world_random.h"

TB_BRIDGE(world_random, uniform, 2)
TB_BRIDGE(world_random, unit, 0)
