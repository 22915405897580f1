// Walls and floors: how much quieter and duller a sound is for the walls and floors between it and the
// listener.
#include <climits>
#include <cmath>

#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound_internal.h"
#include "utils/math.h"

namespace sound {

int detail::wall_term_ds(int walls) {
    if (walls <= 0) return 0;
    return walls * WALL_PENALTY_DS;
}

int wall_muffle_ds(double x1, double y1, double x2, double y2) { return detail::wall_term_ds(muffled(x1, y1, x2, y2)); }

double floor_vertical_distance(int src_floor, int listener_floor) {
    return FLOOR_VERTICAL_TILES * math::floor_gap(src_floor, listener_floor);
}

bool floor_opening_near(int src_floor, int listener_floor, double sx, double sy, int radius) {
    // A source that is not at a number has no tiles around it.
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    // The opening is looked for on the upper floor only (on equal levels, the listener's).
    const int upper =
        math::floor_height(src_floor) > math::floor_height(listener_floor) ? src_floor : listener_floor;
    const long long cx = map::world_tile(sx);
    const long long cy = map::world_tile(sy);
    const long long r = radius;
    for (long long dx = -r; dx <= r; ++dx) {
        for (long long dy = -r; dy <= r; ++dy) {
            if (dx * dx + dy * dy > r * r) continue;
            const long long tx = cx + dx, ty = cy + dy;
            if (tx < INT_MIN || tx > INT_MAX || ty < INT_MIN || ty > INT_MAX) continue;  // off every map
            if (map::floor_passability(upper, static_cast<int>(tx), static_cast<int>(ty)) == map::PASS_AIR)
                return true;
        }
    }
    return false;
}

int cross_floor_muffle(int src_floor, int listener_floor, std::optional<double> sx, std::optional<double> sy) {
    if (math::floor_gap(src_floor, listener_floor) == 0) return 0;
    if (sx && sy && floor_opening_near(src_floor, listener_floor, *sx, *sy)) return MUFFLE_TAPS_OPENING;
    return MUFFLE_TAPS_FLOOR;
}

std::optional<double> cross_floor_penalty(int src_floor, int listener_floor, bool loud, std::optional<double> sx,
                                          std::optional<double> sy) {
    const int gap = math::floor_gap(src_floor, listener_floor);
    if (gap == 0) return 0.0;
    if (gap != 1) return std::nullopt;  // two or more levels apart: not heard
    if (sx && sy && floor_opening_near(src_floor, listener_floor, *sx, *sy)) return 0.0;
    if (loud) return static_cast<double>(VERTICAL_PENALTY_DS);
    return std::nullopt;
}

}  // namespace sound
