// The positional model, the wall ray-march, the wall and floor terms, and the linear model.
#include <cmath>
#include <limits>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// These feed the checks on input that is not finite or that overflows. NaN makes every ordering
// comparison false, so a plain "distance >= range" test would let it through.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Max = std::numeric_limits<double>::max();

// Builds no map: a test that needs walls calls `make_map` itself, and one that does not runs the
// model without tile data.
class PositionalTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        sd::reset_sound_module();
        FakeClock::install();
    }
    void TearDown() override {
        sd::reset_sound_module();
        StateTest::TearDown();
    }
};

// One call of the model from the listener (10, 10) unless said otherwise, with its game-state options.
struct ModelCase {
    const char* what;
    double heading;
    double sx, sy;
    double range = 65.0;
    double muffle = 0.0;
    // Says whether the model may move the listener forward by `scope_dist`; when false, the game
    // state's scope distance is ignored.
    bool scoped = true;
    double vertical = 0.0;
    double scope_dist = 0.0;
    // The pan at a source fully to the left and fully to the right. The two sides are scaled
    // apart, so they need not be of equal size.
    int maxleft = -1500;
    int maxright = 1500;
    int volume;
    int pan;
    double lx = 10.0, ly = 10.0;
};

// Levels and pans are compared as exact integers, so a change of rounding or of evaluation order
// in the model shows up here as a difference of one.
TEST_F(PositionalTest, VolumeAndPanComeOutExactlyForEveryDirectionRangeAndOption) {
    // Two wall samples on the ray from (10, 10) south to (10, 20): rows 14 and 15 of column 10. A wall
    // column at x = 150 for the long ray from (200, 10) west.
    make_map(210, 30, [](int x, int y) { return (x == 10 && (y == 14 || y == 15)) || x == 150 ? WALL : OPEN; });
    // Dead ahead the levels follow -700 less 38 per tile, cut towards zero: 10 tiles give -1080,
    // 64.999 give -3169. Directly to the side a further 500 plus 12 per tile comes off (10 tiles:
    // -1700), directly behind 1000 plus 24 per tile (10 tiles: -2319, within one of the sum). The
    // pan is the side's limit times the sine of the angle: a source 3 ahead and 4 to the right
    // gives 1500 x 0.8 = 1200. With a muffle of 2 each wall sample takes the unmuffled level off
    // once more: -1700 with two samples becomes -5100.
    const std::vector<ModelCase> cases = {
        // A source 10 tiles away in each of the four directions.
        {.what = "10 ahead", .heading = 0, .sx = 20, .sy = 10, .volume = -1080, .pan = 1},
        {.what = "10 right", .heading = 0, .sx = 10, .sy = 20, .volume = -1700, .pan = 1500},
        {.what = "10 left", .heading = 0, .sx = 10, .sy = 0, .volume = -1699, .pan = -1499},
        {.what = "10 behind", .heading = 0, .sx = 0, .sy = 10, .volume = -2319, .pan = 1},
        {.what = "1 ahead", .heading = 0, .sx = 11, .sy = 10, .volume = -738, .pan = 1},
        {.what = "60 ahead", .heading = 0, .sx = 70, .sy = 10, .volume = -2980, .pan = 1},
        {.what = "front right", .heading = 0, .sx = 13, .sy = 14, .volume = -1209, .pan = 1200},
        {.what = "heading 270, rel -360", .heading = 270, .sx = 10, .sy = 5, .volume = -890, .pan = 5},
        {.what = "heading 360", .heading = 360, .sx = 20, .sy = 10, .volume = -1080, .pan = 5},
        {.what = "heading 350", .heading = 350, .sx = 10, .sy = 20, .volume = -1776, .pan = 1476},
        {.what = "one floor away", .heading = 0, .sx = 20, .sy = 10, .vertical = 10, .volume = -1237, .pan = 1},
        {.what = "straight above", .heading = 0, .sx = 10, .sy = 10, .vertical = 10, .volume = -1200, .pan = 0},
        {.what = "near case", .heading = 0, .sx = 10.0005, .sy = 10, .volume = -1200, .pan = 0},
        {.what = "just past near", .heading = 0, .sx = 10.01, .sy = 10, .volume = -700, .pan = 1},
        {.what = "at the range", .heading = 0, .sx = 75, .sy = 10, .volume = -10000, .pan = 0},
        {.what = "inside the range", .heading = 0, .sx = 74.999, .sy = 10, .volume = -3169, .pan = 1},
        {.what = "scope 5", .heading = 0, .sx = 20, .sy = 10, .scope_dist = 5, .volume = -890, .pan = 1},
        {.what = "scope 5 unscoped", .heading = 0, .sx = 20, .sy = 10, .scoped = false, .scope_dist = 5,
         .volume = -1080, .pan = 1},
        {.what = "two wall samples", .heading = 0, .sx = 10, .sy = 20, .muffle = 2, .volume = -5100, .pan = 1500},
        {.what = "wide limits right", .heading = 0, .sx = 10, .sy = 20, .maxleft = -10000, .maxright = 10000,
         .volume = -1700, .pan = 10000},
        {.what = "wide limits left", .heading = 0, .sx = 10, .sy = 0, .maxleft = -10000, .maxright = 10000,
         .volume = -1699, .pan = -9999},
        {.what = "150 behind", .heading = 0, .sx = 50, .sy = 10, .range = 200, .volume = -10000, .pan = 0,
         .lx = 200},
        {.what = "100 behind", .heading = 0, .sx = 100, .sy = 10, .range = 200, .volume = -7899, .pan = 1, .lx = 200},
        {.what = "100 behind, one wall", .heading = 0, .sx = 100, .sy = 10, .range = 200, .muffle = 2,
         .volume = -15799, .pan = 1, .lx = 200},
        // Headings far outside 0 .. 360: the off-axis angle wraps (floored), the relative angle does not.
        {.what = "heading -300, source east", .heading = -300, .sx = 20, .sy = 10, .volume = -1473, .pan = -1300},
        {.what = "heading -300, source north", .heading = -300, .sx = 10, .sy = 0, .volume = -2137, .pan = -748},
        {.what = "heading 720, source east", .heading = 720, .sx = 20, .sy = 10, .volume = -1080, .pan = 10},
        {.what = "heading 720, source south", .heading = 720, .sx = 10, .sy = 20, .volume = -1700, .pan = 1499},
        // Pan limits of different sizes on the two sides.
        {.what = "narrow left", .heading = 0, .sx = 10, .sy = 0, .maxleft = -600, .maxright = 3000, .volume = -1699,
         .pan = -599},
        {.what = "wide right", .heading = 0, .sx = 10, .sy = 20, .maxleft = -600, .maxright = 3000, .volume = -1700,
         .pan = 3000},
        {.what = "heading 90, front left", .heading = 90, .sx = 13, .sy = 14, .maxleft = -600, .maxright = 3000,
         .volume = -1106, .pan = -359},
        // The listener moved forward by the scope, also past the source.
        {.what = "scope 3 to the side", .heading = 0, .sx = 13, .sy = 14, .scope_dist = 3, .volume = -1400,
         .pan = 1500},
        {.what = "scope 15 past the source", .heading = 90, .sx = 10, .sy = 20, .scope_dist = 15, .volume = -2009,
         .pan = 0},
        {.what = "scope 4 backwards", .heading = 180, .sx = 0, .sy = 10, .scope_dist = 4, .volume = -928, .pan = 6},
        // Other ranges.
        {.what = "range 80", .heading = 0, .sx = 85, .sy = 10, .range = 80, .volume = -3550, .pan = 1},
        {.what = "range 25", .heading = 0, .sx = 30, .sy = 10, .range = 25, .volume = -1460, .pan = 1},
        {.what = "range 25, just inside", .heading = 0, .sx = 34.99, .sy = 10, .range = 25, .volume = -1649,
         .pan = 1},
        {.what = "range 25, at it", .heading = 0, .sx = 35, .sy = 10, .range = 25, .volume = -10000, .pan = 0},
        // Vertical distances.
        {.what = "front right, one floor", .heading = 0, .sx = 13, .sy = 14, .vertical = 10, .volume = -1473,
         .pan = 1200},
        {.what = "right, two floors", .heading = 0, .sx = 10, .sy = 20, .vertical = 20, .volume = -2318, .pan = 1500},
        {.what = "above, out of range", .heading = 0, .sx = 10, .sy = 10, .vertical = 65, .volume = -10000, .pan = 0},
    };
    for (const auto& c : cases) {
        // All three settings are written for every row, so no row inherits a scope or a pan limit
        // from the one before.
        gs->scope_dist = c.scope_dist;
        gs->maxleft = c.maxleft;
        gs->maxright = c.maxright;
        const auto got =
            sound::sound2D_ds(c.lx, c.ly, c.heading, c.sx, c.sy, c.range, c.muffle, c.scoped, c.vertical);
        // Silence is the exact pair (-10000, 0). A level below -10000 can still come out when
        // walls push it there, as in the row with -15799.
        EXPECT_EQ(got, std::make_pair(c.volume, c.pan)) << c.what;
    }
}

// The angle left for the 3-D backend is the source's bearing minus the heading, not folded into
// one turn. Code that reads it must be ready for values such as -360.
TEST_F(PositionalTest, WhileThreeDAudioIsOnTheUnwrappedRelativeAngleIsLeftAndSilenceClearsIt) {
    struct Case {
        double heading, sx, sy;
        std::optional<double> angle;
    };
    // Heading 270 with a source to the north, bearing -90, gives -90 - 270 = -360; heading 350
    // with a source to the south gives 90 - 350 = -260. On top of the listener there is no
    // bearing, and 0.0 is expected. At the range the sound is silent and no angle remains.
    const std::vector<Case> cases = {
        {0, 20, 10, 0.0},     {0, 10, 20, 90.0},       {0, 10, 0, -90.0},   {0, 0, 10, 180.0},
        {270, 10, 5, -360.0}, {350, 10, 20, -260.0},   {0, 10.0005, 10, 0.0}, {0, 10, 10, 0.0},
        {0, 75, 10, std::nullopt},
    };
    gs->hrtf_enabled = true;
    for (const auto& c : cases) {
        sd::hrtf_stash(12.0);  // an older angle: replaced, or cleared by silence
        sound::sound2D_ds(10, 10, c.heading, c.sx, c.sy);
        EXPECT_EQ(sd::hrtf_take(), c.angle) << c.heading << " (" << c.sx << ", " << c.sy << ")";
    }
    // Silence before the wall term clears the angle too (v is -11000 there).
    sd::hrtf_stash(12.0);
    // 150 tiles behind: -700 - 5700 for the distance and -4600 for being behind make -11000. That
    // is past the limit before any wall is looked at, so the result is plain silence.
    EXPECT_EQ(sound::sound2D_ds(200, 10, 0, 50, 10, 200), std::make_pair(-10000, 0));
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
    // Walls that carry the volume below -10000 still leave the angle: the producer decides.
    make_map(210, 30, [](int x, int) { return x > 100 && x < 200 ? WALL : OPEN; });
    // Without its walls this source is at about -7900, still audible, so the model goes on to the
    // wall term and keeps the angle.
    const auto [v, p] = sound::sound2D_ds(200, 10, 0, 100, 10, 200, 2);
    EXPECT_LT(v, -10000);
    EXPECT_EQ(sd::hrtf_take(), 180.0);

    // With 3-D audio off nothing is stashed, and an older angle is left as it is, but silence clears it.
    gs->hrtf_enabled = false;
    // The backend may be switched off with an angle waiting. The audible call leaves 12.0 in
    // place, while the silent call further down empties the slot whether or not 3-D audio is on.
    sd::hrtf_stash(12.0);
    sound::sound2D_ds(10, 10, 0, 20, 10);
    EXPECT_EQ(sd::hrtf_take(), 12.0);
    sd::hrtf_stash(12.0);
    sound::sound2D_ds(10, 10, 0, 75, 10);
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
}

// The model returns integers, and in C++ converting NaN or a double too large for an int is
// undefined. Input of that kind therefore has to end as silence before the conversion.
TEST_F(PositionalTest, APositionThatIsNotAFiniteNumberIsSilent) {
    gs->hrtf_enabled = true;
    // With walls everywhere any march that did run would count samples, so a result of 0 below can
    // come only from the check on the input.
    make_map(20, 20, [](int, int) { return WALL; });
    struct Case {
        // The fields follow the argument order of `sound2D_ds`, except that `scoped` is fixed to
        // true and the scope distance goes in through the game state.
        double lx, ly, heading, sx, sy, range, muffle, vertical, scope;
    };
    // Rows vary one input at a time where they can. The range and vertical distance that are both
    // infinite are a case of their own: neither compares as greater than the other. A NaN or
    // infinite heading is tried with and without a scope because the scope shift uses the heading
    // too.
    const std::vector<Case> cases = {
        {NaN, 10, 0, 20, 10, 65, 0, 0, 0},   {10, Inf, 0, 20, 10, 65, 0, 0, 0},    {10, 10, NaN, 20, 10, 65, 0, 0, 0},
        {10, 10, Inf, 20, 10, 65, 0, 0, 5},  {10, 10, 0, -Inf, 10, 65, 0, 0, 0},  {10, 10, 0, 20, NaN, 65, 0, 0, 0},
        {10, 10, 0, 20, 10, NaN, 0, 0, 0},   {10, 10, 0, 20, 10, 65, NaN, 0, 0},   {10, 10, 0, 20, 10, 65, 2, NaN, 0},
        {10, 10, 0, 20, 10, Inf, 0, Inf, 0}, {10, 10, 0, 20, 10, 65, 0, 0, NaN},
        // Finite headings whose angle terms overflow inside the model.
        {10, 10, Max, 20, 10, 65, 0, 0, 0},  {10, 10, -Max, 20, 10, 65, 2, 0, 0}, {10, 10, 1e308, 10, 20, 65, 0, 0, 0},
        {10, 10, Max, 20, 10, 65, 0, 0, 5},
    };
    for (const auto& c : cases) {
        gs->scope_dist = c.scope;
        // An older angle is planted so that the check after the call shows silence removing it,
        // and not merely adding none.
        sd::hrtf_stash(12.0);
        EXPECT_EQ(sound::sound2D_ds(c.lx, c.ly, c.heading, c.sx, c.sy, c.range, c.muffle, true, c.vertical),
                  std::make_pair(-10000, 0))
            << c.lx << " " << c.ly << " " << c.heading << " " << c.sx << " " << c.sy << " " << c.range << " "
            << c.muffle << " " << c.vertical << " " << c.scope;
        EXPECT_EQ(sd::hrtf_take(), std::nullopt);
    }
    gs->scope_dist = 0;
    // A huge muffle factor saturates instead of overflowing.
    EXPECT_EQ(sound::sound2D_ds(10, 10, 0, 10, 20, 65, 1e300).first, std::numeric_limits<int>::min());
    // An infinite range hears everything finite.
    EXPECT_EQ(sound::sound2D_ds(10, 10, 0, 20, 10, Inf), std::make_pair(-1080, 1));
    EXPECT_EQ(sound::muffled(NaN, 5, 9, 5), 0);
    EXPECT_EQ(sound::muffled(1.5, 5.5, Inf, 5.5), 0);
    EXPECT_EQ(sound::wall_muffle_ds(1.5, 5.5, 9.5, NaN), 0);
    EXPECT_FALSE(sound::floor_opening_near(2, 0, NaN, 5));
    // In the linear model silence is a gain of 0.0 and not -10000.
    EXPECT_EQ(sound::sound2D(NaN, 10, 0, 20, 10), std::make_pair(0.0, 0.0));
}

// The result counts samples on the ray, not walls. Samples lie a little under one tile apart, so a
// wall can be hit more often than it has columns.
TEST_F(PositionalTest, TheRayMarchCountsWallSamplesAndGivesFiveOffTheMap) {
    struct Case {
        const char* what;
        int width;
        // A plain function pointer keeps the table simple; it can hold lambdas that capture
        // nothing.
        bool (*wall)(int x, int y);
        double a1, b1, a2, b2;
        int count;
    };
    // The unary plus turns each lambda into the function pointer that `Case::wall` holds.
    const auto column5 = +[](int x, int) { return x == 5; };
    const auto columns456 = +[](int x, int) { return x >= 4 && x <= 6; };
    const auto all = +[](int, int) { return true; };
    // Three columns give 4 samples and a diagonal through one column gives 2, both because of the
    // close spacing. The count stops at 10 however much wall follows. A ray that leaves the map
    // gives a flat 5, even where it crossed no wall. Two points within a tile's distance give 0,
    // as nothing is sampled between them.
    const std::vector<Case> cases = {
        {"straight through one column", 10, column5, 2.5, 5.5, 8.5, 5.5, 1},
        {"diagonal through one column", 10, column5, 2.5, 2.5, 8.5, 8.5, 2},
        {"bending ray", 10, column5, 2.5, 2.5, 8.5, 5.5, 1},
        {"within a tile: nothing sampled", 10, column5, 3, 3, 4, 4, 0},
        {"leaves the map", 10, column5, 9.5, 5, 14, 5, 5},
        {"leaves the map at the top", 10, column5, 5.5, 2.5, 5.5, -3, 5},
        {"three columns thick", 10, columns456, 1.5, 5.5, 9.5, 5.5, 4},
        {"all wall", 10, all, 1.2, 5.5, 9.9, 5.5, 9},
        {"ten samples at most", 20, all, 1.5, 5.5, 19.5, 5.5, 10},
        {"backwards through one column", 10, column5, 8.5, 5.5, 2.5, 5.5, 1},
    };
    for (const auto& c : cases) {
        // Rebuilt for every row, because width and walls differ; the height stays at 10.
        make_map(c.width, 10, [&](int x, int y) { return c.wall(x, y) ? WALL : OPEN; });
        EXPECT_EQ(sound::muffled(c.a1, c.b1, c.a2, c.b2), c.count) << c.what;
    }
}

TEST_F(PositionalTest, TheRayMarchWithoutMapUnknownTypesShortGridsAndItsStepLimit) {
    // No map: 0, and the debug line when asked.
    testing::internal::CaptureStdout();
    // The last argument asks for the debug line. Without a map the answer is 0, so a sound is not
    // muffled while no tiles are loaded.
    EXPECT_EQ(sound::muffled(1, 1, 50, 50, true), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEBUG muffled: No tile data available\n");
    EXPECT_EQ(sound::wall_muffle_ds(1, 1, 50, 50), 0);

    // A tile type without a passability entry is no wall; a grid that does not reach a tile skips it.
    make_map(10, 10, [](int x, int) { return x == 5 ? 9 : x == 6 ? WALL : OPEN; });
    EXPECT_EQ(sound::muffled(2.5, 5.5, 9.5, 5.5), 1);
    {
        // The shortened grid is a copy that keeps columns 1 to 5 and so loses the wall in column
        // 6.
        Grid cut(5, 10);  // columns 6 .. 10 missing
        for (int x = 1; x <= 5; ++x)
            for (int y = 1; y <= 10; ++y) cut[x][y] = gs->tile[x][y];
        gs->tile = cut;
    }
    // The answer is 0 and not 5: a tile missing from the grid is skipped, which is different from
    // the ray leaving the map.
    EXPECT_EQ(sound::muffled(2.5, 5.5, 9.5, 5.5), 0);

    // A clear ray costs about d / 0.9 steps and stops at 10000: a wall 9000 tiles away is found, one
    // 10000 tiles away is not.
    for (const auto& [wall_x, count] : std::vector<std::pair<int, int>>{{8000, 1}, {10000, 0}}) {
        make_map(12000, 3, [&](int x, int) { return x == wall_x ? WALL : OPEN; });
        EXPECT_EQ(sound::muffled(1.5, 2.5, 11999.5, 2.5), count) << wall_x;
    }
}

// The penalty is the ray march's count times -310, so its limits carry over: 5 samples off the map
// make -1550 and the cap of 10 makes -3100. The third case ends at x = 24 on a map 20 wide.
TEST_F(PositionalTest, TheWallPenaltyIsThreeHundredTenPerSample) {
    make_map(20, 10, [](int x, int) { return x == 5 ? WALL : OPEN; });
    EXPECT_EQ(sound::wall_muffle_ds(2.5, 5.5, 8.5, 5.5), -310);
    EXPECT_EQ(sound::wall_muffle_ds(2.5, 2.5, 8.5, 8.5), -620);
    EXPECT_EQ(sound::wall_muffle_ds(9.5, 5, 24, 5), -1550) << "off the map";
    EXPECT_EQ(sound::wall_muffle_ds(7.5, 5.5, 8.5, 5.5), 0);
    make_map(20, 10, [](int, int) { return WALL; });
    EXPECT_EQ(sound::wall_muffle_ds(1.5, 5.5, 19.5, 5.5), -3100);
}

// `sound2D_ds_and_walls` answers two questions in one call. It has to give the same numbers as the
// two separate calls, or callers of the one and of the other would place the same sound
// differently.
TEST_F(PositionalTest, TheLevelWithItsWallTermMatchesTheModelAndTheWallTermAskedApart) {
    // Walls in column 5 and row 8: a raised scope moves the listener past the column, so the model's
    // own count and the wall term (always from where the listener stands) differ.
    make_map(20, 20, [](int x, int y) { return x == 5 || y == 8 ? WALL : OPEN; });
    struct Case {
        const char* what;
        double lx, ly, heading, sx, sy;
        double range, muffle;
        bool scoped;
        double scope_dist;
        int wall_ds;  // the term expected beside the model's level
    };
    // With a scope of 4 the listener is moved from x = 2.5 to 6.5, beyond column 5, so the model's
    // own count no longer includes that wall while the term beside it is still -310. In the last
    // row the wall stands between too, but the source is beyond a range of 5 and the term is 0.
    const std::vector<Case> cases = {
        {"own term on", 2.5, 3.5, 0, 12.5, 3.5, 65, 2.0, true, 0.0, -310},
        {"own term off", 2.5, 3.5, 0, 12.5, 3.5, 65, 0.0, true, 0.0, -310},
        {"across both", 2.5, 3.5, 0, 12.5, 12.5, 65, 2.0, false, 0.0, -1550},
        {"scope moved past the column", 2.5, 3.5, 0, 12.5, 3.5, 65, 2.0, true, 4.0, -310},
        {"on the listener", 2.5, 3.5, 0, 2.5, 3.5, 65, 2.0, true, 0.0, 0},
        {"out of range", 2.5, 3.5, 0, 12.5, 3.5, 5, 2.0, true, 0.0, 0},
    };
    for (const Case& c : cases) {
        gs->scope_dist = c.scope_dist;
        const auto model = sound::sound2D_ds(c.lx, c.ly, c.heading, c.sx, c.sy, c.range, c.muffle, c.scoped);
        const auto both = sound::sound2D_ds_and_walls(c.lx, c.ly, c.heading, c.sx, c.sy, c.range, c.muffle, c.scoped);
        EXPECT_EQ(both.volume, model.first) << c.what;
        EXPECT_EQ(both.pan, model.second) << c.what;
        // The wall term is asked for only while the level is above -10000; for a source already
        // silent it is expected to be 0.
        const int apart = model.first > -10000 ? sound::wall_muffle_ds(c.lx, c.ly, c.sx, c.sy) : 0;
        EXPECT_EQ(both.wall_ds, apart) << c.what;
        // The literal is checked as well as the computed value, so an error shared by both
        // functions would still be seen.
        EXPECT_EQ(both.wall_ds, c.wall_ds) << c.what;
    }
}

TEST_F(PositionalTest, EachLevelBetweenFloorsAddsTenTiles) {
    // Floor numbers are not heights. 0 is the ground, 1 the level below it and 2 the level above,
    // so 2 to 1 is two levels, 20 tiles. From 5 to 2 is 40 and not 30, which fits odd numbers
    // counting downwards: 5 is three below the ground and 2 is one above.
    const std::vector<std::tuple<int, int, double>> cases = {
        {2, 1, 20.0}, {0, 2, 10.0}, {1, 1, 0.0}, {5, 2, 40.0}, {0, 0, 0.0}, {1, 0, 10.0},
    };
    for (const auto& [src, listener, tiles] : cases)
        EXPECT_EQ(sound::floor_vertical_distance(src, listener), tiles) << src << " from " << listener;
}

// A ground floor of 40 by 40 open tiles and an upper floor (2) of one 40 by 40 piece, open but for the
// air tiles given.
class FloorTest : public PositionalTest {
protected:
    // Replaces floor 2 as a whole, so a second call in the same test starts from a closed floor
    // and keeps none of the earlier openings.
    void upstairs(std::vector<std::pair<int, int>> air) {
        FloorPiece p;
        p.w = p.h = 40;
        // Indexed from 1 like the ground map, hence 41 entries for 40 tiles.
        p.tile.assign(41, std::vector<int>(41, OPEN));
        for (const auto& [x, y] : air) p.tile[x][y] = AIR;
        p.passof = {{OPEN, 1}, {AIR, 3}};
        gs->floor_pieces[2] = {p};
    }
    void SetUp() override {
        // The base set-up has to run first, since it prepares the game state that `make_map` and
        // `upstairs` write to.
        PositionalTest::SetUp();
        make_map(40, 40, [](int, int) { return OPEN; });
    }
};

// A penalty of 0.0 and an empty one are opposites here: 0.0 means heard at full level through an
// opening, empty means not heard at all. Loudness matters only when there is no opening, where a
// loud sound passes at -620.
TEST_F(FloorTest, OneLevelApartAQuietSoundIsHeardOnlyThroughAnOpeningNearItsSource) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> air;
        bool loud;
        std::optional<double> penalty;
        // The strength of the dulling: 3 through an opening, 7 through the solid floor. It does
        // not depend on loudness and is given even for a sound that is not heard.
        int taps;
    };
    // The openings are measured from the source's tile (21, 21) against a radius of 3, as a disc
    // and not a square. Tile (21, 18) is exactly 3 away and counts; (24, 22) is the square root of
    // 10, about 3.16, away and does not, although neither offset exceeds 3.
    const std::vector<Case> cases = {
        {"opening at offset (2, 0)", {{23, 21}}, false, 0.0, 3},
        {"opening at offset (2, 0), loud", {{23, 21}}, true, 0.0, 3},
        {"opening at offset (3, 1) is outside the disc", {{24, 22}}, false, std::nullopt, 7},
        {"loud through the solid floor", {{24, 22}}, true, -620.0, 7},
        {"opening at offset (0, -3)", {{21, 18}}, false, 0.0, 3},
        {"no opening at all", {}, false, std::nullopt, 7},
    };
    for (const auto& c : cases) {
        upstairs(c.air);
        // Listener on the ground, source upstairs at (20.5, 20.5), on tile (21, 21); and the other way.
        EXPECT_EQ(sound::cross_floor_penalty(2, 0, c.loud, 20.5, 20.5), c.penalty) << c.what;
        EXPECT_EQ(sound::cross_floor_muffle(2, 0, 20.5, 20.5), c.taps) << c.what;
        // Swapping the floors must change nothing: the opening belongs to the upper floor,
        // whichever side the listener is on.
        EXPECT_EQ(sound::cross_floor_penalty(0, 2, c.loud, 20.5, 20.5), c.penalty) << c.what << ", listener upstairs";
    }
}

TEST_F(FloorTest, PenaltyAndStrengthWithoutAPositionOnOneFloorAndTwoLevelsApart) {
    // The opening lies right at the source's tile, so where the tests below expect a closed floor
    // the cause is the missing position or the number of levels, not the distance.
    upstairs({{21, 21}});
    EXPECT_EQ(sound::cross_floor_penalty(0, 0, false), 0.0);
    // Without a position no opening can be looked for, and the floor counts as solid: -620 for a
    // loud sound, nothing for a quiet one.
    EXPECT_EQ(sound::cross_floor_penalty(2, 0, true), -620.0);
    EXPECT_EQ(sound::cross_floor_penalty(2, 0, false), std::nullopt);
    EXPECT_EQ(sound::cross_floor_penalty(2, 0, false, 20.5, std::nullopt), std::nullopt) << "both coordinates needed";
    // Floors 2 and 1 have the ground between them. That is too far for even a loud sound, so the
    // opening does not help.
    EXPECT_EQ(sound::cross_floor_penalty(2, 1, true, 20.5, 20.5), std::nullopt) << "two levels, opening or not";
    EXPECT_EQ(sound::cross_floor_muffle(1, 0), 7);
    EXPECT_EQ(sound::cross_floor_muffle(2, 2, 20.5, 20.5), 0);
    EXPECT_EQ(sound::cross_floor_muffle(2, 1, 20.5, 20.5), 3) << "an opening upstairs, though not heard";
    // Far from the opening, the same pair of floors gives the solid value again.
    EXPECT_EQ(sound::cross_floor_muffle(2, 1, 5.5, 5.5), 7);
}

TEST_F(FloorTest, OnlyTheUpperFloorsAirTilesAreOpenings) {
    upstairs({});
    // An air tile on the ground under a source upstairs is no opening.
    gs->tile[21][21] = AIR;
    EXPECT_FALSE(sound::floor_opening_near(2, 0, 20.5, 20.5));
    EXPECT_EQ(sound::cross_floor_penalty(2, 0, false, 20.5, 20.5), std::nullopt);
    // Underground (1) below the ground (0): the ground is the upper floor, and its air tile counts.
    EXPECT_TRUE(sound::floor_opening_near(1, 0, 20.5, 20.5));
    // The order of the arguments does not decide which floor is the upper one, so asking from
    // either side finds the same opening.
    EXPECT_TRUE(sound::floor_opening_near(0, 1, 20.5, 20.5));
    EXPECT_EQ(sound::cross_floor_penalty(1, 0, false, 20.5, 20.5), 0.0);
    // A floor the map does not know has no openings.
    EXPECT_FALSE(sound::floor_opening_near(4, 3, 20.5, 20.5));
}

// Coordinates are rounded to the nearest tile, not cut off. With cutting, (10.4, 10.6) would fall
// on (10, 10), and the radius 0 checks would come out the other way round.
TEST_F(FloorTest, TheOpeningTestCentresOnTheSourcesTileWithinTheRadius) {
    // (10.4, 10.6) lies on tile (10, 11).
    upstairs({{10, 11}});
    EXPECT_TRUE(sound::floor_opening_near(2, 0, 10.4, 10.6, 0));
    upstairs({{10, 10}});
    EXPECT_FALSE(sound::floor_opening_near(2, 0, 10.4, 10.6, 0));
    EXPECT_TRUE(sound::floor_opening_near(2, 0, 10.4, 10.6, 1));
    upstairs({{13, 11}});
    // The opening is 3 columns away: inside the default radius, outside a radius of 2.
    EXPECT_TRUE(sound::floor_opening_near(2, 0, 10.4, 10.6));
    EXPECT_FALSE(sound::floor_opening_near(2, 0, 10.4, 10.6, 2));
    EXPECT_FALSE(sound::floor_opening_near(2, 0, 10.4, 10.6, -1)) << "a negative radius covers nothing";
}

// ---- the linear model, the behind angle and the tremolo ----

TEST_F(PositionalTest, TheLinearModelGivesGainAndPanOnTheMixersScale) {
    struct Case {
        double sx, sy, muffle;
        double gain, pan;
    };
    // The walls affect only the rows with a muffle other than 0. On the way to x = 15 there are
    // columns 13 and 14; on the way to x = 20 columns 16 and 17 follow.
    make_map(40, 20, [](int x, int) { return x == 13 || x == 14 || (x >= 16 && x <= 17) ? WALL : OPEN; });
    // The gain falls evenly with distance: 10 of 65 tiles leave 55 / 65 = 0.846, and a source
    // behind gets half of that, 0.423. Two wall samples leave 0.4 of the gain and four leave none,
    // which fits a loss of 0.3 a sample held at 0. At 0.05 tiles the source counts as on the
    // listener, with gain 1 and no pan.
    const std::vector<Case> cases = {
        {20, 10, 0, 0.846153846, 0.000796327}, {0, 10, 0, 0.423076923, 0.000796327},
        {10, 20, 0, 0.846153846, 1.0},         {10, 0, 0, 0.846153846, -0.9999987317},
        {10.05, 10, 0, 1.0, 0.0},              {75, 10, 0, 0.0, 0.0},
        {15, 10, 2, 0.923076923 * 0.4, 0.000796327},  // two wall samples (columns 13 and 14)
        {20, 10, 2, 0.0, 0.000796327},                 // four and more
    };
    for (const auto& c : cases) {
        const auto [gain, pan] = sound::sound2D(10, 10, 0, c.sx, c.sy, 65, c.muffle);
        EXPECT_NEAR(gain, c.gain, 1e-6) << c.sx << ", " << c.sy;
        EXPECT_NEAR(pan, c.pan, 1e-6) << c.sx << ", " << c.sy;
    }
    // Confirms that the row with the factor 0.4 really rests on two samples.
    EXPECT_EQ(sound::muffled(10, 10, 15, 10), 2);
}

TEST_F(PositionalTest, TheBehindAngleRunsFromZeroAheadToOneEightyBehind) {
    struct Case {
        double heading, sx, sy, angle;
    };
    // The angle has no side and is folded, unlike the one left for the 3-D backend: headings of
    // -400 and 400 both end 40 degrees off a source to the east. For 3 ahead and 4 across, true
    // geometry gives 53.130; the expected 53.111 is the function's own result, and the tolerance
    // of 1e-9 holds it there.
    const std::vector<Case> cases = {
        {0, 0, 10, 180}, {0, 10, 20, 90}, {0, 13, 14, 53.111401406754396}, {0, 10, 10, 0},
        {-400, 20, 10, 40}, {400, 20, 10, 40},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sound::get_behind_angle(10, 10, c.heading, c.sx, c.sy), c.angle, 1e-9) << c.heading;
    // A heading far beyond any turn still folds into 0 .. 180, and at once.
    const double huge = sound::get_behind_angle(10, 10, 1e300, 20, 10);
    EXPECT_TRUE(huge >= 0 && huge <= 180) << huge;
}

TEST_F(PositionalTest, TremoloPresetsAreSelectedModuloTheirCountAndDescribed) {
    // Preset 2 is what a fresh state starts with. The wobble test relies on it for its 6.5 Hz and
    // its depth of 400.
    EXPECT_EQ(sound::get_tremolo_preset(), 2);
    EXPECT_EQ(sound::get_tremolo_description(), "Tremolo: 6.5 Hz, 400 depth (6.5 Hz, 400 DS)");
    // There are four presets, so 5 selects 1.
    EXPECT_EQ(sound::set_tremolo_preset(5), "Tremolo: 4.5 Hz, 250 depth (4.5 Hz, 250 DS)");
    EXPECT_EQ(sound::get_tremolo_preset(), 1);
    // The modulo is floored: -1 selects 3. In C++ -1 % 4 is -1, which would be an index before the
    // first preset.
    EXPECT_EQ(sound::set_tremolo_preset(-1), "Tremolo: 6.5 Hz, 250 depth (6.5 Hz, 250 DS)");
    EXPECT_EQ(sound::get_tremolo_preset(), 3);
    EXPECT_EQ(sound::set_tremolo_preset(0), "Tremolo: 4.5 Hz, 400 depth (4.5 Hz, 400 DS)");
}

// The swing is the depth times the sine of the wall clock's phase, scaled by how far behind the
// sound is, so the clock must be the fake one for a fixed result.
TEST_F(PositionalTest, TheWobbleSwingsSoundsBehindTheListenerWithTheWallClock) {
    // A quarter period of 6.5 Hz: the sine is (nearly) 1.
    const double quarter = 1.0 / (4 * 6.5);
    struct Case {
        double wall, volume, behind, result;
    };
    // The depth is 400. Directly behind, the full swing applies: -2000 becomes -1600 at a quarter
    // period and -2400 at three quarters. At 90 degrees there is none, and at 135, halfway, it is
    // 200. Results are held between -10000 and 0: -100 + 400 ends at 0 and -9800 - 400 at -10000.
    // A sound already at -10000 stays there, so the wobble never makes silence audible.
    const std::vector<Case> cases = {
        {quarter, -2000, 90, -2000},     {quarter, -2000, 180, -1600},  {3 * quarter, -2000, 180, -2400},
        {quarter, -2000, 135, -1800},    {0.0, -2000, 180, -2000},      {quarter, -100, 180, 0},
        {quarter, -10000, 180, -10000},  {3 * quarter, -9800, 180, -10000},
    };
    for (const auto& c : cases) {
        FakeClock::wall = c.wall;
        EXPECT_NEAR(sound::apply_behind_wobble(c.volume, c.behind), c.result, 1e-3)
            << c.wall << " " << c.volume << " " << c.behind;
    }
    // A frequency of 0 switches the wobble off; the level comes back exactly as given, hence the
    // comparison without a tolerance.
    gs->tremolo_freq = 0.0;
    FakeClock::wall = quarter;
    EXPECT_EQ(sound::apply_behind_wobble(-2000, 180), -2000);
}

}  // namespace
