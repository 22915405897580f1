// On the bundled map "multi1", with every built extension library loaded from the program folder as
// the program loads them: the radar keys switch the modes, and the radar channel plays the cue of
// the swept direction, its file chosen by what the ray met and its level and pan by the direction
// and the distance, as the device wrote them (SDL's disk driver records the mix).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "support/audio_device.h"
#include "support/fixtures.h"
#include "support/game_fakes.h"
#include "support/harness.h"
#include "support/virtual_display.h"
#include "systems/sound/sound.h"

namespace {

namespace fs = std::filesystem;

constexpr int RATE = 44100;
constexpr double AMPLITUDE = 16000.0;
constexpr std::size_t TONE_FRAMES = 13230;   // 0.3 s
constexpr std::size_t SKIP_FRAMES = 441;     // 10 ms past a cue's onset
constexpr std::size_t WINDOW_FRAMES = 8800;  // whole periods of every cue's tone
constexpr std::size_t GAP_FRAMES = 441;      // this much silence ends a cue in the recording
constexpr double TOLERANCE_DB = 0.3;

// The cue files, each a tone of its own pitch (Hz), in another letter case and format than the radar
// asks for ("sounds/Radar/Wall.ogg"): the pack's lookup finds them.
struct CueTone {
    const char* file;
    double hz;
};
constexpr CueTone WALL{"radar/wall.wav", 441.0};
constexpr CueTone IMPASSABLE{"radar/IMPASSABLE.wav", 882.0};
constexpr CueTone OPEN{"radar/radar.wav", 1764.0};

void write_tone(const fs::path& file, double hz, std::size_t frames = TONE_FRAMES) {
    std::string s = "RIFF";
    auto u32 = [&s](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&s](std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    const auto data = static_cast<std::uint32_t>(frames * 4);
    u32(36 + data);
    s += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(RATE);
    u32(RATE * 4);
    u16(4);
    u16(16);
    s += "data";
    u32(data);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(AMPLITUDE * std::sin(2.0 * M_PI * hz * i / RATE)));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << s;
}

// One cue as the device wrote it: its pitch and each channel's level relative to the tone's own.
struct Heard {
    double hz, left_db, right_db;
};

// The cues in the recording, each measured over `window` frames past its onset (its first sample that
// is not silent). A cue lasts `cue_frames`: the next is looked for only after it, so cues that follow
// each other with little or no silence between them are still told apart. A cue not yet written
// whole is not counted.
std::vector<Heard> cues_in(const fs::path& raw, std::size_t cue_frames, std::size_t window) {
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t frames = bytes.size() / 4;
    auto silent = [&](std::size_t i) { return s[2 * i] == 0 && s[2 * i + 1] == 0; };
    std::vector<Heard> heard;
    for (std::size_t i = 0;;) {
        while (i < frames && silent(i)) ++i;
        const std::size_t onset = i, from = onset + SKIP_FRAMES, to = from + window;
        if (to + 1 >= frames) break;
        i = onset + cue_frames - 1;  // a tone's first sample is silent: the onset is its second
        double sum_l = 0.0, sum_r = 0.0;
        int crossings = 0;
        for (std::size_t k = from; k < to; ++k) {
            sum_l += static_cast<double>(s[2 * k]) * s[2 * k];
            sum_r += static_cast<double>(s[2 * k + 1]) * s[2 * k + 1];
            const auto a = s[2 * k] + s[2 * k + 1], b = s[2 * (k + 1)] + s[2 * (k + 1) + 1];
            if ((a < 0) != (b < 0)) ++crossings;
        }
        const double reference = AMPLITUDE / std::sqrt(2.0);
        auto db = [&](double sum) { return 20.0 * std::log10(std::sqrt(sum / window) / reference); };
        heard.push_back({crossings / 2.0 * RATE / window, db(sum_l), db(sum_r)});
    }
    return heard;
}

// The levels the sound engine's conversions give for DirectSound values, per channel, in dB.
std::pair<double, double> expected_db(int level, int pan) {
    const double volume = std::pow(10.0, level / 2000.0);
    const double p = pan == 0 ? 0.0 : pan < 0 ? std::pow(10.0, pan / 2000.0) - 1.0 : 1.0 - std::pow(10.0, -pan / 2000.0);
    const double left = p > 0 ? volume * (1.0 - p) : volume;
    const double right = p <= 0 ? volume * (1.0 + p) : volume;
    return {20.0 * std::log10(left), 20.0 * std::log10(right)};
}

// The extension libraries act on the program's one game state, so the test uses it too (fresh).
class RadarProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        *gs = GameState{};
        saved_registry_ = registry::current();
        registry::bind(&registry_);
        capture_ = folder_.path() / "mix.raw";
        env_.set("SDL_VIDEODRIVER", "dummy");
        env_.set("SDL_AUDIODRIVER", "disk");
        env_.set("SDL_DISKAUDIOFILE", capture_.string());
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
        // Only the radar's cues are in the pack, so nothing else sounds in the recording.
        fs::remove_all(folder_.path() / "sounds");
        for (const CueTone& c : {WALL, IMPASSABLE, OPEN}) write_tone(folder_.path() / "sounds" / c.file, c.hz);
        modules::register_program_tables(registry_);
        modules::bind_extensions(registry_, (folder_.path() / "_internal").string());
    }
    void TearDown() override {
        tbtest::close_audio_device();
        game_.reset();
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        env_.restore();
    }
    void start() {
        // The clock is the test's, and speech says nothing.
        clock_ = &now_;
        static const world_clock::Api clock_table = [] {
            world_clock::Api c = world_clock::api();
            c.media_ms = [] { return std::int64_t{*clock_}; };
            return c;
        }();
        registry_.add("world_clock", &clock_table);
        static const speech::Api speech_table = [] {
            speech::Api t = speech::api();
            t.sayit = [](const std::string&, bool, bool, bool) {};
            t.init_speech = []() -> speech::ScreenReaderManager& { return speech::get_speech_manager(); };
            return t;
        }();
        registry_.add("speech", &speech_table);
        game_ = std::make_unique<Game>(nullptr);
        ASSERT_EQ(state_.mymap, "multi1");
        ASSERT_TRUE(game_->sound_manager->audio_available());
        state_.cycletype = 0;
    }
    // A key pressed and released, as the keyboard sends it, then routed by one frame (no tick is due).
    void press(SDL_Keycode key, SDL_Scancode code, bool shift = false) {
        SDL_SetModState(shift ? KMOD_LSHIFT : KMOD_NONE);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = code;
        e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());  // as SDL stamps the modifiers held
        SDL_PushEvent(&e);
        game_->frame();
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        SDL_PushEvent(&e);
        game_->frame();
        SDL_SetModState(KMOD_NONE);
    }
    // Primary ticks, one a frame, until the radar channel starts a cue; the ticks it took.
    int ticks_until_cue(int limit) {
        for (int t = 1; t <= limit; ++t) {
            now_ += config::TICK_MS;
            game_->frame();
            if (game_->sound_manager->is_radar_playing()) return t;
        }
        return 0;
    }
    void wait_for_cue_end() {
        ASSERT_TRUE(tbtest::wait_until([&] { return !game_->sound_manager->is_radar_playing(); }))
            << "the radar channel still plays";
    }

    GameState& state_ = *gs;
    tbtest::TestRegistry registry_;
    registry::Registry* saved_registry_ = nullptr;
    tbtest::ProgramFolder folder_;
    fs::path capture_;
    tbtest::ScopedEnv env_;
    std::string saved_app_path_;
    std::unique_ptr<Game> game_;
    Uint32 now_ = 100000;
    static inline const Uint32* clock_ = nullptr;
};

TEST_F(RadarProgramTest, TheRadarKeysSwitchTheModes) {
    start();
    struct Step {
        const char* what;
        SDL_Keycode key;
        SDL_Scancode code;
        bool shift;
        int ringtype;
    };
    const std::vector<Step> steps = {
        {"Up: the short front sweep", SDLK_UP, SDL_SCANCODE_UP, false, 2},
        {"Right: the short right sweep", SDLK_RIGHT, SDL_SCANCODE_RIGHT, false, 3},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, false, 4},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, false, 5},
        {"Shift+Up: the long front beam", SDLK_UP, SDL_SCANCODE_UP, true, 6},
        {"Shift+Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, true, 7},
        {"Shift+Down", SDLK_DOWN, SDL_SCANCODE_DOWN, true, 8},
        {"Shift+Left", SDLK_LEFT, SDL_SCANCODE_LEFT, true, 9},
        {"Shift+Left again: off", SDLK_LEFT, SDL_SCANCODE_LEFT, true, 0},
        {"E: the short ring", SDLK_e, SDL_SCANCODE_E, false, 1},
        {"Q: the short ring off", SDLK_q, SDL_SCANCODE_Q, false, 0},
        {"Shift+E: the long-range ring", SDLK_e, SDL_SCANCODE_E, true, 10},
        {"Space silences", SDLK_SPACE, SDL_SCANCODE_SPACE, false, 0},
        {"Space restores", SDLK_SPACE, SDL_SCANCODE_SPACE, false, 10},
        {"Shift+E again: off", SDLK_e, SDL_SCANCODE_E, true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        press(s.key, s.code, s.shift);
        EXPECT_EQ(state_.ringtype, s.ringtype);
    }
}

TEST_F(RadarProgramTest, TheCuesOfTheRadarChannelFollowTheWallsWaterAndOpenings) {
    struct Case {
        const char* what;
        double x, y, heading;
        SDL_Keycode key;
        SDL_Scancode code;
        bool shift;
        int ticks;  // until the first cue
        CueTone tone;
        int level, pan;  // DirectSound values of the cue
    };
    // Spots of "multi1": the great hall's row 6 ends in the house's wall at x 20; the pond's water
    // begins at x 26 on row 15; the lawn round (14, 18) is open for more than 5 tiles.
    const std::vector<Case> cases = {
        {"long front beam, a wall 2 tiles ahead", 17.6, 6, 0, SDLK_UP, SDL_SCANCODE_UP, true, 4, WALL, -750, -3},
        {"long front beam, a wall 3 tiles ahead", 16.6, 6, 0, SDLK_UP, SDL_SCANCODE_UP, true, 4, WALL, -1125, -3},
        {"long right beam, the pond 1 tile to the right", 24.6, 15, 270, SDLK_RIGHT, SDL_SCANCODE_RIGHT, true, 4,
         IMPASSABLE, -936, 1301},
        {"short ring on the open lawn", 14, 18, 0, SDLK_e, SDL_SCANCODE_E, false, 1, OPEN, -1370, 1477},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_.mya = c.x;
        state_.myb = c.y;
        state_.mytheda = state_.mytheda2 = c.heading;
        press(c.key, c.code, c.shift);
        ASSERT_NE(state_.ringtype, 0);
        EXPECT_EQ(ticks_until_cue(8), c.ticks);
        press(c.key, c.code, c.shift);  // off again before the next tick could steer the cue
        EXPECT_EQ(state_.ringtype, 0);
        wait_for_cue_end();
    }
    // The device writes the mix in real time: the last cue is on disk once it is heard whole.
    tbtest::wait_until([&] { return cues_in(capture_, TONE_FRAMES, WINDOW_FRAMES).size() >= cases.size(); });
    tbtest::close_audio_device();
    const auto heard = cues_in(capture_, TONE_FRAMES, WINDOW_FRAMES);
    ASSERT_EQ(heard.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto [left, right] = expected_db(c.level, c.pan);
        std::printf("[ measured ] %s: %.0f Hz, left %.2f dB (%.2f), right %.2f dB (%.2f)\n", c.what, heard[i].hz,
                    heard[i].left_db, left, heard[i].right_db, right);
        EXPECT_NEAR(heard[i].hz, c.tone.hz, 5.0) << "the cue's file";
        EXPECT_NEAR(heard[i].left_db, left, TOLERANCE_DB);
        EXPECT_NEAR(heard[i].right_db, right, TOLERANCE_DB);
    }
}

}  // namespace

namespace {

// ---- The real program, its window on a virtual display, keys typed as a player types them ----

using tbtest::VirtualDisplay;

// One cue the program asked of the radar channel, as its "[RadarDBG]" line tells it.
struct Asked {
    std::string file;
    int level = 0, pan = 0;
    bool started = false;
};

std::vector<Asked> cues_asked(const std::string& out) {
    std::vector<Asked> asked;
    for (const std::string& line : tbtest::lines_of(out)) {
        if (line.rfind("[RadarDBG] ", 0) != 0) continue;
        Asked a;
        char file[64] = {}, state[16] = {};
        if (std::sscanf(line.c_str(), "[RadarDBG] %63s level %d pan %d %15s", file, &a.level, &a.pan, state) != 4) continue;
        a.file = file;
        a.started = std::string(state) == "started";
        asked.push_back(a);
    }
    return asked;
}

std::size_t started_in(const std::vector<Asked>& asked) {
    return static_cast<std::size_t>(std::count_if(asked.begin(), asked.end(), [](const Asked& a) { return a.started; }));
}

TEST(RadarInTheProgram, TheArrowKeySweepsTheWallsInFrontOfTheStartAndSpaceSilencesIt) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";

    // Cues short enough that one ends before the sweep's next, two ticks later.
    constexpr std::size_t CUE_FRAMES = 3528;     // 80 ms
    constexpr std::size_t CUE_WINDOW = 2800;     // whole periods of each pitch within the cue
    // After Space, play goes on this long before the next key: three more cues, had Space not silenced
    // the radar. Not a wait for an event: the span in which none may come.
    constexpr auto SILENT_SPAN = std::chrono::milliseconds(700);
    fs::remove_all(folder.path() / "sounds");
    for (const CueTone& c : {WALL, IMPASSABLE, OPEN}) write_tone(folder.path() / "sounds" / c.file, c.hz, CUE_FRAMES);

    // From the start (8, 14) facing north, the front sweep's five directions within 5 tiles: the
    // house's wall north-west (2.5 tiles) and north-north-west (2 tiles), the open door ahead, the
    // open hall north-north-east, the wall north-east (2.5 tiles).
    struct Expected {
        const char* what;
        CueTone tone;
        const char* file;  // as the program names the cue
        int level, pan;
    };
    const std::vector<Expected> sweep = {
        {"north-west: wall", WALL, "Wall.ogg", -1158, -969},
        {"north-north-west: wall", WALL, "Wall.ogg", -796, -517},
        {"north: the door", OPEN, "Radar.ogg", -750, -3},
        {"north-north-east: open", OPEN, "Radar.ogg", -1125, 1299},
        {"north-east: wall", WALL, "Wall.ogg", -1712, 1477},
    };

    const fs::path capture = folder.path() / "mix.raw", said = folder.path() / "said.log";
    tbtest::LiveOutput live;
    tbtest::RunOptions o = display.offline_window(said);
    o.env["SDL_AUDIODRIVER"] = "disk";
    o.env["SDL_DISKAUDIOFILE"] = capture.string();
    o.env["TARROWBY_RADAR_DEBUG"] = "1";
    o.live = &live;

    // The health readout's answer marks a key as handled.
    const std::string answer = " health.";
    bool in_play = false, swept = false, marked = false, heard_whole = false, alive = false;
    std::thread player([&] {
        const std::string window = display.xdotool("search --sync --name '^Tarrowby 2$'");
        // In play once the starting zone has been spoken.
        const auto spoken = [&] { return !tbtest::read_file(said).empty(); };
        in_play = tbtest::wait_until([&] { return spoken() || live.ended(); }) && spoken();
        if (!in_play) return;
        display.xdotool("key Up");
        const auto a_sweep = [&] { return started_in(cues_asked(live.text())) >= sweep.size(); };
        swept = tbtest::wait_until([&] { return a_sweep() || live.ended(); }) && a_sweep();
        // Space, then the health key: once it is answered, Space has been handled.
        display.xdotool("key space x");
        marked = live.await(answer);
        // Every cue started is written whole before the program ends.
        heard_whole = tbtest::wait_until([&] {
            return cues_in(capture, CUE_FRAMES, CUE_WINDOW).size() >= started_in(cues_asked(live.text()));
        });
        std::this_thread::sleep_for(SILENT_SPAN);
        // A second answer: the program ran on through the span, and the ticks due in it have run.
        display.xdotool("key x");
        alive = live.await(answer, 2);
        const int pid = std::atoi(display.xdotool("getwindowpid " + window.substr(0, window.find('\n'))).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends and the recording is complete
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(in_play) << "nothing was spoken\n" << r.out;
    ASSERT_TRUE(swept) << "fewer than a whole sweep of cues started\n" << r.out;
    ASSERT_TRUE(marked) << "no answer to the key after Space\n" << r.out;
    EXPECT_TRUE(alive) << "no answer to the key after the silent span\n" << r.out;

    // What the program asked of the radar channel: the sweep's cues in order, each at its level and pan.
    const std::vector<Asked> asked = cues_asked(r.out);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        const Expected& e = sweep[i % sweep.size()];
        SCOPED_TRACE(std::to_string(i) + ": " + e.what);
        EXPECT_EQ(asked[i].file, e.file);
        EXPECT_EQ(asked[i].level, e.level);
        EXPECT_EQ(asked[i].pan, e.pan);
    }
    // Space silenced the radar: no cue after the answer that followed it.
    const std::string after_space = r.out.substr(r.out.find('\n', r.out.find(answer)) + 1);
    EXPECT_EQ(cues_asked(after_space).size(), 0u) << "cues after Space:\n" << after_space;

    // What the device wrote: each cue started, whole, its pitch by its file, at its level and pan
    // unless a later cue steered it while it sounded.
    ASSERT_TRUE(heard_whole) << "the recording lacks cues the program started";
    const auto heard = cues_in(capture, CUE_FRAMES, CUE_WINDOW);
    ASSERT_EQ(heard.size(), started_in(asked)) << r.out;
    std::size_t h = 0;
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (!asked[i].started) continue;
        const Expected& e = sweep[i % sweep.size()];
        SCOPED_TRACE(std::to_string(i) + ": " + e.what);
        const auto [left, right] = expected_db(asked[i].level, asked[i].pan);
        std::printf("[ measured ] %s: %.0f Hz, left %.2f dB (%.2f), right %.2f dB (%.2f)\n", e.what, heard[h].hz,
                    heard[h].left_db, left, heard[h].right_db, right);
        EXPECT_NEAR(heard[h].hz, e.tone.hz, 10.0) << "the cue's file";
        const bool steered = i + 1 < asked.size() && !asked[i + 1].started;
        // Levels are compared where they are measurable.
        if (!steered && left > -30.0) {
            EXPECT_NEAR(heard[h].left_db, left, TOLERANCE_DB);
        }
        if (!steered && right > -30.0) {
            EXPECT_NEAR(heard[h].right_db, right, TOLERANCE_DB);
        }
        ++h;
    }
}

}  // namespace
