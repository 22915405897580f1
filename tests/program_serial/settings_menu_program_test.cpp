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
#include <string>
#include <thread>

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
    tbtest::RunOptions o;
    o.args = {"--offline"};
    o.env = tbtest::headless_env();
    o.env["DISPLAY"] = display.name();
    o.env["SDL_VIDEODRIVER"] = "x11";
    o.env["ALSOFT_DRIVERS"] = "wave";
    o.env["ALSOFT_CONF"] = conf.string();
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.timeout = tbtest::RUN_BOUND;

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
        // The voice circles in real time: until it sounds in the recording.
        tbtest::wait_until([&] { return heard_in(tbtest::read_file(al_out)).rms > 100.0; });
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

}  // namespace
