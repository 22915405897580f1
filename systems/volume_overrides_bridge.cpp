// Linked into extension libraries: the volume rules, called through the program's table.
#include "registry.h"
#include "systems/volume_overrides.h"

TB_BRIDGE(volume_overrides, volume_percent, 1)
