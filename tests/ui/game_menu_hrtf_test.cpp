// The 3-D audio rows with 3-D audio off, and the demo voice's spiral, clips and hand-over to the
// previews (the sound engine records them).
#include "ui/game_menu_hrtf.h"

#include <gtest/gtest.h>

#include "game_state.h"
#include "support/fake_sound.h"
#include "support/time_and_chance.h"
#include "ui/ui_fixture.h"

namespace {

using Engine = uitest::FakeSoundEngine;

// A manager whose channels play until the test ends them.
class ClipManager final : public tbtest::QuietSoundManager {
public:
    // The test fills playing itself, so a clip lasts until the test erases it or the code under
    // test stops its channel. Ids in stopped stay there, so a stop can still be checked
    // afterwards.
    std::set<sound::ChannelId> playing, stopped;
    void stop(sound::ChannelId c) override {
        stopped.insert(c);
        playing.erase(c);
    }
    bool is_playing(sound::ChannelId c) override { return playing.count(c) > 0; }
};

class DemoVoiceTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        Engine::manager = &clips_;
        Engine::present = {"News1.ogg", "News2.ogg", "News3.ogg"};
        tbtest::SteppedClock::install(registry_);
        // The clock is a static shared between tests, so it is set afresh here. Tests step it by
        // adding to now_.
        now_ = 10'000;
        // The first of the clips allowed.
        static const world_random::Api lowest{.uniform = [](int lo, int) { return lo; }, .unit = [] { return 0.0; }};
        // The table is static because the registry is handed its address.
        registry_.add("world_random", &lowest);
        game_menu::detail::demo_state() = {};
    }
    void TearDown() override {
        // Stopped while clips_ still exists, since the engine's manager pointer refers to that
        // member.
        game_menu::stop_demo();
        game_menu::detail::demo_state() = {};
        UiTest::TearDown();
    }
    // The clip the last preview started plays on.
    void keep_playing() { clips_.playing.insert(Engine::previews.back().channel); }

    ClipManager clips_;
    std::int64_t& now_ = tbtest::SteppedClock::media_ms;  // the clock, stepped by the test
};

TEST_F(DemoVoiceTest, RadiusFollowsTheSpiral) {
    struct Case {
        double total, radius;
    };
    // The radius holds at 2 for the first turn, grows to 25 over the second, holds, then shrinks
    // back by 1440, where the pattern repeats. Half-way out, at 540, it is 2 + 23 * 0.5 = 13.5,
    // and 1260 gives the same on the way in.
    const Case cases[] = {{0, 2.0}, {180, 2.0}, {360, 2.0}, {540, 13.5}, {720, 25.0}, {900, 25.0},
                          {1260, 13.5}, {1440, 2.0}, {1800, 2.0}};
    for (const Case& c : cases) {
        game_menu::detail::demo_state().total = c.total;
        EXPECT_DOUBLE_EQ(game_menu::demo_radius(), c.radius) << "total " << c.total;
    }
    Engine::menu_scale = 0.5;
    game_menu::detail::demo_state().total = 0;
    // The volume is the menu scale times 10^(-50 * radius / 2000): radius 2 gives 10^-0.05 =
    // 0.8913 and radius 25 gives 10^-0.625 = 0.2371.
    EXPECT_NEAR(game_menu::demo_volume(), 0.5 * 0.8913, 1e-4) << "2 tiles";
    game_menu::detail::demo_state().total = 720;
    EXPECT_NEAR(game_menu::demo_volume(), 0.5 * 0.2371, 1e-4) << "25 tiles";
}

TEST_F(DemoVoiceTest, TheVoiceCirclesOverTimeAndClipsNeverRepeat) {
    game_menu::start_demo();
    game_menu::pump_demo();
    ASSERT_EQ(Engine::previews.size(), 1u);
    EXPECT_EQ(Engine::previews[0].file, "News1.ogg");
    EXPECT_DOUBLE_EQ(Engine::previews[0].angle, 0.0) << "dead ahead";
    EXPECT_NEAR(Engine::previews[0].volume, 0.7 * 0.8913, 1e-4);
    // Without this the next pump would find the channel silent and start another clip instead of
    // updating this one.
    keep_playing();

    // The voice turns 45 degrees a second, so 2000 ms makes 90.
    now_ += 2000;  // a gap of two seconds: a quarter turn at once
    game_menu::pump_demo();
    ASSERT_EQ(Engine::previews.size(), 2u);
    EXPECT_TRUE(Engine::previews[1].update);
    EXPECT_DOUBLE_EQ(Engine::previews[1].angle, 90.0);

    // The clip ends: another starts where the voice is now, never the same one twice in a row.
    clips_.playing.clear();
    // Another 8000 ms adds 360 degrees: the total becomes 450 while the angle comes round to 90
    // again. The total is then 90 degrees into the second turn, hence the quarter in the radius
    // below.
    now_ += 8000;
    game_menu::pump_demo();
    ASSERT_EQ(Engine::previews.size(), 3u);
    EXPECT_FALSE(Engine::previews[2].update);
    EXPECT_EQ(Engine::previews[2].file, "News2.ogg");
    EXPECT_DOUBLE_EQ(Engine::previews[2].angle, 90.0);
    EXPECT_DOUBLE_EQ(game_menu::detail::demo_state().total, 450.0);
    EXPECT_NEAR(Engine::previews[2].volume, 0.7 * std::pow(10.0, -50.0 * (2.0 + 23.0 * 0.25) / 2000.0),
                1e-9)
        << "a quarter into the corkscrew out";
    clips_.playing.clear();
    game_menu::pump_demo();
    EXPECT_EQ(Engine::previews.back().file, "News1.ogg") << "the first allowed once News2 was last";
}

TEST_F(DemoVoiceTest, StoppingSilencesTheClipAndAClipThatCannotPlayStopsTheDemo) {
    game_menu::start_demo();
    game_menu::pump_demo();
    keep_playing();
    // Noted before the stop, to compare with what the manager is told to silence.
    const sound::ChannelId channel = Engine::previews.back().channel;
    game_menu::stop_demo();
    EXPECT_TRUE(clips_.stopped.count(channel));
    EXPECT_FALSE(game_menu::detail::demo_state().on);
    const auto before = Engine::previews.size();
    game_menu::pump_demo();
    EXPECT_EQ(Engine::previews.size(), before) << "off: nothing";

    // With no clip file present the first pump cannot start a preview, and it is the pump that
    // switches the demo off.
    Engine::present.clear();
    game_menu::start_demo();
    game_menu::pump_demo();
    EXPECT_FALSE(game_menu::detail::demo_state().on);
}

TEST_F(DemoVoiceTest, WithThreeDAudioOffTheRowsSaySoAndTheProfileRowStartsTheDemo) {
    gs->hrtf_enabled = false;
    gs->hrtf_profile = "kept";
    EXPECT_EQ(game_menu::hrtf_text(), "HRTF 3D audio, off. Classic stereo panning.");
    EXPECT_EQ(game_menu::hrtf_profile_text(),
              "HRTF profile: HRTF is off. Left and Right preview the circling sound in classic stereo.");
    game_menu::hrtf_profile_adjust(-1);
    EXPECT_TRUE(game_menu::detail::demo_state().on);
    EXPECT_EQ(gs->hrtf_profile, "kept");
    // A second change while it runs does not restart it.
    now_ += 1000;
    // One second after the start the voice is at 45 degrees. A restart by the next adjustment
    // would put it back to 0.
    game_menu::pump_demo();
    game_menu::hrtf_profile_adjust(1);
    EXPECT_DOUBLE_EQ(game_menu::detail::demo_state().angle, 45.0);
}

TEST_F(DemoVoiceTest, TheSwitchFlipsThreeDAudioAndAppliesIt) {
    gs->hrtf_enabled = false;
    // The direction does not matter: Left turns it on here and Right turns it off, and each change
    // reaches the engine once.
    game_menu::hrtf_adjust(-1);
    EXPECT_TRUE(gs->hrtf_enabled);
    game_menu::hrtf_adjust(1);
    EXPECT_FALSE(gs->hrtf_enabled);
    EXPECT_EQ(Engine::toggles, 2);
    gs->hrtf_enabled = true;
    Engine::hrtf_active = false;
    EXPECT_EQ(game_menu::hrtf_profile_text(), "HRTF profile, unavailable.");
}

}  // namespace
