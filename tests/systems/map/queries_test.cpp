// Tile and floor queries on a tile model built in the game state: passability, sounds, colours, zone
// names, transfer pads, floor moves and the position queries on the player's floor.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "systems/map.h"

namespace {

// Rows (north first) of digits into an [x][y] grid of (width + 1) by (height + 1).
Grid grid(const std::vector<std::string>& rows) {
    const std::size_t w = rows.front().size(), h = rows.size();
    Grid g(w + 1, std::vector<int>(h + 1, 0));
    for (std::size_t y = 1; y <= h; ++y)
        for (std::size_t x = 1; x <= w; ++x) g[x][y] = rows[y - 1][x - 1] - '0';
    return g;
}

FloorPiece piece(int offx, int offy, const std::vector<std::string>& tiles, const std::vector<std::string>& zone1,
                 std::vector<std::string> zones, int cross_idx) {
    FloorPiece p;
    p.offX = offx;
    p.offY = offy;
    p.w = static_cast<int>(tiles.front().size());
    p.h = static_cast<int>(tiles.size());
    p.tile = grid(tiles);
    p.zone1 = grid(zone1);
    p.passof = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    p.soundof = {{1, "Wood"}, {2, ""}, {3, ""}, {4, "Water"}};
    p.colorof = {{1, 0x224466}, {2, 0x808080}, {3, 0}, {4, 0xFF0000}};
    p.zones = std::move(zones);
    p.cross_idx = cross_idx;
    return p;
}

// Ground floor, 5 by 4 (type 5 has no entry in the type table, type 6 is gravel):
//   y1: ground ground wall  ground ground
//   y2: ground air    air   air    ground   (2,2) and (3,2) are pads; (4,2) lies in the zone "Hole"
//   y3: ground water  ?     ground ground
//   y4: ground gravel ground ground wall
// Floor 2, one piece over x 2..5, y 1..4; floor 1, one piece over the single tile (3, 1).
class QueriesTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        gs->mapwidth = 5;
        gs->mapheight = 4;
        gs->tile = grid({"11211",
                         "13331",
                         "14511",
                         "16112"});
        gs->tilezone1 = grid({"11055",
                              "22340",
                              "00006",
                              "00000"});
        gs->tilezone2 = grid({"00000", "00000", "00000", "00000"});
        gs->zones = {"", "Hall", "~crossing", " ~CROSSING ", "Hole", "  Yard  "};
        gs->tiletype_lookup = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 1}};
        gs->tilesound = {{1, "Grass"}, {2, ""}, {3, ""}, {4, "Water"}, {6, "Gravel"}};
        gs->tilecolor = {{1, 0x00FF00}, {2, 0x808080}, {3, 0}, {4, 0xFF0000}, {6, 0x999999}};
        gs->floor_pieces[2].push_back(piece(1, 0,
                                            {"1311",
                                             "1113",
                                             "1131",
                                             "1113"},
                                            {"1200",
                                             "1003",
                                             "0020",
                                             "0002"},
                                            {"", "Gallery", "~crossing", " ~Crossing "}, 2));
        gs->floor_pieces[1].push_back(piece(2, 0, {"1"}, {"0"}, {""}, 0));
    }
};

TEST_F(QueriesTest, TileAnswersOnEveryFloor) {
    struct Case {
        int floor, x, y;
        int pass;
        std::string sound;
        std::optional<int> color;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, 1, "Grass", 0x00FF00},
        {0, 3, 1, 2, "", 0x808080},
        {0, 2, 2, 3, "", 0},
        {0, 2, 3, 4, "Water", 0xFF0000},
        {0, 3, 3, 0, "", std::nullopt},  // a type without an entry is void
        {0, 2, 4, 1, "Gravel", 0x999999},
        {0, 0, 1, 0, "", std::nullopt},  // outside the map
        {0, 6, 1, 0, "", std::nullopt},
        {0, 1, 5, 0, "", std::nullopt},
        {0, INT_MIN, INT_MAX, 0, "", std::nullopt},
        {2, 2, 1, 1, "Wood", 0x224466},  // the piece's local (1, 1)
        {2, 3, 1, 3, "", 0},
        {2, 1, 1, 0, "", std::nullopt},  // no piece covers it: void, though the ground has grass
        {2, 6, 1, 0, "", std::nullopt},
        {2, 2, 0, 0, "", std::nullopt},
        {2, INT_MAX, INT_MAX, 0, "", std::nullopt},
        {1, 3, 1, 1, "Wood", 0x224466},
        {1, 2, 1, 0, "", std::nullopt},
        {3, 2, 1, 0, "", std::nullopt},  // a floor without pieces
        {-1, 2, 1, 0, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("floor " + std::to_string(c.floor) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map::floor_passability(c.floor, c.x, c.y), c.pass);
        EXPECT_EQ(map::floor_tile_sound(c.floor, c.x, c.y), c.sound);
        EXPECT_EQ(map::floor_tile_color(c.floor, c.x, c.y), c.color);
    }
}

TEST_F(QueriesTest, APieceAtOffsetsCoversTheTilesAfterThem) {
    gs->floor_pieces.clear();
    gs->floor_pieces[2].push_back(piece(10, 20, {"11111", "11111", "11111", "11111", "11111"},
                                        {"00000", "00000", "00000", "00000", "00000"}, {""}, 0));
    EXPECT_EQ(map::floor_passability(2, 11, 21), 1);  // local (1, 1)
    EXPECT_EQ(map::floor_passability(2, 15, 25), 1);  // local (5, 5)
    EXPECT_EQ(map::floor_passability(2, 10, 20), 0);
    EXPECT_EQ(map::floor_passability(2, 16, 21), 0);
    EXPECT_EQ(map::floor_passability(2, 11, 26), 0);
}

TEST_F(QueriesTest, OverlappingPiecesAnswerFromTheOneListedFirst) {
    gs->floor_pieces[2].push_back(piece(1, 0, {"4444"}, {"0000"}, {""}, 0));
    EXPECT_EQ(map::floor_passability(2, 2, 1), 1);
}

TEST_F(QueriesTest, ZoneOneNamesAsStored) {
    struct Case {
        int floor, x, y;
        std::string name;
    };
    const std::vector<Case> cases = {
        {0, 1, 1, "Hall"},   {0, 4, 1, "  Yard  "}, {0, 3, 2, " ~CROSSING "},
        {0, 3, 1, ""},       // zone 0
        {0, 5, 3, ""},       // an index past the last name
        {0, 0, 1, ""},       {0, 6, 1, ""},
        {2, 2, 1, "Gallery"}, {2, 5, 2, " ~Crossing "}, {2, 3, 2, ""}, {2, 1, 1, ""}, {1, 3, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("floor " + std::to_string(c.floor) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map::floor_zone1_name(c.floor, c.x, c.y), c.name);
    }
}

TEST_F(QueriesTest, TransferPads) {
    struct Case {
        int floor, x, y;
        bool pad;
    };
    const std::vector<Case> cases = {
        {0, 2, 2, true},   // air in "~crossing"
        {0, 3, 2, true},   // air in " ~CROSSING "
        {0, 1, 2, false},  // walkable ground in the crossing zone
        {0, 4, 2, false},  // air in another zone
        {0, 0, 2, false},
        {2, 4, 3, true},   // air in the piece's crossing zone
        {2, 3, 1, true},
        {2, 5, 2, false},  // air in a second zone of the piece with the same name
        {2, 2, 1, false},
        {1, 3, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("floor " + std::to_string(c.floor) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map::floor_pad_at(c.floor, c.x, c.y), c.pad);
    }
}

TEST_F(QueriesTest, FloorMoves) {
    // Floor 2's (5, 4) is a pad over a ground wall with no floor 1 below it.
    struct Case {
        const char* what;
        int floor, x, y;
        map::FloorMove move;
    };
    const std::vector<Case> cases = {
        {"ground", 0, 1, 1, {0, true, false}},
        {"ground in the crossing zone", 0, 1, 2, {0, true, false}},
        {"ground pad under walkable floor 2", 0, 2, 2, {2, true, true}},
        {"ground pad, name in capitals with blanks", 0, 3, 2, {2, true, true}},
        {"air outside the crossing zone", 0, 4, 2, {0, false, false}},
        {"water", 0, 2, 3, {0, false, false}},
        {"wall", 0, 3, 1, {0, false, false}},
        {"a type without an entry", 0, 3, 3, {0, false, false}},
        {"outside the map", 0, 9, 9, {0, false, false}},
        {"walkable upstairs", 2, 2, 1, {2, true, false}},
        {"pad over walkable ground", 2, 4, 3, {0, true, true}},
        {"pad over a ground wall, walkable floor 1", 2, 3, 1, {1, true, true}},
        {"pad with nothing walkable on any other floor", 2, 5, 4, {2, false, false}},
        {"air in a second crossing zone", 2, 5, 2, {2, false, false}},
        {"upstairs where no piece lies", 2, 1, 1, {2, false, false}},
        {"walkable floor 1", 1, 3, 1, {1, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(map::resolve_floor_move(c.floor, c.x, c.y), c.move);
    }
}

TEST_F(QueriesTest, APadTriesTheGroundFirstThenTheFloorsInSidecarOrder) {
    // A third floor, listed after floors 2 and 1, walkable over (3, 1); the ground there is a wall.
    gs->floor_pieces[3].push_back(piece(2, 0, {"3"}, {"1"}, {"", "~crossing"}, 1));
    // From floor 3's pad: the ground (wall) fails, then floor 2 (a pad, not walkable), then floor 1.
    EXPECT_EQ(map::resolve_floor_move(3, 3, 1), (map::FloorMove{1, true, true}));
    // Make floor 2 walkable there: it comes before floor 1 in the stored order.
    gs->floor_pieces.at(2).front().tile[2][1] = 1;
    EXPECT_EQ(map::resolve_floor_move(3, 3, 1), (map::FloorMove{2, true, true}));
}

TEST_F(QueriesTest, APositionLiesOnTheTileOfItsWholePartPlusAHalf) {
    EXPECT_EQ(map::world_tile(-0.7), 0);
    EXPECT_EQ(map::world_tile(-0.5), 0);
    EXPECT_EQ(map::world_tile(-1.5), -1);
    EXPECT_EQ(map::world_tile(0.49), 0);
    EXPECT_EQ(map::world_tile(0.5), 1);
    EXPECT_EQ(map::world_tile(2.49), 2);
    EXPECT_EQ(map::world_tile(3.5), 4);
    EXPECT_EQ(map::world_tile(1e300), INT_MAX);
    EXPECT_EQ(map::world_tile(-1e300), INT_MIN);
    EXPECT_EQ(map::world_tile(std::nan("")), INT_MIN);

    EXPECT_EQ(map::get_tile_at(2.49, 3.5), 6);  // tile (2, 4)
    EXPECT_EQ(map::get_tile_at(0.4, 1.0), 0);   // tile x 0 is outside the map
    EXPECT_EQ(map::get_tile_at(-0.7, 1.0), 0);
    EXPECT_EQ(map::get_tile_at(0.5, 0.5), 1);
    EXPECT_EQ(map::get_tile_at(3.2, 2.6), 5);   // the grid's id, whether or not a type has it
    EXPECT_EQ(map::get_tile_at(std::nan(""), 1.0), 0);
}

TEST_F(QueriesTest, PositionQueriesAnswerOnThePlayersFloor) {
    EXPECT_EQ(map::get_tile_passability(2.49, 3.5), 1);
    EXPECT_EQ(map::get_tile_sound(2.49, 3.5), "Gravel");
    EXPECT_EQ(map::get_tile_passability(2.0, 3.0), 4);
    EXPECT_EQ(map::get_tile_passability(3.0, 3.0), 0);  // a type without an entry
    EXPECT_EQ(map::get_tile_sound(3.0, 3.0), "");
    EXPECT_EQ(map::get_tile_passability(0.2, 1.0), 0);

    gs->floor = 2;
    EXPECT_EQ(map::get_tile_passability(1.0, 1.0), 0) << "no piece of floor 2 covers it, though the ground does";
    EXPECT_EQ(map::get_tile_sound(1.0, 1.0), "");
    EXPECT_EQ(map::get_tile_passability(2.2, 0.8), 1);
    EXPECT_EQ(map::get_tile_sound(2.2, 0.8), "Wood");
    EXPECT_EQ(map::get_tile_at(2.2, 0.8), 1) << "the base map's grid, whatever the floor";
}

TEST(MapQueriesWithoutAMap, EveryQueryAnswersVoid) {
    GameState fresh;
    GameState* saved = gs;
    gs = &fresh;
    for (int floor : {0, 1, 2}) {
        for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {50, 50}, {100, 100}, {0, 0}}) {
            SCOPED_TRACE("floor " + std::to_string(floor) + " at " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(map::floor_passability(floor, x, y), 0);
            EXPECT_EQ(map::floor_tile_sound(floor, x, y), "");
            EXPECT_EQ(map::floor_zone1_name(floor, x, y), "");
            EXPECT_EQ(map::floor_tile_color(floor, x, y), std::nullopt);
            EXPECT_FALSE(map::floor_pad_at(floor, x, y));
            EXPECT_EQ(map::resolve_floor_move(floor, x, y), (map::FloorMove{floor, false, false}));
        }
    }
    EXPECT_EQ(map::get_tile_at(50, 50), 0);
    EXPECT_EQ(map::get_tile_passability(50, 50), 0);
    EXPECT_EQ(map::get_tile_sound(50, 50), "");
    gs = saved;
}

TEST(MapTable, PublishesTheQueriesAndConstants) {
    const map::Api& t = map::api();
    EXPECT_EQ(t.size, sizeof(map::Api));
    EXPECT_EQ(t.version, map::Api::VERSION);
    EXPECT_EQ(t.pass_air, 3);
    EXPECT_EQ(t.pass_ground, 1);
    EXPECT_EQ(std::string(t.crossing_zone), map::CROSSING_ZONE);
    EXPECT_EQ(t.floor_passability, &map::floor_passability);
    EXPECT_EQ(t.resolve_floor_move, &map::resolve_floor_move);
    EXPECT_EQ(t.get_tile_sound, &map::get_tile_sound);
}

}  // namespace
