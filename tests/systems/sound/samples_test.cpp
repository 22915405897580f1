// Decoding, the cache and the pitched, mono and muffled variants.
#include "sound_fixtures.h"

#include <functional>

#include "support/fifo.h"
#include "systems/mixer.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;
using Samples = std::vector<std::int16_t>;

TEST(PitchGrid, QuantisesToTwentiethsWithinAQuarterAndFourTiesToEven) {
    const std::vector<std::pair<double, double>> cases = {
        {1.0, 1.0},  {1.02, 1.0}, {1.03, 1.05}, {1.025, 1.0}, {1.075, 1.1}, {0.0, 1.0},
        {-2.0, 1.0}, {10.0, 4.0}, {0.1, 0.25},  {0.26, 0.25}, {3.99, 4.0},  {0.5, 0.5},
    };
    for (const auto& [freq, q] : cases) EXPECT_DOUBLE_EQ(sd::quantize_pitch(freq), q) << "freq " << freq;
}

TEST(Resample, TakesTheNearestLowerFrameAndLastsOneOverThePitch) {
    struct Case {
        Samples in;
        int channels;
        double freq;
        Samples out;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 2.0, {0, 2, 4, 6, 8}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 3.0, {0, 3, 6, 9}},
        {{0, 1, 2, 3}, 1, 0.5, {0, 0, 1, 1, 2, 2, 3, 3}},
        {{0, 1, 2, 3}, 1, 1.5, {0, 1, 3}},
        {{0, 10, 1, 11, 2, 12, 3, 13}, 2, 2.0, {0, 10, 2, 12}},  // frames move with all their channels
        {{5, 6, 7}, 1, 0.25, {5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "freq " << c.freq << " channels " << c.channels);
        const auto out = sd::resample_frames(c.in, c.channels, c.freq);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, c.out);
    }
    // A single frame is never resampled.
    EXPECT_FALSE(sd::resample_frames(Samples{7, 7}, 2, 2.0).has_value());
}

TEST(Downmix, BothChannelsCarryTheMeanTruncatedTowardZero) {
    const std::vector<std::pair<Samples, Samples>> cases = {
        {{1, 2}, {1, 1}},
        {{-1, -2}, {-1, -1}},
        {{32767, 32767, -32768, -32768}, {32767, 32767, -32768, -32768}},
        {{100, -101, 7, 8}, {0, 0, 7, 7}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sd::downmix_frames(in, 2), out);
    EXPECT_FALSE(sd::downmix_frames(Samples{1, 2, 3}, 1).has_value());
}

TEST(Lowpass, TrailingMovingAverageWithTheFirstFrameRepeatedAndFloorDivision) {
    struct Case {
        Samples in;
        int channels, taps;
        Samples out;
    };
    const std::vector<Case> cases = {
        {{0, 3, 6, 9}, 1, 3, {0, 1, 3, 6}},
        {{-1, -2}, 1, 2, {-1, -2}},  // -1.5 goes down to -2
        {{0, 3, 6, 9}, 1, 1, {0, 3, 6, 9}},
        {{0, 3, 6, 9}, 1, 0, {0, 3, 6, 9}},
        {{10, -10, 20, -20, 30, -30}, 2, 2, {10, -10, 15, -15, 25, -25}},
        {{100, 0, 0, 0, 0, 0, 0, 0}, 1, 7, {100, 85, 71, 57, 42, 28, 14, 0}},
        // Full-scale sums stay exact (64-bit running sum).
        {{32767, 32767, 32767, -32768, -32768, -32768}, 1, 3, {32767, 32767, 32767, 10922, -10923, -32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "taps " << c.taps << " channels " << c.channels);
        EXPECT_EQ(sound::lowpass_samples(c.in, c.channels, c.taps), c.out);
    }
}

class LoadTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        put("Stereo.wav", wav_bytes(RATE, 2, constant_frames(4410, 1000, 3001)));
        put("Beep.wav", wav_bytes(RATE, 2, constant_frames(4410, 1000, 3000)));
        // The mono sibling, recorded at its own rate: decoded to the mixer's rate and to two channels.
        put("BeepM.wav", wav_bytes(RATE / 2, 1, Samples(2205, 5000)));
    }
    static std::size_t frames(const sound::Sound& s) { return sd::chunk_samples(*s).size() / 2; }
    static std::pair<int, int> frame(const sound::Sound& s, std::size_t i) {
        const auto x = sd::chunk_samples(*s);
        return {x[2 * i], x[2 * i + 1]};
    }
};

TEST_F(LoadTest, EachNameIsDecodedOnceAndNearbyPitchesShareAVariant) {
    auto& m = open();
    ASSERT_TRUE(m.audio_available());
    const auto plain = m.load_sound("Stereo.wav");
    ASSERT_TRUE(plain);
    EXPECT_EQ(frames(plain), 4410u);
    EXPECT_EQ(m.load_sound("Stereo.wav"), plain);
    EXPECT_EQ(m.load_sound("Stereo.wav", 1.02), plain);
    const auto up = m.load_sound("Stereo.wav", 1.03);
    ASSERT_TRUE(up);
    EXPECT_EQ(m.load_sound("Stereo.wav", 1.05), up);
    EXPECT_NEAR(static_cast<double>(frames(up)), 4200.0, 1.0);  // 4410 / 1.05
    EXPECT_EQ(frames(m.load_sound("Stereo.wav", 0.1)), 4410u * 4);
    // A second name for the same file is decoded again, under its own name.
    const auto other = m.load_sound((dir_.path() / "sounds" / "Stereo.wav").string());
    ASSERT_TRUE(other);
    EXPECT_NE(other, plain);
}

TEST_F(LoadTest, FailuresAreRememberedForTheRun) {
    auto& m = open();
    for (double freq : {1.0, 1.5}) EXPECT_FALSE(m.load_sound("Later.wav", freq));
    EXPECT_TRUE(m.sound_fails().contains("Later.wav"));
    put("Later.wav", wav_bytes(RATE, 2, constant_frames(100, 1, 1)));
    EXPECT_FALSE(m.load_sound("Later.wav"));
    EXPECT_FALSE(m.load_sound("Later.wav", 1.0, false, 3));
    // Not a sound, and a folder: both fail and are remembered.
    put("Broken.wav", "RIFF....not a wave file");
    EXPECT_FALSE(m.load_sound("Broken.wav"));
    fs::create_directories(dir_.path() / "sounds" / "Folder.wav");
    EXPECT_FALSE(m.load_sound("Folder.wav"));
    EXPECT_TRUE(m.sound_fails().contains("Broken.wav"));
    EXPECT_TRUE(m.sound_fails().contains("Folder.wav"));
}

TEST_F(LoadTest, MonoPlaysTheSiblingFileElseADownmix) {
    auto& m = open();
    // The sibling: decoded from its own rate to the mixer's, both channels alike.
    const auto sib = m.load_sound("Beep.wav", 1.0, true);
    ASSERT_TRUE(sib);
    EXPECT_NEAR(static_cast<double>(frames(sib)), 4410.0, 4.0);
    const auto [l, r] = frame(sib, 2000);
    EXPECT_NEAR(l, 5000, 50);  // the rate converter's own small gain error
    EXPECT_EQ(l, r);
    EXPECT_EQ(m.load_sound((dir_.path() / "sounds" / "BeepM.wav").string()), sib) << "cached under the sibling's path";
    // No sibling: the mean of the two channels, 2000.5 cut to 2000.
    const auto mixed = m.load_sound("Stereo.wav", 1.0, true);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(frame(mixed, 10), std::make_pair(2000, 2000));
    EXPECT_EQ(m.load_sound("Stereo.wav", 1.0, true), mixed);
    // Muffled mono low-passes the mono form (a constant stays constant).
    const auto muffled = m.load_sound("Stereo.wav", 1.0, true, 7);
    ASSERT_TRUE(muffled);
    EXPECT_NE(muffled, mixed);
    EXPECT_EQ(frame(muffled, 10), std::make_pair(2000, 2000));
    // A muffle of 1 is no filter.
    EXPECT_EQ(m.load_sound("Stereo.wav", 1.0, false, 1), m.load_sound("Stereo.wav"));
}

TEST_F(LoadTest, MuffledSoundsAreTheLowpassOfTheirBase) {
    put("Step.wav", wav_bytes(RATE, 2, {0, 0, 300, -300, 600, -600, 900, -900}));
    auto& m = open();
    const auto s = m.load_sound("Step.wav", 1.0, false, 3);
    ASSERT_TRUE(s);
    const auto x = sd::chunk_samples(*s);
    EXPECT_EQ(Samples(x.begin(), x.end()), (Samples{0, 0, 100, -100, 300, -300, 600, -600}));
    EXPECT_EQ(m.load_sound("Step.wav", 1.0, false, 3), s);
}

TEST_F(LoadTest, PathsResolveInTheWorkingFolderThenThePackThenTheOtherExtension) {
    put("Pack.wav", wav_bytes(RATE, 2, constant_frames(10, 1, 1)));
    put("OnlyOgg.ogg", "x");
    const auto cwd = fs::current_path();
    fs::current_path(dir_.path());
    const std::string here = dir_.write("Pack.wav", "x").string();
    auto& m = open();
    struct Case {
        std::string asked;
        std::optional<std::string> resolved;
    };
    const std::string pack = (dir_.path() / "sounds").string();
    const std::vector<Case> cases = {
        {"Pack.wav", "Pack.wav"},                     // relative to the working folder first
        {"Stereo.wav", pack + "/Stereo.wav"},         // then inside the pack
        {"stereo.WAV", pack + "/Stereo.wav"},         // letter case forgiven
        {"Stereo.ogg", pack + "/Stereo.wav"},         // the other extension inside the pack
        {"OnlyOgg.wav", pack + "/OnlyOgg.ogg"},
        {pack + "/Beep.ogg", pack + "/Beep.wav"},     // an absolute name finds the ".wav" beside it
        {pack + "/Nothing.ogg", std::nullopt},
        {"Nothing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(m.resolve_path(c.asked), c.resolved);
    }
    fs::current_path(cwd);
    (void)here;
}

TEST_F(LoadTest, ANameIsResolvedOnceFoundOrMissingUntilTheFoldersAreLookedAtAgain) {
    auto& m = open();
    const std::string pack = (dir_.path() / "sounds").string();
    EXPECT_EQ(m.resolve_path("Later.wav"), std::nullopt);
    EXPECT_EQ(m.mono_sibling("Stereo.wav"), std::nullopt);
    EXPECT_EQ(m.mono_sibling("Beep.wav"), pack + "/BeepM.wav");
    put("Later.wav", "x");
    put("StereoM.wav", "x");
    fs::remove(pack + "/BeepM.wav");
    EXPECT_EQ(m.resolve_path("Later.wav"), std::nullopt) << "remembered";
    EXPECT_EQ(m.mono_sibling("Stereo.wav"), std::nullopt) << "remembered";
    EXPECT_EQ(m.mono_sibling("Beep.wav"), pack + "/BeepM.wav") << "remembered";
    sd::forget_folder_listings();
    EXPECT_EQ(m.resolve_path("Later.wav"), pack + "/Later.wav");
    EXPECT_EQ(m.mono_sibling("Stereo.wav"), pack + "/StereoM.wav");
    EXPECT_EQ(m.mono_sibling("Beep.wav"), std::nullopt);
}

TEST_F(LoadTest, OggFilesDecode) {
    if (!have_sox()) GTEST_SKIP() << "sox is not installed";
    const std::string wav = put("Tone.wav", wav_bytes(RATE, 2, tone_frames(8820)));
    const std::string ogg = (dir_.path() / "sounds" / "Tone.ogg").string();
    ASSERT_EQ(std::system(("sox '" + wav + "' '" + ogg + "' 2>/dev/null").c_str()), 0);
    fs::remove(wav);
    auto& m = open();
    const auto s = m.load_sound("Tone.ogg");
    ASSERT_TRUE(s);
    EXPECT_NEAR(static_cast<double>(frames(s)), 8820.0, 100.0);
    // Asked for as ".wav", the ".ogg" is found.
    EXPECT_TRUE(m.load_sound("Tone.wav"));
}

TEST_F(LoadTest, WithoutADeviceEveryLoadFailsAndIsRemembered) {
    use_driver("nonexistent");
    testing::internal::CaptureStderr();
    auto& m = open();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m.audio_available());
    EXPECT_FALSE(m.load_sound("Beep.wav"));
    EXPECT_TRUE(m.sound_fails().contains("Beep.wav"));
}

}  // namespace

namespace {

// A FIFO named as a sound (or a folder) is never opened as a file: opening a FIFO waits for a writer,
// which would stop the main thread at the sound's first play. Each way the pack's files are opened
// gives nothing at once.
TEST_F(LoadTest, AFifoNamedAsASoundPlaysNothingAndReturnsAtOnce) {
    auto& m = open();
    ASSERT_TRUE(m.audio_available());
    const fs::path pack = dir_.path() / "sounds";
    ASSERT_TRUE(tbtest::make_fifo(pack / "Fifo.wav"));
    ASSERT_TRUE(tbtest::make_fifo(pack / "Tune.ogg"));
    struct Case {
        const char* what;
        std::string fifo;           // the FIFO the call opens
        std::function<bool()> got;  // whether the call gave a sound
    };
    const std::vector<Case> cases = {
        {"the engine plays it", "Fifo.wav", [&] { return m.play("Fifo.wav") != 0; }},
        {"the engine plays it muffled and pitched", "Fifo.wav",
         [&] { return m.play("Fifo.wav", 1.0, 0.0, -1, false, false, 1.5, false, 3) != 0; }},
        {"a sound decoded for the 3-D back-end", "Fifo.wav",
         [&] {
             Mix_Chunk* c = mixer::load_chunk((pack / "Fifo.wav").string());
             mixer::free_chunk(c);
             return c != nullptr;
         }},
        {"music opened to stream", "Tune.ogg",
         [&] {
             Mix_Music* music = mixer::load_music((pack / "Tune.ogg").string());
             if (music) mixer::calls()->FreeMusic(music);
             return music != nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool got = true;
        EXPECT_TRUE(tbtest::returns_without_waiting(c.got, pack / c.fifo, &got)) << "it waited for a writer";
        EXPECT_FALSE(got);
    }
    EXPECT_TRUE(m.sound_fails().contains("Fifo.wav"));
    // A regular file still plays.
    EXPECT_NE(m.play("Beep.wav"), 0);
}

}  // namespace
