// The bundled offline map "multi1" as it ships in the program folder: it loads with its upper floor and
// answers the queries a walk around it needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/fixtures.h"
#include "support/harness.h"
#include "systems/map.h"

namespace {

namespace fs = std::filesystem;

// SetUp loads the map anew for each test and keeps the result and the console text without judging
// them. The tests therefore begin with ASSERT_TRUE(loaded_), so that a failed load stops them
// before they look into an empty state.
class DemoMapTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        testing::internal::CaptureStdout();
        loaded_ = map::load_and_apply_map("multi1", maps_.string());
        out_ = testing::internal::GetCapturedStdout();
    }

    const fs::path maps_ = tbtest::built_game_dir() / "maps";
    bool loaded_ = false;
    std::string out_;
};

TEST_F(DemoMapTest, LoadsWithItsUpperFloorAndNoWarnings) {
    ASSERT_TRUE(loaded_) << out_;
    // The comparison covers the whole output, so one warning more would fail it.
    EXPECT_EQ(out_, "[Floors] floor 2: + multi1_up @ (1,1) 19x11\n");
    EXPECT_EQ(gs->mymap, "multi1");
    EXPECT_EQ(gs->mapwidth, 48);
    EXPECT_EQ(gs->mapheight, 32);
    ASSERT_EQ(gs->floor_pieces.size(), 1u);
    EXPECT_EQ(gs->floor_pieces.begin()->first, 2);
    // A crossing index of 0 stands for a piece without a crossing zone, so the piece must have a
    // higher one.
    EXPECT_GT(gs->floor_pieces.begin()->second.front().cross_idx, 0);
}

TEST_F(DemoMapTest, ThePlayerStartsOnWalkableGroundFacingNorth) {
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(gs->floor, 0);
    EXPECT_EQ(map::get_tile_passability(gs->mya, gs->myb), map::PASS_GROUND);
    EXPECT_EQ(map::get_tile_sound(gs->mya, gs->myb), "Gravel");
    EXPECT_EQ(gs->mytheda, 270.0);
}

TEST_F(DemoMapTest, TheStairsLeadUpAndTheLandingLeadsBackDown) {
    ASSERT_TRUE(loaded_);
    // Ground: the stairwell (18, 4) is a pad; from the landing (19, 4) a step onto it goes upstairs.
    EXPECT_TRUE(map::floor_pad_at(0, 18, 4));
    // The cases show how to read the result: first the floor the player ends on, then whether the
    // step is allowed, then whether it changes floors. {2, true, false} below is an ordinary step
    // upstairs and {2, false, false} a blocked one.
    EXPECT_EQ(map::resolve_floor_move(0, 18, 4), (map::FloorMove{2, true, true}));
    EXPECT_EQ(map::resolve_floor_move(0, 18, 5), (map::FloorMove{2, true, true}));
    // Upstairs: (19, 4) is the pad down onto the landing.
    EXPECT_TRUE(map::floor_pad_at(2, 19, 4));
    EXPECT_EQ(map::resolve_floor_move(2, 19, 4), (map::FloorMove{0, true, true}));
    EXPECT_EQ(map::resolve_floor_move(2, 18, 4), (map::FloorMove{2, true, false}));
    // The gallery's opening over the hall is air but no pad: blocked, and heard through.
    EXPECT_EQ(map::floor_passability(2, 8, 7), map::PASS_AIR);
    EXPECT_FALSE(map::floor_pad_at(2, 8, 7));
    EXPECT_EQ(map::resolve_floor_move(2, 8, 7), (map::FloorMove{2, false, false}));
    // Beyond the house there is no upper floor.
    EXPECT_EQ(map::floor_passability(2, 30, 16), map::PASS_VOID);
}

TEST_F(DemoMapTest, WallsWaterAndZonesAreWhereTheLayoutPutsThem) {
    ASSERT_TRUE(loaded_);
    struct Case {
        int floor, x, y;
        int pass;
        std::string zone;
    };
    // The same position is asked on both floors: (7, 5) is the Great hall on floor 0 and the
    // Gallery on floor 2. (40, 4) shows that a wall can still belong to a zone.
    const std::vector<Case> cases = {
        {0, 1, 1, map::PASS_WALL, ""},
        {0, 29, 16, map::PASS_WATER, "Pond"},
        {0, 24, 12, map::PASS_GROUND, "Courtyard"},
        {0, 7, 5, map::PASS_GROUND, "Great hall"},
        {0, 16, 4, map::PASS_GROUND, "Library"},
        {0, 17, 10, map::PASS_GROUND, "Kitchen"},
        {0, 18, 4, map::PASS_AIR, "~crossing"},
        {0, 8, 28, map::PASS_GROUND, "Gatehouse"},
        {0, 42, 6, map::PASS_GROUND, "Garden"},
        {0, 40, 4, map::PASS_WALL, "Garden"},
        {2, 7, 5, map::PASS_GROUND, "Gallery"},
        {2, 16, 4, map::PASS_GROUND, "Study"},
        {2, 16, 10, map::PASS_GROUND, "Bathroom"},
        {2, 2, 7, map::PASS_WALL, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("floor " + std::to_string(c.floor) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map::floor_passability(c.floor, c.x, c.y), c.pass);
        EXPECT_EQ(map::floor_zone1_name(c.floor, c.x, c.y), c.zone);
    }
}

TEST_F(DemoMapTest, BeaconsStandOnWalkableGroundAndFillEverySlot) {
    ASSERT_TRUE(loaded_);
    // The map needs more beacons than there are slots; otherwise the next line would not show that
    // filling stops at MAX_BEACONS.
    EXPECT_GT(gs->all_markers.size(), static_cast<std::size_t>(map::MAX_BEACONS));
    EXPECT_EQ(gs->markers, map::MAX_BEACONS);
    EXPECT_EQ(gs->mark[1], "Front door");
    std::set<std::string> names;
    for (const Marker& m : gs->all_markers) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(map::floor_passability(0, m.x, m.y), map::PASS_GROUND);
        names.insert(m.name);
    }
    EXPECT_TRUE(names.contains("Caf\u00e9 corner")) << "Latin-1 in the file, UTF-8 in the game";
}

TEST_F(DemoMapTest, EmittersLieOnTheMap) {
    ASSERT_TRUE(loaded_);
    // Keeps the loop from passing because there is nothing to check.
    ASSERT_GE(gs->loot.size(), 3u);
    for (const LootEntry& e : gs->loot) {
        SCOPED_TRACE(e.name);
        // PASS_VOID means off the map, so an emitter inside a wall is accepted.
        EXPECT_NE(map::floor_passability(0, e.x, e.y), map::PASS_VOID);
        EXPECT_FALSE(e.file.empty());
        EXPECT_EQ(e.channel, 0);
    }
}

TEST(DemoMapTool, RefusesALayoutItCannotRead) {
    tbtest::TempDir dir;
    const fs::path layout = dir.write("bad.layout", "map x\ntype # 2 1,2,3 - Wall\ngrid\n##\n#\nend\n");
    tbtest::RunOptions options;
    options.args = {layout.string(), dir.path().string()};
    const auto r = tbtest::run(tbtest::built_tools_dir() / "make_demo_map", options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "make_demo_map: line 5: grid rows differ in length\n");
    EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

}  // namespace
