// The radar module's table (its entry point is in radar_entry.cpp).
#include "systems/radar/radar.h"

namespace radar {

const Api& api() {
    static const Api table{
        .radarstuff = &radarstuff,
        .toggle_ring_radar = &toggle_ring_radar,
        .toggle_long_range_radar = &toggle_long_range_radar,
        .get_direction_names = &get_direction_names,
        .scan_direction = &scan_direction,
        .toggle_front_radar = &toggle_front_radar,
        .localized_directions = &detail::localized_directions,
        .scan_for_zone = &scan_for_zone,
        .zoneradar = &zoneradar,
    };
    return table;
}

}  // namespace radar
