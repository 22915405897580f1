// The nearest-beacon slots: how many are filled, their order, and when they are re-sorted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map_fixture.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "systems/map.h"

namespace {

class BeaconSlotsTest : public tbtest::StateTest {
protected:
    // Beacons "B1" .. "Bn" at (i * 10, 0).
    void place_row(int n) {
        gs->all_markers.clear();
        for (int i = 1; i <= n; ++i) gs->all_markers.push_back({"B" + std::to_string(i), i * 10, 0});
    }
    std::vector<std::string> names() const {
        return std::vector<std::string>(gs->mark.begin() + 1, gs->mark.begin() + 1 + gs->markers);
    }
};

TEST_F(BeaconSlotsTest, TheNearestThirteenFillTheSlotsNearestFirst) {
    struct Case {
        int beacons;
        int filled;
    };
    for (const Case& c : std::vector<Case>{{20, 13}, {13, 13}, {5, 5}, {0, 0}}) {
        SCOPED_TRACE(std::to_string(c.beacons) + " beacons");
        place_row(c.beacons);
        gs->mya = 1000.0;  // east of them all: the highest-numbered are nearest
        gs->myb = 0.0;
        gs->mark.fill("stale");
        gs->ma.fill(99);
        gs->mb.fill(99);
        map::refresh_beacons(true);
        EXPECT_EQ(gs->markers, c.filled);
        for (int slot = 1; slot <= c.filled; ++slot) {
            EXPECT_EQ(gs->mark[slot], "B" + std::to_string(c.beacons - slot + 1));
            EXPECT_EQ(gs->ma[slot], (c.beacons - slot + 1) * 10.0);
            EXPECT_EQ(gs->mb[slot], 0.0);
        }
        for (int slot = c.filled + 1; slot <= map::MAX_BEACONS; ++slot) {
            EXPECT_EQ(gs->mark[slot], "");
            EXPECT_EQ(gs->ma[slot], 0.0);
            EXPECT_EQ(gs->mb[slot], 0.0);
        }
        EXPECT_EQ(gs->mark[0], "") << "index 0 stays unused";
    }
}

TEST_F(BeaconSlotsTest, BeaconsAtEqualDistanceKeepTheirMapOrder) {
    gs->all_markers = {{"East", 5, 0}, {"North", 0, -5}, {"Near", 1, 1}, {"West", -5, 0}, {"South", 0, 5}};
    gs->mya = 0.0;
    gs->myb = 0.0;
    map::refresh_beacons(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"Near", "East", "North", "West", "South"}));
}

TEST_F(BeaconSlotsTest, SlotsChangeOnlyWhenThePlayerStepsOntoAnotherTile) {
    gs->all_markers = {{"A", 0, 0}, {"B", 3, 0}};
    gs->mya = 1.4;  // tile 1: A (1.4 away) is nearer than B (1.6)
    gs->myb = 0.0;
    map::refresh_beacons(true);
    ASSERT_EQ(names(), (std::vector<std::string>{"A", "B"}));

    gs->mya = 1.45;
    gs->all_markers = {{"A", 0, 0}, {"B", 2, 0}};  // B is now nearer, but the player has not left tile 1
    map::refresh_beacons();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));

    gs->mya = 1.5;  // tile 2
    map::refresh_beacons();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "A"}));

    // The same tile again without force: nothing changes even when the beacons do.
    gs->all_markers.clear();
    map::refresh_beacons();
    EXPECT_EQ(gs->markers, 2);
    map::refresh_beacons(true);
    EXPECT_EQ(gs->markers, 0);
}

TEST_F(BeaconSlotsTest, AMapLoadSortsForTheMapsStartAtOnce) {
    tbtest::TempDir dir;
    maptest::FixtureMap m = maptest::small_map();  // starts at (2, 3)
    m.markers = {{"Door", 1, 1}, {"Far", 4, 3}, {"Mid", 2, 2}};
    dir.write("a", maptest::joined(m.lines()));
    m.markers = {{"Other", 4, 3}, {"Second", 1, 1}};
    dir.write("same_start", maptest::joined(m.lines()));
    m.startx = "1";
    m.starty = "1";
    m.markers = {{"Door", 1, 1}, {"Far", 4, 3}, {"Mid", 2, 2}};
    dir.write("b", maptest::joined(m.lines()));

    ASSERT_TRUE(map::load_and_apply_map("a", dir.path().string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"Mid", "Far", "Door"}));
    ASSERT_TRUE(map::load_and_apply_map("b", dir.path().string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"Door", "Mid", "Far"}));
    ASSERT_TRUE(map::load_and_apply_map("a", dir.path().string()));
    // A map starting on the tile the player already stands on still fills the slots with its own beacons.
    ASSERT_TRUE(map::load_and_apply_map("same_start", dir.path().string()));
    EXPECT_EQ(names(), (std::vector<std::string>{"Other", "Second"}));
}

}  // namespace
