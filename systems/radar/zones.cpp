// The zone radar: the named zones around the player, in one spoken line.
#include <array>
#include <cmath>

#include "game_state.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/speech.h"
#include "utils/math.h"

namespace radar {
namespace {

// Above this speed (tiles per primary tick) the player is moving: the line says "Heading".
constexpr double STANDING_SPEED = 0.1;
// Zone names beginning with this mark are the map's own (pads and the like), never the player's zone.
constexpr char HIDDEN_ZONE_MARK = '~';

struct Message {
    const char* key;
    const char* source;
};

// One quarter of the survey: its three directions with the message of each, and its "nothing" line.
struct Section {
    int choice;  // the `selectedd` value that speaks this section alone
    std::array<int, 3> directions;
    std::array<Message, 3> found;
    Message nothing;
};

constexpr Message STRAIGHT_AHEAD{"radar.obj_straight_ahead", "  {name} is {feet} feet straight ahead."};
constexpr Message AHEAD_LEFT{"radar.obj_ahead_left", "  {name} is {feet} feet ahead and a little to the left."};
constexpr Message AHEAD_RIGHT{"radar.obj_ahead_right", "  {name} is {feet} feet ahead and a little to the right."};
constexpr Message STRAIGHT_BACK{"radar.obj_straight_back", "  {name} is {feet} feet straight back."};
constexpr Message BACK_RIGHT{"radar.obj_back_right", "  {name} is {feet} feet back and a little to the right."};
constexpr Message BACK_LEFT{"radar.obj_back_left", "  {name} is {feet} feet back and a little to the left."};
constexpr Message LEFT{"radar.obj_left", "  {name} is {feet} feet to your left."};
constexpr Message RIGHT{"radar.obj_right", "  {name} is {feet} feet to your right."};

// In the order they are spoken.
constexpr std::array<Section, 4> SECTIONS{{
    {1, {16, 15, 1}, {STRAIGHT_AHEAD, AHEAD_LEFT, AHEAD_RIGHT}, {"radar.nothing_ahead", " Nothing new ahead."}},
    {2, {8, 7, 9}, {STRAIGHT_BACK, BACK_RIGHT, BACK_LEFT}, {"radar.nothing_behind", " Nothing new behind you."}},
    {3, {12, 11, 13}, {LEFT, LEFT, LEFT}, {"radar.nothing_left", " Nothing new to the left."}},
    {4, {4, 3, 5}, {RIGHT, RIGHT, RIGHT}, {"radar.nothing_right", " Nothing new to the right."}},
}};
// The choice that speaks every section.
constexpr int ALL_SECTIONS = 0;

// The heading truncated toward zero to whole degrees; a heading that is not a number counts as east,
// and one beyond int's range loses only whole turns.
int whole_degrees(double v) {
    if (!std::isfinite(v)) return 0;
    if (std::fabs(v) > 1e9) v = std::fmod(v, 360.0);
    return static_cast<int>(math::whole_part(v));
}

// True when `v` is a tile coordinate 1 .. `size` after truncation toward zero.
bool on_map_axis(double v, int size) {
    const double t = math::whole_part(v);
    return t >= 1.0 && t <= static_cast<double>(size);
}

// The zone-1 name of the player's tile on the ground floor's grid, whatever the floor; names of the
// map's own ("~...") count as none.
std::string current_zone() {
    const GameState& s = *gs;
    const int tx = map::world_tile(s.mya);
    const int ty = map::world_tile(s.myb);
    if (tx < 1 || tx > s.mapwidth || ty < 1 || ty > s.mapheight) return {};
    std::string name = map::floor_zone1_name(0, tx, ty);
    if (!name.empty() && name.front() == HIDDEN_ZONE_MARK) return {};
    return name;
}

}  // namespace

std::pair<std::string, double> scan_for_zone(int dir_index) {
    const GameState& s = *gs;
    const double angle = detail::ray_angle(dir_index, s.mytheda);
    const double dx = math::quickcos(angle);
    const double dy = math::quicksin(angle);
    for (double r = STEP; r <= ZONE_RANGE; r += STEP) {
        const double x = s.mya + r * dx;
        const double y = s.myb + r * dy;
        // The tile by truncation, not by the nearest tile as the wall radar takes it.
        if (!on_map_axis(x, s.mapwidth) || !on_map_axis(y, s.mapheight)) continue;
        const std::string name = map::floor_zone1_name(s.floor, static_cast<int>(x), static_cast<int>(y));
        if (!name.empty() && name != s.myzone1) return {name, r};
    }
    return {"", -1.0};
}

void zoneradar(std::optional<int> selectedd_override) {
    GameState& s = *gs;
    const int choice = selectedd_override.value_or(s.selectedd);
    const std::string facing = get_direction_names(whole_degrees(s.mytheda)).first;
    s.myzone1 = current_zone();

    const bool moving = std::fabs(s.myspeed) > STANDING_SPEED;
    text::Params params;
    params.push_back({"dir", facing});
    std::string said;
    if (!s.myzone1.empty()) {
        params.push_back({"zone", s.myzone1});
        said = moving ? i18n::t("radar.heading_on_zone", "Heading {dir} on {zone}.", params)
                      : i18n::t("radar.facing_on_zone", "Facing {dir} on {zone}.", params);
    } else {
        said = moving ? i18n::t("radar.heading", "Heading {dir}.", params)
                      : i18n::t("radar.facing", "Facing {dir}.", params);
    }

    std::array<std::pair<std::string, double>, DIRECTIONS + 1> found{};
    for (int d = 1; d <= DIRECTIONS; ++d) found[static_cast<std::size_t>(d)] = scan_for_zone(d);

    for (const Section& section : SECTIONS) {
        if (choice != ALL_SECTIONS && choice != section.choice) continue;
        std::array<std::string, 3> spoken_names;
        bool any = false;
        for (std::size_t i = 0; i < section.directions.size(); ++i) {
            const auto& [name, distance] = found[static_cast<std::size_t>(section.directions[i])];
            if (name.empty()) continue;
            any = true;
            bool repeated = false;
            for (std::size_t j = 0; j < i; ++j) repeated = repeated || spoken_names[j] == name;
            spoken_names[i] = name;
            if (repeated) continue;
            const auto feet = static_cast<long long>(math::whole_part(distance * FEET_PER_TILE));
            text::Params found_params;
            found_params.push_back({"name", name});
            found_params.push_back({"feet", feet});
            said += i18n::t(section.found[i].key, section.found[i].source, found_params);
        }
        if (!any) said += i18n::t(section.nothing.key, section.nothing.source);
    }
    speech::sayit(said, true, false);
}

}  // namespace radar
