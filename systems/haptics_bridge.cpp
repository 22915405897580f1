// Linked into extension libraries: the rumble policy, called through the program's table.
#include "registry.h"
#include "systems/haptics.h"

TB_BRIDGE(haptics, rumble, 3)
TB_BRIDGE(haptics, weapon_fire, 3)
TB_BRIDGE(haptics, footstep_sprint, 0)
TB_BRIDGE(haptics, feedback, 3)
TB_BRIDGE(haptics, stop, 0)
