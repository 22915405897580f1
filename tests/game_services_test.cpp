// The game object's key actions and tick services (game_services.h), called directly beside a game
// with a real window on SDL's dummy video driver, whose action map a key press reaches. The sound
// engine, the weapons, speech, the voice system and the menus are fake tables in the test registry;
// the session is a recording fake; the settings file is a real file in a temporary program folder.
// (The readouts and the beacon keys have tests of their own in tests/systems.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_services.h"
#include "game_state.h"
#include "combat/weapons/weapons.h"
#include "support/fake_session.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/game_fakes.h"
#include "support/harness.h"
#include "support/key_fakes.h"
#include "support/quiet_tables.h"
#include "systems/blackbox.h"
#include "systems/file_writer.h"
#include "systems/keyconfig.h"
#include "systems/sound/sound.h"
#include "systems/voice.h"

namespace {

using Log = std::vector<std::string>;
using tbtest::FakeSound;

// ---- Recording neighbours ----

// A voice system whose availability and last speaker the test sets.
struct FakeVoice final : voice::VoiceSystem {
    // Both setters below are ANDed with this flag, so while it is false a request to talk or
    // monitor leaves the state off.
    bool is_available = true;
    bool monitor_on = false;
    bool talking_on = false;
    int speaker = 0;
    void pump(GameSession*) override {}
    void set_talking(bool on) override { talking_on = is_available && on; }
    // The result is the state reached, not the state asked for: asking for true while unavailable
    // returns false.
    bool set_monitor(bool on) override {
        monitor_on = is_available && on;
        return monitor_on;
    }
    bool talking() const override { return talking_on; }
    bool monitor() const override { return monitor_on; }
    bool available() const override { return is_available; }
    // Zero stands for nobody having spoken yet; the muting test relies on that.
    int last_speaker_id() const override { return speaker; }
    void shutdown() override {}
};

struct FakeWeapons {
    // The lambda in the table captures nothing, so its record has to be static. It therefore
    // outlives each test and is emptied in SetUp.
    static inline std::vector<int> equipped;
    static const weapons::Api& table() {
        // Built once and kept for the whole run, so the address handed to the registry stays valid
        // from one test to the next.
        static const weapons::Api t = tbtest::quiet_rest(weapons::Api{.equip_weapon = [](int slot) {
            equipped.push_back(slot);
            return true;
        }});
        return t;
    }
};

// ---- The fixture ----

class ServicesTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The sound and weapon records are static and would otherwise carry over what an earlier
        // test played or equipped.
        FakeSound::reset();
        FakeWeapons::equipped.clear();
        tbtest::FakeModules::install(registry_, startup_log_);
        tbtest::FakeNeighbours::install(registry_, menus_);
        // The fakes get the address of this fixture's own member, so a test changes what the game
        // sees by writing to voice_.
        tbtest::FakeNeighbours::voice = &voice_;
        // The clock moves only when a test writes to it. Holding it at 5000 keeps a frame from
        // owing a tick, which run_action depends on.
        now_ = 5000;
        registry_.add("sound", &sound_table());
        registry_.add("weapons", &FakeWeapons::table());
        tbtest::FakeModules::manager = &manager_;
    }
    void TearDown() override {
        // The game goes first, while the registry, the fakes and the base fixture's set-up it was
        // built on still exist. Leaving it to the member destructors would run it after
        // HeadlessTest::TearDown.
        game_.reset();
        FakeSound::reset();
        HeadlessTest::TearDown();
    }

    // The sound engine's fake, opened as the fake modules' engine opens: with the test's manager.
    static const sound::Api& sound_table() {
        static const sound::Api t = [] {
            sound::Api fake = FakeSound::table();
            // Only this entry is swapped; the remaining ones stay FakeSound's, so shots played
            // through the table are still recorded there.
            fake.init_sound = tbtest::FakeModules::sound_table().init_sound;
            return fake;
        }();
        return t;
    }

    // A game in play (offline unless asked); speech, the voice system and the menus are the fakes'
    // (speech and the menus logged into `menus_`).
    Game& make_game(bool with_session = false) {
        // Stays null for an offline game, so g.session.get() hands the services a null session in
        // those tests.
        std::unique_ptr<GameSession> s;
        // The session keeps a pointer to requests_, which is declared before game_ and so outlives
        // the game that owns the session.
        if (with_session) s = std::make_unique<tbtest::RecordingSession>(&requests_);
        keyconfig::load((folder_.path() / "keyconfig.ini").string());  // the default bindings
        // The new game is fully built before the assignment destroys an old one. A test that needs
        // two games in turn resets game_ in between, so that they never exist side by side.
        game_ = std::make_unique<Game>(std::move(s));
        // A fresh state starts at 1. These tests use 0 for being in play and 22 for being outside
        // it, so without this line the actions that need play would do nothing.
        state_.cycletype = 0;
        said_.clear();
        menus_.clear();  // the start-up's calls, not watched here
        return *game_;
    }

    // The key bound to `action` by default, pressed and let go as the player does, routed by one frame
    // of the loop (no tick is owed: the clock stands still).
    void run_action(Game& g, const std::string& action) {
        // The search does not stop at a match, so the last key binding listed for the action wins.
        // Bindings without a target, or whose target is not a key, are passed over.
        const keyconfig::Binding* bound = nullptr;
        for (const keyconfig::Binding& b : keyconfig::bindings())
            if (b.action == action && b.target && b.target->kind == keyconfig::TargetKind::key) bound = &b;
        // A fatal assertion returns from this helper alone. The calling test carries on, so its
        // own expectations fail as well when no key is found.
        ASSERT_NE(bound, nullptr) << "no key bound to " << action;
        const auto mods = static_cast<SDL_Keymod>((bound->mod & keyconfig::MOD_SHIFT ? KMOD_LSHIFT : 0) |
                                                  (bound->mod & keyconfig::MOD_CTRL ? KMOD_LCTRL : 0) |
                                                  (bound->mod & keyconfig::MOD_ALT ? KMOD_LALT : 0));
        // SDL_PushEvent queues an event without updating SDL's keyboard state, so the modifiers
        // are set globally here as well as in the event's own mod field.
        SDL_SetModState(mods);
        // Press and release are both queued before the frame runs, so the one frame sees the whole
        // stroke and no key is left held for the next action.
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = bound->target->code;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(bound->target->code);
            e.key.keysym.mod = static_cast<Uint16>(mods);
            SDL_PushEvent(&e);
        }
        g.frame();
        // The modifier state is global to SDL; left set, it would turn the next plain key into a
        // shifted or Ctrl combination.
        SDL_SetModState(KMOD_NONE);
    }

    // Gives the whole file as text, or an empty string when the file does not exist, in which case
    // a search for a setting simply fails.
    std::string settings_file() const {
        file_writer::flush_all();  // the writer's thread writes what the game saved
        std::ifstream in(folder_.path() / "progress.ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // What speech was asked to say: each text, with " |history" when it goes into the history.
    std::vector<std::string> spoken() const {
        std::vector<std::string> out;
        for (const auto& s : said_) out.push_back(s.text + (s.history ? " |history" : ""));
        return out;
    }

    // A reference to the fakes' static clock, so assigning to now_ changes the time the fakes
    // report.
    game_clock::Millis& now_ = tbtest::FakeNeighbours::now;
    std::vector<std::string> startup_log_;  // the start-up's steps, not watched here
    // Also a reference to a static list, shared between tests; make_game empties it after the
    // start-up.
    std::vector<tbtest::FakeNeighbours::Said>& said_ = tbtest::FakeNeighbours::said;
    Log requests_;
    Log menus_;
    FakeVoice voice_;
    tbtest::RecordingSoundManager manager_;
    std::unique_ptr<Game> game_;
};

// ---- Movement and radar modes ----

TEST_F(ServicesTest, WalkLockIsRefusedWhileStandingAndReleasesTheWalk) {
    struct Case {
        bool walklock;
        int goingforward;
        bool walklock_after;
        int goingforward_after;
        std::string spoken;
    };
    // Each row sets both fields, so the rows do not depend on each other. Releasing also stops the
    // walk: with the lock on and goingforward 1, the result is off and 0. The last row shows that
    // release does not need movement, while locking does.
    const std::vector<Case> cases = {
        {false, 0, false, 0, "Walk lock needs you moving forward first."},
        {false, 1, true, 1, "Walk lock on."},
        {true, 1, false, 0, "Walk lock off."},
        {true, 0, false, 0, "Walk lock off."},
    };
    make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        state_.walklock = c.walklock;
        state_.goingforward = c.goingforward;
        said_.clear();
        game_services::act_walk_lock();
        EXPECT_EQ(state_.walklock, c.walklock_after);
        EXPECT_EQ(state_.goingforward, c.goingforward_after);
        EXPECT_EQ(spoken(), (std::vector<std::string>{c.spoken}));
    }
}

TEST_F(ServicesTest, RunAndWalk) {
    // Only 3 turns into a walk. The third row starts from 1, which is neither of the two speeds
    // being toggled, and still goes to 3.
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {3, 2, "Walk."}, {2, 3, "Run."}, {1, 3, "Run."}};
    make_game();
    for (const auto& [before, after, said] : cases) {
        state_.movespeed = before;
        said_.clear();
        game_services::toggle_speed();
        EXPECT_EQ(state_.movespeed, after) << before;
        EXPECT_EQ(spoken(), (std::vector<std::string>{said}));
    }
}

TEST_F(ServicesTest, RadarKeysAndTheRadarMute) {
    make_game();
    // Silence before any radar ran leaves it off.
    game_services::toggle_radar_mute();
    // With ringtype 0 and no radar remembered, there is nothing to silence and nothing to bring
    // back.
    EXPECT_EQ(state_.ringtype, 0);

    // A directional key starts its radar and restarts the sweep; the same key again stops it.
    state_.ringtemp = 7;
    // Both fields are given values away from their start, so the checks prove a restart: ringtemp
    // goes from 7 to 0 and spiral from 5 to 1.
    state_.spiral = 5;
    game_services::set_radar(3);
    EXPECT_EQ(state_.ringtype, 3);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.spiral, 1);
    game_services::set_radar(3);
    EXPECT_EQ(state_.ringtype, 0);
    // A different key switches.
    game_services::set_radar(4);
    // The sweep is disturbed again, since switching from 4 to 8 must restart it just as starting
    // from silence does.
    state_.ringtemp = 9;
    state_.spiral = 4;
    game_services::set_radar(8);
    EXPECT_EQ(state_.ringtype, 8);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.spiral, 1);

    // Silence, then silence again: the radar that ran comes back with its direction.
    state_.selectedd = 11;
    // Silencing has to store two things: ringtype 8 goes into lastradar and selectedd 11 into
    // lastradar2.
    state_.ringtemp = 6;
    game_services::toggle_radar_mute();
    EXPECT_EQ(state_.ringtype, 0);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.lastradar, 8);
    EXPECT_EQ(state_.lastradar2, 11);
    // The direction is changed while the radar is silent, so the 11 expected below can only come
    // from lastradar2 and not from a field left untouched.
    state_.selectedd = 2;
    state_.spiral = 9;
    game_services::toggle_radar_mute();
    EXPECT_EQ(state_.ringtype, 8);
    EXPECT_EQ(state_.selectedd, 11);
    EXPECT_EQ(state_.spiral, 1);
    // Speech was not cleared during this test, so this covers every radar key and mute above.
    EXPECT_TRUE(spoken().empty());
}

// ---- Cues and voice ----

TEST_F(ServicesTest, PushToTalkStartsTalkingAndPlaysItsCueCentred) {
    make_game();
    // Lists the files the fake treats as existing. The second half of the test relies on the reset
    // emptying this list.
    FakeSound::present = {config::SOUND_PATH + "/Player/PushToTalkOn.ogg"};
    game_services::act_voice_talk();
    EXPECT_TRUE(voice_.talking_on);
    // Fatal on purpose: the lines after it index the first shot and would read past the end of an
    // empty list.
    ASSERT_EQ(FakeSound::shots.size(), 1u);
    EXPECT_EQ(FakeSound::shots[0].file, config::SOUND_PATH + "/Player/PushToTalkOn.ogg");
    EXPECT_EQ(FakeSound::shots[0].volume, 0.0);
    EXPECT_EQ(FakeSound::shots[0].pan, 0.0);
    EXPECT_EQ(FakeSound::shots[0].status, -1);
    EXPECT_EQ(FakeSound::shots[0].group, 0);

    // Without the cue's file, and without voice chat, nothing is heard.
    FakeSound::reset();
    // Assigning over the member resets its contents but keeps its address, so the pointer given to
    // the fakes in SetUp still leads to it.
    voice_ = FakeVoice{};
    voice_.is_available = false;
    game_services::act_voice_talk();
    EXPECT_FALSE(voice_.talking_on);
    EXPECT_TRUE(FakeSound::shots.empty());
}

TEST_F(ServicesTest, MenuCueAtTheMenuVolume) {
    Game& g = make_game();
    // Only one of the two cues exists, so the call for "Missing" must pass without playing
    // anything and leaves a single entry in the manager's list.
    FakeSound::present = {config::SOUND_PATH + "/Menu/Select.ogg"};
    game_services::play_menu_sound(g.sound_manager, "Select", 0.5);
    game_services::play_menu_sound(g.sound_manager, "Missing", 1.0);
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, config::SOUND_PATH + "/Menu/Select.ogg");
    // The requested 0.5 is scaled by 0.7 on the way to the manager: 0.5 * 0.7 = 0.35.
    EXPECT_DOUBLE_EQ(manager_.played[0].volume, 0.35);
    EXPECT_EQ(manager_.played[0].pan, 0.0);
}

TEST_F(ServicesTest, MicTest) {
    make_game();
    // Three presses in a row: refused, on, off. Speech is collected across all of them and
    // compared once at the end, which also checks the order.
    voice_.is_available = false;
    game_services::act_voice_monitor();
    EXPECT_FALSE(voice_.monitor_on);
    voice_.is_available = true;
    game_services::act_voice_monitor();
    EXPECT_TRUE(voice_.monitor_on);
    game_services::act_voice_monitor();
    EXPECT_FALSE(voice_.monitor_on);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Voice chat unavailable.", "Mic test on. Hold F and speak.",
                                                 "Mic test off."}));
}

TEST_F(ServicesTest, MutingTheLastSpeaker) {
    // Offline: nothing at all.
    {
        Game& g = make_game();
        // A valid speaker with a name is set up, so the missing session is the one thing left to
        // explain the silence.
        voice_.speaker = 7;
        state_.mp_players[7].name = "Ann";
        game_services::toggle_mute_last_speaker(g.session.get());
        EXPECT_TRUE(spoken().empty());
        EXPECT_TRUE(state_.voice_muted.empty());
        // Ends the offline game before the online one is built.
        game_.reset();
    }
    Game& g = make_game(true);
    state_.mp_players[7].name = "Ann";
    struct Case {
        int speaker;
        std::string spoken;
        std::vector<std::string> sent;
        std::set<std::string> muted;
    };
    // The rows run in order and voice_muted is not cleared between them: the fourth row unmutes
    // because the third one muted. The speaker is looked up by id, but the mute set and the
    // request carry the name, so id 7 becomes "Ann".
    const std::vector<Case> cases = {
        {0, "No one has spoken yet.", {}, {}},
        {9, "No one has spoken yet.", {}, {}},  // not (or no longer) in the world
        {7, "Muted Ann.", {"send_voice_mute Ann true"}, {"Ann"}},
        {7, "Unmuted Ann.", {"send_voice_mute Ann false"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        voice_.speaker = c.speaker;
        said_.clear();
        requests_.clear();
        game_services::toggle_mute_last_speaker(g.session.get());
        EXPECT_EQ(spoken(), (std::vector<std::string>{c.spoken}));
        EXPECT_EQ(requests_, c.sent);
        EXPECT_EQ(state_.voice_muted, c.muted);
    }
}

// ---- Chat reception, volumes, rumble ----

TEST_F(ServicesTest, RadioFilterCyclesAndIsSaved) {
    make_game();
    // Starting from 0, three presses go through 1 and 2 and wrap back to 0, so the last row checks
    // the wrap.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Whispers only"}, {2, "Radio off"}, {0, "Radio on"}};
    for (const auto& [mode, said] : expected) {
        said_.clear();
        game_services::act_toggle_radio();
        EXPECT_EQ(state_.radiomode, mode);
        EXPECT_EQ(spoken(), (std::vector<std::string>{said}));
        // The line break is part of the search, so the mode must be the whole value and not the
        // first digit of a longer one.
        EXPECT_NE(settings_file().find("Radio mode: " + std::to_string(mode) + "\n"), std::string::npos)
            << settings_file();
    }
}

TEST_F(ServicesTest, MusicVolumeIsHeldWithinBoundsAndSpokenInWholePercent) {
    struct Case {
        double start, step, stored;
        std::string spoken;
    };
    // The sum is limited to 0..1 and rounded to two decimals before it is stored: 0.95 + 0.1 =
    // 1.05 is held at 1.0, and 0.123 + 0.1 = 0.223 becomes 0.22. The spoken percentage has to be
    // rounded too, since cutting off 0.29 * 100 would say 28.
    const std::vector<Case> cases = {
        {1.0, 0.1, 1.0, "Music 100 percent"},
        {0.95, 0.1, 1.0, "Music 100 percent"},
        {0.0, -0.1, 0.0, "Music 0 percent"},
        {0.05, -0.1, 0.0, "Music 0 percent"},
        {0.2, 0.1, 0.3, "Music 30 percent"},
        {0.19, 0.1, 0.29, "Music 29 percent"},  // 0.29 * 100 lies just below 29
        {0.67, -0.1, 0.57, "Music 57 percent"}, // 0.57 * 100 likewise
        {0.123, 0.1, 0.22, "Music 22 percent"}, // rounded to two decimals
    };
    make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken + " from " + std::to_string(c.start));
        state_.musicvolume = c.start;
        said_.clear();
        game_services::act_music(c.step);
        EXPECT_DOUBLE_EQ(state_.musicvolume, c.stored);
        EXPECT_EQ(spoken(), (std::vector<std::string>{c.spoken}));
    }
    // Stepping 0.1 up from silence ten times lands on exactly 1.0 and reads every tenth on the way.
    state_.musicvolume = 0.0;
    said_.clear();
    // Ten unrounded additions of 0.1 end just below 1.0 in doubles. The exact comparison that
    // follows therefore holds only if every step is rounded before the next one starts from it.
    for (int i = 0; i < 10; ++i) game_services::act_music(0.1);
    EXPECT_EQ(state_.musicvolume, 1.0);
    // Entry 6 is the seventh press, which goes from 0.6 to 0.7.
    EXPECT_EQ(spoken()[6], "Music 70 percent");
    // A full volume is written as a bare 1, without decimals.
    EXPECT_NE(settings_file().find("Music volume: 1\n"), std::string::npos) << settings_file();
}

TEST_F(ServicesTest, StepAndAttackVolumes) {
    struct Case {
        // A pointer to member lets one table drive four different settings through the same call.
        int GameState::*field;
        int start, step, upper;
        int stored;
        std::string noun, spoken;
    };
    // The result is held between 0 and the row's upper limit: 195 + 10 = 205 becomes 200, and 5 -
    // 10 = -5 becomes 0. At 0 the message says "muted" instead of a number. A press at a limit
    // changes nothing but is still spoken.
    const std::vector<Case> cases = {
        {&GameState::stepsvolume2, 10, -10, 200, 0, "Your steps", "Your steps muted."},
        {&GameState::stepsvolume2, 0, -10, 200, 0, "Your steps", "Your steps muted."},
        {&GameState::stepsvolume2, 200, 10, 200, 200, "Your steps", "Your steps volume set to 200 percent."},
        {&GameState::stepsvolume, 100, 10, 200, 110, "Player steps", "Player steps volume set to 110 percent."},
        {&GameState::stepsvolume3, 195, 10, 200, 200, "Zombie steps", "Zombie steps volume set to 200 percent."},
        {&GameState::attackvolume, 5, -10, 200, 0, "Zombie attack", "Zombie attack muted."},
    };
    make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        state_.*c.field = c.start;
        said_.clear();
        game_services::act_step_volume(c.field, c.step, c.noun, c.upper);
        EXPECT_EQ(state_.*c.field, c.stored);
        EXPECT_EQ(spoken(), (std::vector<std::string>{c.spoken}));
    }
    // The default upper limit is 100.
    state_.stepsvolume = 95;
    // With the limit left out, 95 + 10 = 105 is held at 100, although the same field reached 110
    // in the table above with a limit of 200.
    game_services::act_step_volume(&GameState::stepsvolume, 10, "Player steps");
    EXPECT_EQ(state_.stepsvolume, 100);
    // The 0 was stored by the table's last row. The text searched for runs into the next line, so
    // it also pins which setting follows this one in the file.
    EXPECT_NE(settings_file().find("Zombie attack volume: 0\nAmbient"), std::string::npos) << settings_file();
}

TEST_F(ServicesTest, RumbleToggle) {
    make_game();
    // The first press turns rumble off because it is on at the start of the game.
    game_services::act_toggle_rumble();
    EXPECT_FALSE(state_.rumble_enabled);
    // Checks that the setting is written at all; its value is not compared.
    EXPECT_NE(settings_file().find("Rumble: "), std::string::npos);
    game_services::act_toggle_rumble();
    EXPECT_TRUE(state_.rumble_enabled);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Rumble off.", "Rumble on."}));
}

// A key action that saves the settings names, in the save's language breadcrumb, the code that ran
// it: the action's line in the action table.
TEST_F(ServicesTest, KeyActionsThatSaveNameTheirCallerInTheLanguageBreadcrumb) {
    struct Case {
        const char* action;
        const char* table_line;  // the text of the line in game_actions.cpp that calls the action
    };
    // Each text is matched as a plain substring, so rewording one of these lines in
    // game_actions.cpp means changing it here too. steps_down is found through its act_step_volume
    // call, not through its name.
    const Case cases[] = {
        {.action = "radio_toggle", .table_line = "m[\"radio_toggle\"]"},
        {.action = "music_up", .table_line = "m[\"music_up\"]"},
        {.action = "steps_down", .table_line = "act_step_volume(field, step"},
        {.action = "toggle_rumble", .table_line = "m[\"toggle_rumble\"]"},
        {.action = "set_fav1", .table_line = "m[\"set_fav1\"]"},
    };
    // The source itself is read at run time, so the expected line numbers follow edits to
    // game_actions.cpp instead of being fixed here. TB_SOURCE_DIR must point at the folder that
    // holds it.
    std::ifstream table(std::string(TB_SOURCE_DIR) + "/game_actions.cpp");
    std::vector<std::string> lines;
    for (std::string l; std::getline(table, l);) lines.push_back(l);
    Game& g = make_game();
    // Keys for the actions the default bindings leave unbound.
    file_writer::flush_all();  // the bindings file as the writer's thread wrote it
    const std::string bindings = (folder_.path() / "keyconfig.ini").string();
    // Appending must come after the flush above, or a pending write of the file could replace
    // these lines. The temporary stream closes at the end of the statement, so the load that
    // follows reads them from disk.
    std::ofstream(bindings, std::ios::app)
        << "Decrease player footstep volume:F9\nToggle rumble:F10\nSet favorite weapon #1:F11\n";
    keyconfig::load(bindings);
    // An equipped weapon is needed for set_fav1, which otherwise has nothing to set and so nothing
    // to save.
    state_.items = 1;
    state_.item[1] = "Pistol";
    state_.myweapon = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::size_t line = 0;
        for (std::size_t i = 0; i < lines.size() && !line; ++i)
            if (lines[i].find(c.table_line) != std::string::npos) line = i + 1;
        ASSERT_NE(line, 0u);
        // Writes still queued are finished first; one arriving after the removal would bring the
        // file back.
        file_writer::flush_all();
        std::filesystem::remove(folder_.path() / "progress.ini");
        // Removing the file before every action makes each save a change from '' to 'pt'. If the
        // file stayed, the second save would find 'pt' already there and have no language change
        // to record.
        state_.language = "pt";  // differs from the empty language of a missing file
        std::FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        // Attached just before the key press, so the log holds what this one action caused and not
        // the set-up.
        blackbox::attach(log);
        run_action(g, c.action);
        file_writer::flush_all();  // the breadcrumb comes from the writer's thread, as it writes
        // Detached only after the flush, when the writer has finished, and before the file is
        // closed, so nothing writes to a closed handle.
        blackbox::attach(nullptr);
        // The position is at the end after writing, so reading has to start over from the
        // beginning.
        std::rewind(log);
        std::string written;
        // A line longer than the buffer arrives in several pieces, which the appending joins
        // again.
        for (char buf[512]; std::fgets(buf, sizeof buf, log);) written += buf;
        std::fclose(log);
        const std::string expected = "from game_actions.cpp:" + std::to_string(line) + " init_action_map)\n";
        EXPECT_NE(written.find("progress.ini language '' -> 'pt' (pid "), std::string::npos) << written;
        // Matching the end of the text also demands that nothing else is logged after the
        // breadcrumb.
        EXPECT_TRUE(written.ends_with(expected)) << "expected the end " << expected << "got " << written;
    }
}

// ---- Favourite weapons ----

TEST_F(ServicesTest, SettingAFavourite) {
    make_game();
    game_services::set_favorite(1);  // nothing equipped
    // Inventory slots count from 1, and myweapon is an index into them. The argument of
    // set_favorite picks the favourite, not the slot: with myweapon 2, favourite 2 becomes
    // item[2], "Glock 19".
    state_.items = 2;
    state_.item[1] = "Machete";
    state_.item[2] = "Glock 19";
    state_.myweapon = 2;
    game_services::set_favorite(2);
    EXPECT_EQ(state_.fav_weapon2, "Glock 19");
    EXPECT_EQ(state_.fav_weapon1, "");
    EXPECT_NE(settings_file().find("Glock 19"), std::string::npos);
    state_.myweapon = 1;
    game_services::set_favorite(1);
    EXPECT_EQ(state_.fav_weapon1, "Machete");
    // Outside play: nothing.
    state_.cycletype = 22;
    // Slot 1 is still equipped, so a call that took effect would turn favourite 2 into "Machete".
    game_services::set_favorite(2);
    EXPECT_EQ(state_.fav_weapon2, "Glock 19");
    // Four calls but three messages: the one outside play is silent.
    EXPECT_EQ(spoken(), (std::vector<std::string>{"No weapon to set as a favorite.", "Favorite 2 set, Glock 19.",
                                                 "Favorite 1 set, Machete."}));
}

TEST_F(ServicesTest, SwitchingToAFavourite) {
    make_game();
    state_.items = 3;
    state_.item[1] = "Machete";
    state_.item[2] = "Ammo";
    state_.item[3] = "Glock 19";
    // Stored in lower case to show that the search through the inventory ignores case. It skips
    // the first two slots and equips slot 3.
    state_.fav_weapon1 = "glock 19";
    state_.fav_weapon2 = "";
    game_services::switch_favorite(1);
    EXPECT_EQ(FakeWeapons::equipped, (std::vector<int>{3}));
    EXPECT_TRUE(spoken().empty());

    // An empty favourite and one that is not carried get different messages, and neither equips
    // anything.
    game_services::switch_favorite(2);
    state_.fav_weapon2 = "Shotgun";
    game_services::switch_favorite(2);
    EXPECT_EQ(spoken(), (std::vector<std::string>{"No favorite 2 set.", "You do not have a Shotgun."}));

    // Reloading, dead or outside play: the key does nothing.
    said_.clear();
    FakeWeapons::equipped.clear();
    // Each condition is set alone and undone before the next, so every call is blocked by exactly
    // one of them.
    state_.reloading = 5;
    game_services::switch_favorite(1);
    state_.reloading = 0;
    state_.isdead = true;
    game_services::switch_favorite(1);
    state_.isdead = false;
    state_.cycletype = 22;
    // Favourite 2 is still the missing Shotgun, so a call that got through would speak; the two
    // calls before it would have equipped slot 3 instead.
    game_services::switch_favorite(2);
    EXPECT_TRUE(FakeWeapons::equipped.empty());
    EXPECT_TRUE(spoken().empty());
}

// ---- Requests and menus ----

TEST_F(ServicesTest, ServerRequestsNeedASessionAndBurrowAZombie) {
    {
        Game& g = make_game();
        state_.is_zombie = true;
        // Every service in this block is given a null session and must return quietly without
        // using it.
        game_services::act_burrow(g.session.get());
        game_services::act_who_online(g.session.get());
        game_services::act_interact(g.session.get());
        run_action(g, "zombies_behind");
        EXPECT_TRUE(spoken().empty());
        game_.reset();
    }
    Game& g = make_game(true);
    state_.is_zombie = false;
    game_services::act_burrow(g.session.get());  // a human does not burrow
    state_.is_zombie = true;
    game_services::act_burrow(g.session.get());
    game_services::act_who_online(g.session.get());
    game_services::act_interact(g.session.get());
    run_action(g, "zombies_behind");  // the action map hands the readout the game's session
    // The whole log is compared, so a request from the human's burrow would show up as an extra
    // first entry.
    EXPECT_EQ(requests_,
              (Log{"send_burrow", "request_player_count", "send_safezone_interact", "request_swarm_count"}));
    EXPECT_TRUE(spoken().empty());
}

TEST_F(ServicesTest, MenuRequestsOpenTheNamedMenuOnce) {
    struct Case {
        std::string menu;
        std::optional<std::string> back;
        Log opened;
    };
    // A request without a menu to return to shows up in the log as "play".
    const std::vector<Case> cases = {
        {"beacons", "menu", {"beacons_menu::open_menu -> menu"}},
        {"mutes", std::nullopt, {"mutes_menu::open_menu (session) -> play"}},
        {"slash", "menu", {"slash_menu::open_menu -> menu"}},  // handed this game's session
        {"volumes", "menu", {"volumes_menu::open_menu -> menu"}},
        {"controls", std::nullopt, {"controls_menu::open_menu -> play"}},
        {"inventory", "menu", {}},  // not one of these: dropped
    };
    Game& g = make_game(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        menus_.clear();
        state_.menu_open_request = MenuOpenRequest{c.menu, c.back};
        game_services::service_menu_requests(g.session.get());
        // The request is taken even when its name is unknown, so "inventory" is dropped once and
        // not tried again on every tick.
        EXPECT_FALSE(state_.menu_open_request.has_value());
        // The second call has nothing pending. The log is compared after both calls, so a menu
        // opened twice would fail here.
        game_services::service_menu_requests(g.session.get());
        EXPECT_EQ(menus_, c.opened);
        // The log line for this menu does not show a session, so the pointer the fake kept is
        // compared instead.
        if (c.menu == "slash") {
            EXPECT_EQ(tbtest::FakeNeighbours::slash_session, g.session.get());
        }
    }
}

TEST_F(ServicesTest, WhatTheServerAskedReachesTheMenusInArrivalOrderBeforeTheMenuAskedFor) {
    const auto snapshot = [](const char* name) { return SafezoneSnapshot{.name = name}; };
    Game& g = make_game(true);
    // One queue holds different kinds of request, and the two snapshots are kept apart so that
    // handling them kind by kind would show as a wrong order. In the expected log the random nest
    // appears as -1 and its missing name as "?".
    state_.server_menu_requests = {
        snapshot("Harbour"),
        NestOffer{{{4, "Mill"}, {NEST_RANDOM_ID, std::nullopt}}},
        MuteLists{{"Bob", "Cy"}, {}},
        snapshot("Farm"),
    };
    state_.menu_open_request = MenuOpenRequest{"beacons", std::nullopt};
    game_services::service_menu_requests(g.session.get());
    EXPECT_EQ(menus_, (Log{"safezone_menu::refresh_menu Harbour",
                           "nest_menu::open_menu 4:Mill,-1:? (session)", "mutes_menu::populate Bob,Cy / ",
                           "safezone_menu::refresh_menu Farm",
                           "beacons_menu::open_menu -> play"}));
    EXPECT_TRUE(state_.server_menu_requests.empty());
    menus_.clear();
    game_services::service_menu_requests(g.session.get());
    EXPECT_TRUE(menus_.empty()) << "each request is handed over once";

    // A menu that fails is reported; the requests after it still reach their menus.
    tbtest::FakeNeighbours::safezone_fails = true;
    // The failing request stands first, so the mute list arriving at its menu proves that the loop
    // went on after the failure.
    state_.server_menu_requests = {snapshot("Harbour"), MuteLists{{}, {"Dee"}}};
    ::testing::internal::CaptureStdout();
    game_services::service_menu_requests(g.session.get());
    // Reading the captured text also ends the capture, so later output goes to the console again.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SafeZone] menu failed: no sound engine\n");
    EXPECT_EQ(menus_, Log{"mutes_menu::populate  / Dee"});
}

TEST_F(ServicesTest, StandaloneMenusOnlyInPlayAndAlive) {
    Game& g = make_game();
    game_services::open_standalone_menu("beacons", g.session.get());
    game_services::open_standalone_menu("mutes", g.session.get());
    // "volumes" is opened through a menu request but not through this call, so it must leave no
    // entry in the log.
    game_services::open_standalone_menu("volumes", g.session.get());
    // Being dead and being outside play are tried one at a time, each with a menu that opened
    // above.
    state_.isdead = true;
    game_services::open_standalone_menu("beacons", g.session.get());
    state_.isdead = false;
    state_.cycletype = 22;
    game_services::open_standalone_menu("mutes", g.session.get());
    EXPECT_EQ(menus_, (Log{"beacons_menu::open_menu -> play", "mutes_menu::open_menu -> play"}));
}

TEST_F(ServicesTest, AutomaticPickupAsksForTheFirstNonCrateInReachOnceATick) {
    struct Item {
        // An id can be a number or a string, which is why the numeric ones in the table are
        // spelled out as std::int64_t.
        LootId id;
        double x, y;
        int floor;
        std::string name;
    };
    struct Case {
        std::string name;
        std::vector<Item> loot;
        Log sent;
    };
    // The player stands at (10, 10) on the ground floor.
    const std::vector<Case> cases = {
        {"two in reach: the first stored", {{std::int64_t{5}, 10.5, 10.0, 0, "Pistol"}, {"b7", 10.2, 10.0, 0, "Ammo"}},
         {"send_pickup 5"}},
        {"exactly 1.2 tiles away", {{std::int64_t{3}, 11.2, 10.0, 0, "Ammo"}}, {"send_pickup 3"}},
        {"just beyond", {{std::int64_t{3}, 11.21, 10.0, 0, "Ammo"}}, {}},
        {"diagonal in reach", {{"x", 10.84, 10.84, 0, "Ammo"}}, {"send_pickup x"}},
        {"a crate is never asked for", {{"c", 10.0, 10.0, 0, "Crate"}, {"d", 10.5, 10.5, 0, "Rope"}},
         {"send_pickup d"}},
        {"loot on another floor is out of reach", {{"u", 10.0, 10.0, 1, "Ammo"}, {"v", 10.1, 10.0, 0, "Rope"}},
         {"send_pickup v"}},
        {"nothing near", {{"far", 20.0, 10.0, 0, "Ammo"}}, {}},
    };
    Game& g = make_game(true);
    // Reach is the straight-line distance, up to 1.2 tiles. On the diagonal, 0.84 each way gives
    // the square root of 1.4112, about 1.19, which is in reach, while 1.21 along one axis is not.
    // Nearness does not decide between candidates: in the first row the item 0.5 away wins over
    // the one 0.2 away.
    state_.mya = state_.myb = 10.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Loot left over from the previous row could otherwise be the first match.
        state_.map_loot.clear();
        for (const auto& i : c.loot) {
            MapLoot l;
            l.x = i.x;
            l.y = i.y;
            l.floor = i.floor;
            l.name = i.name;
            // Loot is stored under its id, and that id is what the pickup request carries.
            state_.map_loot[i.id] = l;
        }
        requests_.clear();
        // One call stands for one tick. It sends at most one request, even with two items in
        // reach.
        game_services::try_auto_pickup(g.session.get());
        EXPECT_EQ(requests_, c.sent);
    }
}

}  // namespace
