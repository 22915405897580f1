// Linked into every binary but the `crowdvox` library: its functions, called through its table.
#include "registry.h"
#include "entities/crowdvox/crowdvox.h"

TB_BRIDGE(crowdvox, process_crowdvox, 0)
TB_BRIDGE(crowdvox, process_player_breathing, 0)
TB_BRIDGE(crowdvox, process_player_fire, 0)
