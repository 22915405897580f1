// The positional volume and pan model, and the tile ray-march that counts walls between two points.
//
// The constants and the order of operations are the model: 3.14 (not pi) in every degree conversion,
// the library sine and cosine, and the relative angle left unwrapped. The same inputs must give the
// same whole numbers, so keep each expression as it stands.
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound_internal.h"
#include "utils/console.h"
#include "utils/math.h"

namespace sound {
namespace {

// The degenerate near case: a source on the listener (closer than NEAR_LIMIT tiles).
constexpr double NEAR_LIMIT = 0.001;
constexpr int NEAR_VOLUME = -1200;

// Ray-march: each step advances this far, measured as |dx| + |dy|.
constexpr double MARCH_STEP = 0.9;
// Arrival: within this many tiles of the target on both axes.
constexpr double MARCH_ARRIVAL = 1.0;
// A march never takes more steps than this (a clear ray costs about d / 0.9).
constexpr int MARCH_MAX_STEPS = 10000;
// The count a ray that leaves the map gets, whatever it counted before.
constexpr int MARCH_OFF_MAP = 5;
// Counting stops here: more walls would not make the sound any quieter in practice.
constexpr int MARCH_MAX_WALLS = 10;
// Start and target coordinates within this of the origin take the whole-number path of the march.
constexpr double MARCH_SMALL = 1e15;
// MARCH_STEP over each offset sum below this, divided once as the march divides.
constexpr long long MARCH_STEP_TABLE = 1024;

using StepTable = std::array<double, MARCH_STEP_TABLE>;
const StepTable& step_table() {
    static const StepTable table = [] {
        StepTable t{};
        for (long long k = 1; k < MARCH_STEP_TABLE; ++k) t[static_cast<std::size_t>(k)] = MARCH_STEP / static_cast<double>(k);
        return t;
    }();
    return table;
}

// Truncation toward zero to an int; values beyond int's range saturate (the wall term can carry the
// volume far below -10000 for a large muffle factor).
int whole(double v) {
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

std::pair<int, int> silent() {
    hrtf_clear_pending();
    return {DS_SILENT, 0};
}

// The walls the model's own wall term counted, and from which listener point.
struct Counted {
    bool done = false;
    double from_x = 0.0;
    double from_y = 0.0;
    int walls = 0;
};

bool same_point(double ax, double ay, double bx, double by) {
    return std::bit_cast<std::uint64_t>(ax) == std::bit_cast<std::uint64_t>(bx) &&
           std::bit_cast<std::uint64_t>(ay) == std::bit_cast<std::uint64_t>(by);
}

std::pair<int, int> place(double listener_x, double listener_y, double listener_angle, double source_x,
                          double source_y, double max_distance, double muffle_factor, bool scoped, double vertical,
                          Counted* counted) {
    // 1. A raised scope moves the listener forward along its heading; everything after uses the moved
    //    listener, the wall count included.
    if (scoped && gs->scope_dist != 0.0) {
        const double a = listener_angle * 3.14 / 180;
        listener_x += gs->scope_dist * std::cos(a);
        listener_y += gs->scope_dist * std::sin(a);
    }
    // A position, heading or option that is not a number places nothing.
    if (!std::isfinite(listener_x) || !std::isfinite(listener_y) || !std::isfinite(listener_angle) ||
        !std::isfinite(source_x) || !std::isfinite(source_y) || !std::isfinite(vertical) ||
        std::isnan(max_distance) || std::isnan(muffle_factor))
        return silent();

    // 2-3. Distance, and the range.
    const double dx = source_x - listener_x;
    const double dy = source_y - listener_y;
    const double d = std::sqrt(dx * dx + dy * dy + vertical * vertical);
    if (d >= max_distance) return silent();

    // 4-5. Bearing; a source on the listener is the near case.
    const double b = math::gettheda(listener_x, listener_y, source_x, source_y);
    if (b == -1.0 || d < NEAR_LIMIT) {
        if (gs->hrtf_enabled) detail::hrtf_stash(0.0);
        return {NEAR_VOLUME, 0};
    }

    // 6. The relative angle, unwrapped.
    const double rel = b - listener_angle;
    // 7. Off-axis angle: 0 ahead, 90 at either side, 180 behind.
    const double bn = math::floor_mod(b, 360.0);
    const double hn = math::floor_mod(listener_angle, 360.0);
    double diff = std::fabs(bn - hn);
    if (diff > 180) diff = 180 - (diff - 180);

    // 8-11. The volume terms.
    const double ar = (rel - 90) * 3.14 / 180;
    const double c = std::cos(ar);
    const double s = std::sin(ar);
    // A finite heading near the largest double overflows the angle terms: silent, as a heading that
    // is not a number is.
    if (!std::isfinite(ar)) return silent();
    double v = -std::fabs((100 + d * s) * 12);
    v = v - d * 50;
    v = v - ((diff + 180) / 90 - 3) * 500;

    // 12. Too quiet before walls: not heard. Exactly -10000 goes on.
    if (v < DS_SILENT) return silent();

    // 13. The model's own wall term; nothing holds the result at -10000.
    const double m = muffle_factor * 0.5;
    if (m != 0) {
        const int w = muffled(listener_x, listener_y, source_x, source_y);
        if (counted) *counted = {true, listener_x, listener_y, w};
        const double f = w * m;
        if (f > 0) v = v * (f + 1);
    }

    // 14. Pan, scaled by the limit of its side.
    const double pan = c < 0 ? c * std::abs(gs->maxleft) : c * std::abs(gs->maxright);

    if (std::isnan(v) || std::isnan(pan)) return silent();  // no value to convert to a whole number

    // 15. The angle for the 3-D hand-over.
    if (gs->hrtf_enabled) detail::hrtf_stash(rel);
    return {whole(v), whole(pan)};
}

}  // namespace

std::pair<int, int> sound2D_ds(double listener_x, double listener_y, double listener_angle, double source_x,
                               double source_y, double max_distance, double muffle_factor, bool scoped,
                               double vertical) {
    return place(listener_x, listener_y, listener_angle, source_x, source_y, max_distance, muffle_factor, scoped,
                 vertical, nullptr);
}

LevelAndWalls sound2D_ds_and_walls(double listener_x, double listener_y, double listener_angle, double source_x,
                                   double source_y, double max_distance, double muffle_factor, bool scoped,
                                   double vertical) {
    Counted counted;
    const auto [v, pan] = place(listener_x, listener_y, listener_angle, source_x, source_y, max_distance,
                                muffle_factor, scoped, vertical, &counted);
    if (v <= DS_SILENT) return {v, pan, 0};
    const int w = counted.done && same_point(counted.from_x, counted.from_y, listener_x, listener_y)
                      ? counted.walls
                      : muffled(listener_x, listener_y, source_x, source_y);
    return {v, pan, detail::wall_term_ds(w)};
}

int muffled(double a1, double b1, double a2, double b2, bool debug) {
    if (gs->tile.empty() || gs->tiletype_lookup.empty()) {
        if (debug) console::line("DEBUG muffled: No tile data available");
        return 0;
    }
    // A point that is not a number has no tiles between it and anything.
    if (!std::isfinite(a1) || !std::isfinite(b1) || !std::isfinite(a2) || !std::isfinite(b2)) return 0;

    // Read through a const reference: sampling a tile must not give the state a copy of shared cells.
    const Grid& tiles = gs->tile;
    const std::map<int, int>& kinds = gs->tiletype_lookup;
    const double width = gs->mapwidth;
    const double height = gs->mapheight;
    // Points this close to the origin keep every remaining offset a whole number a long long holds
    // exactly: each axis only ever moves toward its target and never past it.
    const bool small = std::fabs(a1) <= MARCH_SMALL && std::fabs(b1) <= MARCH_SMALL && std::fabs(a2) <= MARCH_SMALL &&
                       std::fabs(b2) <= MARCH_SMALL;
    const StepTable& step_of = step_table();
    // The class of the tile type sampled last: a ray crosses long runs of one type.
    bool known = false;
    int known_id = 0;
    bool known_wall = false;
    int count = 0;
    int steps = 0;
    double x = a1;
    double y = b1;
    for (;;) {
        if (++steps >= MARCH_MAX_STEPS) return count;
        if (std::fabs(x - a2) <= MARCH_ARRIVAL && std::fabs(y - b2) <= MARCH_ARRIVAL) return count;
        // The truncated remaining offsets, worked out afresh each step: the ray bends toward the
        // target. Their sum is at least 1 since the point is more than a tile away on some axis.
        double ix;
        double iy;
        double step;
        if (small) {
            const long long jx = std::llabs(static_cast<long long>(x - a2));
            const long long jy = std::llabs(static_cast<long long>(y - b2));
            ix = static_cast<double>(jx);
            iy = static_cast<double>(jy);
            const long long n = jx + jy;
            step = n < MARCH_STEP_TABLE ? step_of[static_cast<std::size_t>(n)] : MARCH_STEP / (ix + iy);
        } else {
            ix = std::fabs(std::trunc(x - a2));
            iy = std::fabs(std::trunc(y - b2));
            step = MARCH_STEP / (ix + iy);
        }
        if (a2 < x)
            x -= step * ix;
        else if (a2 > x)
            x += step * ix;
        if (b2 < y)
            y -= step * iy;
        else if (b2 > y)
            y += step * iy;
        // The sampled tile, without the half-tile shift of the map queries.
        const double tx = std::trunc(x);
        const double ty = std::trunc(y);
        if (tx < 1 || tx > width || ty < 1 || ty > height) return MARCH_OFF_MAP;
        const auto ux = static_cast<long long>(tx);
        const auto uy = static_cast<long long>(ty);
        if (tiles.contains(ux, uy)) {
            const int id = tiles.at(ux, uy);
            if (!known || id != known_id) {
                const auto it = kinds.find(id);
                // A tile type without an entry is passable.
                const int cls = it == kinds.end() ? map::PASS_GROUND : it->second;
                known = true;
                known_id = id;
                known_wall = cls == map::PASS_WALL;
            }
            if (known_wall) ++count;
        }
        if (count >= MARCH_MAX_WALLS) return count;
    }
}

}  // namespace sound
