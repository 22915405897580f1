// The game object with a real window on SDL's dummy video driver, its calls into the other modules
// recorded: construction order, the two ticks in their order, zones, the lost connection, the world
// pump, the frame's tick arithmetic and the status panel by pixel.
#include "game.h"
#include "game_hud.h"
#include "game_local.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "config.h"
#include "game_state.h"
#include "support/fake_session.h"
#include "support/fake_sound.h"
#include "support/game_fakes.h"
#include "support/fixtures.h"
#include "systems/keyconfig.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "support/harness.h"

namespace {

using Log = std::vector<std::string>;

// ---- The fixture: a fresh game state, a program folder of its own, every neighbour a logging fake ----

class GameTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        tbtest::FakeModules::install(registry_, log_);
        tbtest::FakeNeighbours::install(registry_, log_);
        now_ = 1000;
    }
    void TearDown() override {
        game_.reset();
        HeadlessTest::TearDown();
    }

    // The real game, every call out of it logged by its owner and name through the fake tables
    // (speech, the clock, the sticks, the bindings' conflicts and the settings menu answer as the
    // fixture says).
    Game& make_game(bool with_session = false) {
        std::unique_ptr<GameSession> s;
        if (with_session) {
            auto fake = std::make_unique<tbtest::RecordingSession>(&log_, "session.");
            session_ = fake.get();
            s = std::move(fake);
        }
        game_.reset();
        game_ = std::make_unique<Game>(std::move(s));
        log_.clear();
        return *game_;
    }
    // The settings menu open or closed.
    static void set_menu_open(bool open) {
        if (open)
            tbtest::FakeNeighbours::open.insert("game_menu");
        else
            tbtest::FakeNeighbours::open.erase("game_menu");
    }

    // What speech was asked to say: each text with " |interrupt" and " |history" for the flags set.
    std::vector<std::string> spoken() const {
        std::vector<std::string> out;
        for (const auto& s : said_)
            out.push_back(s.text + (s.interrupt ? " |interrupt" : "") + (s.history ? " |history" : ""));
        return out;
    }

    Log log_;
    std::vector<tbtest::FakeNeighbours::Said>& said_ = tbtest::FakeNeighbours::said;
    game_clock::Millis& now_ = tbtest::FakeNeighbours::now;
    std::vector<std::string>& conflicts_ = tbtest::FakeNeighbours::conflicts;
    std::optional<int>& walk_axis_ = tbtest::FakeNeighbours::walk_axis;
    std::map<int, double>& axes_ = tbtest::FakeNeighbours::axes;
    tbtest::RecordingSession* session_ = nullptr;
    sound::SoundManager*& sound_manager_ = tbtest::FakeModules::manager;
    std::unique_ptr<Game> game_;
};

// The primary tick's calls in play and alive with no menu open, offline.
const Log PLAY_STEP = {"player::process_turning 0", "tracker::auto_walk_step", "player::process_movement",
                       "radar::radarstuff",         "stamina::tick",           "weapons::tick_weapons"};
const Log WORLD_STEP = {"hordevox::process_hordevox",
                        "hordevox::process_zombie_player_growls",
                        "fire_sounds::process_fire_sounds",
                        "player_sounds::process_remote_player_sounds",
                        "crowdvox::process_crowdvox",
                        "prey_sounds::process_prey_heartbeats",
                        "truck_sounds::process_truck_sounds",
                        "crowdvox::process_player_breathing",
                        "crowdvox::process_player_fire",
                        "sound::update_sweeping_sounds",
                        "sound::tracksounds 8,14,270",
                        "voice::pump",
                        "health_sounds::process_heartbeat",
                        "beacon_keys::tick_beacon_beep",
                        "tracker::tick",
                        "safezone_menu::update_radio"};

Log join(std::initializer_list<Log> parts) {
    Log out;
    for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(GameTest, ConstructionStartsThePartsInOrderAndOpensTheWindow) {
    log_.clear();
    game_ = std::make_unique<Game>(nullptr);
    EXPECT_EQ(log_, (Log{"renderer::init_renderer", "sound::init_sound", "ambient::init_ambient",
                         "speech::init_speech", "player::init_player", "usersettings::load", "i18n::set_language en",
                         "keyconfig::load", "keyconfig::conflicts", "gamepad::init"}));
    ASSERT_NE(game_->window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(game_->window), "Tarrowby 2");
    ASSERT_NE(game_->screen, nullptr);
    EXPECT_EQ(game_->screen->w, config::WIN_WIDTH);
    EXPECT_EQ(game_->screen->h, config::WIN_HEIGHT);
    EXPECT_EQ(game_->last_tick, 1000);
    EXPECT_EQ(game_->last_tick_secondary, 1000);
    EXPECT_EQ(game_->tick_accumulator, 0);
    EXPECT_TRUE(game_->running);
    EXPECT_FALSE(game_->mouse_captured);
    EXPECT_EQ(game_->session, nullptr);
}

// `text` as an extended regular expression that matches it literally.
std::string literally(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (std::strchr(".[]{}()*+?^$|\\", ch)) out += '\\';
        out += ch;
    }
    return out;
}

// Play as the program starts it: `run` enters play (the banner, the warnings, the pointer captured)
// and, the loop asked to end, shuts down and ends the process. The run ends the process, so it runs
// in a child; what the child printed and spoke (the speech fake echoes "[SAY] ..." lines) comes back
// on its stderr, and the state play started in is printed as the process ends.
TEST_F(GameTest, EnteringPlaySpeaksTheConflictsAndAMissingAudioDevice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        bool device;
        std::vector<std::string> spoken;
    };
    const std::string conflict = "Shift plus A is bound to both Strafe left and Snap left.";
    const std::string no_device =
        "Warning. No audio device was found, so game sounds are off. In the desktop's sound settings, set a playback "
        "device as the default, then restart the game.";
    const std::vector<Case> cases = {
        {"a device", true, {conflict + " |interrupt |history"}},
        {"no device", false, {conflict + " |interrupt |history", no_device + " |interrupt |history"}},
    };
    static Game* started = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tbtest::RecordingSoundManager manager;
        manager.available = c.device;
        sound_manager_ = &manager;
        conflicts_ = {conflict};
        state_ = GameState{};
        Game& g = make_game();
        started = &g;
        // Each warning once and heard whole, in order, and nothing spoken after them.
        std::string expected = "^" + literally("Tarrowby 2 \xE2\x80\x94 Walking Prototype\nMode   : offline\n"
                                               "Map    : (none)\nPos    : (0.0, 0.0)  facing 0\xC2\xB0\n");
        expected += ".*";
        for (const std::string& line : c.spoken) expected += literally("[SAY] " + line + "\n");
        expected += literally("in play: cycletype 0, pointer captured\n") + "$";
        EXPECT_EXIT(
            {
                tbtest::FakeNeighbours::echo = true;
                std::fflush(stdout);
                dup2(STDERR_FILENO, STDOUT_FILENO);
                std::atexit([] {
                    std::printf("in play: cycletype %d, pointer %s\n", gs->cycletype,
                                started->mouse_captured ? "captured" : "free");
                    std::fflush(stdout);
                });
                g.running = false;
                g.run();
            },
            testing::ExitedWithCode(0), expected);
        game_.reset();
    }
}

TEST_F(GameTest, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        CommandLine expected;
    };
    const std::vector<Case> cases = {
        {{}, {false, ""}},
        {{"--offline"}, {true, ""}},
        {{"--account", "alice"}, {false, "alice"}},
        {{"--account", "alice", "--account", "bob"}, {false, "bob"}},
        {{"--account", "alice", "--account"}, {false, "alice"}},  // a trailing "--account" is ignored
        {{"--account"}, {false, ""}},
        {{"--account", "alice", "--offline"}, {true, "alice"}},  // offline wins
        {{"--offline", "--account", "bob"}, {true, "bob"}},
        {{"--account", "--offline"}, {true, "--offline"}},  // the argument after "--account" is the name
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(parse_command_line(c.args), c.expected);
    }
}

TEST_F(GameTest, PrimaryTickOrder) {
    struct Case {
        const char* name;
        bool session;
        bool dead;
        bool menu;
        int cycletype;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"offline, alive, in play", false, false, false, 0,
         join({PLAY_STEP, WORLD_STEP, {"sound::process_delayed_sounds"}})},
        {"online, alive, in play", true, false, false, 0,
         join({{"session.process_messages"}, PLAY_STEP, WORLD_STEP, {"sound::process_delayed_sounds"}})},
        {"dead", false, true, false, 0, {"sound::process_delayed_sounds"}},
        {"a menu open", false, false, true, 0, join({WORLD_STEP, {"sound::process_delayed_sounds"}})},
        {"the inventory browser", true, false, false, 22,
         {"session.process_messages", "sound::process_delayed_sounds"}},
        {"before play", false, false, false, 1, {"sound::process_delayed_sounds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = GameState{};
        state_.mya = 8.2;
        state_.myb = 14.4;
        state_.mytheda = 270.0;
        state_.cycletype = c.cycletype;
        state_.isdead = c.dead;
        set_menu_open(c.menu);
        Game& g = make_game(c.session);
        g.timer2_tick();
        EXPECT_EQ(log_, c.expected);
    }
}

TEST_F(GameTest, ADeadPlayerOrAMenuStopsTheInputs) {
    state_.cycletype = 0;
    Game& g = make_game();
    // Dead: every movement input is zeroed, every tick.
    state_.isdead = true;
    state_.goingforward = state_.backingup = state_.stepleft = state_.stepright = 1;
    state_.turningleft = state_.turningright = 1;
    state_.turn_stick = 0.7;
    state_.stick_fwd = state_.stick_back = state_.stick_left = state_.stick_right = 1;
    g.mouse_dx_accumulator = 12.0;
    g.timer2_tick();
    EXPECT_EQ(state_.goingforward + state_.backingup + state_.stepleft + state_.stepright + state_.turningleft +
                  state_.turningright + state_.stick_fwd + state_.stick_back + state_.stick_left + state_.stick_right,
              0);
    EXPECT_EQ(state_.turn_stick, 0.0);
    EXPECT_EQ(g.mouse_dx_accumulator, 0.0);
    // A menu open: pointer motion is discarded, the player neither turns nor moves.
    state_.isdead = false;
    set_menu_open(true);
    g.mouse_dx_accumulator = 12.0;
    log_.clear();
    g.timer2_tick();
    EXPECT_EQ(g.mouse_dx_accumulator, 0.0);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "player::process_movement"), 0);
    // Play again: the motion owed turns the player once and is used up.
    set_menu_open(false);
    g.mouse_dx_accumulator = 12.0;
    log_.clear();
    g.timer2_tick();
    EXPECT_EQ(log_.front(), "player::process_turning 12");
    EXPECT_EQ(g.mouse_dx_accumulator, 0.0);
}

TEST_F(GameTest, PlayStepBranches) {
    state_.cycletype = 0;
    Game& g = make_game(true);
    // Riding a truck replaces auto-walk and movement.
    state_.riding_truck = 3;
    g.timer2_tick();
    EXPECT_NE(std::find(log_.begin(), log_.end(), "truck_ride::update_truck_ride"), log_.end());
    EXPECT_EQ(std::find(log_.begin(), log_.end(), "player::process_movement"), log_.end());
    EXPECT_EQ(std::find(log_.begin(), log_.end(), "tracker::auto_walk_step"), log_.end());
    state_.riding_truck = 0;

    // Walk lock keeps walking; a crate drop is sent once; held fire repeats while captured.
    state_.walklock = true;
    state_.crate_drop_pending = true;
    g.fire_held = true;
    g.mouse_captured = true;
    log_.clear();
    g.timer2_tick();
    EXPECT_EQ(state_.goingforward, 1);
    EXPECT_FALSE(state_.crate_drop_pending);
    const Log expected_tail = {"radar::radarstuff", "session.send_drop_crate", "stamina::tick",
                               "weapons::tick_weapons", "weapons::handle_fire held"};
    auto at = std::find(log_.begin(), log_.end(), "radar::radarstuff");
    ASSERT_NE(at, log_.end());
    EXPECT_EQ(Log(at, at + expected_tail.size()), expected_tail);

    // A held bayonet (Shift and the left button, as bound by default) stabs instead of firing;
    // without the pointer captured neither repeats.
    keyconfig::load((folder_.path() / "keyconfig.ini").string());
    SDL_SetModState(KMOD_LSHIFT);
    tbtest::push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    g.frame();  // routes the press; no tick is owed
    SDL_SetModState(KMOD_NONE);
    log_.clear();
    g.timer2_tick();
    EXPECT_NE(std::find(log_.begin(), log_.end(), "weapons::handle_bayonet"), log_.end());
    EXPECT_EQ(std::find(log_.begin(), log_.end(), "weapons::handle_fire held"), log_.end());
    g.mouse_captured = false;
    log_.clear();
    g.timer2_tick();
    EXPECT_EQ(std::find(log_.begin(), log_.end(), "weapons::handle_bayonet"), log_.end());
}

TEST_F(GameTest, PendingRequestsAreSentOnlyWithASession) {
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        state_ = GameState{};
        state_.cycletype = 0;
        Game& g = make_game(online);
        state_.radio_pending = "on";
        state_.vote_pending = 2;
        state_.transport_hire_pending = "harbour";
        g.timer2_tick();
        const auto tail = Log(std::find(log_.begin(), log_.end(), "safezone_menu::update_radio") + 1, log_.end());
        if (online) {
            EXPECT_EQ(tail, (Log{"session.send_radio_listen on", "session.send_vote 2",
                                 "session.send_transport_hire harbour", "sound::process_delayed_sounds"}));
            EXPECT_FALSE(state_.radio_pending);
            EXPECT_FALSE(state_.vote_pending);
            EXPECT_FALSE(state_.transport_hire_pending);
        } else {
            EXPECT_EQ(tail, (Log{"sound::process_delayed_sounds"}));
            EXPECT_EQ(state_.radio_pending, "on");
            EXPECT_EQ(state_.vote_pending, 2);
            EXPECT_EQ(state_.transport_hire_pending, "harbour");
        }
    }
}

TEST_F(GameTest, ControllerSticks) {
    state_.cycletype = 0;
    Game& g = make_game();
    struct Case {
        const char* name;
        std::optional<int> walk_axis;
        std::map<int, double> axes;
        int fwd, back, left, right;
    };
    const std::vector<Case> cases = {
        {"no walk stick bound", std::nullopt, {{0, -1.0}, {1, -1.0}}, 0, 0, 0, 0},
        {"left stick at the thresholds", 1, {{0, -0.4}, {1, 0.4}}, 0, 1, 1, 0},
        {"left stick inside them", 0, {{0, 0.39}, {1, -0.39}}, 0, 0, 0, 0},
        {"right stick owns a right axis", 3, {{2, 0.4}, {3, -0.4}, {0, -1.0}}, 1, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        walk_axis_ = c.walk_axis;
        axes_ = c.axes;
        state_.stick_fwd = state_.stick_back = state_.stick_left = state_.stick_right = 1;
        g.timer2_tick();
        EXPECT_EQ((std::vector<int>{state_.stick_fwd, state_.stick_back, state_.stick_left, state_.stick_right}),
                  (std::vector<int>{c.fwd, c.back, c.left, c.right}));
    }

    // Both sticks pushed forward sprint; letting one go ends that sprint.
    walk_axis_.reset();
    axes_ = {{1, -0.6}, {3, -0.6}};
    g.timer2_tick();
    EXPECT_TRUE(state_.panic);
    axes_ = {{1, -0.6}, {3, -0.59}};
    g.timer2_tick();
    EXPECT_FALSE(state_.panic);
    // A sprint started otherwise (a double press of forward) is left alone.
    state_.panic = true;
    g.timer2_tick();
    EXPECT_TRUE(state_.panic);
}

// ---- Zones ----

class ZoneTest : public GameTest {
protected:
    // A 4 x 3 map; zone names by index; each tile's zone-1 and zone-2 index set by the test.
    void make_map(const std::vector<std::string>& zones) {
        state_.mapwidth = 4;
        state_.mapheight = 3;
        state_.tile.assign(5, std::vector<int>(4, 1));
        state_.tilezone1.assign(5, std::vector<int>(4, 0));
        state_.tilezone2.assign(5, std::vector<int>(4, 0));
        state_.zones = zones;
    }
    void walk_to(Game& g, double x, double y) {
        state_.mya = x;
        state_.myb = y;
        said_.clear();
        g.timer2_tick();
    }
};

TEST_F(ZoneTest, ZoneOneIsSpokenAsThePlayerWalks) {
    state_.cycletype = 0;
    make_map({"", "<b>Barn", "~hidden", "nospawn", "Field", "NoSpAwN", "<open", "Yard"});
    // x: 1 "<b>Barn", 2 "~hidden", 3 "nospawn", 4 "Field"; row 2: 1 "NoSpAwN", 2 "<open"; row 3: 1 "Yard"
    for (int x = 1; x <= 4; ++x) state_.tilezone1[x][1] = x;
    state_.tilezone1[1][2] = 5;
    state_.tilezone1[2][2] = 6;
    state_.tilezone1[1][3] = 7;
    Game& g = make_game();
    struct Step {
        const char* name;
        double x, y;
        std::string zone;
        std::vector<std::string> spoken;
    };
    const std::vector<Step> steps = {
        {"angle brackets dropped", 1.0, 1.0, "Barn", {"Barn"}},
        {"the same zone again says nothing", 1.4, 1.4, "Barn", {}},
        {"a tilde name is no zone: leaving", 2.0, 1.0, "", {"Leaving Barn"}},
        {"NOSPAWN in small letters is no zone", 3.0, 1.0, "", {}},
        {"a plain name", 4.0, 1.0, "Field", {"Field"}},
        {"NOSPAWN in mixed case is no zone", 1.0, 2.0, "", {"Leaving Field"}},
        {"an opening bracket without a close stays", 2.0, 2.0, "<open", {"<open"}},
        {"off the map the zone stays", 5.0, 2.0, "<open", {}},
        {"a tile just inside (4.49 lies on tile 4)", 4.49, 2.0, "", {"Leaving <open"}},
        {"back to a named tile", 0.5, 3.0, "Yard", {"Yard"}},
        {"x -0.6 lies on tile 0: off the map", -0.6, 3.0, "Yard", {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        walk_to(g, s.x, s.y);
        EXPECT_EQ(state_.myzone1, s.zone);
        std::vector<std::string> expected;
        for (const auto& text : s.spoken) expected.push_back(text + " |interrupt");  // not into the history
        EXPECT_EQ(spoken(), expected);
    }
}

TEST_F(ZoneTest, WithSpeakzonesOffTheZoneIsTrackedSilently) {
    state_.cycletype = 0;
    state_.speakzones = 0;
    make_map({"", "Barn"});
    state_.tilezone1[1][1] = 1;
    Game& g = make_game();
    walk_to(g, 1.0, 1.0);
    EXPECT_EQ(state_.myzone1, "Barn");
    walk_to(g, 2.0, 1.0);
    EXPECT_EQ(state_.myzone1, "");
    EXPECT_TRUE(spoken().empty());
}

TEST_F(ZoneTest, ZoneTwoIsStoredSilently) {
    state_.cycletype = 0;
    make_map({"", "<Camp> North", "ZOMBIE PROOF", "zombie proof", "NOSPAWN", "~x", "Harbour"});
    for (int x = 1; x <= 4; ++x) state_.tilezone2[x][1] = x;
    state_.tilezone2[1][2] = 5;
    state_.tilezone2[2][2] = 6;
    state_.tilezone2[3][2] = 7;   // outside the zone list
    state_.tilezone2[4][2] = -1;  // negative index
    Game& g = make_game();
    struct Step {
        double x, y;
        std::string zone;
    };
    const std::vector<Step> steps = {
        {1, 1, "<Camp> North"},  // zone 2 keeps the bracketed part
        {2, 1, ""}, {3, 1, ""}, {4, 1, ""}, {1, 2, ""},
        {2, 2, "Harbour"},
        {3, 2, ""}, {4, 2, ""},
        {2, 2, "Harbour"},
        {9, 9, ""},  // off the map stores ""
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        walk_to(g, s.x, s.y);
        EXPECT_EQ(state_.myzone2, s.zone);
    }
    EXPECT_TRUE(spoken().empty());
}

TEST_F(ZoneTest, ZoneOneOnAnUpperFloorReadsThatFloor) {
    state_.cycletype = 0;
    make_map({"", "Ground"});
    state_.tilezone1[2][2] = 1;
    FloorPiece piece;
    piece.offX = 1;
    piece.offY = 1;
    piece.w = 2;
    piece.h = 2;
    piece.tile.assign(3, std::vector<int>(3, 1));
    piece.zone1.assign(3, std::vector<int>(3, 0));
    piece.zone1[1][1] = 1;  // world tile (2, 2)
    piece.zones = {"", "Loft"};
    state_.floor_pieces[2].push_back(piece);
    Game& g = make_game();
    walk_to(g, 2.0, 2.0);
    EXPECT_EQ(state_.myzone1, "Ground");
    state_.floor = 2;
    walk_to(g, 2.0, 2.0);
    EXPECT_EQ(state_.myzone1, "Loft");
}

// ---- The connection ----

TEST_F(GameTest, ALostConnectionIsSpokenOnceAndClosesTheGame3500msLater) {
    state_.cycletype = 0;
    Game& g = make_game(true);
    g.mouse_captured = true;
    g.timer2_tick();
    EXPECT_TRUE(spoken().empty());

    session_->connection.connected = false;
    now_ = 5000;
    log_.clear();
    g.timer2_tick();
    EXPECT_FALSE(g.mouse_captured);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Connection to the server was lost. Closing the game. |interrupt |history"}));
    // Nothing after the check: no movement, no world sounds, no delayed sounds.
    EXPECT_EQ(log_,
              (Log{"session.process_messages", "speech::sayit Connection to the server was lost. Closing the game."}));

    for (game_clock::Millis t : {5100, 8499}) {
        now_ = t;
        log_.clear();
        g.timer2_tick();
        EXPECT_EQ(log_, (Log{"session.process_messages"}));
        EXPECT_TRUE(g.running);
    }
    now_ = 8500;
    g.timer2_tick();
    EXPECT_FALSE(g.running);
    EXPECT_EQ(spoken().size(), 1u) << "spoken once";
    // The secondary tick goes on.
    log_.clear();
    g.timer_secondary_tick();
    EXPECT_EQ(log_.front(), "ambient::process_ambient_sounds");
}

TEST_F(GameTest, WhatTheServerAskedOfAMenuIsHandedOverRightAfterTheMessages) {
    // In the primary tick, after the connection check, and in the pump while a native chat entry
    // waits: the menu is heard before anything else of the tick.
    state_.cycletype = 0;
    Game& g = make_game(true);
    session_->on_messages = [this] { state_.server_menu_requests.push_back(MuteLists{{"Bob"}, {}}); };
    g.timer2_tick();
    ASSERT_GE(log_.size(), 3u);
    EXPECT_EQ(Log(log_.begin(), log_.begin() + 3),
              (Log{"session.process_messages", "mutes_menu::populate Bob / ", "player::process_turning 0"}));

    log_.clear();
    g.pump_while_paused();
    ASSERT_GE(log_.size(), 3u);
    EXPECT_EQ(Log(log_.begin(), log_.begin() + 3),
              (Log{"session.process_messages", "mutes_menu::populate Bob / ", "hordevox::process_hordevox"}));

}

TEST_F(GameTest, AMenuAskedForInTheTickThatFindsTheConnectionLostNeverOpens) {
    // Inputs: the tick's messages ask for a menu and the connection is found closed. Expected: the
    // loss line alone, heard whole: no menu opens and starts speaking before it, now or later.
    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"the server's safe-zone snapshot",
         [this] { state_.server_menu_requests.push_back(SafezoneSnapshot{}); }},
        {"a menu another menu asked for", [this] { state_.menu_open_request = MenuOpenRequest{"volumes", "menu"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_ = GameState{};
        state_.cycletype = 0;
        said_.clear();
        Game& g = make_game(true);
        session_->on_messages = c.ask;
        session_->connection.connected = false;
        g.timer2_tick();
        EXPECT_EQ(log_, (Log{"session.process_messages",
                             "speech::sayit Connection to the server was lost. Closing the game."}));
        log_.clear();
        g.timer2_tick();
        EXPECT_EQ(log_, (Log{"session.process_messages"}));
        EXPECT_EQ(spoken(), (std::vector<std::string>{"Connection to the server was lost. Closing the game. |interrupt |history"}));
    }
}

TEST_F(GameTest, ADroppedSocketBeforeTheGameStartedIsNoLoss) {
    state_.cycletype = 0;
    Game& g = make_game(true);
    session_->session_state = "choosing";
    session_->connection.connected = false;
    g.timer2_tick();
    EXPECT_TRUE(spoken().empty());
    EXPECT_NE(std::find(log_.begin(), log_.end(), "player::process_movement"), log_.end()) << "play goes on";
}

// ---- The secondary tick and the pump ----

TEST_F(GameTest, SecondaryTickOrderAndTheHeartbeat) {
    const Log world = {"ambient::process_ambient_sounds",  "ambient::update_ambient_positions",
                       "ambient::process_loot_sounds",     "ambient::update_loot_sound_positions",
                       "map::refresh_beacons",             "music::tick_music"};
    struct Case {
        const char* name;
        bool session;
        int cycletype;
        bool dead;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"offline in play", false, 0, false, world},
        {"online in play, dead", true, 0, true, join({world, {"session.send_move", "session.maybe_sync_inventory"}})},
        {"online in the inventory browser", true, 22, false, {"session.send_move", "session.maybe_sync_inventory"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = GameState{};
        state_.cycletype = c.cycletype;
        state_.isdead = c.dead;
        Game& g = make_game(c.session);
        g.timer_secondary_tick();
        EXPECT_EQ(log_, c.expected);
    }

    // Every 100th secondary tick writes a heartbeat line.
    state_ = GameState{};
    Game& g = make_game();
    int snapshots = 0;
    for (int i = 1; i <= 250; ++i) {
        log_.clear();
        g.timer_secondary_tick();
        if (std::find(log_.begin(), log_.end(), "blackbox::snapshot heartbeat") != log_.end()) {
            ++snapshots;
            EXPECT_TRUE(i == 100 || i == 200) << i;
        }
    }
    EXPECT_EQ(snapshots, 2);
    // The count goes on from the last heartbeat: the next is 50 ticks on.
    for (int i = 251; i <= 300; ++i) {
        log_.clear();
        g.timer_secondary_tick();
        EXPECT_EQ(std::find(log_.begin(), log_.end(), "blackbox::snapshot heartbeat") != log_.end(), i == 300) << i;
    }
}

TEST_F(GameTest, TheWorldPump) {
    const Log heard = {"hordevox::process_hordevox",
                       "hordevox::process_zombie_player_growls",
                       "fire_sounds::process_fire_sounds",
                       "player_sounds::process_remote_player_sounds",
                       "crowdvox::process_crowdvox",
                       "prey_sounds::process_prey_heartbeats",
                       "truck_sounds::process_truck_sounds",
                       "crowdvox::process_player_breathing",
                       "crowdvox::process_player_fire",
                       "health_sounds::process_heartbeat",
                       "ambient::process_ambient_sounds",
                       "ambient::update_ambient_positions",
                       "ambient::process_loot_sounds",
                       "ambient::update_loot_sound_positions",
                       "sound::process_delayed_sounds"};
    struct Case {
        const char* name;
        bool session;
        int cycletype;
        bool dead;
        int riding;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"offline", false, 0, false, 0, heard},
        {"online riding", true, 0, false, 4,
         join({{"session.process_messages", "truck_ride::update_truck_ride"}, heard})},
        {"dead", true, 0, true, 0, {}},
        {"the inventory browser", true, 22, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_ = GameState{};
        state_.cycletype = c.cycletype;
        state_.isdead = c.dead;
        state_.riding_truck = c.riding;
        Game& g = make_game(c.session);
        g.pump_while_paused();
        EXPECT_EQ(log_, c.expected);
    }
}

TEST_F(GameTest, AFailureEndsOnePumpCallAndTheNextStartsAgain) {
    state_.cycletype = 0;
    int failures = 1;
    Game& g = make_game();
    tbtest::FakeModules::crowdvox_fails = [&] {
        // What failed can carry a server's text: its control characters are shown escaped.
        if (failures-- > 0) throw std::runtime_error("no crowd\x1b[2J\r\n[Net] today");
    };
    testing::internal::CaptureStdout();
    g.pump_while_paused();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[pump] no crowd\\x1b[2J\\x0d\\x0a[Net] today\n");
    EXPECT_EQ(log_.back(), "crowdvox::process_crowdvox");
    log_.clear();
    g.pump_while_paused();
    EXPECT_EQ(log_.front(), "hordevox::process_hordevox");
    EXPECT_EQ(log_.back(), "sound::process_delayed_sounds");
}

// ---- The plan as data ----

TEST_F(GameTest, StepsRunInOrderEachRunUnderOneGateJudgedAsItBegins) {
    // Inputs: steps whose first closes its own gate (as a step that finds the connection lost).
    // Expected: the rest of that step's run still runs (one block under one condition); the next run,
    // under another gate, is judged anew; a step's own condition is read as the step comes up.
    state_.cycletype = 0;
    Game& g = make_game(true);
    std::set<StepGate> closed;
    static Log* log = nullptr;
    static std::set<StepGate>* closing = nullptr;
    log = &log_;
    closing = &closed;
    const GameSteps steps = {
        {"first", StepGate::ONLINE, {},
         [](Game&) {
             log->push_back("first");
             closing->insert(StepGate::ONLINE);
             closing->insert(StepGate::LIVE);
         }},
        {"same run", StepGate::ONLINE, {}, [](Game&) { log->push_back("same run"); }},
        {"live", StepGate::LIVE, {}, [](Game&) { log->push_back("live"); }},
        {"declined", StepGate::ALWAYS, [](const Game&) { return false; }, [](Game&) { log->push_back("declined"); }},
        {"always", StepGate::ALWAYS, {}, [](Game&) { log->push_back("always"); }},
        {"online again", StepGate::ONLINE, {}, [](Game&) { log->push_back("online again"); }},
    };
    run_steps(steps, g, [&closed](StepGate gate) { return !closed.contains(gate); });
    EXPECT_EQ(log_, (Log{"first", "same run", "always"}));
}

TEST_F(GameTest, ANewStepIsOneRowAndRunsUnderItsNeighboursGate) {
    // Inputs: the real primary tick with one row added after the radar's, under its gate. Expected:
    // the new row runs between its neighbours, and rests with them when their gate is closed.
    struct Case {
        const char* name;
        bool play_open;
        Log expected_around;  // the log from radar::radarstuff to stamina::tick
    };
    const std::vector<Case> cases = {
        {"in play", true, {"radar::radarstuff", "new::step", "stamina::tick"}},
        {"the play steps rest, the new one too", false, {}},
    };
    state_.cycletype = 0;
    Game& g = make_game();
    static Log* log = nullptr;
    log = &log_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameSteps primary = GamePlan::real_primary();
        const auto at = std::find_if(primary.begin(), primary.end(),
                                     [](const GameStep& s) { return s.name == "radar::radarstuff"; });
        ASSERT_NE(at, primary.end());
        primary.insert(at + 1, {"new::step", at->gate, {}, [](Game&) { log->push_back("new::step"); }});
        log_.clear();
        // Offline: the session's steps stay closed.
        run_steps(primary, g, [&c](StepGate gate) {
            return gate != StepGate::ONLINE && (gate != StepGate::PLAY || c.play_open);
        });
        const auto from = std::find(log_.begin(), log_.end(), "radar::radarstuff");
        const auto to = std::find(log_.begin(), log_.end(), "stamina::tick");
        if (!c.play_open) {
            EXPECT_EQ(from, log_.end());
            EXPECT_EQ(std::count(log_.begin(), log_.end(), "new::step"), 0);
        } else {
            ASSERT_NE(to, log_.end());
            EXPECT_EQ(Log(from, to + 1), c.expected_around);
        }
    }
}

TEST_F(GameTest, AnyOpenWindowThatRestsPlayRestsThePlayStepsAndLeavesTheWorldAudible) {
    // Every window of the real table that rests play, open alone through its module's fake: the
    // primary tick is the "a menu open" tick.
    using N = tbtest::FakeNeighbours;
    const std::map<std::string, std::function<void()>> opens = {
        {"controls_capture", [] { N::capturing = true; }},
        {"input_box", [] { N::open.insert("inputbox"); }},
        {"settings", [] { N::open.insert("game_menu"); }},
        {"safezone", [] { N::open.insert("safezone_menu"); }},
        {"beacons", [] { N::open.insert("beacons_menu"); }},
        {"mutes", [] { N::open.insert("mutes_menu"); }},
        {"slash", [] { N::open.insert("slash_menu"); }},
        {"controls", [] { N::open.insert("controls_menu"); }},
        {"volumes", [] { N::open.insert("volumes_menu"); }},
        {"nest", [] { N::open.insert("nest_menu"); }},
    };
    for (const MenuWindow& w : GamePlan::real_menus()) {
        if (!w.rests_play) continue;
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(opens.contains(w.name)) << "a window the test cannot open";
        state_ = GameState{};
        state_.mya = 8.2;
        state_.myb = 14.4;
        state_.mytheda = 270.0;
        state_.cycletype = 0;
        N::open.clear();
        N::capturing = false;
        opens.at(w.name)();
        Game& g = make_game();
        g.mouse_dx_accumulator = 5.0;
        g.timer2_tick();
        EXPECT_EQ(log_, join({WORLD_STEP, {"sound::process_delayed_sounds"}}));
        EXPECT_EQ(g.mouse_dx_accumulator, 0.0);
    }
}

TEST_F(GameTest, TheWindowsAreDrawnInTheirOrderWithTheGlobalKeyTakersOnTop) {
    Game& g = make_game();
    g.frame();  // no tick is owed yet: the frame only draws
    EXPECT_EQ(log_, (Log{"game_menu::draw", "safezone_menu::draw", "beacons_menu::draw", "mutes_menu::draw",
                         "slash_menu::draw", "controls_menu::draw", "volumes_menu::draw", "nest_menu::draw",
                         "inputbox::draw"}));
}

// ---- The frame ----

TEST_F(GameTest, AFrameRunsTheTicksOwedWithinTheirCaps) {
    state_.cycletype = 0;
    Game& g = make_game();
    auto count = [&](const char* name) { return std::count(log_.begin(), log_.end(), std::string(name)); };
    struct Step {
        game_clock::Millis after;  // ms since the previous frame
        long primary, secondary;
        game_clock::Millis owed, owed_secondary;
    };
    const std::vector<Step> steps = {
        {400, 5, 3, 50, 100},   // 50 and 100 ms stay owed
        {0, 0, 1, 50, 0},       // the next frame runs the secondary tick still owed
        {2000, 5, 3, 0, 0},     // a stall: the rest is forgotten
        {700, 5, 3, 0, 0},      // exactly ten primary ticks owed: five run, 350 ms dropped
        {69, 0, 0, 69, 69},
        {1, 1, 0, 0, 70},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.after);
        now_ += s.after;
        log_.clear();
        g.frame();
        EXPECT_EQ(count("sound::process_delayed_sounds"), s.primary);
        EXPECT_EQ(count("music::tick_music"), s.secondary);
        EXPECT_EQ(g.tick_accumulator, s.owed);
        EXPECT_EQ(g.tick_accumulator_secondary, s.owed_secondary);
        EXPECT_EQ(g.last_tick, now_);
        EXPECT_EQ(g.last_tick_secondary, now_);
    }
}

TEST_F(GameTest, AWindowCloseRequestEndsTheLoopAfterTheFrameCompletes) {
    state_.cycletype = 0;
    Game& g = make_game();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    now_ += 140;
    g.frame();
    EXPECT_FALSE(g.running);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "sound::process_delayed_sounds"), 2)
        << "the frame's ticks still ran";
}

// ---- The status panel ----

struct Pixel {
    Uint8 r, g, b;
    bool operator==(const Pixel&) const = default;
};

Pixel pixel_at(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);
    Uint32 raw = 0;
    const auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    std::memcpy(&raw, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Pixel p{};
    SDL_GetRGB(raw, s->format, &p.r, &p.g, &p.b);
    return p;
}

constexpr Pixel BG{10, 10, 15}, GREY{160, 160, 160}, GREEN{80, 200, 80}, YELLOW{220, 200, 60}, RED{220, 80, 80},
    DIM{100, 100, 100};

// The text colours found on panel line `n` (pixels in the exact colour of one of the panel's inks).
std::set<std::string> inks_on_line(SDL_Surface* s, int n) {
    const std::vector<std::pair<std::string, Pixel>> inks = {
        {"GREY", GREY}, {"GREEN", GREEN}, {"YELLOW", YELLOW}, {"RED", RED}, {"DIM", DIM}};
    std::set<std::string> found;
    const int top = 5 + 22 * n;
    for (int y = top; y < top + 18; ++y)
        for (int x = 8; x < 150; ++x)
            for (const auto& [name, ink] : inks)
                if (pixel_at(s, x, y) == ink) found.insert(name);
    return found;
}

// The status panel (game_hud.h) drawn on the game's window as the frame draws it.
class HudTest : public GameTest {
protected:
    void TearDown() override {
        panel_.reset();  // before the game quits the media layer's text
        GameTest::TearDown();
    }
    // Draws the panel for the game's session, before any frame (0 frames a second).
    void draw_panel(Game& g) {
        if (!panel_) panel_ = std::make_unique<StatusPanel>();
        panel_->draw(g.screen, g.session.get(), 0.0, drawn_);
    }
    std::unique_ptr<StatusPanel> panel_;
    std::vector<SDL_Rect> drawn_;  // the parts of the window the panel wrote
};

TEST_F(HudTest, OfflineTheStripHasEightLinesInTheirColours) {
    state_.health = 61.9;
    Game& g = make_game();
    SDL_Surface* s = g.screen;
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 255, 255, 255));
    tbtest::FakeModules::stamina_factor = 0.9;
    draw_panel(g);
    // The strip is filled with the background; the view beside it is left alone.
    EXPECT_EQ(pixel_at(s, 0, 0), BG);
    EXPECT_EQ(pixel_at(s, config::PANEL_W - 1, config::WIN_HEIGHT - 1), BG);
    EXPECT_EQ(pixel_at(s, config::PANEL_W, 0), (Pixel{255, 255, 255}));

    const std::vector<std::set<std::string>> expected = {
        {"DIM"}, {"GREY"}, {"GREY"}, {"GREY"}, {"GREEN"}, {"GREY"}, {"GREEN"}, {"RED"},  // fps 0 before frames
        {}, {},  // no network lines offline
    };
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(inks_on_line(s, static_cast<int>(n)), expected[n]);
    }
}

TEST_F(HudTest, HealthStaminaAndNetworkColours) {
    struct Case {
        double health;
        double factor;
        std::size_t queued;
        double age;
        std::string hp, sta, net, age_ink;
    };
    const std::vector<Case> cases = {
        {61.0, 0.86, 3, 400.0, "GREEN", "GREEN", "GREEN", "GREEN"},
        {60.9, 0.85, 4, -1.0, "YELLOW", "YELLOW", "YELLOW", "YELLOW"},  // before any message: -1 in yellow
        {26.0, 0.51, 15, 1000.0, "YELLOW", "YELLOW", "YELLOW", "YELLOW"},
        {25.0, 0.5, 16, 1000.5, "RED", "RED", "RED", "RED"},
    };
    state_.cycletype = 0;
    Game& g = make_game(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health);
        state_.health = c.health;
        tbtest::FakeModules::stamina_factor = c.factor;
        session_->connection.queued = c.queued;
        session_->connection.age_ms = c.age;
        draw_panel(g);
        EXPECT_EQ(inks_on_line(g.screen, 0), std::set<std::string>{"GREEN"}) << "ONLINE";
        EXPECT_EQ(inks_on_line(g.screen, 4), std::set<std::string>{c.hp});
        EXPECT_EQ(inks_on_line(g.screen, 6), std::set<std::string>{c.sta});
        EXPECT_EQ(inks_on_line(g.screen, 8), std::set<std::string>{c.net});
        EXPECT_EQ(inks_on_line(g.screen, 9), std::set<std::string>{c.age_ink});
    }
    // A session not yet in the game is still connecting.
    session_->session_state = "connecting";
    draw_panel(g);
    EXPECT_EQ(inks_on_line(g.screen, 0), std::set<std::string>{"RED"});
}

TEST_F(HudTest, StaminaBars) {
    Game& g = make_game();
    const int y = 5 + 22 * 6;
    // 130 pixels for the cap of 300: a maximum of 300 fills them, 150 half of them.
    tbtest::FakeModules::stamina_bars = {150.0, 300.0};
    tbtest::FakeModules::stamina_factor = 0.5;
    draw_panel(g);
    SDL_Surface* s = g.screen;
    EXPECT_EQ(pixel_at(s, 160, y + 2), DIM);
    EXPECT_EQ(pixel_at(s, 160 + 129, y + 6), DIM);
    EXPECT_EQ(pixel_at(s, 160 + 130, y + 2), BG);
    EXPECT_EQ(pixel_at(s, 160, y + 7), BG) << "the two bars are apart";
    EXPECT_EQ(pixel_at(s, 160 + 64, y + 9), RED);
    EXPECT_EQ(pixel_at(s, 160 + 65, y + 9), BG);
    // A maximum of 0 still draws one pixel.
    tbtest::FakeModules::stamina_bars = {0.0, 0.0};
    tbtest::FakeModules::stamina_factor = 1.0;
    draw_panel(g);
    EXPECT_EQ(pixel_at(s, 160, y + 2), DIM);
    EXPECT_EQ(pixel_at(s, 161, y + 2), BG);
    EXPECT_EQ(pixel_at(s, 160, y + 9), GREEN);
    EXPECT_EQ(pixel_at(s, 161, y + 9), BG);
}

// The panel keeps each line's rendering between frames: a line whose text changes in the same colour
// shows the new text, and going back shows the old one pixel for pixel.
TEST_F(HudTest, ALineShowsItsNewTextWhenOnlyTheTextChanges) {
    Game& g = make_game();
    auto line_pixels = [&](int n) {
        std::vector<Pixel> pixels;
        for (int y = 5 + 22 * n; y < 5 + 22 * n + 18; ++y)
            for (int x = 8; x < 150; ++x) pixels.push_back(pixel_at(g.screen, x, y));
        return pixels;
    };
    state_.health = 61.0;
    draw_panel(g);
    const auto at_61 = line_pixels(4);
    state_.health = 99.0;
    draw_panel(g);
    const auto at_99 = line_pixels(4);
    EXPECT_NE(at_61, at_99) << "hp 61 and hp 99 are both green; the text must differ";
    EXPECT_EQ(inks_on_line(g.screen, 4), std::set<std::string>{"GREEN"});
    state_.health = 61.0;
    draw_panel(g);
    EXPECT_EQ(line_pixels(4), at_61);
}

// ---- The frame as shown ----

void paint(SDL_Surface* s, int x, int y, Pixel p) {
    SDL_Rect r{x, y, 1, 1};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, p.r, p.g, p.b));
}

bool same_rect(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

std::string rects_text(const std::vector<SDL_Rect>& rects) {
    std::string out;
    for (const SDL_Rect& r : rects)
        out += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
               std::to_string(r.h) + ") ";
    return out;
}

const SDL_Rect STRIP{0, 0, config::PANEL_W, config::WIN_HEIGHT};
const SDL_Rect VIEW{config::PANEL_W, 0, config::VIEW_SIZE, config::VIEW_SIZE};
SDL_Rect band(int line) { return {0, 5 + 22 * line, config::PANEL_W, 22}; }
constexpr Pixel PAINT{1, 2, 3};

// The panel draws again only the bands of the lines that changed (their text, colour or the stamina
// bars), each filled and drawn as the whole strip would have it; the rest of the strip is left alone.
TEST_F(HudTest, OnlyTheLinesThatChangedAreDrawnAgain) {
    state_.health = 61.0;
    tbtest::FakeModules::stamina_bars = {149.6, 300.0};
    Game& g = make_game();
    SDL_Surface* s = g.screen;
    draw_panel(g);
    ASSERT_EQ(drawn_.size(), 1u);
    EXPECT_TRUE(same_rect(drawn_[0], STRIP)) << "the first time, the whole strip";
    const auto at_61 = pixel_at(s, 20, band(4).y + 8);

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<int> lines;  // the bands drawn again
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, {}},
        {"the health", [this] { state_.health = 99.0; }, {4}},
        {"only the stamina bar (150 either way)", [] { tbtest::FakeModules::stamina_bars = {150.4, 300.0}; }, {6}},
        {"the position and the speed", [this] { state_.mya += 1.0; state_.goingforward = 1; }, {2, 3}},
        {"the health back", [this] { state_.health = 61.0; }, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int line = 0; line < 10; ++line) paint(s, 290, band(line).y + 1, PAINT);
        drawn_.clear();
        const auto& rects = drawn_;
        c.change();
        draw_panel(g);
        ASSERT_EQ(rects.size(), c.lines.size()) << rects_text(rects);
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(same_rect(rects[i], band(c.lines[i]))) << rects_text(rects);
        for (int line = 0; line < 10; ++line) {
            const bool drawn = std::find(c.lines.begin(), c.lines.end(), line) != c.lines.end();
            EXPECT_EQ(pixel_at(s, 290, band(line).y + 1), drawn ? BG : PAINT) << "line " << line;
        }
    }
    EXPECT_EQ(pixel_at(s, 20, band(4).y + 8), at_61) << "the line as it was drawn before";
    EXPECT_EQ(pixel_at(s, 160 + 64, band(6).y + 9), (Pixel{220, 80, 80})) << "the bar 65 pixels long";
    EXPECT_EQ(pixel_at(s, 160 + 65, band(6).y + 9), BG);
}

// The frame shows the window system what it changed: the whole window first and after an exposure,
// nothing when nothing changed, only what changed otherwise; an open window's veil makes the next
// frame draw the view and the panel whole.
TEST_F(GameTest, TheFrameShowsWhatChanged) {
    tbtest::FakeNeighbours::real_renderer = true;
    struct Shutdown {
        ~Shutdown() { renderer::detail::shutdown(); }
    } shutdown;
    state_.mya = state_.myb = 20.0;
    Game& g = make_game();
    // What one frame showed the window system: "whole", the parts it wrote, or "nothing".
    const auto& shown = tbtest::FakeNeighbours::shown;
    const auto frame = [&] {
        const std::size_t before = shown.size();
        g.frame();  // no tick is owed: the frame draws
        if (shown.size() == before) return std::string("nothing");
        EXPECT_EQ(shown.size(), before + 1) << "one hand-over a frame";
        return shown.back().whole ? std::string("whole") : rects_text(shown.back().rects);
    };
    EXPECT_EQ(frame(), "whole") << "the first frame";
    EXPECT_EQ(frame(), "nothing") << "nothing changed";
    state_.health = 12.0;
    EXPECT_EQ(frame(), rects_text({band(4)}));
    state_.mytheda = 10.0;
    EXPECT_EQ(frame(), rects_text({VIEW, band(2)})) << "the view turned, the position line";

    set_menu_open(true);
    EXPECT_EQ(frame(), "whole") << "a menu's veil is shown whole at once";
    set_menu_open(false);
    paint(g.screen, config::PANEL_W + 5, 5, PAINT);
    paint(g.screen, 290, 2, PAINT);
    EXPECT_EQ(frame(), rects_text({VIEW, STRIP})) << "the frame after the veil";
    EXPECT_NE(pixel_at(g.screen, config::PANEL_W + 5, 5), PAINT);
    EXPECT_EQ(pixel_at(g.screen, 290, 2), BG);

    // The window system lost what it showed: the next frame shows the whole window again, though
    // nothing is drawn anew.
    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(g.window);
    SDL_PushEvent(&exposed);
    EXPECT_EQ(frame(), "whole") << "after an exposure";
    EXPECT_EQ(frame(), "nothing") << "shown whole once";
    SDL_FlushEvent(SDL_WINDOWEVENT);
}

}  // namespace
