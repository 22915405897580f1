// The floor sidecar: which lines give pieces, their floor numbers, the console lines, and the pieces built.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "map_fixture.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/sanitizers.h"
#include "systems/map.h"

namespace {

using maptest::FixtureMap;
using maptest::joined;

// Types and zones are numbered from 1 in list order, and 0 in a zone grid means none. The second
// character of the first row is x = 2, y = 1: tile 2, the hole, in zone 2. Two zones spell the
// crossing name differently, so a test can tell which one is chosen.
FixtureMap two_by_two() {
    FixtureMap m;
    m.types = {{0x112233, 1, "Wood", "Wood"}, {0, 3, "Hole", ""}};
    m.tiles = {"12",
               "11"};
    m.zone1 = {"12",
               "03"};
    m.zones = {"Room", "  ~Crossing ", "~crossing"};
    m.markers = {{"Ignored", 1, 1}};
    return m;
}

// The tests write base.floors themselves and then call load(). The fourth piece is gzip with CR LF
// ends, so pieces are covered in the same forms as maps.
class FloorsTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        dir_.write("base", joined(maptest::small_map().lines()));
        for (const char* p : {"up1", "up2", "up3"}) dir_.write(p, joined(two_by_two().lines()));
        dir_.write("up4", maptest::gzip(joined(two_by_two().lines(), "\r\n")));
    }
    // Loads "base" and returns the console output.
    std::string load() {
        testing::internal::CaptureStdout();
        // ASSERT_TRUE would not compile here, as it returns from the function without a value.
        EXPECT_TRUE(map::load_and_apply_map("base", dir_.path().string()));
        return testing::internal::GetCapturedStdout();
    }

    tbtest::TempDir dir_;
};

TEST_F(FloorsTest, SidecarLinesGivePiecesWithRunningOrExplicitFloorNumbers) {
    dir_.write("base.floors",
               "// floors of base\r\n"
               "# a comment\r\n"
               "\r\n"
               "up1 10 20\r\n"
               "up1 x 5\r\n"
               "missing 0 0\r\n"
               "up2 10 20\r\n"
               "up3 -4 +5 1\r\n"
               "up4 1 2 x\r\n"
               "../up1 1 1\r\n"
               "two fields\r\n"
               "up1 7 8 2 extra fields\r\n"
               "   up2\t3\t4   \r\n"
               "up3 1.5 2\r\n"
               "  # an indented comment 1 2 3\r\n");
    EXPECT_EQ(load(),
              "[Floors] floor 1: + up1 @ (10,20) 2x2\n"
              "[Floors] piece not found: missing\n"
              "[Floors] floor 3: + up2 @ (10,20) 2x2\n"
              "[Floors] floor 1: + up3 @ (-4,5) 2x2\n"
              "[Floors] floor 5: + up4 @ (1,2) 2x2\n"
              "[Floors] piece not found: ../up1\n"
              "[Floors] floor 2: + up1 @ (7,8) 2x2\n"
              "[Floors] floor 8: + up2 @ (3,4) 2x2\n");
    std::vector<int> order;
    for (const auto& [floor, pieces] : gs->floor_pieces) order.push_back(floor);
    // Floors come in the order they first appear in the sidecar, not sorted: 2 stands after 5. A
    // second piece for floor 1 joins the existing entry.
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 2, 8}));
    ASSERT_EQ(gs->floor_pieces.at(1).size(), 2u);
    EXPECT_EQ(gs->floor_pieces.at(1)[0].offX, 10);
    EXPECT_EQ(gs->floor_pieces.at(1)[1].offX, -4);
    EXPECT_EQ(gs->floor_pieces.at(1)[1].offY, 5);
    EXPECT_EQ(gs->floor, 0);
}

TEST_F(FloorsTest, APieceKeepsItsTilesTypesAndZonesAndFindsItsCrossingZone) {
    dir_.write("base.floors", "up1 10 20 2\n");
    load();
    ASSERT_EQ(gs->floor_pieces.size(), 1u);
    const FloorPiece& p = gs->floor_pieces.at(2).front();
    EXPECT_EQ(p.w, 2);
    EXPECT_EQ(p.h, 2);
    EXPECT_EQ(p.tile[2][1], 2);
    EXPECT_EQ(p.passof, (std::map<int, int>{{1, 1}, {2, 3}}));
    EXPECT_EQ(p.soundof, (std::map<int, std::string>{{1, "Wood"}, {2, ""}}));
    EXPECT_EQ(p.colorof, (std::map<int, int>{{1, 0x112233}, {2, 0}}));
    EXPECT_EQ(p.zone1[2][1], 2);
    // Entry 0 is an empty name that the file does not list, so a number from the zone grid indexes
    // this list directly.
    EXPECT_EQ(p.zones, (std::vector<std::string>{"", "Room", "  ~Crossing ", "~crossing"}));
    // The first zone named so, blanks and letter case aside.
    EXPECT_EQ(p.cross_idx, 2);
    // The piece's beacons play no part.
    EXPECT_EQ(gs->all_markers.size(), 2u);
}

TEST_F(FloorsTest, APieceWithoutACrossingZoneHasCrossingIndexZero) {
    FixtureMap m = two_by_two();
    // Near misses: after trimming, the whole name has to match, including the tilde and nothing
    // beyond the last letter.
    m.zones = {"Room", "~crossings", "crossing"};
    dir_.write("plain", joined(m.lines()));
    dir_.write("base.floors", "plain 0 0\n");
    load();
    EXPECT_EQ(gs->floor_pieces.at(1).front().cross_idx, 0);
}

TEST_F(FloorsTest, APartialPieceIsStillUsed) {
    auto lines = two_by_two().lines();
    // Tiles and zones stand before the beacons in the file, so this cut leaves them whole, and
    // they are the parts a piece needs.
    lines.resize(lines.size() - 3);  // cut inside its beacon
    dir_.write("cut", joined(lines));
    dir_.write("base.floors", "cut 1 1\n");
    const std::string out = load();
    EXPECT_NE(out.find("Warning: Map parse error at "), std::string::npos) << out;
    EXPECT_NE(out.find("[Floors] floor 1: + cut @ (1,1) 2x2\n"), std::string::npos) << out;
    EXPECT_EQ(gs->floor_pieces.at(1).front().tile[1][1], 1);
}

TEST_F(FloorsTest, NoSidecarMeansNoFloorsAndALoadReplacesTheFloorsOfTheMapBefore) {
    dir_.write("base.floors", "up1 10 20\n");
    load();
    ASSERT_EQ(gs->floor_pieces.size(), 1u);
    gs->floor = 1;
    dir_.write("other", joined(maptest::small_map().lines()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(map::load_and_apply_map("other", dir_.path().string()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(gs->floor_pieces.empty());
    EXPECT_EQ(gs->floor, 0);
}

TEST_F(FloorsTest, ASidecarThatIsNotAFileIsIgnoredSilently) {
    std::filesystem::create_directory(dir_.path() / "base.floors");
    EXPECT_EQ(load(), "");
    EXPECT_TRUE(gs->floor_pieces.empty());
}

}  // namespace

namespace {

// A sidecar naming one piece on many lines reads the piece once: its pieces share the piece's grids,
// so twenty thousand lines of a 40 by 40 piece fit in a few megabytes (read anew for each line they
// took hundreds of megabytes and seconds).
TEST_F(FloorsTest, APieceNamedOnManyLinesIsReadOnce) {
    dir_.write("big", maptest::uniform_map(40, 40));
    std::string sidecar;
    // Pieces 40 wide set 50 apart do not overlap, so the lookup at the end can be answered by the
    // last piece alone.
    for (int i = 0; i < 20000; ++i) sidecar += "big " + std::to_string(i * 50) + " 0 1\n";
    dir_.write("base.floors", sidecar);
    const int status = tbtest::run_with_memory_limit(64u << 20, [](const std::string& dir) {
        std::freopen("/dev/null", "w", stdout);
        if (!map::load_and_apply_map("base", dir)) std::_Exit(1);
        const auto& pieces = gs->floor_pieces.at(1);
        if (pieces.size() != 20000) std::_Exit(2);
        if (pieces.back().offX != 19999 * 50 || pieces.back().w != 40 || pieces.back().tile.cells() != 1600) std::_Exit(3);
        // Cells within a piece count from 1, so offset 999950 plus 40 is the last column of the
        // last piece. This tells whether pieces that share grids are still placed by their own
        // offsets.
        std::_Exit(map::floor_passability(1, 19999 * 50 + 40, 40) == map::PASS_GROUND ? 0 : 4);
    }, dir_.path().string());
    EXPECT_EQ(status, 0) << "1: the map did not load, 2: pieces missing (out of memory), 3/4: a piece is wrong";
}

}  // namespace

namespace {

// Running out of memory while a map's floors are built is an error loading the map: the line names
// the map, and the game state keeps the map before it.
TEST_F(FloorsTest, RunningOutOfMemoryWhileTheFloorsAreBuiltChangesNothing) {
    if (tbtest::UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "an allocation that fails ends the process under AddressSanitizer";
    std::string sidecar;
    for (int i = 0; i < 300000; ++i) sidecar += "up1 " + std::to_string(i * 3) + " 0 1\n";
    dir_.write("base.floors", sidecar);
    dir_.write("other", maptest::uniform_map(3, 3));
    const int status = tbtest::run_with_memory_limit(64u << 20, [](const std::string& dir) {
        // Gives the state a map that differs from base in name and width, 3 instead of 4, so that
        // a partly applied base would be noticed.
        if (!map::load_and_apply_map("other", dir)) std::_Exit(3);
        testing::internal::CaptureStdout();
        const bool loaded = map::load_and_apply_map("base", dir);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string line = "Error loading map " + (std::filesystem::path(dir) / "base").string() + ": out of memory\n";
        if (loaded) std::_Exit(1);
        if (!out.ends_with(line)) std::_Exit(2);  // after the floor lines printed before memory ran out
        // The floors must be empty as well: the pieces built before memory ran out may not reach
        // the state.
        std::_Exit(gs->mymap == "other" && gs->mapwidth == 3 && gs->floor_pieces.empty() ? 0 : 4);
    }, dir_.path().string());
    EXPECT_EQ(status, 0) << "1: loaded, 2: another message, 3: the first map did not load, 4: the game state changed";
}

}  // namespace
