// The real program's settings menu, its window on a virtual display and keys typed as a player types
// them: the 3-D audio row switches 3-D audio on, OpenAL Soft starts, and a step on the profile row
// starts the demo voice, which OpenAL Soft renders (its wave writer records the output).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using tbtest::VirtualDisplay;

constexpr int CLIP_RATE = 44100;
constexpr double TONE_HZ = 441.0;
constexpr std::size_t WAV_HEADER = 44;

// The demo voice's three clips, each a second of one tone, and nothing else in the pack: whatever
// OpenAL Soft writes is the demo voice.
bool make_demo_clips(const fs::path& sounds) {
    fs::create_directories(sounds / "Demo");
    for (const char* clip : {"News1", "News2", "News3"}) {
        const std::string command = "sox -n -r " + std::to_string(CLIP_RATE) + " -c 1 -b 16 '" +
                                    (sounds / "Demo" / (std::string(clip) + ".wav")).string() +
                                    "' synth 1 sine " + std::to_string(TONE_HZ) + " vol 0.5 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return false;
    }
    return true;
}

struct VoiceHeard {
    double rms = 0.0;       // of the left channel, from the first sounding sample
    double tone_share = 0;  // the share of that energy at the demo clips' pitch
    double seconds = 0.0;   // from the first sounding sample on
};

VoiceHeard heard_in(const std::string& bytes) {
    VoiceHeard h;
    if (bytes.size() <= WAV_HEADER) return h;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
    // The rate the device was opened at, from the header: OpenAL Soft may choose its own.
    const std::size_t rate = head[24] | (head[25] << 8) | (head[26] << 16) | (std::size_t(head[27]) << 24);
    const auto* p = head + WAV_HEADER;
    const std::size_t frames = (bytes.size() - WAV_HEADER) / 4;
    auto left = [&](std::size_t i) { return double(static_cast<std::int16_t>(p[4 * i] | (p[4 * i + 1] << 8))); };
    std::size_t onset = 0;
    while (onset < frames && std::abs(left(onset)) < 16) ++onset;
    if (onset == frames || rate == 0) return h;
    h.seconds = double(frames - onset) / double(rate);
    double energy = 0.0;
    for (std::size_t i = onset; i < frames; ++i) energy += left(i) * left(i);
    h.rms = std::sqrt(energy / double(frames - onset));
    // Goertzel's power at the pitch in blocks short enough that the circling voice's gain and delay
    // hold still within one; for a pure tone the blocks' shares add up to the whole energy.
    constexpr std::size_t BLOCK = 2048;
    const double w = 2.0 * M_PI * TONE_HZ / double(rate);
    double at_pitch = 0.0;
    for (std::size_t from = onset; from + BLOCK <= frames; from += BLOCK) {
        double s1 = 0.0, s2 = 0.0;
        for (std::size_t i = from; i < from + BLOCK; ++i) {
            const double s0 = left(i) + 2.0 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        at_pitch += (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) * 2.0 / double(BLOCK);
    }
    h.tone_share = energy > 0.0 ? at_pitch / energy : 0.0;
    return h;
}

TEST(SettingsMenuInTheProgram, TheThreeDAudioRowSwitchesItOnAndTheProfileRowPlaysTheDemoVoice) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (!tbtest::have_tool("sox")) GTEST_SKIP() << "sox makes the demo clips";
    tbtest::ProgramFolder folder;
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    fs::remove_all(folder.path() / "sounds");
    ASSERT_TRUE(make_demo_clips(folder.path() / "sounds"));

    const fs::path al_out = folder.path() / "openal.wav", said = folder.path() / "said.log";
    const fs::path conf = folder.write("test-alsoft.conf", "[general]\ndrivers = wave\nchannels = stereo\n"
                                                          "sample-type = int16\nfrequency = 44100\nhrtf = true\n"
                                                          "[wave]\nfile = " + al_out.string() + "\n");
    tbtest::RunOptions o = display.offline_window(said);
    o.env["ALSOFT_DRIVERS"] = "wave";
    o.env["ALSOFT_CONF"] = conf.string();

    bool in_play = false;
    std::thread player([&] {
        const std::string window = display.xdotool("search --sync --name '^Tarrowby 2$'");
        // In play once the starting zone has been spoken.
        in_play = tbtest::wait_until([&] { return !tbtest::read_file(said).empty(); });
        display.xdotool("key Escape");  // the settings menu
        display.xdotool("key h");       // Hearing balance
        display.xdotool("key h");       // HRTF 3D audio
        display.xdotool("key Right");   // on
        display.xdotool("key Down");    // HRTF profile
        display.xdotool("key Right");   // the demo voice
        // The voice circles in real time: until a second and a half of it is in the recording.
        tbtest::wait_until([&] { return heard_in(tbtest::read_file(al_out)).seconds >= 1.5; });
        const int pid = std::atoi(display.xdotool("getwindowpid " + window.substr(0, window.find('\n'))).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends and the recording is complete
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(in_play) << r.out;

    const std::string spoken = tbtest::read_file(said);
    EXPECT_NE(spoken.find("HRTF 3D audio, on"), std::string::npos) << spoken;
    EXPECT_NE(tbtest::read_file(folder.path() / "progress.ini").find("HRTF 3D audio: on\n"), std::string::npos)
        << "saved at once";
    EXPECT_NE(r.err.find("[HRTF] OpenAL up"), std::string::npos) << r.err;
    const VoiceHeard h = heard_in(tbtest::read_file(al_out));
    std::printf("[ measured ] demo voice: RMS %.0f, %.2f of it at %.0f Hz\n", h.rms, h.tone_share, TONE_HZ);
    EXPECT_GT(h.rms, 100.0) << "the demo voice is heard through OpenAL Soft";
    EXPECT_GT(h.tone_share, 0.8) << "and it is the demo clip's tone";
}

// ---- Keys typed while the program stalls ----

// The speech record's lines ("speak <flags> '<text>'"), in order.
std::vector<std::string> said_lines(const fs::path& record) { return tbtest::lines_of(tbtest::read_file(record)); }
std::size_t times_said(const fs::path& record, const std::string& text) {
    std::size_t n = 0;
    for (const std::string& line : said_lines(record))
        if (line.find("'" + text + "'") != std::string::npos) ++n;
    return n;
}

// The real program on a virtual display, offline, its speech recorded, and a player's thread that types
// into its window and can stop it for a while as a busy desktop does.
class StalledKeys : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(display_.name().empty()) << "the virtual display did not start";
    }

    // Runs the program while `play` types; `play` gets the program's process id once its window is up.
    tbtest::RunResult run(const std::function<void(int pid)>& play) {
        tbtest::RunOptions o = display_.offline_window(said_);
        std::thread player([&] {
            const std::string window = display_.xdotool("search --sync --name '^Tarrowby 2$'");
            const int pid = std::atoi(display_.xdotool("getwindowpid " + window.substr(0, window.find('\n'))).c_str());
            if (pid <= 0) {
                failures_ += "no window of the program was found\n";
                return;
            }
            // In play once the starting zone has been spoken.
            if (await([&] { return !said_lines(said_).empty(); }, "play to start")) play(pid);
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);  // a window close (nothing when it has ended already)
        });
        tbtest::RunResult r = tbtest::run(folder_.program(), o);
        player.join();
        return r;
    }

    // Waits for `done` with the harness's bound; a bound that runs out notes what was said.
    bool await(const std::function<bool()>& done, const std::string& what) {
        if (tbtest::wait_until(done)) return true;
        failures_ += "waited in vain for " + what + "; said:\n" + tbtest::read_file(said_);
        return false;
    }
    bool await_said(const std::string& text, std::size_t times) {
        return await([&] { return times_said(said_, text) >= times; }, "\"" + text + "\" said " + std::to_string(times) + " times");
    }

    // A stall: the program stopped for `ms`, as when the desktop or a driver holds it.
    static void stall(int pid, const std::function<void()>& meanwhile, int ms) {
        kill(pid, SIGSTOP);
        meanwhile();
        SDL_Delay(static_cast<Uint32>(ms));  // the stall's length: what the test is about, not a wait
        kill(pid, SIGCONT);
    }

    // Longer than the game's 350 ms key-repeat delay, as the stalls that made one press act twice.
    static constexpr int STALL_MS = 1000;

    tbtest::ProgramFolder folder_;
    VirtualDisplay display_{folder_.path()};
    fs::path said_ = folder_.path() / "said.log";
    std::string failures_;
};

TEST_F(StalledKeys, OneRightReleasedDuringAStallStepsTheMouseSensitivityOnce) {
    // Right goes down, the program reads it, stops a second, and the release waits for it meanwhile. An
    // attempt counts when the press was read well within the repeat delay, so the key was not held
    // long enough to repeat before the stall; a busy test machine may need a few.
    constexpr auto READ_WITHIN = std::chrono::milliseconds(250);
    const std::string TURN_SPEED_ROW = "Turn speed, 135 degrees per second.";
    constexpr int ATTEMPTS = 8;
    const auto row = [](int percent) { return "Mouse sensitivity, " + std::to_string(percent) + " percent."; };
    int sensitivity = 100, counted = 0;
    std::vector<long long> read_after_ms;
    const tbtest::RunResult r = run([&](int pid) {
        display_.xdotool("key Escape");  // the settings menu
        display_.xdotool("key m");       // Mute menu
        display_.xdotool("key m");       // Mouse sensitivity
        if (!await_said(row(sensitivity), 1)) return;
        for (int attempt = 0; attempt < ATTEMPTS && counted == 0; ++attempt) {
            const std::size_t lines_before = said_lines(said_).size();
            const std::size_t stepped_before = times_said(said_, row(sensitivity + 10));
            // Timed from the press reaching the display: starting xdotool may take longer than the
            // repeat delay on a busy machine, and the program cannot repeat a key it has not seen.
            display_.xdotool("keydown Right");
            const auto pressed = std::chrono::steady_clock::now();
            if (!await_said(row(sensitivity + 10), stepped_before + 1)) return;
            const auto read_after = std::chrono::steady_clock::now() - pressed;
            stall(pid, [&] { display_.xdotool("keyup Right"); }, STALL_MS);
            // Down: the lines before the next row's show every step the press made.
            const std::size_t turn_before = times_said(said_, TURN_SPEED_ROW);
            display_.xdotool("key Down");
            if (!await_said(TURN_SPEED_ROW, turn_before + 1)) return;
            const std::vector<std::string> lines = said_lines(said_);
            int steps = 0;
            for (std::size_t i = lines_before; i < lines.size(); ++i)
                if (lines[i].find("'Mouse sensitivity,") != std::string::npos) ++steps;
            read_after_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(read_after).count());
            if (read_after < READ_WITHIN) {
                ++counted;
                EXPECT_EQ(steps, 1) << "one press, one step; said:\n" << tbtest::read_file(said_);
            }
            sensitivity += 10 * steps;  // a press held too long may have repeated
            // Back up to the row.
            const std::size_t back_before = times_said(said_, row(sensitivity));
            display_.xdotool("key Up");
            if (!await_said(row(sensitivity), back_before + 1)) return;
        }
        display_.xdotool("key Escape");  // closes the menu, which saves
        await_said("Closed.", 1);
    });
    EXPECT_TRUE(failures_.empty()) << failures_;
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(counted, 0) << "no press was read within " << READ_WITHIN.count()
                          << " ms; read after (ms): " << testing::PrintToString(read_after_ms);
    const std::string saved = tbtest::read_file(folder_.path() / "progress.ini");
    EXPECT_NE(saved.find("Mouse sensitivity: " + std::to_string(sensitivity) + "\n"), std::string::npos) << saved;
}

TEST_F(StalledKeys, AFastShiftEnterOnQuitGameDuringAStallQuits) {
    // Shift goes down, Enter is typed and Shift let go, all while the program is stopped: the program
    // reads Enter after the Shift's release, and Enter still carries Shift.
    const std::string prompt = "Hold Shift and press Enter to confirm.";
    bool quit = false;
    const tbtest::RunResult r = run([&](int pid) {
        display_.xdotool("key Escape");  // the settings menu
        display_.xdotool("key Up");      // Quit game, the last row
        if (!await_said("Quit game. Hold Shift and press Enter to confirm.", 1)) return;
        stall(pid, [&] { display_.xdotool("keydown shift key Return keyup shift"); }, STALL_MS);
        // The program ends on its own, or asks for Shift again.
        await([&] { return (quit = kill(pid, 0) != 0) || times_said(said_, prompt) > 0; }, "the program to end");
    });
    EXPECT_TRUE(failures_.empty()) << failures_;
    EXPECT_TRUE(quit) << "the program did not quit";
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(times_said(said_, prompt), 0u) << tbtest::read_file(said_);
}

}  // namespace
