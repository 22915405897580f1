// Linked into every binary but the `radar` library: its functions, called through its table.
#include "registry.h"
#include "systems/radar/radar.h"

TB_BRIDGE(radar, radarstuff, 0)
TB_BRIDGE(radar, toggle_ring_radar, 0)
TB_BRIDGE(radar, toggle_long_range_radar, 0)
TB_BRIDGE(radar, get_direction_names, 1)
TB_BRIDGE(radar, scan_direction, 3)
TB_BRIDGE(radar, toggle_front_radar, 0)
TB_BRIDGE_ENTRY(radar, detail::localized_directions, localized_directions, 0)
TB_BRIDGE(radar, scan_for_zone, 1)
TB_BRIDGE(radar, zoneradar, 1)
