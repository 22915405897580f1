// The player tracker: candidates, selection by key and by name, the server's pushes, the ping and its
// rate, the spoken location and auto-walk. Speech is real (recorded, read from its "[SAY]" echo), the
// direction names are the radar's own; the sound engine and the session are recording fakes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "network/session.h"
#include "platform/sapi.h"
#include "support/fake_session.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "support/time_and_chance.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/tracker.h"

namespace {

// ---- Fakes ----

struct Placed {
    // One positional call as the fake received it: the file, the source position, the listener
    // position, the listener's angle and the audible range. The arguments no test looks at are
    // dropped.
    std::string path;
    double sx, sy, lx, ly, angle, range;
};

struct SoundLog {
    // Set to false to play a sound pack without the tag; find_sound then returns an empty path.
    bool tag_in_pack = true;
    // In call order. Tests clear it after a selection, because selecting a player pings by itself
    // and would add an entry.
    std::vector<Placed> placed;
};
// The lambdas in the fake table capture nothing, so they and the tests reach the same log through
// this function.
SoundLog& sounds() {
    static SoundLog log;
    return log;
}

const sound::Api& fake_sound_table() {
    static const sound::Api table = tbtest::quiet_rest(sound::Api{
        .find_sound = [](const std::string& path) {
            // Answers for the tag's exact path and nothing else, so a tracker asking for a
            // different file would place no sound and fail the tests. SOUND_PATH is read at the
            // call, not when the table is built.
            return sounds().tag_in_pack && path == config::SOUND_PATH + "/Radar/Tag.ogg" ? path : std::string();
        },
        .makesound_positional = [](const std::string& path, double sx, double sy, double lx, double ly, double angle,
                                   int, double range, bool, bool, double, int) -> sound::ChannelId {
            sounds().placed.push_back({path, sx, sy, lx, ly, angle, range});
            // Ids follow the size of the log: 1 for the first sound, and from 1 again once the log
            // is cleared.
            return static_cast<sound::ChannelId>(sounds().placed.size());
        },
    });
    return table;
}

using Lines = std::vector<std::string>;

class TrackerTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        // Comes after the recording variable is set, so speech started from here on finds it in
        // the environment.
        speech::detail::reset_unit();
        i18n::detail::reset();
        registry_.add("sound", &fake_sound_table());
        // The log and the tracker's selection are both static, so they are put back here before a
        // test adds players.
        sounds() = SoundLog{};
        tracker::detail::reset();
        tbtest::SteppedClock::install(registry_);
        // The clock is static and keeps the time a previous test stepped it to, so it is set again
        // for each test. Expected ping times are counted from this 100.
        now_ = 100.0;
    }
    void TearDown() override {
        tracker::detail::reset();
        speech::detail::reset_unit();
        StateTest::TearDown();
    }

    // Creates the entry for `id` or overwrites name, position and floor of an existing one; flags
    // such as zombie are left as they were. The returned reference is for setting those flags,
    // which the tests do before adding the next player.
    MpPlayer& add_player(int id, const std::string& name, double x, double y, int floor = 0) {
        MpPlayer& p = gs->mp_players[id];
        p.name = name;
        p.x = x;
        p.y = y;
        p.floor = floor;
        return p;
    }

    // The lines spoken while `f` runs.
    template <class F>
    std::vector<std::string> spoken(F f) {
        ::testing::internal::CaptureStdout();
        // Standard output is captured while `f` runs, and captures cannot be nested, so `f` must
        // not call spoken() or said() itself. Output without the speech prefix is dropped.
        f();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string l; std::getline(out, l);) {
            // The 6 is the length of the prefix, including its space.
            if (l.starts_with("[SAY] ")) lines.push_back(l.substr(6));
        }
        return lines;
    }
    // Joins the lines with a bar, so an unexpected second line breaks a comparison with one
    // sentence, and silence compares equal to an empty string. Setup steps call it and ignore the
    // result, which keeps their speech out of the test output.
    std::string said(auto f) {
        const auto lines = spoken(f);
        std::string all;
        for (const auto& l : lines) all += (all.empty() ? "" : " | ") + l;
        return all;
    }

    tbtest::TempDir dir_;
    // Keeps the sent commands for the length of one test, in order. Checks therefore read either
    // the last line or the complete list.
    tbtest::RecordingSession session_;
    // A reference to the static clock, not a copy: assigning to it moves the time the tracker
    // sees.
    double& now_ = tbtest::SteppedClock::monotonic_s;  // the clock, stepped by the test
};

// ---- Candidates and selection ----

TEST_F(TrackerTest, CandidatesGoByIdAndWrapAroundBothWays) {
    // Inserted out of id order: the order of selection is by id.
    add_player(12, "Cid", 30, 30);
    add_player(4, "Ann", 10, 20);
    add_player(9, "Bob", 20, 20);
    struct Step {
        int direction;
        int expected_id;
        const char* line;
    };
    // Walks the ids 4, 9, 12 forward past the end to 4, then back past the start to 12.
    const std::vector<Step> steps = {
        {+1, 4, "Following Ann."}, {+1, 9, "Following Bob."}, {+1, 12, "Following Cid."},
        {+1, 4, "Following Ann."}, {-1, 12, "Following Cid."}, {-1, 9, "Following Bob."},
    };
    for (const Step& s : steps) {
        const std::string line = said([&] { s.direction > 0 ? tracker::follow_next(&session_) : tracker::follow_prev(&session_); });
        EXPECT_EQ(tracker::detail::selected_id(), s.expected_id);
        EXPECT_EQ(line, s.line);
        // A selection is passed to the server by id, which makes it feed that player's position.
        EXPECT_EQ(session_.lines.back(), "send_track " + std::to_string(s.expected_id));
    }
    // Every selection pings at once, at the target.
    ASSERT_EQ(sounds().placed.size(), steps.size());
    EXPECT_EQ(sounds().placed[0].sx, 10);
    EXPECT_EQ(sounds().placed[0].sy, 20);

    tracker::detail::reset();
    // The players are still there after the reset; only the selection is gone.
    said([&] { tracker::follow_prev(&session_); });
    EXPECT_EQ(tracker::detail::selected_id(), 12) << "from nothing, previous takes the last";
}

TEST_F(TrackerTest, CandidateListsDependOnTheSideAndOnBotsFollowingThisPlayer) {
    add_player(1, "Ann", 5, 5);
    add_player(2, "Zed", 5, 5).zombie = true;
    // Floor 2 is above the listener, which is where the "Above" in the expected lines comes from.
    MpPlayer& mine = add_player(3, "Civ", 5, 5, 2);
    mine.bot = true;
    mine.goal = 7;
    // A bot counts when its goal is 7 and it is marked as this player's. Other has the goal
    // without the mark and Idle the mark without the goal, so each tests one half of the
    // condition.
    mine.mine = true;
    MpPlayer& other = add_player(4, "Other", 5, 5);
    other.bot = true;
    other.goal = 7;  // follows somebody else
    MpPlayer& idle = add_player(5, "Idle", 5, 5);
    idle.bot = true;
    idle.goal = 3;
    idle.mine = true;
    add_player(6, "", 5, 5);  // no name: never a candidate

    struct Case {
        bool is_zombie;
        std::vector<std::string> lines;  // four presses of next
    };
    // A human is offered Ann and Civ, so four presses go round twice. A zombie is offered Ann, Zed
    // and Civ, with the side named in the line, and the fourth press wraps to Ann.
    const std::vector<Case> cases = {
        {false, {"Following Ann.", "Following Civ Above.", "Following Ann.", "Following Civ Above."}},
        {true, {"Following Human Ann.", "Following Zombie Zed.", "Following Human Civ Above.", "Following Human Ann."}},
    };
    for (const Case& c : cases) {
        tracker::detail::reset();
        gs->is_zombie = c.is_zombie;
        std::vector<std::string> lines;
        for (int i = 0; i < 4; ++i) {
            // Collects the separate lines instead of one joined text, so a press that spoke twice
            // or not at all would shift the list.
            for (auto& l : spoken([&] { tracker::follow_next(&session_); })) lines.push_back(l);
        }
        EXPECT_EQ(lines, c.lines) << "zombie " << c.is_zombie;
    }
}

TEST_F(TrackerTest, AloneStopsAndClearsTheServersTarget) {
    add_player(4, "Ann", 10, 20);
    said([&] { tracker::follow_next(&session_); });
    gs->mp_players.clear();
    // A push in the order id, name, position, floor, gone. It is set by hand so that its removal
    // below can be seen.
    gs->track_target = TrackTarget{4, "Ann", 1, 1, 0, false};
    EXPECT_EQ(said([&] { tracker::follow_next(&session_); }), "You are alone.");
    EXPECT_EQ(tracker::detail::selected_id(), 0);
    EXPECT_FALSE(gs->track_target.has_value());
    EXPECT_EQ(session_.lines, (Lines{"send_track 4", "send_track 0"}));

    // Offline: nothing to send, the same answer.
    EXPECT_EQ(said([&] { tracker::follow_prev(nullptr); }), "You are alone.");
}

TEST_F(TrackerTest, NothingTrackedAnswersNotTrackingForEveryKey) {
    using Fn = void (*)(GameSession*);
    // The casts give the five functions one pointer type, so the same check can run over them.
    for (Fn f : {Fn(&tracker::ping), Fn(&tracker::toggle_loop), Fn(&tracker::announce_location),
                 Fn(&tracker::toggle_auto_walk), Fn(&tracker::stop_tracking)}) {
        EXPECT_EQ(said([&] { f(&session_); }), "Not tracking anyone.");
    }
    // Stopping with nothing selected sends no "send_track 0" either; the server hears nothing from
    // these keys.
    EXPECT_TRUE(session_.lines.empty());
    EXPECT_TRUE(sounds().placed.empty());
    EXPECT_TRUE(speech::get_speech_manager().message_history.empty()) << "tracker lines stay out of the history";
}

// ---- By name, pushes and stopping ----

TEST_F(TrackerTest, ByNameFindsAnyLetterCaseAndRefusesZombiesToHumans) {
    add_player(4, "Ann", 10, 20);
    add_player(7, "ZedHead", 12, 20).zombie = true;
    // The lookup ignores letter case, then sends the id found, so the server never sees the typed
    // spelling.
    EXPECT_EQ(said([&] { tracker::track_by_name("aNN", &session_); }), "Following Ann.");
    EXPECT_EQ(tracker::detail::selected_name(), "Ann") << "the entry's own spelling";

    EXPECT_EQ(said([&] { tracker::track_by_name("zedhead", &session_); }), "ZedHead is a zombie and cannot be tracked.");
    EXPECT_EQ(tracker::detail::selected_id(), 4) << "the previous target stays";
    // Still the one line from Ann: a refusal sends nothing, so client and server keep agreeing on
    // the target.
    EXPECT_EQ(session_.lines, (Lines{"send_track 4"}));

    // The refusal depends on the player's own side; the same name is accepted as soon as the
    // player is a zombie.
    gs->is_zombie = true;
    EXPECT_EQ(said([&] { tracker::track_by_name("zedhead", &session_); }), "Following Zombie ZedHead.");

    // An empty name stops without a word.
    EXPECT_EQ(said([&] { tracker::track_by_name("", &session_); }), "");
    EXPECT_EQ(tracker::detail::selected_id(), 0);
    EXPECT_EQ(session_.lines.back(), "send_track 0");
}

TEST_F(TrackerTest, UnknownNameWaitsForThePushThenAdoptsItsIdAndNameAndHearsItGo) {
    EXPECT_EQ(said([&] { tracker::track_by_name("bob", &session_); }), "Tracking bob.");
    // -1 marks a selection that is known by name and has no id yet, as distinct from 0 for no
    // selection.
    EXPECT_EQ(tracker::detail::selected_id(), -1);
    // Id 0 followed by a name asks the server to resolve the name; 0 alone, as in the stops, ends
    // tracking.
    EXPECT_EQ(session_.lines, (Lines{"send_track 0 bob"}));
    EXPECT_TRUE(sounds().placed.empty()) << "no position yet, no ping";
    // The next ping is scheduled one default interval ahead although none could be played: 100 +
    // 0.85.
    EXPECT_EQ(tracker::detail::next_ping_time(), now_ + 0.85);
    EXPECT_EQ(said([] { tracker::ping(nullptr); }), "No fix yet.");

    // The server's answer. The tick takes over its id and its spelling, and later pings use its
    // position, since no snapshot entry exists for this player.
    gs->track_target = TrackTarget{31, "Bob", 40, 50, 0, false};
    tracker::tick(&session_);
    EXPECT_EQ(tracker::detail::selected_id(), 31);
    EXPECT_EQ(tracker::detail::selected_name(), "Bob");
    said([] { tracker::ping(nullptr); });
    ASSERT_EQ(sounds().placed.size(), 1u);
    EXPECT_EQ(sounds().placed[0].sx, 40);

    // A push marked as gone ends the tracking in the next tick: selection and push are cleared and
    // the server is told with "send_track 0".
    gs->track_target->gone = true;
    EXPECT_EQ(said([&] { tracker::tick(&session_); }), "Lost Bob.");
    EXPECT_EQ(tracker::detail::selected_id(), 0);
    EXPECT_FALSE(gs->track_target.has_value());
    EXPECT_EQ(session_.lines.back(), "send_track 0");
}

TEST_F(TrackerTest, PushesForThePreviousTargetAreIgnored) {
    add_player(4, "Ann", 10, 20);
    add_player(9, "Bob", 30, 40);
    // Two presses move from Ann, id 4, to Bob, id 9, so a late push for 4 is now out of date.
    said([&] { tracker::follow_next(&session_); });
    said([&] { tracker::follow_next(&session_); });
    ASSERT_EQ(tracker::detail::selected_id(), 9);
    sounds().placed.clear();

    struct Case {
        std::optional<int> push_id;
        double expect_x;
        const char* why;
    };
    const std::vector<Case> cases = {
        {4, 30, "the server still feeds target 4: Bob's snapshot position"},
        {9, 500, "the push for 9 counts"},
        {std::nullopt, 500, "a push without id counts"},
    };
    for (const Case& c : cases) {
        // The push for 4 is also marked as gone. If it counted, the tick would say that the target
        // was lost, so the silence checked below proves that it is skipped whole. The other two
        // carry x 500, which replaces the snapshot's 30.
        gs->track_target = TrackTarget{c.push_id, "Ann", 500, 600, 0, c.push_id == 4};
        sounds().placed.clear();
        EXPECT_EQ(said([&] { tracker::tick(&session_); }), "") << c.why;
        said([] { tracker::ping(nullptr); });
        ASSERT_EQ(sounds().placed.size(), 1u) << c.why;
        EXPECT_EQ(sounds().placed[0].sx, c.expect_x) << c.why;
    }
    EXPECT_EQ(tracker::detail::selected_name(), "Ann") << "a counting push with a name renames";
}

TEST_F(TrackerTest, StoppingSaysTheNameAndLeavesThePlayerStanding) {
    add_player(4, "Ann", 10, 20);
    said([&] { tracker::follow_next(&session_); });
    said([&] { tracker::toggle_loop(&session_); });
    said([&] { tracker::toggle_auto_walk(&session_); });
    // One step is needed to have the tracker itself hold the forward key; switching auto-walk on
    // is not what this test releases.
    ASSERT_TRUE(tracker::auto_walk_step());
    ASSERT_EQ(gs->goingforward, 1);

    // Puts a push in place so that the stop has one to clear.
    gs->track_target = TrackTarget{4, "Ann", 10, 20, 0, false};
    EXPECT_EQ(said([&] { tracker::stop_tracking(&session_); }), "Stopped tracking Ann.");
    EXPECT_EQ(gs->goingforward, 0);
    EXPECT_FALSE(tracker::detail::loop_on());
    EXPECT_FALSE(tracker::detail::auto_walk_on());
    EXPECT_FALSE(gs->track_target.has_value());
    EXPECT_EQ(session_.lines.back(), "send_track 0");

    // Without auto-walk, a stop leaves a held forward key alone.
    said([&] { tracker::follow_next(&session_); });
    gs->goingforward = 1;
    // The side is changed after the selection, and the line says "Human Ann": the description is
    // built when stopping, not kept from the start.
    gs->is_zombie = true;
    EXPECT_EQ(said([&] { tracker::stop_tracking(&session_); }), "Stopped tracking Human Ann.");
    EXPECT_EQ(gs->goingforward, 1);
}

// ---- The ping ----

TEST_F(TrackerTest, PingPlacesTagAtTheTargetForTheListenerWithinFiveHundredTiles) {
    // Source, listener and angles all use different numbers, so two swapped arguments could not go
    // unnoticed.
    add_player(4, "Ann", 210, -80, 1);
    gs->mya = 3;
    gs->myb = 4;
    gs->mytheda = 250;
    // The listener's angle is the facing plus the turret: 250 + 15 = 265. The sum stays below 360,
    // so wrapping plays no part here.
    gs->turrettheda = 15;
    said([&] { tracker::follow_next(&session_); });
    sounds().placed.clear();
    EXPECT_EQ(said([] { tracker::ping(nullptr); }), "");
    ASSERT_EQ(sounds().placed.size(), 1u);
    const Placed& p = sounds().placed[0];
    EXPECT_EQ(p.path, config::SOUND_PATH + "/Radar/Tag.ogg");
    EXPECT_EQ(p.sx, 210);
    EXPECT_EQ(p.sy, -80);
    EXPECT_EQ(p.lx, 3);
    EXPECT_EQ(p.ly, 4);
    EXPECT_EQ(p.angle, 265);
    EXPECT_EQ(p.range, 500.0);

    // A pack without the sound: nothing plays, but a position was known, so no complaint.
    sounds().tag_in_pack = false;
    EXPECT_EQ(said([] { tracker::ping(nullptr); }), "");
    EXPECT_EQ(sounds().placed.size(), 1u);

    // The target left the snapshot and nothing was pushed: no fix.
    gs->mp_players.clear();
    EXPECT_EQ(said([] { tracker::ping(nullptr); }), "No fix yet.");
}

TEST_F(TrackerTest, LoopPingsAtTheNextTickThenEveryIntervalOfTheRate) {
    struct Case {
        int rate;
        double interval;
    };
    // The interval is 0.85 * 5 / rate, with the rate held between 1 and 10: rate 1 gives 4.25 and
    // rate 10 gives 0.425. 15 counts as 10 and -2 as 1, while 0 stands for the default of 5.
    const std::vector<Case> cases = {
        {0, 0.85}, {1, 4.25}, {3, 0.85 * 5 / 3}, {5, 0.85}, {10, 0.425}, {15, 0.425}, {-2, 4.25},
    };
    for (const Case& c : cases) {
        // Resetting the tracker switches the loop off, so the toggle below turns it on in each
        // case instead of alternating.
        tracker::detail::reset();
        gs->mp_players.clear();
        add_player(4, "Ann", 10, 20);
        gs->ping_rate = c.rate;
        now_ = 100.0;
        said([&] { tracker::follow_next(&session_); });
        EXPECT_EQ(said([&] { tracker::toggle_loop(&session_); }), "Loop on.");
        // Drops the ping made by the selection, so the counts below are those of the loop.
        sounds().placed.clear();

        tracker::tick(&session_);
        EXPECT_EQ(sounds().placed.size(), 1u) << "rate " << c.rate << ": switching the loop on pings at the next tick";
        // Just short of the interval, so a loop that ran a little fast would be caught.
        now_ = 100.0 + c.interval * 0.999;
        tracker::tick(&session_);
        EXPECT_EQ(sounds().placed.size(), 1u) << "rate " << c.rate << ": too early";
        now_ = 100.0 + c.interval;
        tracker::tick(&session_);
        EXPECT_EQ(sounds().placed.size(), 2u) << "rate " << c.rate << ": due after " << c.interval;
        // The schedule moves on by one interval from the ping just made at 100 + interval. For
        // rate 10 that is 100.425 and then 100.85.
        EXPECT_DOUBLE_EQ(tracker::detail::next_ping_time(), 100.0 + 2 * c.interval) << "rate " << c.rate;
        EXPECT_DOUBLE_EQ(tracker::detail::ping_interval(), c.interval) << "rate " << c.rate;
    }
    EXPECT_EQ(said([&] { tracker::toggle_loop(&session_); }), "Loop off.");
    // Far beyond the longest interval, 4.25, so a loop still running would certainly ping.
    now_ += 100;
    sounds().placed.clear();
    tracker::tick(&session_);
    EXPECT_TRUE(sounds().placed.empty());
}

TEST_F(TrackerTest, LoopWithoutAPositionStaysSilent) {
    add_player(4, "Ann", 10, 20);
    said([&] { tracker::follow_next(&session_); });
    said([&] { tracker::toggle_loop(&session_); });
    gs->mp_players.clear();
    sounds().placed.clear();
    // The loop is due at this tick. Unlike the ping key it does not say "No fix yet.", which would
    // otherwise be repeated for as long as the position is missing.
    EXPECT_EQ(said([&] { tracker::tick(&session_); }), "");
    EXPECT_TRUE(sounds().placed.empty());
    EXPECT_TRUE(tracker::detail::loop_on());
}

// ---- Location ----

TEST_F(TrackerTest, LocationSaysDirectionDistanceToOneDecimalAndFloor) {
    struct Case {
        // The listener stands at the origin, so these are also the offsets. Negative y is north
        // and positive x is east; (5, 5) lies south east at a distance of 7.07, spoken as 7.1.
        double x, y;
        int target_floor;
        std::optional<int> pushed_floor;  // set: the server pushes the target with this floor
        const char* expected;
    };
    const std::vector<Case> cases = {
        {0, -3.46, 0, {}, "Ann, Go North 3.5 tiles."},
        {12, 0, 0, {}, "Ann, Go East 12.0 tiles."},
        {-2.25, 0, 0, {}, "Ann, Go West 2.2 tiles."},   // an exact half: to the even digit
        {0, 2.75, 0, {}, "Ann, Go South 2.8 tiles."},   // an exact half: to the even digit
        {3.45, 0, 0, {}, "Ann, Go East 3.5 tiles."},    // stored a little above 3.45
        {0.15, 0, 0, {}, "Ann, Go East 0.1 tiles."},    // stored a little below 0.15
        {5, 5, 2, {}, "Ann, Go South East 7.1 tiles Above."},
        {1, -1, 0, {}, "Ann, Go North East 1.4 tiles."}, // -44.98 degrees cut toward zero to -44
        {-5, -5, 0, 1, "Ann, Go North West 7.1 tiles Below."},
    };
    for (const Case& c : cases) {
        tracker::detail::reset();
        // A push for the selected id wins over the snapshot, and the rows all use id 4, so one
        // left over would hide the next row's position.
        gs->track_target.reset();
        gs->mp_players.clear();
        add_player(4, "Ann", c.x, c.y, c.target_floor);
        said([&] { tracker::follow_next(nullptr); });
        if (c.pushed_floor) gs->track_target = TrackTarget{4, "", c.x, c.y, c.pushed_floor, false};
        EXPECT_EQ(said([] { tracker::announce_location(nullptr); }), c.expected);
    }
    gs->mp_players.clear();
    gs->track_target.reset();
    EXPECT_EQ(said([] { tracker::announce_location(nullptr); }), "No fix yet.");
}

// ---- Auto-walk ----

TEST_F(TrackerTest, AutoWalkSteersStraightAtTheTargetAndHoldsTheTargetFacingThere) {
    // Eight tiles east and eight north, a bearing of about -45 degrees and well outside the
    // arrival distance.
    add_player(4, "Ann", 8, -8);
    said([&] { tracker::follow_next(nullptr); });
    EXPECT_FALSE(tracker::auto_walk_step()) << "off until switched on";
    EXPECT_EQ(said([] { tracker::toggle_auto_walk(nullptr); }), "Auto walk on.");

    gs->mytheda = 90;
    gs->mytheda2 = 90;  // where the player last turned by hand
    EXPECT_TRUE(tracker::auto_walk_step());
    EXPECT_EQ(gs->mytheda, -44) << "gettheda's -44.98 truncated toward zero";
    // Turning eases the facing toward the target facing every tick: it must point the same way, or
    // the next turning step pulls the player back toward 90.
    EXPECT_EQ(gs->mytheda2, gs->mytheda);
    EXPECT_EQ(gs->goingforward, 1);

    // No position (the target left the snapshot): idle, but still on.
    gs->mp_players.clear();
    // Cleared by hand so that a step without a position would be caught if it pressed forward
    // again.
    gs->goingforward = 0;
    EXPECT_FALSE(tracker::auto_walk_step());
    EXPECT_EQ(gs->goingforward, 0);
    EXPECT_TRUE(tracker::detail::auto_walk_on());

    // The second toggle works without a position too; switching off needs no target in sight.
    EXPECT_EQ(said([] { tracker::toggle_auto_walk(nullptr); }), "Auto walk off.");
    EXPECT_EQ(gs->goingforward, 0);
}

TEST_F(TrackerTest, AutoWalkArrivesWithinTwoTiles) {
    struct Case {
        double x;
        bool arrives;
        const char* line;
    };
    // The limit is inclusive: 2.0 arrives and 2.01 does not. The -1.0 row shows that the distance
    // counts, not the signed offset.
    const std::vector<Case> cases = {{2.0, true, "Reached Ann."}, {2.01, false, ""}, {-1.0, true, "Reached Ann."}};
    for (const Case& c : cases) {
        tracker::detail::reset();
        gs->mp_players.clear();
        add_player(4, "Ann", c.x, 0);
        said([&] { tracker::follow_next(nullptr); });
        said([] { tracker::toggle_auto_walk(nullptr); });
        // Forward is held beforehand, so the 0 expected on arrival shows the step letting go of
        // it.
        gs->goingforward = 1;
        bool drove = true;
        EXPECT_EQ(said([&] { drove = tracker::auto_walk_step(); }), c.line) << c.x;
        // The step returns true while it steers. On arrival it returns false and switches
        // auto-walk off, so the player can move by hand again.
        EXPECT_EQ(drove, !c.arrives) << c.x;
        EXPECT_EQ(tracker::detail::auto_walk_on(), !c.arrives) << c.x;
        EXPECT_EQ(gs->goingforward, c.arrives ? 0 : 1) << c.x;
    }
    // A name the server resolves: the push gives the position, the typed name is what is reached.
    tracker::detail::reset();
    said([] { tracker::track_by_name("x", nullptr); });
    // A push without an id counts for a selection still waiting for one. At (1, 1) the distance is
    // 1.41, within two tiles, and the step reads the push directly, with no tick before it.
    gs->track_target = TrackTarget{std::nullopt, "", 1, 1, std::nullopt, false};
    said([] { tracker::toggle_auto_walk(nullptr); });
    EXPECT_EQ(said([] { tracker::auto_walk_step(); }), "Reached x.");
}

TEST_F(TrackerTest, AMovementKeyCancelsAutoWalkOnceAndOtherwiseSaysNothing) {
    add_player(4, "Ann", 10, 0);
    said([&] { tracker::follow_next(nullptr); });
    // With auto-walk off there is nothing to cancel: the result is false and no line is spoken, so
    // ordinary movement keys stay quiet.
    EXPECT_EQ(said([] { EXPECT_FALSE(tracker::cancel_auto_walk()); }), "");
    said([] { tracker::toggle_auto_walk(nullptr); });
    // Ten tiles away, so this step walks and holds forward, which the cancel then has to release.
    tracker::auto_walk_step();
    EXPECT_EQ(said([] { EXPECT_TRUE(tracker::cancel_auto_walk()); }), "Auto walk off.");
    EXPECT_EQ(gs->goingforward, 0);
    // The first cancel already switched auto-walk off, so a key held down or pressed again does
    // not repeat the line.
    EXPECT_EQ(said([] { EXPECT_FALSE(tracker::cancel_auto_walk()); }), "");
    EXPECT_EQ(tracker::detail::selected_id(), 4) << "the selection stays";
}

}  // namespace
