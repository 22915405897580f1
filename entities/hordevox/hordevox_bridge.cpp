// Linked into every binary but the `hordevox` library: its functions, called through its table.
#include "registry.h"
#include "entities/hordevox/hordevox.h"

TB_BRIDGE(hordevox, process_hordevox, 0)
TB_BRIDGE(hordevox, process_zombie_player_growls, 0)
