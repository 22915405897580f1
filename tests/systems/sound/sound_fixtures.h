#pragma once
// Shared pieces of the sound engine's tests: generated sound files, fake neighbours and an audio
// fixture on SDL's disk driver (the mix lands in a raw file the tests read back).
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/audio_device.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/time_and_chance.h"
#include "systems/hrtf.h"
#include "systems/sound/sound_internal.h"
#include "systems/volume_overrides.h"
#include "utils/text.h"

namespace soundtest {

namespace fs = std::filesystem;

// ---- generated sound files ----

// A RIFF/WAVE file of signed 16-bit interleaved samples.
inline std::string wav_bytes(int rate, int channels, const std::vector<std::int16_t>& samples) {
    auto u32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [](std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::string s = "RIFF";
    u32(s, 36 + data);
    s += "WAVEfmt ";
    u32(s, 16);
    u16(s, 1);
    u16(s, static_cast<std::uint16_t>(channels));
    u32(s, static_cast<std::uint32_t>(rate));
    u32(s, static_cast<std::uint32_t>(rate * channels * 2));
    u16(s, static_cast<std::uint16_t>(channels * 2));
    u16(s, 16);
    s += "data";
    u32(s, data);
    for (std::int16_t v : samples) u16(s, static_cast<std::uint16_t>(v));
    return s;
}

// `frames` stereo frames of constant values (left, right).
inline std::vector<std::int16_t> constant_frames(std::size_t frames, std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> s;
    s.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        s.push_back(left);
        s.push_back(right);
    }
    return s;
}

// The tone the level measurements use: 441 Hz (100 frames a period at 44100 Hz) at amplitude 16000 on
// both channels; its RMS is the 0 dB reference.
inline constexpr int RATE = 44100;
inline constexpr double TONE_AMPLITUDE = 16000.0;
inline std::vector<std::int16_t> tone_frames(std::size_t frames) {
    std::vector<std::int16_t> s;
    s.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(TONE_AMPLITUDE * std::sin(2.0 * M_PI * i / 100.0)));
        s.push_back(v);
        s.push_back(v);
    }
    return s;
}

inline bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// ---- fake neighbours ----

// The volume rules: the last rule whose fragment occurs in the path; every name asked is recorded.
struct FakeRules {
    static std::vector<std::pair<std::string, double>>& rules() {
        static std::vector<std::pair<std::string, double>> r;
        return r;
    }
    static std::vector<std::string>& asked() {
        static std::vector<std::string> a;
        return a;
    }
    static double volume_percent(const std::string& path) {
        asked().push_back(path);
        const std::string lower = text::lower_ascii(path);
        double pct = 100.0;
        for (const auto& [fragment, p] : rules())
            if (lower.find(fragment) != std::string::npos) pct = p;
        return pct;
    }
    static const volume_overrides::Api& table() {
        static const volume_overrides::Api t{.volume_percent = &volume_percent};
        return t;
    }
};

// A 3-D back-end that never comes up (as on a machine without it).
struct DownBackend {
    static const hrtf::Api& table() {
        static const hrtf::Api t{
            .init = [] { return std::string("HRTF unavailable: no audio device"); },
            .ready = [] { return false; },
            .play = [](const std::string&, double, double, bool, double, bool, int) -> std::optional<int> {
                return std::nullopt;
            },
            .update = [](int, std::optional<double>, std::optional<double>) {},
            .is_playing = [](int) { return false; },
            .stop = [](int) {},
            .stop_all = [] {},
            .shutdown = [] {}};
        return t;
    }
};

// The clock the engine reads, stepped by the test (in the test registry): monotonic nanoseconds,
// media milliseconds, wall seconds.
struct FakeClock {
    static inline std::int64_t& ns = tbtest::SteppedClock::monotonic_ns;
    static inline std::int64_t& ms = tbtest::SteppedClock::media_ms;
    static inline double& wall = tbtest::SteppedClock::wall_s;
    static void install(std::int64_t start_ns = 1'000'000'000, std::int64_t start_ms = 10'000) {
        tbtest::SteppedClock::install(*registry::current());
        ns = start_ns;
        ms = start_ms;
    }
    static void advance_ms(std::int64_t d) { ns += d * 1'000'000; }
};

// ---- map fixtures ----

// Tile-type ids of the small test maps, and their passability.
inline constexpr int OPEN = 1;
inline constexpr int WALL = 2;
inline constexpr int AIR = 3;

// A base map of `w` by `h` tiles whose tiles `kind(x, y)` chooses (OPEN, WALL or AIR).
template <class Kind>
void make_map(int w, int h, Kind kind) {
    gs->mapwidth = w;
    gs->mapheight = h;
    gs->tile.assign(static_cast<std::size_t>(w) + 1, std::vector<int>(static_cast<std::size_t>(h) + 1, OPEN));
    for (int x = 1; x <= w; ++x)
        for (int y = 1; y <= h; ++y) gs->tile[x][y] = kind(x, y);
    gs->tiletype_lookup = {{OPEN, 1}, {WALL, 2}, {AIR, 3}};
}

// ---- fixtures ----

// A fresh game state and registry (fake volume rules, a 3-D back-end that is down), SDL's
// audio on the disk driver writing into a temporary folder, and the sound module emptied.
class SoundTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        FakeRules::rules().clear();
        FakeRules::asked().clear();
        registry_.add("volume_overrides", &FakeRules::table());
        registry_.add("hrtf", &DownBackend::table());
        capture_ = dir_.path() / "mix.raw";
        use_driver("disk");
        sound::detail::reset_sound_module();
    }
    void TearDown() override {
        sound::detail::reset_sound_module();
        manager_.reset();
        tbtest::close_audio_device();
        env_.restore();
        StateTest::TearDown();
    }

    void use_driver(const char* driver) {
        env_.set("SDL_AUDIODRIVER", driver);
        env_.set("SDL_DISKAUDIOFILE", capture_.string());
    }
    // A manager of its own, also made the module's one manager (for makesound and friends).
    sound::SoundManagerImpl& open(int mixing_channels = config::AUDIO_CHANNELS) {
        manager_ = std::make_unique<sound::SoundManagerImpl>((dir_.path() / "sounds").string(), mixing_channels);
        sound::detail::reset_sound_module(manager_.get());
        return *manager_;
    }
    // Writes a sound file under the pack folder "sounds" and returns its full path.
    std::string put(const std::string& relative, const std::string& bytes) const {
        return dir_.write(fs::path("sounds") / relative, bytes).string();
    }

    tbtest::TempDir dir_;
    tbtest::ScopedEnv env_;
    fs::path capture_;
    std::unique_ptr<sound::SoundManagerImpl> manager_;
};

}  // namespace soundtest
