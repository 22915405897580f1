// Walking: the speed chain, one step per held direction in a fixed order, collision with one
// wall-hit per contact, river wading, floor transfers and the burrowed zombie's nest.
#include <cmath>

#include "player_fixture.h"
#include "utils/math.h"

namespace {

using namespace playertest;

// Needs nothing beyond PlayerTest; the separate name groups these tests, and FloorsTest builds on
// it.
class MovementTest : public PlayerTest {};

// ---- Speed ----

TEST_F(MovementTest, TheSpeedChain) {
    // The defaults describe a healthy player running forward, so a row names only what differs.
    // The initializers must follow the order of the members here, or the rows do not compile.
    struct Case {
        const char* what;
        int movespeed = 3;
        int forward = 1, back = 0, left = 0, right = 0;
        int stick_back = 0, stick_fwd = 0;
        bool dead = false;
        double locked_until = 0.0;       // monotonic seconds; the clock reads 1000
        std::int64_t stun_until = 0;     // media ms; the clock reads 50000
        double stamina = 1.0;
        const char* weapon = "";         // the equipped item
        double speed_mult = 1.0;
        double spawn_pct = 0.0;
        bool panic = false;
        bool burrowed = false;
        double expected = 0.0;
    };
    // The chain is 0.2 times the mode (1.5, 0.66 or 0.33), times 0.66 when moving back or sideways
    // by key without the forward key, then stamina, crate, weapon and spawn bonus. Panic adds a
    // flat 0.15 after these, and burrowing takes 0.6 of the sum: (0.3 + 0.15) * 0.6 = 0.27. Death,
    // a lock or a stun gives 0 even in panic. Both time limits must lie after the clock, so a lock
    // until exactly 1000.0 no longer holds. A bonus that is not finite counts as none.
    const std::vector<Case> cases = {
        {.what = "run", .expected = 0.2 * 1.5},
        {.what = "walk", .movespeed = 2, .expected = 0.2 * 0.66},
        {.what = "sneak", .movespeed = 1, .expected = 0.2 * 0.33},
        {.what = "any other mode runs", .movespeed = 7, .expected = 0.2 * 1.5},
        {.what = "backing up by key", .forward = 0, .back = 1, .expected = 0.2 * 1.5 * 0.66},
        {.what = "backing up by stick", .forward = 0, .stick_back = 1, .expected = 0.2 * 1.5},
        {.what = "a strafe key with the stick forward", .forward = 0, .right = 1, .stick_fwd = 1,
         .expected = 0.2 * 1.5 * 0.66},
        {.what = "forward and a strafe key", .right = 1, .expected = 0.2 * 1.5},
        {.what = "dead", .dead = true, .panic = true, .expected = 0.0},
        {.what = "locked after a pickup", .locked_until = 1000.5, .expected = 0.0},
        {.what = "the lock has just run out", .locked_until = 1000.0, .expected = 0.3},
        {.what = "stunned after a burrow", .stun_until = 50'001, .panic = true, .expected = 0.0},
        {.what = "half the stamina", .stamina = 0.5, .expected = 0.15},
        {.what = "carrying the crate", .weapon = "Crate", .expected = 0.2 * 1.5 * 0.8},
        {.what = "a weapon that does not carry", .weapon = "Pistol", .expected = 0.3},
        {.what = "an item without a weapon row", .weapon = "Bandage", .expected = 0.3},
        {.what = "the weapon's factor", .speed_mult = 0.9, .expected = 0.3 * 0.9},
        {.what = "a spawn bonus of 20 %", .spawn_pct = 20, .expected = 0.3 * 1.2},
        {.what = "a spawn bonus that is not a number", .spawn_pct = NAN, .expected = 0.3},
        {.what = "an endless spawn bonus", .spawn_pct = INFINITY, .expected = 0.3},
        {.what = "panic is added after the factors", .stamina = 0.5, .spawn_pct = 20, .panic = true,
         .expected = 0.15 * 1.2 + 0.15},
        {.what = "panic while burrowed", .panic = true, .burrowed = true, .expected = (0.3 + 0.15) * 0.6},
        {.what = "crate and stamina", .stamina = 0.5, .weapon = "Crate", .expected = 0.3 * 0.5 * 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameState& s = *gs;
        // A fresh state for each row, so no lock, weapon or panic carries over from the one
        // before.
        s = GameState{};
        s.movespeed = c.movespeed;
        s.goingforward = c.forward;
        s.backingup = c.back;
        s.stepleft = c.left;
        s.stepright = c.right;
        s.stick_back = c.stick_back;
        s.stick_fwd = c.stick_fwd;
        s.isdead = c.dead;
        s.move_locked_until = c.locked_until;
        s.burrow_stun_until = c.stun_until;
        // These two factors live outside GameState, so the reset above does not touch them and
        // every row has to set them again.
        neighbours().stamina_factor = c.stamina;
        neighbours().speed_mult = c.speed_mult;
        // Item slots count from 1. With an empty name the player has no items and nothing
        // equipped.
        if (*c.weapon) {
            s.items = 1;
            s.item[1] = c.weapon;
            s.myweapon = 1;
        }
        s.spawn_speed_pct = c.spawn_pct;
        s.panic = c.panic;
        s.burrowed = c.burrowed;
        EXPECT_NEAR(player::calculate_movement_speed(), c.expected, 1e-12);
    }
}

// ---- Steps on open ground (no map: the bounds 1..100 apply) ----

TEST_F(MovementTest, StepsFollowTheFacingThroughTheTableCosineAndSine) {
    // Directions are offsets from the facing: back adds 180 degrees, right 90 and left 270. Angle
    // 0 is east and y grows southward, so 90 is south.
    struct Case {
        const char* what;
        double facing;
        int forward, back, left, right;
        double dx, dy;
    };
    // Degrees become radians as degrees * 3.14 / 180.
    const auto cos_of = [](double deg) { return math::quickcos(deg * 3.14 / 180); };
    const auto sin_of = [](double deg) { return math::quicksin(deg * 3.14 / 180); };
    const double run = 0.2 * 1.5, back = 0.2 * 1.5 * 0.66;
    // 90 degrees become 1.57 radians, slightly less than a quarter turn. The expected values
    // therefore come from the same table and the same 3.14 as the movement, since exact
    // trigonometry would miss the 1e-12 tolerance.
    const double sx = cos_of(90);
    const std::vector<Case> cases = {
        {"east", 0, 1, 0, 0, 0, run * cos_of(0), run * sin_of(0)},
        {"south: x moves by the table's cosine of 1.57, not 0", 90, 1, 0, 0, 0, run * sx, run * sin_of(90)},
        {"backing up alone", 0, 0, 1, 0, 0, back * cos_of(180), back * sin_of(180)},
        {"strafe right of east is south", 0, 0, 0, 0, 1, back * sx, back * sin_of(90)},
        {"strafe left of south is east", 90, 0, 0, 1, 0, back * cos_of(360), back * sin_of(360)},
    };
    // Guards the south and strafe rows: if the table gave 0 here, they could not tell its cosine
    // from a true zero.
    ASSERT_NE(0.3 * sx, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(10.0, 10.0, c.facing);
        gs->goingforward = c.forward;
        gs->backingup = c.back;
        gs->stepleft = c.left;
        gs->stepright = c.right;
        player::process_movement();
        EXPECT_NEAR(gs->mya - 10.0, c.dx, 1e-12);
        EXPECT_NEAR(gs->myb - 10.0, c.dy, 1e-12);
        EXPECT_TRUE(gs->moved);
    }
}

// The held directions are separate moves within one tick and are not blended into a diagonal.
// Forward plus strafe therefore covers more ground than forward alone, and the forward key keeps
// the 0.66 factor away from both steps.
TEST_F(MovementTest, EachHeldDirectionTakesAFullStepInOrder) {
    // Forward and strafe right: two full steps, without the sideways factor.
    place(10.0, 10.0, 0);
    gs->goingforward = gs->stepright = 1;
    player::process_movement();
    EXPECT_DOUBLE_EQ(gs->myspeed, 0.3);
    EXPECT_NEAR(gs->mya, 10.0 + 0.3 * math::quickcos(0) + 0.3 * math::quickcos(90 * 3.14 / 180), 1e-12);
    EXPECT_NEAR(gs->myb, 10.0 + 0.3 * math::quicksin(0) + 0.3 * math::quicksin(90 * 3.14 / 180), 1e-12);

    // Forward and back: a step there and a step back; the player moved and the feet advance.
    player::init_player();
    // The strafe key from the first part is gone after init_player(). The last part depends on
    // that, as it releases only forward and back.
    place(10.0, 10.0, 0);
    gs->goingforward = gs->backingup = 1;
    player::process_movement();
    // Not exactly 10, because 180 * 3.14 / 180 is slightly less than half a turn and the two steps
    // do not cancel fully.
    EXPECT_NEAR(gs->mya, 10.0, 1e-3);
    EXPECT_TRUE(gs->moved);
    EXPECT_GT(gs->stepdelay, 0.0);

    // Nothing held: the last tick's speed and movement are cleared.
    gs->goingforward = gs->backingup = 0;
    // A stale speed, to show that an idle tick resets it instead of leaving the old value.
    gs->myspeed = 0.3;
    player::process_movement();
    EXPECT_EQ(gs->myspeed, 0.0);
    EXPECT_FALSE(gs->moved);
}

TEST_F(MovementTest, ALockedOrStunnedPlayerStaysPutSilently) {
    put_sound("Obstacles/Brick.ogg");
    // One step of 0.3 from 1.4 would reach 1.7, which rounds to the wall tile 2. Any attempted
    // step would thus show up as a contact and a sound, so their absence proves that no step is
    // tried at all.
    load({"11111",
          "12221",
          "11111"}, 1.4, 2.0, 0);  // right before the wall at (2, 2)
    struct Case {
        const char* what;
        double locked_until;
        std::int64_t stun_until;
    };
    // Each row uses one of the two clocks, seconds for the lock and milliseconds for the stun,
    // with a limit that still lies ahead of the fixture's time on all five ticks.
    for (const Case& c : {Case{"picked up a crate", 1000.9, 0}, Case{"burrow stun", 0.0, 60'000}}) {
        SCOPED_TRACE(c.what);
        place(1.4, 2.0, 0);
        gs->collider = 0;
        gs->move_locked_until = c.locked_until;
        gs->burrow_stun_until = c.stun_until;
        gs->goingforward = 1;
        for (int i = 0; i < 5; ++i) player::process_movement();
        EXPECT_EQ(gs->myspeed, 0.0);
        EXPECT_EQ(gs->mya, 1.4);
        EXPECT_FALSE(gs->moved);
        EXPECT_EQ(gs->collider, 0);
        EXPECT_TRUE(played().empty());
    }
}

// Without a map the check is on the coordinate itself, not on the rounded tile. A walking step is
// 0.132: from y 1.1 it leads to 0.968 and from x 99.9 to 100.032, both out of bounds although they
// round to tiles 1 and 100.
TEST_F(MovementTest, WithoutAMapTheRawCoordinatesMustStayWithinTheBounds) {
    struct Case {
        const char* what;
        double x, y, facing;
        bool moves;
    };
    const std::vector<Case> cases = {
        {"x 1.05 west: the target 0.918 lies on tile 1 but below 1", 1.05, 50, 180, false},
        {"y 1.1 north", 50, 1.1, 270, false},
        {"east edge", 99.9, 50, 0, false},
        {"inside", 50, 50, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.x, c.y, c.facing);
        gs->movespeed = 2;
        gs->collider = 0;
        gs->goingforward = 1;
        player::process_movement();
        EXPECT_EQ(gs->moved, c.moves);
        EXPECT_EQ(gs->mya != c.x || gs->myb != c.y, c.moves);
        // A refused step counts as a contact even with no map to name a sound.
        EXPECT_EQ(gs->collider, c.moves ? 0 : 1);
        EXPECT_TRUE(played().empty()) << "no map, no wall sound";
    }
}

// ---- Walls ----

TEST_F(MovementTest, PressingIntoAWallSoundsOncePerContact) {
    // gs->collider is what limits the sound: a blocked step plays only while it is 0 and then sets
    // it to 1, and a step that succeeds puts it back to 0.
    put_sound("Obstacles/Brick.ogg");
    load({"22222222",
          "21111112",
          "21111112",
          "22222222"}, 6.05, 2.0, 0);
    gs->goingforward = 1;
    for (int i = 0; i < 20; ++i) player::process_movement();
    // The steps reach 6.35, 6.65, 6.95 and 7.25. The next would round to tile 8, so the other 16
    // ticks all push against the wall.
    EXPECT_NEAR(gs->mya, 6.05 + 4 * 0.3, 1e-9) << "the step onto 7.55 would stand on the wall tile 8";
    ASSERT_EQ(played().size(), 1u) << "one wall-hit however long the key is held";
    EXPECT_EQ(played()[0].path, pack("Obstacles/Brick.ogg")) << "the tile's .wav name asks for the .ogg";
    EXPECT_EQ(played()[0].volume, 0.0);
    EXPECT_EQ(played()[0].pan, 0.0);
    EXPECT_EQ(played()[0].status, -1);
    EXPECT_EQ(gs->collider, 1);
    EXPECT_FALSE(gs->moved);
    EXPECT_DOUBLE_EQ(gs->myspeed, 0.3) << "the speed is kept even when every step fails";

    // Step away and back: a second one.
    gs->goingforward = 0;
    gs->backingup = 1;
    // Backing up covers 0.3 * 0.66 = 0.198, down to about 7.05. One step forward then fits and the
    // second is blocked again, which makes the second sound.
    player::process_movement();
    EXPECT_EQ(gs->collider, 0);
    gs->backingup = 0;
    gs->goingforward = 1;
    for (int i = 0; i < 5; ++i) player::process_movement();
    EXPECT_EQ(played().size(), 2u);
}

// Within a tick the forward step comes first: it is blocked, plays and sets the contact. The
// strafe step then succeeds and clears it, so the next tick's forward step counts as a new
// contact. One successful step is enough for gs->moved.
TEST_F(MovementTest, SlidingAlongAWallSoundsEveryTick) {
    put_sound("Obstacles/Brick.ogg");
    load({"22222222",
          "21111112",
          "21111112",
          "21111112",
          "22222222"}, 7.3, 2.0, 0);
    gs->goingforward = 1;  // into the east wall
    gs->stepright = 1;     // and along it, southward
    player::process_movement();
    player::process_movement();
    EXPECT_EQ(played().size(), 2u) << "the free step of each tick frees the contact";
    EXPECT_TRUE(gs->moved);
}

// The contact is noted whether or not a sound could be played, so blocking never depends on what
// the pack holds.
TEST_F(MovementTest, BlockingTilesWithoutASoundInThePackStillBlock) {
    load({"6666",
          "6116",
          "6666"}, 1.6, 2.0, 180);
    gs->goingforward = 1;
    for (int i = 0; i < 3; ++i) player::process_movement();  // into the hedge, which has no sound
    EXPECT_EQ(gs->mya, 1.6);
    EXPECT_EQ(gs->collider, 1);
    EXPECT_TRUE(played().empty());
}

// ---- Rivers and zombies ----

TEST_F(MovementTest, RiversBlockHumansAndLetZombiePlayersWade) {
    // One step from 2.4 leads to 2.7, which rounds to the water tile at x 3. The outcome is
    // therefore decided in a single tick.
    put_sound("Obstacles/River.ogg");
    struct Case {
        const char* what;
        char water;
        bool zombie;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"a human at a river tile (id 9)", RIVER, false, false},
        {"a zombie wades a river tile", RIVER, true, true},
        {"a human at a tile sounding River.wav", POND, false, false},
        {"a zombie wades it", POND, true, true},
        {"a wall is never a river", BRICK, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string row = std::string("11") + c.water + "11";
        load({row, row, row}, 2.4, 2.0, 0);
        gs->is_zombie = c.zombie;
        // Without this, a contact left by the row before would keep the next wall hit silent.
        gs->collider = 0;
        played().clear();
        gs->goingforward = 1;
        player::process_movement();
        EXPECT_EQ(gs->moved, c.passes);
        EXPECT_EQ(map::world_tile(gs->mya) == 3, c.passes);
        if (c.water == POND && !c.passes) {
            ASSERT_EQ(played().size(), 1u);
            EXPECT_EQ(played()[0].path, pack("Obstacles/River.ogg"));
        }
    }
}

// Inside the creek, void and air count as river water, while a wall stays a wall. The zone name is
// compared whole, after trimming and ignoring case, so "Brush Creeks" does not match.
TEST_F(MovementTest, TheCreekZoneIsWadeableWhateverItsLetterCaseAndBlanks) {
    struct Case {
        const char* what;
        std::string zone;
        char tile;
        bool zombie;
        bool river;  // the tile counts as river water
        bool wades;
    };
    const std::vector<Case> cases = {
        {"void in the creek", "  Brush CREEK ", VOID, true, true, true},
        {"air in the creek", "brush creek", STAIRS, true, true, true},
        {"a wall in the creek", "Brush Creek", BRICK, true, false, false},
        {"another zone", "Brush Creeks", VOID, true, false, false},
        {"a human", "Brush Creek", VOID, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string row = std::string("11") + c.tile + "11";
        // The zone rows put only column 3 into the creek, the same column that holds the tile
        // under test.
        load({row, row, row}, 2.4, 2.0, 0, {"00100", "00100", "00100"}, {c.zone});
        gs->is_zombie = c.zombie;
        gs->goingforward = 1;
        player::process_movement();
        EXPECT_EQ(gs->moved, c.wades);
        // The tile check does not ask who is walking: in the human row it reports river water, and
        // yet the step is refused.
        EXPECT_EQ(player::detail::zombie_river_tile(3.0, 2.0), c.river);
    }
    // Outside the map nothing is a river.
    EXPECT_FALSE(player::detail::zombie_river_tile(0.0, 2.0));
    // The last map loaded is five tiles wide, so 0 and 6 are the first columns beyond either edge.
    EXPECT_FALSE(player::detail::zombie_river_tile(6.0, 2.0));
}

// ---- Floors ----

class FloorsTest : public MovementTest {
protected:
    // Ground: a corridor with a stairwell pad at (4, 2); upstairs, over (3..5, 1..3), a landing with
    // its own pad at (5, 2) back down, and a river tile of its own at (3, 3).
    void SetUp() override {
        MovementTest::SetUp();
        maptest::FixtureMap up;
        up.types = tile_types();
        up.tiles = {"222",
                    "113",
                    "912"};
        up.zone1 = {"000",
                    "001",
                    "000"};
        up.zones = {"~crossing"};
        // Written before the ground map is loaded, because that map's last argument refers to it
        // by name. The "2 0 2" places it two tiles east, no tiles south, on floor 2, so its own
        // tile (1, 1) lies at (3, 1).
        write_map("test_up", up);
        load({"2222222",
              "1113111",
              "1111111",
              "2222222"}, 2.0, 2.0, 0, {"0000000", "0001000", "0000000", "0000000"}, {"~crossing"},
             "test_up 2 0 2\n");
        // Without the upper piece the tests below would only walk the ground floor, so they stop
        // here if it was not loaded.
        ASSERT_EQ(gs->floor_pieces.size(), 1u);
    }
};

// Twelve steps of 0.3 lead from 2.0 to 5.6, across the pad at x 4 and then the landing's pad at x
// 5. Position is kept across a floor change; only gs->floor switches.
TEST_F(FloorsTest, TheStairsCarryThePlayerUpAndThePadBackDownSilently) {
    put_sound("Obstacles/Brick.ogg");
    gs->goingforward = 1;
    std::vector<int> floors;
    const auto said = spoken([&] {
        for (int i = 0; i < 12; ++i) {
            player::process_movement();
            floors.push_back(gs->floor);
        }
    });
    // 2.0 -> 3.5 is still ground floor; the step onto 3.5+ lands on the pad's tile 4 and upstairs.
    EXPECT_EQ(floors.front(), 0);
    // The walk ends on the ground floor again, so the visit upstairs shows only in the floors
    // noted tick by tick.
    EXPECT_NE(std::find(floors.begin(), floors.end(), 2), floors.end());
    EXPECT_TRUE(said.empty()) << "a floor change is not announced";
    // The brick sound is in the pack, so a step blocked on the way would be heard. Other sounds
    // are allowed.
    for (const Played& p : played()) EXPECT_EQ(p.path.find("Obstacles"), std::string::npos) << p.path;
    // Upstairs the landing's pad at (5, 2) leads back down onto the ground floor's corridor.
    EXPECT_EQ(gs->floor, 0);
    EXPECT_GT(gs->mya, 5.4);
}

TEST_F(FloorsTest, UpstairsWallsBlockAndRiversAreForTheGroundFloorOnly) {
    gs->floor = 2;
    gs->is_zombie = true;
    gs->goingforward = 1;
    place(4.0, 2.0, 180);  // west: (3, 2) ground upstairs, then (2, 2) void
    // Unhindered, eight steps would reach x 1.6. Staying on tile 3 shows that the void beside the
    // landing stops the player, although the ground floor is open there.
    for (int i = 0; i < 8; ++i) player::process_movement();
    EXPECT_EQ(map::world_tile(gs->mya), 3);
    EXPECT_EQ(gs->floor, 2);
    // The river tile upstairs at (3, 3) blocks even a zombie player.
    EXPECT_FALSE(player::detail::zombie_river_tile(3.0, 3.0)) << "not on the ground floor";
    // South from (3, 2) lies the upstairs river tile. Four free steps would end at y 3.2, so
    // remaining on tile 2 means it blocked.
    place(3.0, 2.0, 90);
    for (int i = 0; i < 4; ++i) player::process_movement();
    EXPECT_EQ(map::world_tile(gs->myb), 2);
    EXPECT_EQ(gs->floor, 2);
}

// ---- Burrowed zombies ----

TEST_F(MovementTest, ABurrowedZombieStaysInsideItsNest) {
    // Stored without an extension, because the ground's sound name has none and is looked up as it
    // stands, unlike a wall's .wav name.
    put_sound("Obstacles/Grass");
    load({"1111111",
          "1121111",
          "1111111"}, 2.0, 2.0, 0);
    gs->is_zombie = gs->burrowed = true;
    // While burrowed, the nest replaces the usual collision rules: its tiles can be entered even
    // where a wall stands, and all others are closed even on open ground.
    gs->nest_tiles[0] = {{2, 2}, {3, 2}};  // the nest reaches through its own wall at (3, 2)
    gs->goingforward = 1;
    // A burrowed step is 0.3 * 0.6 = 0.18. Eight of them lead from 2.0 to 3.44, and the ninth
    // would round to tile 4, outside the nest. The remaining ticks keep pressing against the same
    // contact.
    for (int i = 0; i < 20; ++i) player::process_movement();
    EXPECT_EQ(map::world_tile(gs->mya), 3) << "through the nest wall, not onto the open ground beyond";
    ASSERT_EQ(played().size(), 1u) << "one wall-hit at the nest's edge";
    EXPECT_EQ(played()[0].path, pack("Obstacles/Grass")) << "the sound of the open ground that blocked";
    EXPECT_NEAR(gs->myspeed, 0.3 * 0.6, 1e-12);
    // Outside every nest, or with none on this floor, it cannot move at all.
    gs->nest_tiles.clear();
    // The player is on floor 0, so nest tiles listed for floor 2 do not help, even though they
    // include the tile being stood on.
    gs->nest_tiles[2] = {{3, 2}, {4, 2}};
    const double x = gs->mya;
    // Turns the player without place(), which keeps the spot reached inside the former nest. A
    // step west would stay on tile 3, and even that is refused.
    gs->mytheda = gs->mytheda2 = 180;
    player::process_movement();
    EXPECT_EQ(gs->mya, x);
}

}  // namespace
