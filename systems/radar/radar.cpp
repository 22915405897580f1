#include "systems/radar/radar.h"

#include "game_state.h"
#include "registry.h"
#include "systems/i18n.h"
#include "utils/math.h"

namespace radar {

std::pair<std::string, std::string> get_direction_names(int angle) {
    struct Sector {
        const char* key;
        const char* name;
    };
    // Clockwise from east in 45-degree steps; the opposite is four sectors on.
    static constexpr Sector SECTORS[8] = {
        {"dir.east", "East"},   {"dir.southeast", "South East"}, {"dir.south", "South"}, {"dir.southwest", "South West"},
        {"dir.west", "West"},   {"dir.northwest", "North West"}, {"dir.north", "North"}, {"dir.northeast", "North East"},
    };
    const double wrapped = math::floor_mod(angle + 22.5, 360.0);
    const int sector = static_cast<int>(math::whole_part(wrapped / 45.0)) % 8;
    const Sector& here = SECTORS[sector];
    const Sector& there = SECTORS[(sector + 4) % 8];
    return {i18n::t(here.key, here.name), i18n::t(there.key, there.name)};
}

// Not built yet: the radar's scans and toggles do nothing until the radar is built.
void radarstuff() {}
void toggle_ring_radar() {}
void toggle_long_range_radar() {}

const Api& api() {
    static const Api table{
        .radarstuff = &radarstuff,
        .toggle_ring_radar = &toggle_ring_radar,
        .toggle_long_range_radar = &toggle_long_range_radar,
        .get_direction_names = &get_direction_names,
    };
    return table;
}

}  // namespace radar

TARROWBY_EXTENSION_MODULE("radar", &radar::api())
