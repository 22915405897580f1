// The wall radar: rays on small maps, the modes' sweeps over successive ticks, the cue of the swept
// direction with its file, level and pan, and the toggles.
#include <array>
#include <string>
#include <vector>

#include "radar_fixture.h"

namespace {

using namespace radartest;

// The level and pan of each direction's cue when nothing stops its ray (DirectSound scale).
constexpr std::array<std::pair<int, int>, 17> OPEN_CUE{{{0, 0},
                                                       {-1125, 1299},
                                                       {-1370, 1477},
                                                       {-1626, 1478},
                                                       {-1872, 1301},
                                                       {-2073, 967},
                                                       {-2204, 515},
                                                       {-2249, 1},
                                                       {-2204, -513},
                                                       {-2074, -965},
                                                       {-1873, -1300},
                                                       {-1628, -1477},
                                                       {-1374, -1478},
                                                       {-1128, -1302},
                                                       {-927, -969},
                                                       {-796, -517},
                                                       {-750, -3}}};

// The direction indexes the array unchecked, so it must be 0 to 16. Entry 0 just fills the slot
// before direction 1, which lets directions 1 to 16 be used without an offset.
Cue open_cue(int direction) {
    return {radar::CUE_OPEN, OPEN_CUE[direction].first, OPEN_CUE[direction].second};
}

// ---- One ray ----

TEST_F(RadarTest, ARayStopsAtTheFirstWallOrImpassableTileAndRecordsWhatItFound) {
    // A ray's angle is the heading plus 22.5 degrees for each direction number, so 16 is a full
    // turn and looks straight ahead, 4 looks right, 8 back and 12 left. The ray is sampled every
    // half tile and each sample counts for the nearest tile.
    struct Case {
        const char* what;
        std::vector<std::string> row;  // the player's row (y = 2), between two rows of wall
        double x;                      // the player stands at (x, 2)
        double heading;
        int direction;
        double range;
        std::vector<std::string> upper;  // the upper floor's row, where the player stands on floor 2
        double distance;                 // returned, and -1 for none
        int kind;                        // in myring2
    };
    const std::string lane40 = "#." + std::string(29, '.') + "#" + std::string(10, '.');
    // The distance returned is that of the sample that hit, not of the tile's edge. From x = 2.1
    // the samples fall at 2.6, 3.1 and 3.6; the last rounds to 4, so a wall in column 4 is found
    // at 1.5. With range 5 and no hit, the last sample is at 7.1, and the tile in column 7 gives
    // the kind: ground 1, or 3 for the pad placed there.
    const std::vector<Case> cases = {
        {"a wall two tiles ahead", {"#..#......"}, 2.1, 0, 16, 5, {}, 1.5, 2},
        {"water", {"#...~....."}, 2.1, 0, 16, 5, {}, 2.5, 4},
        {"air without a pad is impassable", {"#..^......"}, 2.1, 0, 16, 5, {}, 1.5, 4},
        {"air over a pad lets the ray on", {"#..p.#...."}, 2.1, 0, 16, 5, {}, 3.5, 2},
        {"a void tile lets the ray on", {"#.. .#...."}, 2.1, 0, 16, 5, {}, 3.5, 2},
        {"nothing in range: the last sample's ground", {"#........."}, 2.1, 0, 16, 5, {}, -1, 1},
        {"nothing in range: the last sample's pad stays air", {"#.....p..."}, 2.1, 0, 16, 5, {}, -1, 3},
        {"the first sample already in the wall", {"#.#......."}, 2.1, 0, 16, 5, {}, 0.5, 2},
        {"the ray leaves the map: void", {"#..."}, 2.1, 0, 16, 5, {}, -1, 0},
        {"a wall 30 tiles out, long range", {lane40}, 2.1, 0, 16, 40, {}, 29.5, 2},
        {"a wall 30 tiles out, short range", {lane40}, 2.1, 0, 16, 5, {}, -1, 1},
        {"direction 4 of a north heading looks east", {"#..#......"}, 2.1, 270, 4, 5, {}, 1.5, 2},
        {"direction 12 of a south heading looks east", {"#..#......"}, 2.1, 90, 12, 5, {}, 1.5, 2},
        {"direction 8 looks back", {"#......#.."}, 7.1, 180, 8, 5, {}, 0.5, 2},
        {"upstairs: the upper floor's wall", {"#........."}, 2.1, 0, 16, 5, {"#..#......"}, 1.5, 2},
        {"upstairs: the ground floor's wall is not there", {"#..#......"}, 2.1, 0, 16, 5, {"#........."}, -1, 1},
        {"upstairs: a pad", {"#........."}, 2.1, 0, 16, 5, {"#..p.~...."}, 3.5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wall(c.row[0].size(), '#');
        std::optional<Layout> upper;
        if (!c.upper.empty()) upper = Layout{{wall, c.upper[0], wall}};
        load({{wall, c.row[0], wall}}, upper);
        place(c.x, 2, c.heading, upper ? 2 : 0);
        // 9 is no tile kind, so a scan that left the slot unwritten would show, even where the
        // expected kind is 0.
        state_.myring2[c.direction] = 9;
        EXPECT_EQ(radar::scan_direction(c.direction, c.range, radar::STEP), c.distance);
        EXPECT_EQ(state_.myring2[c.direction], c.kind);
    }
}

TEST_F(RadarTest, ARayThatSamplesNothingFindsNothingAndEnds) {
    load({{"#####", "#...#", "#####"}});
    place(2, 2, 0);
    struct Case {
        const char* what;
        double range, step;
    };
    // With a step of 0 or less, a loop that adds the step until it passes the range would never
    // end, so these cases must be turned away before the first sample. The slot still has to be
    // written: it goes from 9 to 0, and no old result is left for a later reader.
    for (const Case& c : {Case{"a range below the first sample", 0.4, 0.5}, Case{"a step of 0", 5, 0.0},
                          Case{"a negative step", 5, -0.5}}) {
        SCOPED_TRACE(c.what);
        state_.myring2[16] = 9;
        EXPECT_EQ(radar::scan_direction(16, c.range, c.step), -1.0);
        EXPECT_EQ(state_.myring2[16], 0);
    }
    // An index with no slot writes nothing, and no neighbour either.
    state_.myring2 = {};
    // The ray itself is still followed: 17 times 22.5 is 382.5, the same as 22.5 degrees. At 1.0
    // the sample is about (2.92, 2.38), open ground in row 2; at 1.5 it is about (3.39, 2.57),
    // which rounds to row 3, the bottom wall.
    EXPECT_EQ(radar::scan_direction(17, 5, 0.5), 1.5);
    EXPECT_EQ(state_.myring2, (std::array<int, RING_SLOTS>{}));
}

// ---- The tick ----

// An open square of `size` tiles walled round; the player stands in its middle.
Layout open_field(int size) {
    Layout l;
    l.rows.push_back(std::string(static_cast<std::size_t>(size), '#'));
    // With the two wall rows this makes exactly `size` rows of `size` tiles. A size of 21 gives 19
    // inner rows, each with 19 open tiles between its walls.
    for (int y = 2; y < size; ++y) l.rows.push_back("#" + std::string(static_cast<std::size_t>(size - 2), '.') + "#");
    l.rows.push_back(std::string(static_cast<std::size_t>(size), '#'));
    return l;
}
// The field's middle tile.
double middle(int size) { return (size + 1) / 2; }

TEST_F(RadarTest, ARayAtFortyFiveDegreesTakesTheTableEntryOfDegreesTimes314Over180) {
    // 45 * 3.14 / 180 is 0.785, which the table reads as entry 78; the factor 3.14 / 180 taken first
    // gives a hair more and entry 79, a ray half a degree further south that meets the wall at (18, 19).
    Layout l = open_field(40);
    // Rows come first and count from 0 here, while map coordinates count from 1, so this is the
    // tile at x = 18, y = 19.
    l.rows[19 - 1][18 - 1] = '#';
    load(l);
    place(10, 10, 0);
    // At the full range of 40 the ray ends near (38.4, 38.1), short of the border in row and
    // column 40, so the only wall it could meet is the one placed above.
    EXPECT_EQ(radar::scan_direction(2, 40, radar::STEP), -1.0);
    EXPECT_EQ(state_.myring2[2], map::PASS_GROUND);
    place(10, 10, 22.5);
    EXPECT_EQ(radar::scan_direction(1, 40, radar::STEP), -1.0) << "the same angle from another heading";
    // Entry 78 meets the tile beside it instead: (19, 18).
    l.rows[19 - 1][18 - 1] = '.';
    l.rows[18 - 1][19 - 1] = '#';
    load(l);
    place(10, 10, 22.5);
    // Entry 78 is the angle 0.78. At distance 11.5 the sample is about (18.18, 18.09), still open;
    // at 12 it is about (18.53, 18.44), which rounds to (19, 18). With 0.79 the sample at 12 would
    // be about (18.45, 18.52) and round to (18, 19), so the two walls tell the entries apart.
    EXPECT_EQ(radar::scan_direction(1, 40, radar::STEP), 12.0);
    EXPECT_EQ(state_.myring2[1], map::PASS_WALL);
}

// The spiral and ringtemp expected after one call of radarstuff, and the cue that call plays; an
// empty cue means a silent tick.
struct Tick {
    int spiral;
    double ringtemp;
    std::optional<Cue> cue;
};

TEST_F(RadarTest, EachModeSweepsItsDirectionsInOrderWithTheCueOfTheSweptDirection) {
    struct Case {
        const char* what;
        int mode;
        int spiral;  // at the start, as the client core's radar actions or the toggles leave it
        std::vector<Tick> ticks;
    };
    auto cue = [](int d) { return std::optional<Cue>(open_cue(d)); };
    const std::optional<Cue> none;
    // The front sweep is followed past its end to show the pause. After direction 2 at ringtemp 5
    // come 5.5, 6.25 and 6.75, all silent, and then 1 again with direction 14. The gap is four
    // ticks instead of the usual two, and a whole round takes twelve.
    const std::vector<Case> cases = {
        {"short ring from spiral 1", 1, 1,
         {{2, 0, cue(2)}, {3, 0, cue(3)}, {4, 0, cue(4)}}},
        {"short ring wraps 16 to 1", 1, 15, {{16, 0, cue(16)}, {1, 0, cue(1)}, {2, 0, cue(2)}}},
        {"long ring goes on from the last spiral", 10, 7, {{8, 0, cue(8)}, {9, 0, cue(9)}}},
        {"front sweep", 2, 1,
         {{1, 0.5, none}, {14, 1, cue(14)}, {14, 1.5, none}, {15, 2, cue(15)}, {15, 2.5, none},
          {16, 3, cue(16)}, {16, 3.5, none}, {1, 4, cue(1)}, {1, 4.5, none}, {2, 5, cue(2)},
          {2, 5.5, none}, {2, 6.25, none}, {2, 6.75, none}, {14, 1, cue(14)}, {14, 1.5, none},
          {15, 2, cue(15)}}},
        {"right sweep", 3, 1,
         {{1, 0.5, none}, {2, 1, cue(2)}, {2, 1.5, none}, {3, 2, cue(3)}, {3, 2.5, none}, {4, 3, cue(4)},
          {4, 3.5, none}, {5, 4, cue(5)}, {5, 4.5, none}, {6, 5, cue(6)}}},
        {"back sweep", 4, 1,
         {{1, 0.5, none}, {6, 1, cue(6)}, {6, 1.5, none}, {7, 2, cue(7)}, {7, 2.5, none}, {8, 3, cue(8)},
          {8, 3.5, none}, {9, 4, cue(9)}, {9, 4.5, none}, {10, 5, cue(10)}}},
        {"left sweep", 5, 1,
         {{1, 0.5, none}, {10, 1, cue(10)}, {10, 1.5, none}, {11, 2, cue(11)}, {11, 2.5, none},
          {12, 3, cue(12)}, {12, 3.5, none}, {13, 4, cue(13)}, {13, 4.5, none}, {14, 5, cue(14)}}},
        {"long front beam: a cue every fourth tick", 6, 1,
         {{16, 0.25, none}, {16, 0.5, none}, {16, 0.75, none}, {16, 1, cue(16)}, {16, 1.25, none},
          {16, 1.5, none}, {16, 1.75, none}, {16, 2, cue(16)}}},
        {"long right beam", 7, 1, {{4, 0.25, none}, {4, 0.5, none}, {4, 0.75, none}, {4, 1, cue(4)}}},
        {"long back beam", 8, 1, {{8, 0.25, none}, {8, 0.5, none}, {8, 0.75, none}, {8, 1, cue(8)}}},
        {"long left beam", 9, 1, {{12, 0.25, none}, {12, 0.5, none}, {12, 0.75, none}, {12, 1, cue(12)}}},
    };
    // No wall within 40 tiles of the middle.
    constexpr int FIELD = 101;
    // The player stands at (51, 51), 50 tiles from the wall straight ahead, so even the long modes
    // with their range of 40 find nothing and every cue is the open one.
    load(open_field(FIELD));
    put_cues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(middle(FIELD), middle(FIELD), 0);
        state_.ringtype = c.mode;
        state_.ringtemp = 0;
        state_.spiral = c.spiral;
        for (std::size_t i = 0; i < c.ticks.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i + 1));
            // Cleared before each tick, so that a cue from the tick before cannot pass for this
            // one's.
            FakeSound::channel.cues.clear();
            radar::radarstuff();
            EXPECT_EQ(state_.spiral, c.ticks[i].spiral);
            // Exact comparison works because quarters and halves have exact binary values, so
            // adding them up brings no rounding error.
            EXPECT_EQ(state_.ringtemp, c.ticks[i].ringtemp);
            const auto& played = FakeSound::channel.cues;
            if (c.ticks[i].cue) {
                EXPECT_EQ(played, std::vector<Cue>{*c.ticks[i].cue});
            } else {
                // The message is built only when the check fails, so front() is not called on an
                // empty list.
                EXPECT_TRUE(played.empty()) << played.front();
            }
        }
        EXPECT_EQ(state_.ringtype, c.mode);
    }
}

// For a hit, the level is the direction's open level times half the distance, and the pan stays
// the direction's own. At 2 tiles the factor is 1, which is why a wall there sounds as loud as
// open ground; nearer is louder and farther is quieter.
TEST_F(RadarTest, TheCueNamesWhatTheSweptRayFoundAndItsLevelFollowsTheDistance) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // the player stands at (3.6, 3)
        double heading;
        int mode;
        int ticks;  // ticks from the mode's start; the last one is checked
        std::optional<Cue> cue;
    };
    const std::string wall50(50, '#');
    const std::string lane = "#" + std::string(48, '.') + "#";
    auto lane_with = [&](int x, char c) {
        std::string r = lane;
        r[static_cast<std::size_t>(x - 1)] = c;
        return r;
    };
    // Straight ahead the open level is -750. A hit at 0.5 gives -187.5, cut to -187; at 4 it gives
    // -1500 and at 15 it gives -5625. Water at 3 on direction 4 gives -1872 times 1.5, or -2808. A
    // wall at 30 would come to -11250, below DirectSound's lowest level of -10000, and no cue is
    // expected. Six sweep ticks reach the third direction, four beam ticks the first cue.
    const std::vector<Case> cases = {
        {"front sweep at 16, a wall at the first sample", {wall50, lane, lane_with(4, '#'), lane, wall50}, 0, 2,
         6, Cue{radar::CUE_WALL, -187, -3}},
        {"front sweep at 16, a wall 2 tiles out keeps the level", {wall50, lane, lane_with(6, '#'), lane, wall50},
         0, 2, 6, Cue{radar::CUE_WALL, -750, -3}},
        {"right sweep at 4, water 3 tiles out", {wall50, lane, lane_with(7, '~'), lane, wall50}, 270, 3, 6,
         Cue{radar::CUE_IMPASSABLE, -2808, 1301}},
        {"long front beam, a wall 30 tiles out is held silent", {wall50, lane, lane_with(34, '#'), lane, wall50},
         0, 6, 4, std::nullopt},
        {"long front beam, a wall 15 tiles out", {wall50, lane, lane_with(19, '#'), lane, wall50}, 0, 6, 4,
         Cue{radar::CUE_WALL, -5625, -3}},
        {"long front beam, nothing within 40 tiles", {wall50, lane, lane, lane, wall50}, 0, 6, 4,
         Cue{radar::CUE_OPEN, -750, -3}},
        {"long front beam, air without a pad", {wall50, lane, lane_with(8, '^'), lane, wall50}, 0, 6, 4,
         Cue{radar::CUE_IMPASSABLE, -1500, -3}},
        {"short ring at 2, the open edge of the map", {"....", "....", "....", "...."}, 0, 1, 1,
         Cue{radar::CUE_OPEN, -1370, 1477}},
    };
    put_cues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({c.rows});
        place(3.6, 3, c.heading);
        state_.ringtype = c.mode;
        state_.ringtemp = 0;
        state_.spiral = 1;
        for (int t = 0; t < c.ticks; ++t) {
            // Only the last tick's cue is left to check; the front sweep has already played
            // directions 14 and 15 by then.
            FakeSound::channel.cues.clear();
            radar::radarstuff();
        }
        const auto& played = FakeSound::channel.cues;
        if (c.cue) {
            EXPECT_EQ(played, std::vector<Cue>{*c.cue});
        } else {
            EXPECT_TRUE(played.empty()) << played.front();
        }
    }
    // The cue's path is the program folder's "sounds/Radar" and the file, as the pack resolves it.
    ASSERT_FALSE(FakeSound::channel.paths.empty());
    // The paths are not cleared with the cues, so the last one belongs to the final case, the open
    // edge of the map.
    EXPECT_EQ(FakeSound::channel.paths.back(), cue_path(radar::CUE_OPEN));
}

TEST_F(RadarTest, AMissingCueFilePlaysNothingAndTheSweepGoesOn) {
    load(open_field(21));
    FakeSound::pack.insert(cue_path(radar::CUE_WALL));  // the open cue is missing
    place(11, 11, 0);
    state_.ringtype = 1;
    radar::radarstuff();
    EXPECT_TRUE(FakeSound::channel.cues.empty());
    // One tick asks for one file, and the missing open cue is not replaced by the wall cue that is
    // present.
    EXPECT_EQ(FakeSound::asked, std::vector<std::string>{cue_path(radar::CUE_OPEN)});
    EXPECT_EQ(state_.spiral, 2);
    radar::radarstuff();
    EXPECT_EQ(state_.spiral, 3);
}

TEST_F(RadarTest, ARescanTouchesOnlyTheModesDirectionsAndModeOffChangesNothing) {
    load(open_field(21));
    put_cues();
    place(11, 11, 0);
    std::array<double, RING_SLOTS> marked;
    marked.fill(7.0);
    std::array<int, RING_SLOTS> kinds;
    kinds.fill(9);

    // A beam rescans only 4, 8, 12 and 16.
    state_.myring = marked;
    state_.myring2 = kinds;
    state_.ringtype = 6;
    radar::radarstuff();
    for (int d = 1; d <= 16; ++d) {
        SCOPED_TRACE(d);
        if (d % 4 == 0) {
            // Straight ahead the wall begins 9.5 tiles away, exactly on a sample, so tiny errors
            // in the angle decide whether 9.5 or 10 is returned. The tolerance takes both and
            // refuses 9 and 10.5.
            EXPECT_NEAR(state_.myring[d], 9.75, 0.3) << "the field's wall, 10 tiles away";
            EXPECT_EQ(state_.myring2[d], 2);
        } else {
            EXPECT_EQ(state_.myring[d], 7.0);
            EXPECT_EQ(state_.myring2[d], 9);
        }
    }

    // Off: no scan, no sweep, no cue.
    FakeSound::channel.cues.clear();
    // The beam has overwritten four slots, so the marks are set again before the next check.
    state_.myring = marked;
    state_.myring2 = kinds;
    state_.ringtype = 0;
    // Neither value is one that a mode starts with, so a reset while the radar is off would show.
    state_.ringtemp = 2.5;
    state_.spiral = 5;
    radar::radarstuff();
    EXPECT_EQ(state_.myring, marked);
    EXPECT_EQ(state_.myring2, kinds);
    EXPECT_EQ(state_.ringtemp, 2.5);
    EXPECT_EQ(state_.spiral, 5);
    EXPECT_TRUE(FakeSound::channel.cues.empty());

    // A mode or a sweep position that names nothing (a damaged restore) plays nothing and reads no
    // entry outside the table.
    for (int mode : {11, -1}) {
        state_.ringtype = mode;
        radar::radarstuff();
        EXPECT_EQ(state_.myring, marked);
    }
    state_.ringtype = 1;
    state_.ringtemp = 0;
    // A spiral past 16 goes back to 1, just as the ordinary wrap does, and that direction's cue is
    // played in the same tick.
    state_.spiral = 40;
    radar::radarstuff();
    EXPECT_EQ(state_.spiral, 1);
    EXPECT_EQ(FakeSound::channel.cues, std::vector<Cue>{open_cue(1)});
    state_.ringtype = 2;
    state_.ringtemp = 0;
    state_.spiral = -3;
    FakeSound::channel.cues.clear();
    radar::radarstuff();
    EXPECT_TRUE(FakeSound::channel.cues.empty());
}

// ---- The toggles ----

TEST_F(RadarTest, TheTogglesSwitchTheirModeOnFromAnyOtherAndOffFromTheirOwnSilently) {
    // Switching on clears ringtemp, but the rest depends on the toggle: the ring sets spiral to 1
    // and keeps selectedd, the front sweep keeps spiral and sets selectedd to 1, and the long ring
    // keeps spiral and sets selectedd to 0. Switching off changes ringtype alone.
    struct Expect {
        int ringtype;
        double ringtemp;
        int spiral;
        int selectedd;
    };
    struct Case {
        const char* what;
        void (*toggle)();
        int from_mode;
        Expect after;
    };
    // Every case starts from ringtemp 3.5, spiral 9, selectedd 3.
    const std::vector<Case> cases = {
        {"ring from off", radar::toggle_ring_radar, 0, {1, 0, 1, 3}},
        {"ring from the long ring", radar::toggle_ring_radar, 10, {1, 0, 1, 3}},
        {"ring from itself: off, the rest kept", radar::toggle_ring_radar, 1, {0, 3.5, 9, 3}},
        {"front sweep from off", radar::toggle_front_radar, 0, {2, 0, 9, 1}},
        {"front sweep from a beam", radar::toggle_front_radar, 6, {2, 0, 9, 1}},
        {"front sweep from itself", radar::toggle_front_radar, 2, {0, 3.5, 9, 3}},
        {"long ring from off: spiral kept", radar::toggle_long_range_radar, 0, {10, 0, 9, 0}},
        {"long ring from the ring", radar::toggle_long_range_radar, 1, {10, 0, 9, 0}},
        {"long ring from itself", radar::toggle_long_range_radar, 10, {0, 3.5, 9, 3}},
    };
    // With the files present, silence shows that the toggle played nothing, not that a cue was
    // missing.
    put_cues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four fields are set again for each case, because the toggle before has changed them.
        state_.ringtype = c.from_mode;
        state_.ringtemp = 3.5;
        state_.spiral = 9;
        state_.selectedd = 3;
        FakeSound::channel.cues.clear();
        const auto said = spoken(c.toggle);
        EXPECT_TRUE(said.empty());
        EXPECT_TRUE(FakeSound::channel.cues.empty());
        EXPECT_EQ(state_.ringtype, c.after.ringtype);
        EXPECT_EQ(state_.ringtemp, c.after.ringtemp);
        EXPECT_EQ(state_.spiral, c.after.spiral);
        EXPECT_EQ(state_.selectedd, c.after.selectedd);
    }
}

}  // namespace
