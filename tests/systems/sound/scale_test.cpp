// The DirectSound scale, the stereo levels of a pan, and the one-shot sounds.
#include <stdexcept>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// The pan and menu scales read their settings from gs, so these tests need the game state but no
// audio device or sound files.
class ScaleTest : public tbtest::StateTest {};

TEST_F(ScaleTest, DirectSoundVolumeBecomesAnAmplitudeHeldWithinZeroAndOne) {
    // The gain is 10^(ds / 2000): -2000 gives 10^-1 = 0.1 and -600 gives 10^-0.3 = 0.501187. The
    // curve would still give 0.00001 at -10000, but from there down the result is exactly 0, while
    // -9999 keeps its tiny gain.
    const std::vector<std::pair<double, double>> cases = {
        {-10000, 0.0},       {-10001, 0.0},      {0, 1.0},           {5, 1.0},
        {-2000, 0.1},        {-600, 0.501187234}, {-1080, 0.288403150}, {-1, 0.998849369},
        {-9999, 1.00115e-5},
    };
    for (const auto& [ds, gain] : cases) EXPECT_NEAR(sound::ds_volume_to_mixer(ds), gain, gain * 1e-5 + 1e-12) << ds;
    // NaN compares false with both limits, so a range check alone need not catch it; it has to be
    // refused explicitly.
    EXPECT_THROW(sound::ds_volume_to_mixer(std::nan("")), std::invalid_argument);
}

TEST_F(ScaleTest, DirectSoundPanFollowsTheDecibelCurveAndTheHearingBalance) {
    struct Case {
        double balance, ds, pan;
    };
    // The pan is 1 - 10^(-|ds| / 2000) with the sign of ds, so 1500 gives 1 - 0.177828 = 0.822172.
    // The balance is added afterwards and the sum held within -1 and 1: 0.2 + 0.822172 becomes
    // 1.0, and 0.2 - 0.822172 is -0.622172.
    const std::vector<Case> cases = {
        {0.0, 0, 0.0},        {0.0, 1500, 0.822172}, {0.0, -1500, -0.822172}, {0.0, 1, 0.001151},
        {0.0, 10000, 0.99999}, {0.0, -10000, -0.99999}, {0.2, 0, 0.2},         {0.2, 1500, 1.0},
        {0.2, -1500, -0.622172}, {-0.5, 1500, 0.322172}, {-0.5, -10000, -1.0},
    };
    for (const auto& c : cases) {
        gs->earbalance = c.balance;
        EXPECT_NEAR(sound::ds_pan_to_mixer(c.ds), c.pan, 1e-6) << "balance " << c.balance << " pan " << c.ds;
    }
    EXPECT_THROW(sound::ds_pan_to_mixer(std::nan("")), std::invalid_argument);
}

TEST_F(ScaleTest, MenuScaleIsTheMenuVolumeHeldWithinZeroAndOne) {
    for (const auto& [menuvolume, scale] : std::vector<std::pair<int, double>>{{70, 0.7}, {0, 0.0}, {100, 1.0}, {150, 1.0}, {-5, 0.0}}) {
        gs->menuvolume = menuvolume;
        EXPECT_DOUBLE_EQ(sound::menu_scale(), scale) << menuvolume;
    }
}

TEST(PanToStereo, TheSidePannedTowardsKeepsTheFullGain) {
    struct Case {
        double volume, pan, left, right;
    };
    // Volume is first held within 0 and 1 and pan within -1 and 1; then the far side is scaled by
    // 1 - |pan|. For 0.8 at pan 0.5, left is 0.8 * 0.5 = 0.4 and right stays 0.8.
    const std::vector<Case> cases = {
        {1.0, 0.0, 1.0, 1.0}, {1.0, -0.5, 1.0, 0.5}, {0.8, 0.5, 0.4, 0.8}, {2.0, -3.0, 1.0, 0.0}, {-1.0, 0.3, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        const auto [l, r] = sd::pan_to_stereo(c.volume, c.pan);
        EXPECT_DOUBLE_EQ(l, c.left) << c.volume << ", " << c.pan;
        EXPECT_DOUBLE_EQ(r, c.right) << c.volume << ", " << c.pan;
    }
}

class OneShotTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        put("Loop.wav", wav_bytes(RATE, 2, tone_frames(44100)));
    }
};

TEST_F(OneShotTest, MakesoundConvertsAndPassesEverythingOn) {
    auto& m = open();
    const auto id = sound::makesound("Loop.wav", -600, -1500, 3, 9, 1.0, true);
    ASSERT_EQ(id, 1);
    const auto& e = m.channels().at(id);
    EXPECT_NEAR(e.volume, 0.501187234, 1e-9);
    EXPECT_NEAR(e.pan, -0.822172, 1e-6);
    EXPECT_EQ(e.status, 3);
    EXPECT_EQ(sound::makesound("Loop.wav", 0, 0), 2);
    EXPECT_DOUBLE_EQ(m.channels().at(2).volume, 1.0);
    EXPECT_EQ(sound::makesound("Loop.wav", 250, 0), 3);
    EXPECT_DOUBLE_EQ(m.channels().at(3).volume, 1.0) << "above 0 is full";
    EXPECT_EQ(sound::makesound("Loop.wav", -9999, 0), 4);
    EXPECT_NEAR(m.channels().at(4).volume, 1.00115e-5, 1e-9);
}

TEST_F(OneShotTest, SilenceAnEmptyNameAndTheFocusMutePlayNothingAndKeepTheAngle) {
    auto& m = open();
    // Stashed before the refused calls, so that taking it back at the end shows none of them used
    // it up.
    sd::hrtf_stash(45.0);
    EXPECT_EQ(sound::makesound("Loop.wav", -10000, 0), 0);
    EXPECT_EQ(sound::makesound("", 0, 0), 0);
    gs->focus_muted = true;
    EXPECT_EQ(sound::makesound("Loop.wav", 0, 0), 0);
    EXPECT_EQ(sound::makesound_positional("Loop.wav", 1, 1, 0, 0, 0), 0);
    EXPECT_TRUE(m.channels().empty());
    EXPECT_EQ(sd::hrtf_take(), 45.0) << "only play takes the angle";
    gs->focus_muted = false;
    EXPECT_EQ(sound::makesound("Loop.wav", 0, 0), 1) << "no id was consumed";
}

TEST_F(OneShotTest, SetvolSetpanAndTheStopsWorkInDirectSoundUnits) {
    auto& m = open();
    // a and c share status -1 and b has 5, which lets the stopsounds call below show that it
    // selects by status.
    const auto a = sound::makesound("Loop.wav", 0, 0, -1, 0, 1.0, true);
    const auto b = sound::makesound("Loop.wav", 0, 0, 5, 0, 1.0, true);
    const auto c = sound::makesound("Loop.wav", 0, 0, -1, 0, 1.0, true);
    sound::setvol(a, -2000);
    EXPECT_NEAR(m.channels().at(a).volume, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(m.channels().at(a).pan, 0.0);
    sound::setpan(a, 1500);
    EXPECT_NEAR(m.channels().at(a).pan, 0.822172, 1e-6);
    EXPECT_NEAR(m.channels().at(a).volume, 0.1, 1e-12);
    // On a channel already playing, -10000 only sets the gain to 0; the same value given to
    // makesound starts nothing and returns 0.
    sound::setvol(a, -10000);
    EXPECT_DOUBLE_EQ(m.channels().at(a).volume, 0.0);
    EXPECT_TRUE(m.is_playing(a)) << "silent, not stopped";
    sound::stopsounds(-1);
    EXPECT_FALSE(m.is_playing(a));
    EXPECT_FALSE(m.is_playing(c));
    EXPECT_TRUE(m.is_playing(b));
    sound::stopsound(b);
    EXPECT_FALSE(m.is_playing(b));
    // 0 is what makesound returns when nothing played, so passing it on to these calls must be
    // harmless.
    sound::stopsound(0);
    sound::setvol(0, 0);
}

}  // namespace
