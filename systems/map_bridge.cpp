// Linked into extension libraries: the map queries, called through the program's table.
#include "registry.h"
#include "systems/map.h"

TB_BRIDGE(map, floor_passability, 3)
TB_BRIDGE(map, floor_tile_sound, 3)
TB_BRIDGE(map, floor_zone1_name, 3)
TB_BRIDGE(map, floor_tile_color, 3)
TB_BRIDGE(map, floor_pad_at, 3)
TB_BRIDGE(map, resolve_floor_move, 3)
TB_BRIDGE(map, get_tile_at, 2)
TB_BRIDGE(map, get_tile_passability, 2)
TB_BRIDGE(map, get_tile_sound, 2)
