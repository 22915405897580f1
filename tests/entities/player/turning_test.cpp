// Turning: the mouse, the rate-turn keys and the stick, the easing of the facing toward its target,
// and snap turns with their spoken compass names and the half-turn cue.
#include <cmath>

#include "player_fixture.h"

namespace {

using namespace playertest;

// Each test gets a fresh fixture with its own temporary pack folder, so a sound file put there by
// one test is not there for the next.
class TurningTest : public PlayerTest {};

TEST_F(TurningTest, SnapTurnsStartFromTheNearestCompassPointAndNameWhereTheyLand) {
    // The fake engine resolves a path only when the file exists, so the half-turn cases need this
    // file to have a cue to record.
    put_sound("Player/180.ogg");
    struct Case {
        const char* what;
        double facing;
        int delta;
        double expected;
        std::vector<std::string> said;
        bool cue;
    };
    // The facing is first rounded to a multiple of 45, halves to the even multiple, then the delta
    // is added and the sum wrapped into 0 to 360. So 67.5 / 45 = 1.5 goes to 2, which is 90, and
    // 112.5 / 45 = 2.5 also goes to 2; adding 45 gives 135 for both. Angles grow clockwise from
    // east at 0, so 90 is south. Only a landing on a multiple of 45 is spoken.
    const std::vector<Case> cases = {
        {"100 snaps to 90 first", 100, 90, 180.0, {"West"}, false},
        {"350 snaps to 360", 350, 45, 45.0, {"S E"}, false},
        {"left across east", 0, -90, 270.0, {"North"}, false},
        {"a half turn from 10 lands on west, not 190", 10, 180, 180.0, {"West"}, true},
        {"a half turn the other way", 90, -180, 270.0, {"North"}, true},
        {"15 lands beside a compass point, silently", 0, 15, 15.0, {}, false},
        {"15 again does not add up", 15, 15, 15.0, {}, false},
        {"-15 from 15", 15, -15, 345.0, {}, false},
        {"22.5 is a half: to the even neighbour 0", 22.5, 45, 45.0, {"S E"}, false},
        {"67.5 goes to 90", 67.5, 45, 135.0, {"S W"}, false},
        {"112.5 goes to 90", 112.5, 45, 135.0, {"S W"}, false},
        {"337.5 goes to 360", 337.5, 90, 90.0, {"South"}, false},
        {"north east", 300, 0, 315.0, {"N E"}, false},
        {"north west", 200, 45, 225.0, {"N W"}, false},
        {"east from below 360", 359, 0, 0.0, {"East"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mytheda = c.facing;
        // No case expects 123, so the check of the target heading passes only if the snap turn
        // wrote it too; a stale target would make later ticks ease the player away again.
        gs->mytheda2 = 123.0;
        played().clear();
        const auto said = spoken([&] { player::snap_turn(c.delta); });
        EXPECT_EQ(gs->mytheda, c.expected);
        EXPECT_EQ(gs->mytheda2, c.expected);
        EXPECT_EQ(said, c.said);
        if (c.cue) {
            // Stops the test here when nothing was recorded, since the lines below index the first
            // entry.
            ASSERT_EQ(played().size(), 1u);
            EXPECT_EQ(played()[0].path, pack("Player/180.ogg"));
            // The fake's `play_at` records NaN for a placed or levelled sound, and NaN equals
            // nothing, so a zero here rules that out.
            EXPECT_EQ(played()[0].volume, 0.0);
            EXPECT_EQ(played()[0].pan, 0.0);
            EXPECT_EQ(played()[0].status, -1);
            EXPECT_EQ(played()[0].freq, 1.0);
            EXPECT_FALSE(played()[0].loop);
        } else {
            EXPECT_TRUE(played().empty());
        }
    }
    // Turning lines stay out of the message history.
    EXPECT_TRUE(speech::get_speech_manager().message_history.empty());
}

// With no file in the pack the lookup gives an empty path; the turn and the speech must not depend
// on it.
TEST_F(TurningTest, AHalfTurnWithoutItsCueInThePackStillTurnsAndSpeaks) {
    gs->mytheda = 0;
    const auto said = spoken([] { player::snap_turn(180); });
    EXPECT_EQ(gs->mytheda, 180.0);
    EXPECT_EQ(said, (std::vector<std::string>{"West"}));
    EXPECT_TRUE(played().empty());
}

TEST_F(TurningTest, MouseAndRateTurningMoveBothHeadings) {
    struct Case {
        const char* what;
        double start;
        double mouse_dx;
        int sensitivity;
        int left, right;
        double stick;
        int turnspeed;
        double expected;
    };
    // The mouse adds 0.07 degrees a unit, scaled by sensitivity / 100; a held key adds 0.07 of the
    // turn speed a tick, so 135 gives 9.45. The last case sums both before wrapping: 350 + 7 +
    // 9.45 = 366.45, which is 6.45.
    const std::vector<Case> cases = {
        {"100 units of motion turn 7 degrees", 10, 100, 100, 0, 0, 0.0, 135, 17.0},
        {"back across east", 3, -100, 100, 0, 0, 0.0, 135, 356.0},
        {"sensitivity scales the mouse", 10, 100, 200, 0, 0, 0.0, 135, 24.0},
        {"a held key: 9.45 degrees a tick", 0, 0, 100, 0, 1, 0.0, 135, 9.45},
        {"left across east", 5, 0, 100, 1, 0, 0.0, 135, 355.55},
        {"the stick in proportion", 0, 0, 100, 0, 0, 0.5, 135, 4.725},
        {"a key and the stick the same way add up", 0, 0, 100, 0, 1, 1.0, 135, 18.9},
        {"both keys cancel", 40, 0, 100, 1, 1, 0.0, 135, 40.0},
        {"the turn speed setting", 0, 0, 100, 0, 1, 0.0, 360, 25.2},
        {"mouse and key together", 350, 100, 100, 0, 1, 0.0, 135, 6.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Equal headings leave no gap to ease, so the result shows the turning input alone.
        gs->mytheda = gs->mytheda2 = c.start;
        gs->mousesensitivity = c.sensitivity;
        gs->turningleft = c.left;
        gs->turningright = c.right;
        gs->turn_stick = c.stick;
        gs->turnspeed = c.turnspeed;
        player::process_turning(c.mouse_dx);
        EXPECT_NEAR(gs->mytheda, c.expected, 1e-9);
        EXPECT_EQ(gs->mytheda, gs->mytheda2) << "moving both alike starts no easing";
        // The range is half open: a full circle must read as 0, not 360.
        EXPECT_GE(gs->mytheda, 0.0);
        EXPECT_LT(gs->mytheda, 360.0);
    }
}

TEST_F(TurningTest, TheFacingEasesTheShortWayAndJumpsTheLastFiveDegrees) {
    gs->mytheda = 350;
    gs->mytheda2 = 10;
    std::vector<double> seen;
    // The sixth tick shows that the facing rests once it has arrived.
    for (int i = 0; i < 6; ++i) {
        player::process_turning(0.0);
        seen.push_back(gs->mytheda);
    }
    // Each tick covers 30% of the gap left: 20 degrees gives 6, then 14 gives 4.2 and crosses east
    // to 0.2. After the fourth tick 4.802 degrees remain, under five, so the fifth lands on the
    // target.
    const std::vector<double> expected = {356.0, 0.2, 3.14, 5.198, 10.0, 10.0};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << "tick " << i + 1;
    EXPECT_EQ(gs->mytheda2, 10.0);

    // The other way round: from 10 toward 300 it goes down through 0.
    gs->mytheda = 10;
    gs->mytheda2 = 300;
    player::process_turning(0.0);
    // The short way is 70 degrees down, so the first step is 21: 10 - 21 + 360 = 349.
    EXPECT_NEAR(gs->mytheda, 10 - 70 * 0.3 + 360, 1e-9);
    // An auto-walk that turned only the facing is pulled back once it stops.
    gs->mytheda = 100;
    gs->mytheda2 = 90;
    player::process_turning(0.0);
    EXPECT_NEAR(gs->mytheda, 97.0, 1e-9);
    player::process_turning(0.0);
    EXPECT_NEAR(gs->mytheda, 94.9, 1e-9);
    player::process_turning(0.0);
    // From 94.9 the gap is 4.9, so the facing takes the target's own value and can be compared
    // exactly.
    EXPECT_EQ(gs->mytheda, 90.0);
}

}  // namespace
