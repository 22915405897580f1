// Linked into every binary but the `player` library: its functions, called through its table.
#include "registry.h"
#include "entities/player/player.h"

TB_BRIDGE(player, init_player, 0)
TB_BRIDGE(player, process_turning, 1)
TB_BRIDGE(player, process_movement, 0)
TB_BRIDGE(player, snap_turn, 1)
