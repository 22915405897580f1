// The one generator: its draws cover their whole range evenly (the ranges the world's voices, steps and
// chances draw from), stay within it, and repeat from a seed; the program's table draws the same way.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <vector>

#include "systems/world_random.h"

namespace {

struct DrawRange {
    const char* what;
    int lo, hi;
};
const DrawRange DRAW_RANGES[] = {
    {"a civilian's line", 1, 3},  {"a step's variant", 1, 9},  {"a guard's voice", 1, 10},
    {"a zombie player's chance", 1, 18}, {"a guard's chance", 1, 20}, {"a chance from 0", 0, 7},
};

// Each value of every range comes up within a fifth of its share over 2000 draws a value.
void expect_even_draws(const std::function<int(int, int)>& draw) {
    for (const auto& c : DRAW_RANGES) {
        SCOPED_TRACE(c.what);
        const int per_value = 2000;
        std::vector<int> seen(static_cast<std::size_t>(c.hi + 1), 0);
        for (int i = 0; i < per_value * (c.hi - c.lo + 1); ++i) {
            const int v = draw(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.hi);
            ++seen[static_cast<std::size_t>(v)];
        }
        for (int v = c.lo; v <= c.hi; ++v) EXPECT_NEAR(seen[static_cast<std::size_t>(v)], per_value, per_value / 5) << v;
    }
}

TEST(WorldRandom, DrawsCoverTheirWholeRangeEvenlyFromASeedAndFromTheProgramsTable) {
    world_random::Generator seeded(23);
    expect_even_draws([&](int lo, int hi) { return seeded.uniform(lo, hi); });
    expect_even_draws(world_random::api().uniform);
}

TEST(WorldRandom, ARangeOfOneValueOrUpsideDownGivesItsLowEnd) {
    world_random::Generator g(5);
    EXPECT_EQ(g.uniform(4, 4), 4);
    EXPECT_EQ(g.uniform(4, 2), 4);
    EXPECT_EQ(world_random::api().uniform(4, 2), 4);
}

TEST(WorldRandom, TheSameSeedDrawsTheSameAndUnitDrawsStayBelowOne) {
    world_random::Generator a(104), b(104), other(105);
    int differ = 0;
    for (int i = 0; i < 200; ++i) {
        const int x = a.uniform(1, 1000);
        EXPECT_EQ(x, b.uniform(1, 1000)) << "draw " << i;
        if (x != other.uniform(1, 1000)) ++differ;
        const double u = a.unit();
        EXPECT_EQ(u, b.unit()) << "draw " << i;
        other.unit();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
    }
    EXPECT_GT(differ, 190) << "another seed draws otherwise";
}

}  // namespace
