// The 3-D hand-over: the pending angle and its freshness, starting the back-end, switching back-ends.
#include <set>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// A 3-D back-end whose state the test sets and whose calls it reads.
struct Backend {
    // The lambdas in table() capture nothing, so the state they share with the tests has to be
    // static. It therefore outlives a single test, and reset() must run before each one.
    static inline bool up = false;             // ready
    static inline bool comes_up = false;       // init brings it up
    static inline int inits = 0;
    static inline int stop_alls = 0;
    static inline int next_source = 1;
    // Filled only by plays that succeed: play returns before recording anything while the back-end
    // is down.
    static inline std::vector<double> play_angles;
    static inline std::vector<std::pair<int, std::optional<double>>> updates;  // (source, angle)
    // A source leaves this set only through stop, stop_all or reset; no voice ends by itself here.
    static inline std::set<int> playing;

    static void reset() {
        up = comes_up = false;
        inits = stop_alls = 0;
        next_source = 1;
        play_angles.clear();
        updates.clear();
        playing.clear();
    }
    // The table is a function-local static, so the pointer given to the registry stays valid from
    // one test to the next.
    static const hrtf::Api& table() {
        static const hrtf::Api t{
            .init = [] {
                // Counted before the outcome is known, so failed attempts show up too; the
                // restart-pace tests depend on that.
                ++inits;
                if (comes_up) up = true;
                return std::string(up ? "HRTF enabled" : "HRTF unavailable: no audio device");
            },
            .ready = [] { return up; },
            .play = [](const std::string&, double, double angle, bool, double, bool, int) -> std::optional<int> {
                if (!up) return std::nullopt;
                play_angles.push_back(angle);
                playing.insert(next_source);
                return next_source++;
            },
            .update = [](int source, std::optional<double>, std::optional<double> angle) {
                // The middle argument is ignored; the tests read only which source was turned and
                // to what angle.
                updates.emplace_back(source, angle);
            },
            .is_playing = [](int source) { return playing.contains(source); },
            .stop = [](int source) { playing.erase(source); },
            .stop_all = [] {
                ++stop_alls;
                playing.clear();
            },
            .shutdown = [] {}};
        return t;
    }
};

// Puts the recording back-end in the registry under "hrtf" and replaces the clock, so ages and
// restart intervals are exact to the millisecond. 3-D audio starts switched on with the back-end
// down; a test sets Backend::up or comes_up for anything else.
class HandoverTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        Backend::reset();
        registry_.add("hrtf", &Backend::table());
        FakeClock::install();
        put("Loop.wav", wav_bytes(RATE, 2, tone_frames(88200)));
        put("Radar/Ping.wav", wav_bytes(RATE, 2, tone_frames(88200)));
        gs->hrtf_enabled = true;
    }
};

// The clock moves between stash and take, so 150 ms still yields 33.0 and 151 ms yields nothing.
// The second take also runs after a stale first one, so no angle leaks into the next case.
TEST_F(HandoverTest, AStashedAngleIsFreshUpToAndIncludingOneHundredFiftyMilliseconds) {
    const std::vector<std::pair<int, bool>> cases = {{0, true}, {149, true}, {150, true}, {151, false}, {200, false}};
    for (const auto& [age_ms, fresh] : cases) {
        sd::hrtf_stash(33.0);
        FakeClock::advance_ms(age_ms);
        EXPECT_EQ(sd::hrtf_take(), fresh ? std::optional<double>(33.0) : std::nullopt) << age_ms << " ms";
        EXPECT_EQ(sd::hrtf_take(), std::nullopt) << "every take empties the stash";
    }
}

// The last two arguments of sound2D_ds place the source. Seen from (10, 10) at facing 0, (10, 20)
// is at 90 degrees, (10, 0) at -90 and (0, 10) at 180.
TEST_F(HandoverTest, PlayGivesAFreshlyPlacedSoundToTheBackEndAndAStaleOneToTheMixer) {
    Backend::up = true;
    auto& m = open();
    // Placed 150 ms ago: the back-end, at the model's relative angle.
    sound::sound2D_ds(10, 10, 0, 10, 20);
    FakeClock::advance_ms(150);
    const auto a = m.play("Loop.wav");
    ASSERT_TRUE(m.channels().at(a).al.has_value());
    EXPECT_EQ(Backend::play_angles, std::vector<double>{90.0});
    // Placed 200 ms ago: the mixer, and the stash is empty afterwards.
    sound::sound2D_ds(10, 10, 0, 10, 0);
    FakeClock::advance_ms(200);
    const auto b = m.play("Loop.wav");
    EXPECT_FALSE(m.channels().at(b).al.has_value());
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
    // Two placements, one play: the second angle counts.
    sound::sound2D_ds(10, 10, 0, 10, 0);
    sound::sound2D_ds(10, 10, 0, 0, 10);
    m.play("Loop.wav");
    // The 90 is left from the first play. The stale play added nothing, and the placement at (0,
    // 10) replaced the -90 stashed just before it.
    EXPECT_EQ(Backend::play_angles, (std::vector<double>{90.0, 180.0}));
    EXPECT_EQ(Backend::inits, 0) << "a back-end that is up is not started again";
}

// Both calls consume the pending angle without passing it to the back-end. The clock stands still,
// so the following play lands on the mixer because the stash is empty, not because the angle aged.
TEST_F(HandoverTest, TheRadarAndAnUnknownUpdateUseTheAngleUp) {
    Backend::up = true;
    auto& m = open();
    sound::sound2D_ds(10, 10, 0, 10, 20);
    m.play_radar("Radar/Ping.wav", 1.0, 0.0);
    // The object expression is evaluated before the argument, so channels() is called before
    // play() adds the entry. The lookup works only if channels() refers to the live registry, not
    // a copy.
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value()) << "the radar took the angle";
    sound::sound2D_ds(10, 10, 0, 10, 20);
    m.update_channel(999, 0.5);
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value()) << "the unknown id took the angle";
    EXPECT_TRUE(Backend::play_angles.empty());
}

// comes_up is set so that a start attempt would succeed; zero inits then shows that none was made.
TEST_F(HandoverTest, WithThreeDAudioOffTheBackEndIsNeverAskedAndPlayStillEmptiesTheStash) {
    gs->hrtf_enabled = false;
    Backend::comes_up = true;
    auto& m = open();
    EXPECT_FALSE(sound::hrtf_active());
    sd::hrtf_stash(45.0);
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value());
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
    EXPECT_EQ(Backend::inits, 0);
}

// The pace is measured from the last attempt: one at 0 ms, none at 999, the next at 1000, the
// third at 2000. hrtf_active() can itself trigger an attempt, as the count after it shows.
TEST_F(HandoverTest, ABackEndThatIsDownIsAskedToStartAtMostOnceASecond) {
    auto& m = open();
    // Many sounds in one tick: one start attempt, every sound on the mixer.
    for (int i = 0; i < 5; ++i) {
        sound::sound2D_ds(10, 10, 0, 10, 20);
        EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value());
    }
    EXPECT_EQ(Backend::inits, 1);
    FakeClock::advance_ms(999);
    EXPECT_FALSE(sound::hrtf_active());
    EXPECT_EQ(Backend::inits, 1);
    FakeClock::advance_ms(1);
    EXPECT_FALSE(sound::hrtf_active());
    EXPECT_EQ(Backend::inits, 2);
    // Once it can start, the next attempt brings it up and sounds go to it.
    Backend::comes_up = true;
    FakeClock::advance_ms(1000);
    sound::sound2D_ds(10, 10, 0, 10, 0);
    EXPECT_TRUE(m.channels().at(m.play("Loop.wav")).al.has_value());
    EXPECT_EQ(Backend::inits, 3);
    EXPECT_EQ(Backend::play_angles, std::vector<double>{-90.0});
    // Without an angle the back-end is not even asked.
    Backend::up = false;
    // Far beyond the one-second pace, so the unchanged count is due to the missing angle alone.
    FakeClock::advance_ms(5000);
    m.play("Loop.wav");
    EXPECT_EQ(Backend::inits, 3);
}

// The first play uses up the angle and gets a back-end voice; the second finds none and goes to
// the mixer, so both kinds are registered when the switch comes.
TEST_F(HandoverTest, SwitchingOffStopsEveryRegisteredSoundThenEveryVoice) {
    Backend::up = true;
    auto& m = open();
    sound::sound2D_ds(10, 10, 0, 10, 20);
    const auto voice = m.play("Loop.wav", 1.0, 0.0, -1, true);
    const auto mixer = m.play("Loop.wav", 1.0, 0.0, -1, true);
    ASSERT_TRUE(m.channels().at(voice).al.has_value());
    ASSERT_TRUE(m.play_radar("Radar/Ping.wav", 1.0, 0.0));
    // The flag has to change first: hrtf_apply_toggle() acts on the setting it finds.
    gs->hrtf_enabled = false;
    EXPECT_EQ(sound::hrtf_apply_toggle(), "off");
    EXPECT_TRUE(m.channels().empty());
    EXPECT_FALSE(m.is_playing(voice));
    EXPECT_FALSE(m.is_playing(mixer));
    EXPECT_TRUE(Backend::playing.empty());
    EXPECT_EQ(Backend::stop_alls, 1);
    EXPECT_TRUE(m.is_radar_playing()) << "the radar goes on";
}

// The flag is already on from SetUp, so the toggle goes straight to starting the back-end. The
// first play had no angle and caused no attempt, which leaves the toggle's own as number one.
TEST_F(HandoverTest, SwitchingOnStartsTheBackEndAndReturnsItsStatus) {
    auto& m = open();
    const auto id = m.play("Loop.wav", 1.0, 0.0, -1, true);
    // Unavailable: the failure text; later plays keep trying (at the restart pace) and use the mixer.
    EXPECT_EQ(sound::hrtf_apply_toggle(), "HRTF unavailable: no audio device");
    EXPECT_FALSE(m.is_playing(id));
    EXPECT_EQ(Backend::inits, 1);
    FakeClock::advance_ms(1000);
    sound::sound2D_ds(10, 10, 0, 10, 20);
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value());
    EXPECT_EQ(Backend::inits, 2);
    // A switch always tries at once, whatever the pace.
    Backend::comes_up = true;
    EXPECT_EQ(sound::hrtf_apply_toggle(), "HRTF enabled");
    EXPECT_EQ(Backend::inits, 3);
    EXPECT_TRUE(sound::hrtf_active());
    // Switching on stops the registered sounds but does not call stop_all; only switching off
    // does.
    EXPECT_EQ(Backend::stop_alls, 0);
}

// The voice starts straight ahead, at 0 degrees. With the listener's facing at 90, the relative
// angle becomes 0 - 90 = -90.
TEST_F(HandoverTest, ClearingForgetsTheAngleAndATrackedVoiceTurnsWithTheListener) {
    Backend::up = true;
    auto& m = open();
    sound::sound2D_ds(10, 10, 0, 10, 20);
    sound::hrtf_clear_pending();
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value());

    sound::sound2D_ds(10, 10, 0, 20, 10);
    const auto voice = m.play("Loop.wav", 1.0, 0.0, -1, true);
    const int source = *m.channels().at(voice).al;
    sound::track_sound(voice, 20, 10);
    // The listener turns to face south: the source is now to the left.
    sound::tracksounds(10, 10, 90);
    ASSERT_EQ(Backend::updates.size(), 1u);
    EXPECT_EQ(Backend::updates[0], std::make_pair(source, std::optional<double>(-90.0)));
    // A mixer sound stays on the mixer when re-levelled with an angle.
    gs->hrtf_enabled = false;
    const auto mixer = m.play("Loop.wav", 1.0, 0.0, -1, true);
    gs->hrtf_enabled = true;
    // With the voice untracked, only the mixer sound is re-levelled, so a second entry in updates
    // could come only from that sound.
    sound::untrack_sound(voice);
    sound::track_sound(mixer, 20, 10);
    sound::tracksounds(10, 10, 0);
    EXPECT_EQ(Backend::updates.size(), 1u);
    EXPECT_FALSE(m.channels().at(mixer).al.has_value());
}

// ---- previews ----

class PreviewTest : public HandoverTest {
protected:
    // Indexing the folder lets previews name a sound without its extension and in any letter case:
    // "loop" finds Loop.wav.
    sound::SoundManagerImpl& open_pack() {
        auto& m = open();
        sd::build_sound_index((dir_.path() / "sounds").string());
        return m;
    }
};

// The pan is 0.95 times the sine of the angle: 30 degrees gives 0.95 * 0.5 = 0.475, and 450 equals
// 90. The earbalance of 0.3 is there so that any influence it had would shift these numbers.
TEST_F(PreviewTest, TheStereoPanFollowsTheSineOfTheAngleWithoutTheHearingBalance) {
    gs->hrtf_enabled = false;
    gs->earbalance = 0.3;
    auto& m = open_pack();
    const std::vector<std::pair<double, double>> cases = {
        {90, 0.95}, {270, -0.95}, {0, 0.0}, {450, 0.95}, {-90, -0.95}, {30, 0.475},
    };
    for (const auto& [angle, pan] : cases) {
        const auto id = sound::hrtf_preview_play("Loop", angle, 0.5);
        ASSERT_NE(id, 0) << angle;
        EXPECT_NEAR(m.channels().at(id).pan, pan, 1e-12) << angle;
        EXPECT_FALSE(m.channels().at(id).al.has_value());
        m.stop(id);
    }
    const auto behind = sound::hrtf_preview_play("Loop", 180, 0.5);
    // The floating-point sine of 180 degrees is not exactly zero, hence a tolerance instead of
    // equality.
    EXPECT_NEAR(m.channels().at(behind).pan, 0.0, 1e-15);
    EXPECT_EQ(sd::hrtf_take(), std::nullopt) << "nothing stashed with 3-D audio off";
}

// A menu volume of 40 becomes a gain of 40 / 100 = 0.4, both on play and on an update that gives
// no volume. The back-end stays down here, so the pan can be read from the mixer sound.
TEST_F(PreviewTest, WithoutAVolumeTheMenuVolumeIsTheGainAndAnUnknownNamePlaysNothing) {
    gs->menuvolume = 40;
    auto& m = open_pack();
    const auto id = sound::hrtf_preview_play("loop", 0);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.4);
    EXPECT_EQ(m.channels().at(id).filename, (dir_.path() / "sounds" / "Loop.wav").string());
    EXPECT_EQ(sound::hrtf_preview_play("Nothing/Like/This", 90), 0);
    sound::hrtf_preview_update(id, 90);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.4);
    EXPECT_NEAR(m.channels().at(id).pan, 0.95, 1e-12);
    sound::hrtf_preview_update(id, -90, 0.8);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.8);
    EXPECT_NEAR(m.channels().at(id).pan, -0.95, 1e-12);
}

// The angle is passed on as given: 180 is not folded to the front, and 200 is not wrapped to -160.
// The update names no volume, so the 0.5 from the start is replaced.
TEST_F(PreviewTest, WithThreeDAudioOnTheTrueAngleGoesToTheBackEndAndTurnsItsVoice) {
    Backend::up = true;
    auto& m = open_pack();
    const auto id = sound::hrtf_preview_play("Loop", 180, 0.5);
    ASSERT_TRUE(m.channels().at(id).al.has_value());
    EXPECT_EQ(Backend::play_angles, std::vector<double>{180.0}) << "ahead and behind differ only in 3-D";
    sound::hrtf_preview_update(id, 200);
    ASSERT_EQ(Backend::updates.size(), 1u);
    EXPECT_EQ(Backend::updates[0].second, 200.0);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.7) << "the menu volume";
}

}  // namespace
