// The compass names of directions, in the player's language.
#include <array>

#include "systems/i18n.h"
#include "systems/radar/radar.h"
#include "utils/math.h"

namespace radar {
namespace {

struct Compass {
    const char* key;
    const char* name;
};
// Clockwise from east in 45-degree sectors; the opposite of a sector lies four sectors on.
constexpr std::array<Compass, 8> SECTORS{{
    {"dir.east", "East"},
    {"dir.southeast", "South East"},
    {"dir.south", "South"},
    {"dir.southwest", "South West"},
    {"dir.west", "West"},
    {"dir.northwest", "North West"},
    {"dir.north", "North"},
    {"dir.northeast", "North East"},
}};

}  // namespace

namespace detail {

std::map<std::string, std::string> localized_directions() {
    std::map<std::string, std::string> names;
    for (const Compass& c : SECTORS) names.emplace(c.name, i18n::t(c.key, c.name));
    return names;
}

}  // namespace detail

std::pair<std::string, std::string> get_direction_names(int angle) {
    // Whole-degree angles put the sector edges between whole degrees: 22 is East, 23 South East.
    const double wrapped = math::floor_mod(angle + 22.5, 360.0);
    const auto sector = static_cast<std::size_t>(math::whole_part(wrapped) / 45.0) % SECTORS.size();
    const auto names = detail::localized_directions();
    return {names.at(SECTORS[sector].name), names.at(SECTORS[(sector + 4) % SECTORS.size()].name)};
}

}  // namespace radar
