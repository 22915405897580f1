// The levels the device wrote: SDL's disk driver records the mix, and each channel's RMS over whole
// periods of the test tone is compared with the tone's own.
#include <fstream>
#include <functional>
#include <iterator>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;

constexpr std::size_t TONE_FRAMES = 13230;  // 0.3 s
constexpr std::size_t SKIP_FRAMES = 441;    // 10 ms past the onset
constexpr std::size_t WINDOW_FRAMES = 8800; // 88 whole periods of the tone
constexpr double TOLERANCE_DB = 0.3;
constexpr std::size_t SILENCE_FRAMES = 44100;  // 1 s: still playing while the pool is filled under load

struct Levels {
    double left_db, right_db;
};

// The first sounding frame of the capture, then each channel's level over the window in dB relative
// to the tone as recorded.
std::optional<Levels> measure(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    const std::size_t frames = bytes.size() / 4;
    std::size_t onset = 0;
    while (onset < frames && s[2 * onset] == 0 && s[2 * onset + 1] == 0) ++onset;
    if (onset + SKIP_FRAMES + WINDOW_FRAMES > frames) return std::nullopt;
    double sum_l = 0.0, sum_r = 0.0;
    for (std::size_t i = onset + SKIP_FRAMES; i < onset + SKIP_FRAMES + WINDOW_FRAMES; ++i) {
        sum_l += static_cast<double>(s[2 * i]) * s[2 * i];
        sum_r += static_cast<double>(s[2 * i + 1]) * s[2 * i + 1];
    }
    const double reference = TONE_AMPLITUDE / std::sqrt(2.0);
    auto db = [&](double sum) { return 20.0 * std::log10(std::sqrt(sum / WINDOW_FRAMES) / reference); };
    return Levels{db(sum_l), db(sum_r)};
}

class CaptureTest : public SoundTest {};

TEST_F(CaptureTest, TheDeviceWritesTheLevelsTheDirectSoundValuesSay) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> rules;
        std::function<bool(sound::SoundManagerImpl&)> start;  // true when something started
        double left_db, right_db;
    };
    const std::vector<Case> cases = {
        {"makesound (-600, -1500): left 6 dB down, right 21 dB down", {},
         [](auto&) { return sound::makesound("Tone.wav", -600, -1500) != 0; }, -6.0, -21.0},
        {"makesound (0, 1500): right full, left 15 dB down", {},
         [](auto&) { return sound::makesound("Tone.wav", 0, 1500) != 0; }, -15.0, 0.0},
        {"a rule of 50 percent costs 6 dB", {{"tone", 50.0}},
         [](auto&) { return sound::makesound("Tone.wav", 0, 0) != 0; }, -6.02, -6.02},
        {"the radar channel ignores rules", {{"tone", 50.0}},
         [](auto& m) { return m.play_radar("Tone.wav", 1.0, 0.0); }, 0.0, 0.0},
        {"the radar cue panned left by the DirectSound values", {},
         [](auto& m) { return m.play_radar("Tone.wav", sound::ds_volume_to_mixer(-1200),
                                           sound::ds_pan_to_mixer(-900)); }, -12.0, -21.0},
        // A channel loses its gain effect when its sound ends or is halted: the next sound on it is
        // scaled once, not by a second effect left behind.
        {"a channel whose sound ended, started again", {},
         [](auto& m) {
             if (m.play("Silence.wav") == 0) return false;
             tbtest::wait_until([] { return Mix_Playing(-1) == 0; }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
             const auto id = sound::makesound("Tone.wav", -600, -1500);
             return id != 0 && m.channels().at(id).channel == 1;
         }, -6.0, -21.0},
        {"a channel taken over while its sound plays", {},
         [](auto& m) {
             for (int ch = 1; ch < m.mixing_channels(); ++ch)
                 if (m.play("Silence.wav") == 0) return false;
             if (Mix_Playing(-1) != m.mixing_channels() - 1) return false;  // every channel but the radar's
             const auto id = sound::makesound("Tone.wav", -600, -1500);
             return id != 0 && m.channels().at(id).channel == 1;
         }, -6.0, -21.0},
    };
    put("Tone.wav", wav_bytes(RATE, 2, tone_frames(TONE_FRAMES)));
    put("Silence.wav", wav_bytes(RATE, 2, std::vector<std::int16_t>(2 * SILENCE_FRAMES, 0)));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        manager_.reset();
        tbtest::close_audio_device();
        capture_ = dir_.path() / ("mix" + std::to_string(i) + ".raw");
        use_driver("disk");
        auto& m = open();
        ASSERT_TRUE(m.audio_available());
        FakeRules::rules() = c.rules;
        ASSERT_TRUE(c.start(m));
        tbtest::wait_until([] { return Mix_Playing(-1) == 0; }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
        SDL_Delay(100);  // the device's last buffers
        manager_.reset();
        tbtest::close_audio_device();
        const auto levels = measure(capture_);
        ASSERT_TRUE(levels.has_value()) << "no sound in the capture";
        std::printf("[ measured ] %s: left %.3f dB, right %.3f dB\n", c.name, levels->left_db, levels->right_db);
        EXPECT_NEAR(levels->left_db, c.left_db, TOLERANCE_DB);
        EXPECT_NEAR(levels->right_db, c.right_db, TOLERANCE_DB);
    }
}

}  // namespace

namespace {

// Each channel's energy over the whole capture.
std::pair<double, double> energy(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    double l = 0.0, r = 0.0;
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        l += static_cast<double>(s[2 * i]) * s[2 * i];
        r += static_cast<double>(s[2 * i + 1]) * s[2 * i + 1];
    }
    return {l, r};
}

TEST_F(CaptureTest, ASoundOfTheDemoPackPlaysAtTheLevelsTheDirectSoundValuesSay) {
    const fs::path pack = dir_.path() / "pack";
    if (!tbtest::copy_demo_sound_pack(pack)) GTEST_SKIP() << "no demo sound pack: sox or espeak-ng is not installed";
    // Asked for as a producer would, in other letter case: the pack's file is found.
    auto capture = [&](const char* name, double ds_volume, double ds_pan) {
        manager_.reset();
        tbtest::close_audio_device();
        capture_ = dir_.path() / (std::string(name) + ".raw");
        use_driver("disk");
        sound::detail::reset_sound_module();
        sound::SoundManager& m = sound::init_sound(pack.string());
        EXPECT_TRUE(m.audio_available());
        const std::string file = sound::find_sound((pack / "menu" / "ENTER.ogg").string());
        EXPECT_EQ(file, (pack / "Menu" / "Enter.ogg").string());
        EXPECT_NE(sound::makesound(file, ds_volume, ds_pan), 0);
        tbtest::wait_until([] { return Mix_Playing(-1) == 0; }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
        SDL_Delay(100);
        tbtest::close_audio_device();
        return energy(capture_);
    };
    const auto full = capture("full", 0, 0);
    const auto placed = capture("placed", -600, -1500);
    ASSERT_GT(full.first, 0.0);
    const double left_db = 10.0 * std::log10(placed.first / full.first);
    const double right_db = 10.0 * std::log10(placed.second / full.second);
    std::printf("[ measured ] demo pack Menu/Enter.ogg at (-600, -1500): left %.3f dB, right %.3f dB\n", left_db,
                right_db);
    EXPECT_NEAR(left_db, -6.0, TOLERANCE_DB);
    EXPECT_NEAR(right_db, -21.0, TOLERANCE_DB);
}

}  // namespace
