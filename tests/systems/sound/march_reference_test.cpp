// The wall march against a plain reading of its rule (every step divides 0.9 by the summed truncated
// offsets, every sample looks its tile type up): the counts agree on random rays over a patterned map,
// rays from far outside it and rays whose grid is smaller than the map included.
#include <cmath>
#include <random>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;

int reference_march(double a1, double b1, double a2, double b2) {
    if (gs->tile.empty() || gs->tiletype_lookup.empty()) return 0;
    if (!std::isfinite(a1) || !std::isfinite(b1) || !std::isfinite(a2) || !std::isfinite(b2)) return 0;
    const double width = gs->mapwidth;
    const double height = gs->mapheight;
    int count = 0, steps = 0;
    double x = a1, y = b1;
    for (;;) {
        if (++steps >= 10000) return count;
        if (std::fabs(x - a2) <= 1.0 && std::fabs(y - b2) <= 1.0) return count;
        const double ix = std::fabs(std::trunc(x - a2));
        const double iy = std::fabs(std::trunc(y - b2));
        const double step = 0.9 / (ix + iy);
        if (a2 < x)
            x -= step * ix;
        else if (a2 > x)
            x += step * ix;
        if (b2 < y)
            y -= step * iy;
        else if (b2 > y)
            y += step * iy;
        const double tx = std::trunc(x), ty = std::trunc(y);
        if (tx < 1 || tx > width || ty < 1 || ty > height) return 5;
        const auto ux = static_cast<std::size_t>(tx);
        const auto uy = static_cast<std::size_t>(ty);
        if (ux < gs->tile.size() && uy < gs->tile[ux].size()) {
            const auto it = gs->tiletype_lookup.find(gs->tile[ux][uy]);
            const int cls = it == gs->tiletype_lookup.end() ? 1 : it->second;
            if (cls == 2) ++count;
        }
        if (count >= 10) return count;
    }
}
class MarchReferenceTest : public tbtest::StateTest {};

TEST_F(MarchReferenceTest, CountsAgreeWithThePlainMarchOnRandomRays) {
    std::mt19937 g(7);
    // Walls on a diagonal lattice, air, and a tile type without an entry; the grid stops short of the
    // map's own size.
    make_map(1500, 300, [](int, int) { return OPEN; });
    gs->tile.assign(1400, std::vector<int>(290, OPEN));
    for (int x = 1; x < 1400; ++x)
        for (int y = 1; y < 290; ++y)
            gs->tile[x][y] = (x * 7 + y * 13) % 11 == 0 ? WALL : (x + y) % 5 == 0 ? AIR : (x * y) % 17 == 0 ? 99 : OPEN;
    std::uniform_real_distribution<double> ux(-20, 1520), uy(-20, 320), big(-1e16, 1e16);
    long walls = 0;
    for (int i = 0; i < 40000; ++i) {
        double a1 = ux(g), b1 = uy(g), a2 = ux(g), b2 = uy(g);
        if (i % 3 == 0) {  // short rays
            a2 = a1 + (ux(g) - 760) / 20;
            b2 = b1 + (uy(g) - 150) / 10;
        }
        if (i % 1000 == 0) a1 = big(g);  // from far off the map, past the whole-number path's reach
        if (i % 1000 == 1) b2 = big(g);
        if (i % 7 == 0) {  // tile centres and tile edges
            a1 = std::floor(a1) + 0.5;
            a2 = std::floor(a2);
        }
        const int r = reference_march(a1, b1, a2, b2);
        walls += r;
        ASSERT_EQ(sound::muffled(a1, b1, a2, b2), r) << a1 << " " << b1 << " " << a2 << " " << b2;
    }
    EXPECT_GT(walls, 40000) << "the rays cross walls";
}

}  // namespace
