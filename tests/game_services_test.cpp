// The game object's key actions and tick services, beacon tracking with its beep, the spoken readouts
// and the compass cues, called directly on a game with a real window on SDL's dummy video driver. The
// sound engine, the radar's direction names, the stamina model and the weapons are fake tables in the
// test registry; the session, the voice system, the menus and the input box are recording fakes; the
// settings file and the beacon file are real files in a temporary program folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "combat/weapons/weapons.h"
#include "support/fake_session.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/game_fakes.h"
#include "support/harness.h"
#include "systems/beacon_storage.h"
#include "systems/blackbox.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "systems/voice.h"
#include "utils/math.h"

// Reaches the game object's key actions and services.
struct ServicesProbe {
    static auto& services(Game& g) { return g.links->services; }
    static void act_walk_lock(Game& g) { g.act_walk_lock(); }
    static void toggle_speed(Game& g) { g.toggle_speed(); }
    static void set_radar(Game& g, int mode) { g.set_radar(mode); }
    static void toggle_radar_mute(Game& g) { g.toggle_radar_mute(); }
    static void play_menu_sound(Game& g, const std::string& name, double volume) { g.play_menu_sound(name, volume); }
    static void act_voice_talk(Game& g) { g.act_voice_talk(); }
    static void act_voice_monitor(Game& g) { g.act_voice_monitor(); }
    static void toggle_mute_last_speaker(Game& g) { g.toggle_mute_last_speaker(); }
    static void act_toggle_radio(Game& g) { g.act_toggle_radio(); }
    static void act_music(Game& g, double step) { g.act_music(step); }
    static void act_step_volume(Game& g, int GameState::*field, int step, const std::string& noun, int upper) {
        g.act_step_volume(field, step, noun, upper);
    }
    static void act_step_volume_default(Game& g, int GameState::*field, int step, const std::string& noun) {
        g.act_step_volume(field, step, noun);
    }
    static void act_toggle_rumble(Game& g) { g.act_toggle_rumble(); }
    static void run_action(Game& g, const std::string& name) { g.action_map.at(name)(); }
    static void set_favorite(Game& g, int n) { g.set_favorite(n); }
    static void switch_favorite(Game& g, int n) { g.switch_favorite(n); }
    static void act_burrow(Game& g) { g.act_burrow(); }
    static void act_who_online(Game& g) { g.act_who_online(); }
    static void act_interact(Game& g) { g.act_interact(); }
    static void open_standalone_menu(Game& g, const std::string& name) { g.open_standalone_menu(name); }
    static void service_menu_requests(Game& g) { g.service_menu_requests(); }
    static void try_auto_pickup(Game& g) { g.try_auto_pickup(); }
    static void select_beacon(Game& g, int slot) { g.select_beacon(slot); }
    static void select_base_beacon(Game& g, int n) { g.select_base_beacon(n); }
    static void announce_beacon(Game& g, bool tracking) { g.announce_beacon(tracking); }
    static void tick_beacon_beep(Game& g) { g.tick_beacon_beep(); }
    static void place_beacon(Game& g) { g.place_beacon(); }
    static void announce_zone(Game& g) { g.announce_zone(); }
    static void act_announce_coords(Game& g) { g.act_announce_coords(); }
    static void act_announce_health(Game& g) { g.act_announce_health(); }
    static void act_announce_stamina(Game& g) { g.act_announce_stamina(); }
    static void act_announce_kills(Game& g) { g.act_announce_kills(); }
    static void act_announce_pending(Game& g) { g.act_announce_pending(); }
    static void act_read_resource(Game& g) { g.act_read_resource(); }
    static void announce_zombie_cone(Game& g, bool behind) { g.announce_zombie_cone(behind); }
    static void act_zombies_behind(Game& g) { g.act_zombies_behind(); }
    static void announce_navigation(Game& g) { g.announce_navigation(); }
};

namespace {

using Log = std::vector<std::string>;
using P = ServicesProbe;

// ---- Recording neighbours ----

// A voice system whose availability and last speaker the test sets.
struct FakeVoice final : voice::VoiceSystem {
    bool is_available = true;
    bool monitor_on = false;
    bool talking_on = false;
    int speaker = 0;
    void pump(GameSession*) override {}
    void set_talking(bool on) override { talking_on = is_available && on; }
    bool set_monitor(bool on) override {
        monitor_on = is_available && on;
        return monitor_on;
    }
    bool talking() const override { return talking_on; }
    bool monitor() const override { return monitor_on; }
    bool available() const override { return is_available; }
    int last_speaker_id() const override { return speaker; }
    void shutdown() override {}
};

// The sound engine's table: the pack holds the files in `present` (by the name asked), one-shot
// sounds are recorded, and the scale conversions are the engine's decibel curve.
struct FakeSound {
    struct Shot {
        std::string file;
        double volume, pan;
        int status, group;
    };
    static inline std::set<std::string> present;
    static inline std::vector<Shot> shots;
    static inline int clears = 0;
    // The positional model's answer (the test's).
    static inline std::function<std::pair<int, int>(double, double, double, double, double, double, double, bool,
                                                    double)>
        positional;
    static void reset() {
        present.clear();
        shots.clear();
        clears = 0;
        positional = nullptr;
    }
    static const sound::Api& table() {
        static const sound::Api t{
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .ds_volume_to_mixer = [](double v) { return std::pow(10.0, v / 2000.0); },
            .ds_pan_to_mixer = [](double p) { return p / 10000.0; },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string& f, double v, double p, int status, int group, double, bool, bool, bool,
                            int) -> sound::ChannelId {
                shots.push_back({f, v, p, status, group});
                return 1;
            },
            .hrtf_clear_pending = [] { ++clears; },
            .sound2D_ds = [](double lx, double ly, double angle, double sx, double sy, double maxd, double muffle,
                             bool scoped, double vertical) {
                return positional(lx, ly, angle, sx, sy, maxd, muffle, scoped, vertical);
            },
        };
        return t;
    }
};

// The radar's direction names: eight sectors of 45 degrees, "East" around 0, "South" around 90.
const radar::Api& fake_radar() {
    static const radar::Api t{.get_direction_names = [](int angle) {
        static const char* NAMES[8] = {"East", "South East", "South", "South West",
                                       "West", "North West", "North", "North East"};
        const int sector = static_cast<int>(math::floor_mod(angle + 22.5, 360.0) / 45.0) % 8;
        return std::pair<std::string, std::string>{NAMES[sector], NAMES[(sector + 4) % 8]};
    }};
    return t;
}

struct FakeStamina {
    static inline std::tuple<double, double, double> status{1.0, 300.0, 300.0};
    static const stamina::Api& table() {
        static const stamina::Api t{.status = [] { return status; }};
        return t;
    }
};

struct FakeWeapons {
    static inline std::vector<int> equipped;
    static const weapons::Api& table() {
        static const weapons::Api t{.equip_weapon = [](int slot) {
            equipped.push_back(slot);
            return true;
        }};
        return t;
    }
};

// ---- The fixture ----

class ServicesTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        FakeSound::reset();
        FakeWeapons::equipped.clear();
        tbtest::FakeModules::install(registry_, startup_log_);
        registry_.add("sound", &FakeSound::table());
        FakeSound::positional = [this](double lx, double ly, double angle, double sx, double sy, double maxd,
                                       double muffle, bool scoped, double vertical) {
            positional_.push_back({lx, ly, angle, sx, sy, maxd, muffle, scoped, vertical});
            return positional_answer_(lx, ly, sx, sy, maxd);
        };
        registry_.add("radar", &fake_radar());
        registry_.add("stamina", &FakeStamina::table());
        registry_.add("weapons", &FakeWeapons::table());
    }
    void TearDown() override {
        game_.reset();
        FakeSound::positional = nullptr;
        HeadlessTest::TearDown();
    }

    // The real wiring; the start-up's steps of the program's modules log instead of running, the
    // sound manager is the test's, speech and the clock are the test's.
    GameLinks links() {
        GameLinks l = GameLinks::real();
        for (GameSteps* steps : {&l.startup, &l.primary, &l.secondary, &l.pump})
            tbtest::record_steps(*steps, startup_log_);
        tbtest::step_named(l.startup, "sound::init_sound").run = [this](Game& g) { g.sound_manager = &manager_; };
        l.ticks = [this] { return now_; };
        l.sayit = [this](const std::string& text, bool interrupt, bool history) {
            spoken_.push_back(text + (interrupt ? "" : "") + (history ? " |history" : ""));
        };
        return l;
    }

    // A game in play (offline unless asked), its voice, menus and input box recorded.
    Game& make_game(bool with_session = false) {
        std::unique_ptr<GameSession> s;
        if (with_session) s = std::make_unique<tbtest::RecordingSession>(&requests_);
        game_ = std::make_unique<Game>(std::move(s), links());
        auto& sv = P::services(*game_);
        sv.voice = [this]() -> voice::VoiceSystem& { return voice_; };
        auto menu = [this](const std::string& name) {
            return [this, name](const std::optional<std::string>& back) {
                menus_.push_back(name + " -> " + back.value_or("play"));
            };
        };
        sv.open_beacons_menu = menu("beacons");
        sv.open_volumes_menu = menu("volumes");
        sv.open_controls_menu = menu("controls");
        sv.open_mutes_menu = [this](GameSession* s, const std::optional<std::string>& back) {
            menus_.push_back(std::string("mutes") + (s ? " (session)" : "") + " -> " + back.value_or("play"));
        };
        sv.open_slash_menu = [this](Game& g, const std::optional<std::string>& back) {
            menus_.push_back(std::string("slash") + (&g == game_.get() ? " (game)" : "") + " -> " +
                             back.value_or("play"));
        };
        sv.open_input = [this](const std::string& prompt, const std::string& def,
                               std::function<void(std::optional<std::string>)> done) {
            input_prompt_ = prompt;
            input_default_ = def;
            input_done_ = std::move(done);
        };
        sv.has_los = [this](double, double, double tx, double ty) { return !walled_(tx, ty); };
        state_.cycletype = 0;
        spoken_.clear();
        return *game_;
    }

    std::string settings_file() const {
        std::ifstream in(folder_.path() / "progress.ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    struct Positional {
        double lx, ly, angle, sx, sy, maxd, muffle;
        bool scoped;
        double vertical;
    };

    game_clock::Millis now_ = 5000;
    std::vector<std::string> startup_log_;  // the start-up's steps, not watched here
    std::vector<std::string> spoken_;
    std::vector<Positional> positional_;
    // Heard at -500 within range, not at all beyond it.
    std::function<std::pair<int, int>(double, double, double, double, double)> positional_answer_ =
        [](double lx, double ly, double sx, double sy, double maxd) {
            return std::hypot(sx - lx, sy - ly) <= maxd ? std::pair<int, int>{-500, 1200}
                                                        : std::pair<int, int>{-10000, 0};
        };
    std::function<bool(double, double)> walled_ = [](double, double) { return false; };
    Log requests_;
    Log menus_;
    FakeVoice voice_;
    tbtest::RecordingSoundManager manager_;
    std::string input_prompt_, input_default_;
    std::function<void(std::optional<std::string>)> input_done_;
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
    const std::vector<Case> cases = {
        {false, 0, false, 0, "Walk lock needs you moving forward first."},
        {false, 1, true, 1, "Walk lock on."},
        {true, 1, false, 0, "Walk lock off."},
        {true, 0, false, 0, "Walk lock off."},
    };
    Game& g = make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        state_.walklock = c.walklock;
        state_.goingforward = c.goingforward;
        spoken_.clear();
        P::act_walk_lock(g);
        EXPECT_EQ(state_.walklock, c.walklock_after);
        EXPECT_EQ(state_.goingforward, c.goingforward_after);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken}));
    }
}

TEST_F(ServicesTest, RunAndWalk) {
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {3, 2, "Walk."}, {2, 3, "Run."}, {1, 3, "Run."}};
    Game& g = make_game();
    for (const auto& [before, after, said] : cases) {
        state_.movespeed = before;
        spoken_.clear();
        P::toggle_speed(g);
        EXPECT_EQ(state_.movespeed, after) << before;
        EXPECT_EQ(spoken_, (std::vector<std::string>{said}));
    }
}

TEST_F(ServicesTest, RadarKeysAndTheRadarMute) {
    Game& g = make_game();
    // Silence before any radar ran leaves it off.
    P::toggle_radar_mute(g);
    EXPECT_EQ(state_.ringtype, 0);

    // A directional key starts its radar and restarts the sweep; the same key again stops it.
    state_.ringtemp = 7;
    state_.spiral = 5;
    P::set_radar(g, 3);
    EXPECT_EQ(state_.ringtype, 3);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.spiral, 1);
    P::set_radar(g, 3);
    EXPECT_EQ(state_.ringtype, 0);
    // A different key switches.
    P::set_radar(g, 4);
    state_.ringtemp = 9;
    state_.spiral = 4;
    P::set_radar(g, 8);
    EXPECT_EQ(state_.ringtype, 8);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.spiral, 1);

    // Silence, then silence again: the radar that ran comes back with its direction.
    state_.selectedd = 11;
    state_.ringtemp = 6;
    P::toggle_radar_mute(g);
    EXPECT_EQ(state_.ringtype, 0);
    EXPECT_EQ(state_.ringtemp, 0);
    EXPECT_EQ(state_.lastradar, 8);
    EXPECT_EQ(state_.lastradar2, 11);
    state_.selectedd = 2;
    state_.spiral = 9;
    P::toggle_radar_mute(g);
    EXPECT_EQ(state_.ringtype, 8);
    EXPECT_EQ(state_.selectedd, 11);
    EXPECT_EQ(state_.spiral, 1);
    EXPECT_TRUE(spoken_.empty());
}

// ---- Cues and voice ----

TEST_F(ServicesTest, PushToTalkStartsTalkingAndPlaysItsCueCentred) {
    Game& g = make_game();
    FakeSound::present = {config::SOUND_PATH + "/Player/PushToTalkOn.ogg"};
    P::act_voice_talk(g);
    EXPECT_TRUE(voice_.talking_on);
    ASSERT_EQ(FakeSound::shots.size(), 1u);
    EXPECT_EQ(FakeSound::shots[0].file, config::SOUND_PATH + "/Player/PushToTalkOn.ogg");
    EXPECT_EQ(FakeSound::shots[0].volume, 0.0);
    EXPECT_EQ(FakeSound::shots[0].pan, 0.0);
    EXPECT_EQ(FakeSound::shots[0].status, -1);
    EXPECT_EQ(FakeSound::shots[0].group, 0);

    // Without the cue's file, and without voice chat, nothing is heard.
    FakeSound::reset();
    voice_ = FakeVoice{};
    voice_.is_available = false;
    P::act_voice_talk(g);
    EXPECT_FALSE(voice_.talking_on);
    EXPECT_TRUE(FakeSound::shots.empty());
}

TEST_F(ServicesTest, MenuCueAtTheMenuVolume) {
    Game& g = make_game();
    FakeSound::present = {config::SOUND_PATH + "/Menu/Select.ogg"};
    P::play_menu_sound(g, "Select", 0.5);
    P::play_menu_sound(g, "Missing", 1.0);
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, config::SOUND_PATH + "/Menu/Select.ogg");
    EXPECT_DOUBLE_EQ(manager_.played[0].volume, 0.35);
    EXPECT_EQ(manager_.played[0].pan, 0.0);
}

TEST_F(ServicesTest, MicTest) {
    Game& g = make_game();
    voice_.is_available = false;
    P::act_voice_monitor(g);
    EXPECT_FALSE(voice_.monitor_on);
    voice_.is_available = true;
    P::act_voice_monitor(g);
    EXPECT_TRUE(voice_.monitor_on);
    P::act_voice_monitor(g);
    EXPECT_FALSE(voice_.monitor_on);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Voice chat unavailable.", "Mic test on. Hold F and speak.",
                                                 "Mic test off."}));
}

TEST_F(ServicesTest, MutingTheLastSpeaker) {
    // Offline: nothing at all.
    {
        Game& g = make_game();
        voice_.speaker = 7;
        state_.mp_players[7].name = "Ann";
        P::toggle_mute_last_speaker(g);
        EXPECT_TRUE(spoken_.empty());
        EXPECT_TRUE(state_.voice_muted.empty());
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
    const std::vector<Case> cases = {
        {0, "No one has spoken yet.", {}, {}},
        {9, "No one has spoken yet.", {}, {}},  // not (or no longer) in the world
        {7, "Muted Ann.", {"send_voice_mute Ann true"}, {"Ann"}},
        {7, "Unmuted Ann.", {"send_voice_mute Ann false"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        voice_.speaker = c.speaker;
        spoken_.clear();
        requests_.clear();
        P::toggle_mute_last_speaker(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken}));
        EXPECT_EQ(requests_, c.sent);
        EXPECT_EQ(state_.voice_muted, c.muted);
    }
}

// ---- Chat reception, volumes, rumble ----

TEST_F(ServicesTest, RadioFilterCyclesAndIsSaved) {
    Game& g = make_game();
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "Whispers only"}, {2, "Radio off"}, {0, "Radio on"}};
    for (const auto& [mode, said] : expected) {
        spoken_.clear();
        P::act_toggle_radio(g);
        EXPECT_EQ(state_.radiomode, mode);
        EXPECT_EQ(spoken_, (std::vector<std::string>{said}));
        EXPECT_NE(settings_file().find("Radio mode: " + std::to_string(mode) + "\n"), std::string::npos)
            << settings_file();
    }
}

TEST_F(ServicesTest, MusicVolumeIsHeldWithinBoundsAndSpokenInWholePercent) {
    struct Case {
        double start, step, stored;
        std::string spoken;
    };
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
    Game& g = make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken + " from " + std::to_string(c.start));
        state_.musicvolume = c.start;
        spoken_.clear();
        P::act_music(g, c.step);
        EXPECT_DOUBLE_EQ(state_.musicvolume, c.stored);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken}));
    }
    // Stepping 0.1 up from silence ten times lands on exactly 1.0 and reads every tenth on the way.
    state_.musicvolume = 0.0;
    spoken_.clear();
    for (int i = 0; i < 10; ++i) P::act_music(g, 0.1);
    EXPECT_EQ(state_.musicvolume, 1.0);
    EXPECT_EQ(spoken_[6], "Music 70 percent");
    EXPECT_NE(settings_file().find("Music volume: 1\n"), std::string::npos) << settings_file();
}

TEST_F(ServicesTest, StepAndAttackVolumes) {
    struct Case {
        int GameState::*field;
        int start, step, upper;
        int stored;
        std::string noun, spoken;
    };
    const std::vector<Case> cases = {
        {&GameState::stepsvolume2, 10, -10, 200, 0, "Your steps", "Your steps muted."},
        {&GameState::stepsvolume2, 0, -10, 200, 0, "Your steps", "Your steps muted."},
        {&GameState::stepsvolume2, 200, 10, 200, 200, "Your steps", "Your steps volume set to 200 percent."},
        {&GameState::stepsvolume, 100, 10, 200, 110, "Player steps", "Player steps volume set to 110 percent."},
        {&GameState::stepsvolume3, 195, 10, 200, 200, "Zombie steps", "Zombie steps volume set to 200 percent."},
        {&GameState::attackvolume, 5, -10, 200, 0, "Zombie attack", "Zombie attack muted."},
    };
    Game& g = make_game();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spoken);
        state_.*c.field = c.start;
        spoken_.clear();
        P::act_step_volume(g, c.field, c.step, c.noun, c.upper);
        EXPECT_EQ(state_.*c.field, c.stored);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken}));
    }
    // The default upper limit is 100.
    state_.stepsvolume = 95;
    P::act_step_volume_default(g, &GameState::stepsvolume, 10, "Player steps");
    EXPECT_EQ(state_.stepsvolume, 100);
    EXPECT_NE(settings_file().find("Zombie attack volume: 0\nAmbient"), std::string::npos) << settings_file();
}

TEST_F(ServicesTest, RumbleToggle) {
    Game& g = make_game();
    P::act_toggle_rumble(g);
    EXPECT_FALSE(state_.rumble_enabled);
    EXPECT_NE(settings_file().find("Rumble: "), std::string::npos);
    P::act_toggle_rumble(g);
    EXPECT_TRUE(state_.rumble_enabled);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Rumble off.", "Rumble on."}));
}

// A key action that saves the settings names, in the save's language breadcrumb, the code that ran
// it: the action's line in the action table.
TEST_F(ServicesTest, KeyActionsThatSaveNameTheirCallerInTheLanguageBreadcrumb) {
    struct Case {
        const char* action;
        const char* table_line;  // the text of the line in game_actions.cpp that calls the action
    };
    const Case cases[] = {
        {.action = "radio_toggle", .table_line = "m[\"radio_toggle\"]"},
        {.action = "music_up", .table_line = "m[\"music_up\"]"},
        {.action = "steps_down", .table_line = "act_step_volume(field, step"},
        {.action = "toggle_rumble", .table_line = "m[\"toggle_rumble\"]"},
        {.action = "set_fav1", .table_line = "m[\"set_fav1\"]"},
    };
    std::ifstream table(std::string(TB_SOURCE_DIR) + "/game_actions.cpp");
    std::vector<std::string> lines;
    for (std::string l; std::getline(table, l);) lines.push_back(l);
    Game& g = make_game();
    state_.items = 1;
    state_.item[1] = "Pistol";
    state_.myweapon = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::size_t line = 0;
        for (std::size_t i = 0; i < lines.size() && !line; ++i)
            if (lines[i].find(c.table_line) != std::string::npos) line = i + 1;
        ASSERT_NE(line, 0u);
        std::filesystem::remove(folder_.path() / "progress.ini");
        state_.language = "pt";  // differs from the empty language of a missing file
        std::FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        blackbox::attach(log);
        P::run_action(g, c.action);
        blackbox::attach(nullptr);
        std::rewind(log);
        std::string written;
        for (char buf[512]; std::fgets(buf, sizeof buf, log);) written += buf;
        std::fclose(log);
        const std::string expected = "from game_actions.cpp:" + std::to_string(line) + " init_action_map)\n";
        EXPECT_NE(written.find("progress.ini language '' -> 'pt' (pid "), std::string::npos) << written;
        EXPECT_TRUE(written.ends_with(expected)) << "expected the end " << expected << "got " << written;
    }
}

// ---- Favourite weapons ----

TEST_F(ServicesTest, SettingAFavourite) {
    Game& g = make_game();
    P::set_favorite(g, 1);  // nothing equipped
    state_.items = 2;
    state_.item[1] = "Machete";
    state_.item[2] = "Glock 19";
    state_.myweapon = 2;
    P::set_favorite(g, 2);
    EXPECT_EQ(state_.fav_weapon2, "Glock 19");
    EXPECT_EQ(state_.fav_weapon1, "");
    EXPECT_NE(settings_file().find("Glock 19"), std::string::npos);
    state_.myweapon = 1;
    P::set_favorite(g, 1);
    EXPECT_EQ(state_.fav_weapon1, "Machete");
    // Outside play: nothing.
    state_.cycletype = 22;
    P::set_favorite(g, 2);
    EXPECT_EQ(state_.fav_weapon2, "Glock 19");
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No weapon to set as a favorite.", "Favorite 2 set, Glock 19.",
                                                 "Favorite 1 set, Machete."}));
}

TEST_F(ServicesTest, SwitchingToAFavourite) {
    Game& g = make_game();
    state_.items = 3;
    state_.item[1] = "Machete";
    state_.item[2] = "Ammo";
    state_.item[3] = "Glock 19";
    state_.fav_weapon1 = "glock 19";
    state_.fav_weapon2 = "";
    P::switch_favorite(g, 1);
    EXPECT_EQ(FakeWeapons::equipped, (std::vector<int>{3}));
    EXPECT_TRUE(spoken_.empty());

    P::switch_favorite(g, 2);
    state_.fav_weapon2 = "Shotgun";
    P::switch_favorite(g, 2);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No favorite 2 set.", "You do not have a Shotgun."}));

    // Reloading, dead or outside play: the key does nothing.
    spoken_.clear();
    FakeWeapons::equipped.clear();
    state_.reloading = 5;
    P::switch_favorite(g, 1);
    state_.reloading = 0;
    state_.isdead = true;
    P::switch_favorite(g, 1);
    state_.isdead = false;
    state_.cycletype = 22;
    P::switch_favorite(g, 2);
    EXPECT_TRUE(FakeWeapons::equipped.empty());
    EXPECT_TRUE(spoken_.empty());
}

// ---- Requests and menus ----

TEST_F(ServicesTest, ServerRequestsNeedASessionAndBurrowAZombie) {
    {
        Game& g = make_game();
        state_.is_zombie = true;
        P::act_burrow(g);
        P::act_who_online(g);
        P::act_interact(g);
        P::act_zombies_behind(g);
        EXPECT_TRUE(spoken_.empty());
        game_.reset();
    }
    Game& g = make_game(true);
    state_.is_zombie = false;
    P::act_burrow(g);  // a human does not burrow
    state_.is_zombie = true;
    P::act_burrow(g);
    P::act_who_online(g);
    P::act_interact(g);
    P::act_zombies_behind(g);
    EXPECT_EQ(requests_,
              (Log{"send_burrow", "request_player_count", "send_safezone_interact", "request_swarm_count"}));
    EXPECT_TRUE(spoken_.empty());
}

TEST_F(ServicesTest, MenuRequestsOpenTheNamedMenuOnce) {
    struct Case {
        std::string menu;
        std::optional<std::string> back;
        Log opened;
    };
    const std::vector<Case> cases = {
        {"beacons", "menu", {"beacons -> menu"}},
        {"mutes", std::nullopt, {"mutes (session) -> play"}},
        {"slash", "menu", {"slash (game) -> menu"}},
        {"volumes", "menu", {"volumes -> menu"}},
        {"controls", std::nullopt, {"controls -> play"}},
        {"inventory", "menu", {}},  // not one of these: dropped
    };
    Game& g = make_game(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.menu);
        menus_.clear();
        state_.menu_open_request = MenuOpenRequest{c.menu, c.back};
        P::service_menu_requests(g);
        EXPECT_FALSE(state_.menu_open_request.has_value());
        P::service_menu_requests(g);
        EXPECT_EQ(menus_, c.opened);
    }
}

TEST_F(ServicesTest, StandaloneMenusOnlyInPlayAndAlive) {
    Game& g = make_game();
    P::open_standalone_menu(g, "beacons");
    P::open_standalone_menu(g, "mutes");
    P::open_standalone_menu(g, "volumes");
    state_.isdead = true;
    P::open_standalone_menu(g, "beacons");
    state_.isdead = false;
    state_.cycletype = 22;
    P::open_standalone_menu(g, "mutes");
    EXPECT_EQ(menus_, (Log{"beacons -> play", "mutes -> play"}));
}

TEST_F(ServicesTest, AutomaticPickupAsksForTheFirstNonCrateInReachOnceATick) {
    struct Item {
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
    state_.mya = state_.myb = 10.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_.map_loot.clear();
        for (const auto& i : c.loot) {
            MapLoot l;
            l.x = i.x;
            l.y = i.y;
            l.floor = i.floor;
            l.name = i.name;
            state_.map_loot[i.id] = l;
        }
        requests_.clear();
        P::try_auto_pickup(g);
        EXPECT_EQ(requests_, c.sent);
    }
}

// ---- Beacon tracking ----

class BeaconTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // The player at (50, 50); three beacons near.
        state_.mya = state_.myb = 50.0;
        const std::vector<std::tuple<std::string, double, double>> slots = {
            {"Well", 50, 40}, {"Gate", 55, 50}, {"Barn", 30, 80}};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            std::tie(state_.mark[i + 1], state_.ma[i + 1], state_.mb[i + 1]) = slots[i];
        }
        state_.markers = 3;
    }
};

TEST_F(BeaconTest, SelectingAMapBeaconTracksItByIdentity) {
    Game& g = make_game();
    state_.markpause = 6;
    P::select_beacon(g, 5);
    EXPECT_EQ(state_.markpause, 0);
    EXPECT_FALSE(state_.tracked_beacon.has_value());

    P::select_beacon(g, 1);
    ASSERT_TRUE(state_.tracked_beacon.has_value());
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Well"), 50.0, 40.0));
    EXPECT_EQ(state_.selectedmark, 1);
    EXPECT_EQ(state_.tracked_beacon_floor, 0);

    // The slots re-sort: the same place under another name and slot stops tracking...
    state_.mark[2] = "Old well";
    state_.ma[2] = 50;
    state_.mb[2] = 40;
    P::select_beacon(g, 2);
    EXPECT_FALSE(state_.tracked_beacon.has_value());
    EXPECT_EQ(state_.selectedmark, 0);
    // ...and selecting again tracks what the slot now holds.
    P::select_beacon(g, 3);
    EXPECT_EQ(std::get<0>(*state_.tracked_beacon), "Barn");
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No beacon there.", "Tracking Well, Go North 10 tiles.",
                                                 "Tracking off.", "Tracking Barn, Go South West 36 tiles."}));
}

TEST_F(BeaconTest, AnnouncingTheTrackedBeacon) {
    Game& g = make_game();
    P::announce_beacon(g, false);
    P::select_beacon(g, 2);
    state_.mya = 52.5;  // 2.5 tiles: halves to even
    P::announce_beacon(g, false);
    state_.floor = 1;  // underground: the beacon lies above
    P::announce_beacon(g, false);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No beacon tracked.", "Tracking Gate, Go East 5 tiles.",
                                                 "Go East 2 tiles.", "Go East 2 tiles Above."}));
}

TEST_F(BeaconTest, SafeZonesNearestFirstWithTheirCondition) {
    state_.bases = {Base{"Far depot", 50, 90, 2, -1}, Base{"Clinic", 60, 50, 0, 80}};
    Game& g = make_game();
    P::select_base_beacon(g, 2);
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Far depot"), 50.0, 90.0));
    EXPECT_EQ(state_.tracked_beacon_floor, 2);
    EXPECT_EQ(state_.selectedmark, 0);
    P::select_base_beacon(g, 1);
    EXPECT_EQ(state_.tracked_beacon_floor, 0);
    P::select_base_beacon(g, 1);
    P::select_base_beacon(g, 3);
    P::select_base_beacon(g, 0);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Tracking Far depot. Go South 40 tiles Above.",
                                                 "Tracking Clinic, condition 80 percent. Go East 10 tiles.",
                                                 "Tracking off.", "No beacon there.", "No beacon there."}));
}

TEST_F(BeaconTest, AZombiePlayersNestsAreNumberedByDistance) {
    state_.is_zombie = true;
    state_.nests[4] = Nest{50, 80, 0, 3};
    state_.nests[9] = Nest{45, 50, 0, 6};
    state_.bases = {Base{"Clinic", 51, 50, 0, 80}};  // safe zones are not a zombie's bases
    Game& g = make_game();
    P::select_base_beacon(g, 1);
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Nest 1"), 45.0, 50.0));
    P::select_base_beacon(g, 2);
    P::select_base_beacon(g, 3);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Tracking Nest 1, size 6. Go West 5 tiles.",
                                                 "Tracking Nest 2, size 3. Go South 30 tiles.",
                                                 "No beacon there."}));
}

TEST_F(BeaconTest, TheBeepQuickensAsThePlayerClosesIn) {
    struct Case {
        double distance;
        std::vector<int> beeps;  // the ticks, counted from 1 after the selection, that beep
        bool heard;
    };
    const std::vector<Case> cases = {
        {1.0, {1, 2, 3, 4}, true},       // within 1.5 tiles: every tick
        {15.0, {10, 20, 30, 40}, true},  // every 10 ticks (700 ms)
        {30.0, {20, 40}, true},
        {70.0, {47, 94}, false},  // beyond the 65-tile range: the countdown runs, nothing is heard
    };
    FakeSound::present = {config::SOUND_PATH + "/Radar/Beacon.ogg"};
    Game& g = make_game();
    state_.mytheda = 30.0;
    state_.turrettheda = 5.0;
    state_.scope_dist = 3.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        state_.mark[1] = "Far";
        state_.ma[1] = 50.0 + c.distance;
        state_.mb[1] = 50.0;
        state_.tracked_beacon.reset();
        P::select_beacon(g, 1);
        manager_.played.clear();
        positional_.clear();
        std::vector<int> beeps;
        const int last = c.beeps.back();
        for (int tick = 1; tick <= last; ++tick) {
            P::tick_beacon_beep(g);
            if (state_.markpause == 0) beeps.push_back(tick);
        }
        EXPECT_EQ(beeps, c.beeps);
        ASSERT_EQ(positional_.size(), c.beeps.size());
        const Positional& p = positional_[0];
        EXPECT_EQ(p.angle, 35.0);
        EXPECT_EQ(p.maxd, 65.0);
        EXPECT_EQ(p.muffle, 0.0);
        EXPECT_FALSE(p.scoped);
        EXPECT_EQ(p.vertical, 0.0);
        ASSERT_EQ(manager_.played.size(), c.heard ? c.beeps.size() : 0u);
        if (c.heard) {
            EXPECT_EQ(manager_.played[0].file, config::SOUND_PATH + "/Radar/Beacon.ogg");
            EXPECT_DOUBLE_EQ(manager_.played[0].volume, std::pow(10.0, -500.0 / 2000.0));
            EXPECT_DOUBLE_EQ(manager_.played[0].pan, 0.12);
        }
    }
    // Nothing tracked: no countdown, no sound.
    state_.tracked_beacon.reset();
    state_.markpause = 3;
    P::tick_beacon_beep(g);
    EXPECT_EQ(state_.markpause, 3);
}

TEST_F(BeaconTest, WithoutTheBeepsFileNothingPlaysAndNoAngleIsLeft) {
    Game& g = make_game();
    P::select_beacon(g, 2);
    for (int i = 0; i < 4; ++i) P::tick_beacon_beep(g);
    EXPECT_TRUE(manager_.played.empty());
    EXPECT_EQ(FakeSound::clears, 1);
}

TEST_F(BeaconTest, PlacingABeaconOffersTheTileAsTheName) {
    Game& g = make_game();
    state_.mya = 12.5;
    state_.myb = 40.5;
    const auto before = beacon_storage::custom_beacons().size();
    P::place_beacon(g);
    EXPECT_EQ(input_prompt_, "Name this beacon:");
    EXPECT_EQ(input_default_, "12, 40");
    ASSERT_TRUE(input_done_);
    // The player moves while typing: the beacon stays where the box was opened.
    state_.mya = 30.0;
    input_done_(std::string("  \t "));
    input_done_(std::string("  Camp fire "));
    input_done_(std::nullopt);
    const auto custom = beacon_storage::custom_beacons();
    ASSERT_EQ(custom.size(), before + 2);
    EXPECT_EQ(custom[before], (beacon_storage::Beacon{"12, 40", 12, 40}));
    EXPECT_EQ(custom[before + 1], (beacon_storage::Beacon{"Camp fire", 12, 40}));
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Beacon placed, 12, 40.", "Beacon placed, Camp fire."}));

    // Dead, or outside play: no box.
    input_done_ = nullptr;
    state_.isdead = true;
    P::place_beacon(g);
    state_.isdead = false;
    state_.cycletype = 22;
    P::place_beacon(g);
    EXPECT_FALSE(input_done_);
}

// ---- Readouts ----

TEST_F(ServicesTest, ZoneAndCoordinates) {
    struct Zone {
        std::string z1, z2, spoken;
    };
    const std::vector<Zone> zones = {
        {"", "", "No location data."},
        {"Kitchen", "", "Kitchen"},
        {"", "Farm", "Farm"},
        {"Kitchen", "Farm", "Kitchen of Farm"},
    };
    Game& g = make_game();
    for (const auto& z : zones) {
        state_.myzone1 = z.z1;
        state_.myzone2 = z.z2;
        spoken_.clear();
        P::announce_zone(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{z.spoken + " |history"}));
    }

    struct Coords {
        double x, y;
        std::string spoken;
    };
    const std::vector<Coords> coords = {
        {12.5, 7.49, "You are at coordinates 13, 7."},
        {12.4999, 7.5, "You are at coordinates 12, 8."},
        {13.5, 1.0, "You are at coordinates 14, 1."},  // a border belongs to the tile above it
        {-0.7, -0.5, "You are at coordinates 0, 0."},  // the whole part cuts toward zero
        {99.99, 100.49, "You are at coordinates 100, 100."},
    };
    for (const auto& c : coords) {
        state_.mya = c.x;
        state_.myb = c.y;
        spoken_.clear();
        P::act_announce_coords(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
        EXPECT_EQ(c.spoken, "You are at coordinates " + std::to_string(map::world_tile(c.x)) + ", " +
                                std::to_string(map::world_tile(c.y)) + ".");
    }
}

TEST_F(ServicesTest, HealthStaminaKillsPendingAndResource) {
    Game& g = make_game();
    struct Health {
        double hp, max;
        std::string spoken;
    };
    for (const auto& c : std::vector<Health>{{55.9, 102.5, "55 of 102 health."},
                                             {100.0, 100.5, "100 of 100 health."},
                                             {0.4, 101.5, "0 of 102 health."}}) {
        state_.health = c.hp;
        state_.maxhealth = c.max;
        spoken_.clear();
        P::act_announce_health(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Stamina {
        std::tuple<double, double, double> status;
        std::string spoken;
    };
    for (const auto& c : std::vector<Stamina>{{{0.625, 150.5, 300.0}, "62% speed, 150 of 300 stamina."},
                                              {{0.635, 151.5, 250.4}, "64% speed, 152 of 250 stamina."}}) {
        FakeStamina::status = c.status;
        spoken_.clear();
        P::act_announce_stamina(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Kills {
        int kills, level;
        std::string spoken;
    };
    for (const auto& c : std::vector<Kills>{{1, 2, "1 kill. Level 2."}, {0, 1, "0 kills. Level 1."},
                                            {12, 4, "12 kills. Level 4."}}) {
        state_.mykills = c.kills;
        state_.mylevel = c.level;
        spoken_.clear();
        P::act_announce_kills(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Pending {
        int xp, rep;
        std::string spoken;
    };
    for (const auto& c : std::vector<Pending>{
             {0, 0, "Nothing is pending."},
             {-5, 0, "Nothing is pending."},
             {40, 3, "40 XP and 3 reputation await you, if you make it back."},
             {40, 0, "40 XP awaits you, if you make it back."},
             {0, 3, "3 reputation awaits you, if you make it back."},
         }) {
        state_.pendingxp = c.xp;
        state_.pendingrep = c.rep;
        spoken_.clear();
        P::act_announce_pending(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Resource {
        bool zombie;
        std::vector<std::pair<std::string, int>> slots;
        std::string spoken;
    };
    for (const auto& c : std::vector<Resource>{
             {false, {}, "No cans of Diesel fuel."},
             {false, {{"Diesel fuel", 1}}, "1 can of Diesel fuel."},
             {false, {{"Diesel fuel", 2}, {"Rope", 1}, {"Diesel fuel", 1}}, "3 cans of Diesel fuel."},
             {false, {{"Biomass", 4}}, "No cans of Diesel fuel."},
             {true, {{"Diesel fuel", 2}}, "No biomass."},
             {true, {{"Biomass", 4}, {"Biomass", 3}}, "7 biomass."},
         }) {
        state_.is_zombie = c.zombie;
        state_.item.fill("");
        state_.amount.fill(0);
        state_.items = static_cast<int>(c.slots.size());
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            state_.item[i + 1] = c.slots[i].first;
            state_.amount[i + 1] = c.slots[i].second;
        }
        spoken_.clear();
        P::act_read_resource(g);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }
}

// ---- The zombie cone ----

// A target `d` tiles from the player at `deg` degrees off the facing axis.
std::pair<double, double> off_axis(double facing, double d, double deg) {
    const double a = (facing + deg) * M_PI / 180.0;
    return {100.0 + d * std::cos(a), 100.0 + d * std::sin(a)};
}

TEST_F(ServicesTest, ZombieConeCountsAtTheBandEdges) {
    struct Case {
        std::string name;
        double d, deg;
        int floor;
        bool counted;
    };
    const std::vector<Case> cases = {
        {"20 ahead", 20, 0, 0, true},
        {"20 at 25 degrees: the 45-degree band", 20, 25, 0, false},
        {"20 at 22 degrees", 20, 22, 0, true},
        {"10 at 25 degrees: the 60-degree band", 10, 25, 0, true},
        {"10 at 31 degrees", 10, 31, 0, false},
        {"16.6 at 29 degrees: still the wide band", 16.6, 29, 0, true},
        {"16.7 at 29 degrees: the middle band", 16.7, 29, 0, false},
        {"33.3 at 22 degrees", 33.3, 22, 0, true},
        {"33.4 at 22 degrees: the narrow band", 33.4, 22, 0, false},
        {"40 at 14.5 degrees", 40, 14.5, 0, true},
        {"exactly 50", 50, 0, 0, true},
        {"50.1", 50.1, 0, 0, false},
        {"on another floor", 20, 0, 1, false},
        {"on the player", 0.05, 0, 0, false},
        {"just beside", 0.2, 0, 0, true},
        {"behind", 20, 180, 0, false},
    };
    Game& g = make_game();
    state_.mya = state_.myb = 100.0;
    for (double facing : {0.0, 135.0, 290.0}) {
        state_.mytheda = facing - 10.0;
        state_.turrettheda = 10.0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " facing " + std::to_string(facing));
            state_.mp_zombies.clear();
            const auto [x, y] = off_axis(facing, c.d, c.deg);
            state_.mp_zombies[1] = MpZombie{.x = x, .y = y, .floor = c.floor};
            spoken_.clear();
            P::announce_zombie_cone(g, false);
            EXPECT_EQ(spoken_, (std::vector<std::string>{c.counted ? "1 zombie ahead." : "0 zombies ahead."}));
        }
    }
}

TEST_F(ServicesTest, ZombieConeBehindAWallAndBehindThePlayer) {
    Game& g = make_game();
    state_.mya = state_.myb = 100.0;
    state_.mytheda = 0.0;
    state_.mp_zombies[1] = MpZombie{.x = 120, .y = 100};
    state_.mp_zombies[2] = MpZombie{.x = 110, .y = 101};
    state_.mp_zombies[3] = MpZombie{.x = 85, .y = 100};
    state_.mp_zombies[4] = MpZombie{.x = 90, .y = 98};
    state_.mp_players[5] = MpPlayer{.name = "Ann", .x = 110, .y = 100};
    P::announce_zombie_cone(g, false);
    walled_ = [](double tx, double) { return tx > 115.0; };  // a wall between the player and zombie 1
    P::announce_zombie_cone(g, false);
    P::act_zombies_behind(g);
    state_.mp_zombies.clear();
    P::act_zombies_behind(g);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"2 zombies ahead.", "1 zombie ahead.",
                                                 "2 zombies behind.", "0 zombies behind."}));
}

TEST_F(ServicesTest, AZombiePlayerCountsHumans) {
    Game& g = make_game();
    state_.is_zombie = true;
    state_.mya = state_.myb = 100.0;
    state_.mytheda = 90.0;  // facing south
    state_.mp_players[1] = MpPlayer{.name = "Ann", .x = 100, .y = 110};
    state_.mp_players[2] = MpPlayer{.name = "Guard", .x = 101, .y = 120, .bot = true};
    state_.mp_players[3] = MpPlayer{.name = "Rot", .x = 100, .y = 105, .zombie = true};
    state_.mp_zombies[4] = MpZombie{.x = 100, .y = 108};
    P::announce_zombie_cone(g, false);
    state_.mp_players.erase(2);
    P::announce_zombie_cone(g, false);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"2 humans ahead.", "1 human ahead."}));
}

// The view's own line-of-sight test on a real tile grid. Until the view is built its test is a
// stand-in that sees through walls, and this case is skipped.
TEST_F(ServicesTest, ZombieConeWithTheViewsLineOfSight) {
    state_.mapwidth = state_.mapheight = 40;
    state_.tile.assign(41, std::vector<int>(41, 1));
    state_.tiletype_lookup = {{1, map::PASS_GROUND}, {2, map::PASS_WALL}};
    for (int y = 1; y <= 40; ++y) state_.tile[20][y] = 2;  // a wall along x = 20
    if (renderer::has_los(10, 10, 30, 10)) GTEST_SKIP() << "the view's line-of-sight test is not built yet";
    Game& g = make_game();
    P::services(g).has_los = renderer::has_los;
    state_.mya = state_.myb = 10.0;
    state_.mp_zombies[1] = MpZombie{.x = 25, .y = 10};  // beyond the wall
    state_.mp_zombies[2] = MpZombie{.x = 15, .y = 10};
    P::announce_zombie_cone(g, false);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"1 zombie ahead."}));
}

// ---- Compass cues ----

TEST_F(ServicesTest, CompassCuesNorthOrSouthAtOnceEastOrWest200msLater) {
    struct Cue {
        std::string file;
        double direction;
    };
    struct Case {
        double facing;
        std::vector<Cue> at_once;
        std::vector<Cue> delayed;
    };
    const std::vector<Case> cases = {
        {0.0, {{"east.ogg", 0}}, {}},
        {10.0, {{"east.ogg", 0}}, {}},
        {12.0, {{"south.ogg", 90}}, {{"east.ogg", 0}}},
        {90.0, {{"south.ogg", 90}}, {}},
        {100.0, {{"south.ogg", 90}}, {}},
        {170.0, {{"west.ogg", 180}}, {}},
        {185.0, {{"west.ogg", 180}}, {}},
        {195.0, {{"north.ogg", 270}}, {{"west.ogg", 180}}},
        {-45.0, {{"north.ogg", 270}}, {{"east.ogg", 0}}},  // north-east, from a negative heading
        {350.0, {{"east.ogg", 0}}, {}},
        {80.0, {{"south.ogg", 90}}, {}},
        {270.0, {{"north.ogg", 270}}, {}},
        {280.0, {{"north.ogg", 270}}, {}},
        {285.0, {{"north.ogg", 270}}, {{"east.ogg", 0}}},
    };
    Game& g = make_game();
    state_.mya = 20.0;
    state_.myb = 30.0;
    // The model's answer, halved toward zero before playing: -1201 plays at -600.
    positional_answer_ = [](double, double, double, double, double) { return std::pair<int, int>{-1201, -700}; };
    const std::string nav = config::SOUND_PATH + "/Nav/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facing);
        state_.mytheda = c.facing;
        state_.delayed_sounds.clear();
        FakeSound::shots.clear();
        FakeSound::clears = 0;
        positional_.clear();
        P::announce_navigation(g);
        // A cue held back for later leaves no 3-D angle pending for the next sound.
        EXPECT_EQ(FakeSound::clears, static_cast<int>(c.delayed.size()));
        ASSERT_EQ(FakeSound::shots.size(), c.at_once.size());
        ASSERT_EQ(state_.delayed_sounds.size(), c.delayed.size());
        for (std::size_t i = 0; i < c.at_once.size(); ++i) {
            EXPECT_EQ(FakeSound::shots[i].file, nav + c.at_once[i].file);
            EXPECT_EQ(FakeSound::shots[i].volume, -600.0);
            EXPECT_EQ(FakeSound::shots[i].pan, -700.0);
        }
        for (std::size_t i = 0; i < c.delayed.size(); ++i) {
            const DelayedSound& d = state_.delayed_sounds[i];
            EXPECT_EQ(d.sound_path, nav + c.delayed[i].file);
            EXPECT_EQ(d.play_time, now_ + 200);
            EXPECT_EQ(d.ds_volume, -600.0);
            EXPECT_EQ(d.ds_pan, -700.0);
            EXPECT_EQ(d.freq, 1.0);
            EXPECT_FALSE(d.track.has_value());
        }
        // Each cue is placed one tile from the player in its direction, heard from just beside the
        // player facing the wrapped heading, unscoped, at the default range.
        std::vector<Cue> all = c.at_once;
        all.insert(all.end(), c.delayed.begin(), c.delayed.end());
        ASSERT_EQ(positional_.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const Positional& p = positional_[i];
            const double rad = all[i].direction * 3.14159 / 180.0;
            EXPECT_EQ(p.lx, 20.001);
            EXPECT_EQ(p.ly, 30.0);
            EXPECT_EQ(p.angle, math::floor_mod(c.facing, 360.0));
            EXPECT_EQ(p.sx, 20.0 + math::quickcos(rad));
            EXPECT_EQ(p.sy, 30.0 + math::quicksin(rad));
            EXPECT_EQ(p.maxd, 65.0);
            EXPECT_EQ(p.muffle, 0.0);
            EXPECT_FALSE(p.scoped);
        }
    }
}

}  // namespace
