// The line-of-sight test: samples two to a tile between the points, walls of the player's floor only.
#include <limits>
#include <tuple>

#include "view_fixture.h"

namespace {

using namespace viewtest;
using Tiles = std::vector<std::tuple<int, int, char>>;

// Puts the line-of-sight query to a table of small maps, then to coordinates that are not finite.
// A row gives two points, the tiles that differ from plain ground on the ground floor and on floor
// 2, the player's floor and the expected answer. Both floors are built anew for each row and
// has_los is asked from both ends, so the answer belongs to the pair of points and not to the one
// who looks.
struct LosCase {
    const char* what;
    double px, py, tx, ty;
    Tiles ground;        // tiles of the ground floor changed from plain ground
    int player_floor = 0;
    Tiles upstairs = {}; // tiles of floor 2 changed from plain ground
    bool expected;
};

TEST_F(ViewTest, LineOfSightTable) {
    const std::vector<LosCase> cases = {
        {"closer than half a tile, walls on both tiles", 10, 10, 10.3, 10.3, {{10, 10, '#'}, {11, 11, '#'}}, 0, {}, true},
        {"0.9 apart: nothing between is sampled", 10, 10, 10.9, 10, {{11, 10, '#'}}, 0, {}, true},
        {"a wall on the target's tile", 10, 10, 14, 10, {{14, 10, '#'}}, 0, {}, false},
        {"a wall on the player's tile, straight across", 10, 10, 14, 10, {{10, 10, '#'}}, 0, {}, true},
        {"a wall between", 10, 10, 14, 10, {{12, 10, '#'}}, 0, {}, false},
        {"a wall beside the line", 10, 10, 14, 10, {{12, 11, '#'}, {12, 9, '#'}}, 0, {}, true},
        {"the first sample of a diagonal lies on the player's own tile", 10, 10, 13, 13, {{10, 10, '#'}}, 0, {}, false},
        {"the last sample of a diagonal lies on the target's tile", 10, 10, 13, 13, {{13, 13, '#'}}, 0, {}, false},
        {"the diagonal passes between two walls' tiles", 10, 10, 13, 13, {{11, 10, '#'}, {10, 11, '#'}}, 0, {}, true},
        {"water, air and void do not block", 10, 10, 14, 10, {{11, 10, '~'}, {12, 10, 'o'}, {13, 10, ' '}}, 0, {}, true},
        {"off the map nothing blocks", 2, 2, -5, 2, {{1, 2, '.'}}, 0, {}, true},
        {"upstairs: the ground floor's wall is not in the way", 10, 10, 14, 10, {{12, 10, '#'}}, 2, {}, true},
        {"upstairs: its own wall blocks", 10, 10, 14, 10, {}, 2, {{12, 10, '#'}}, false},
        {"on the ground: a wall upstairs is not in the way", 10, 10, 14, 10, {}, 0, {{12, 10, '#'}}, true},
    };
    for (const LosCase& c : cases) {
        // upper_floor() appends a piece, so the walls of the row before would stay if the pieces
        // were not cleared. square_map() has to come before upper_floor(), which takes its size
        // from the map.
        gs->floor_pieces.clear();
        square_map(30, c.ground);
        upper_floor(2, c.upstairs);
        gs->floor = c.player_floor;
        EXPECT_EQ(renderer::has_los(c.px, c.py, c.tx, c.ty), c.expected) << c.what;
        // Swapping the ends must not move the samples onto other tiles: on the straight line a
        // wall on tile 14 blocks and one on tile 10 does not, whichever end asks.
        EXPECT_EQ(renderer::has_los(c.tx, c.ty, c.px, c.py), c.expected) << c.what << " (the other way)";
    }
}

TEST_F(ViewTest, LineOfSightToANonNumberIsBlocked) {
    square_map(30);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(renderer::has_los(10, 10, nan, 10));
    EXPECT_FALSE(renderer::has_los(10, 10, std::numeric_limits<double>::infinity(), 10));
}

}  // namespace
