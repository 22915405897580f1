// Tracked, sweeping and delayed sounds, on the real manager (SDL's disk driver) with the engine's
// clocks set by the test.
#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// Each test runs on a real manager with a clock that moves only when the test moves it. The sound
// files are written after the base class's setup, because the folder they go into belongs to it.
class TrackedTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        FakeClock::install();
        const std::string tone = wav_bytes(RATE, 2, tone_frames(88200));
        for (const char* f : {"Loop.wav", "A.wav", "B.wav", "C.wav", "Boom.wav"}) put(f, tone);
        // The mono twin of Boom.wav. An entry placed at a position is expected to load this file
        // although it names Boom.wav, so the placement test fails if this one is not there.
        put("BoomM.wav", wav_bytes(RATE, 1, std::vector<std::int16_t>(44100, 1000)));
    }
    // The entry's mixer gain and pan are those of the DirectSound pair.
    static void expect_ds(const sound::SoundManagerImpl& m, sound::ChannelId id, int volume, int pan,
                          const std::string& what) {
        // A fatal failure here leaves only this helper, before at() could throw on an id that is
        // not there. The calling test goes on with its next line.
        ASSERT_TRUE(m.channels().contains(id)) << what;
        EXPECT_DOUBLE_EQ(m.channels().at(id).volume, sound::ds_volume_to_mixer(volume)) << what << ": volume " << volume;
        EXPECT_DOUBLE_EQ(m.channels().at(id).pan, sound::ds_pan_to_mixer(pan)) << what << ": pan " << pan;
    }
    // A looping sound does not run out by itself, so in the tests below it ends only when a test
    // stops it.
    sound::ChannelId loop(sound::SoundManagerImpl& m) { return m.play("Loop.wav", 1.0, 0.0, -1, true); }
};

TEST_F(TrackedTest, ATrackedSoundIsReLevelledAsTheListenerMovesSilentOutOfRangeAndHeardOnReturn) {
    auto& m = open();
    const auto id = loop(m);
    // No range is given, so the default of 65 tiles applies. The "out of range" step below stands
    // 80 tiles away and relies on that.
    sound::track_sound(id, 20, 10);
    struct Step {
        const char* what;
        double lx, ly, heading;
        std::optional<std::pair<int, int>> ds;  // none: silent
    };
    // At heading 0 the listener faces along +x and has +y on its right. The source is at (20, 10):
    // from (10, 10) it lies 10 tiles ahead, from (20, 0) 10 tiles to the right, from (20, 20) to
    // the left. At heading 90 the listener faces +y, so the source that was ahead is now on the
    // left with the same pair, -1699 and -1499. The same 10 tiles cost more behind (-2319) than
    // ahead (-1080).
    const std::vector<Step> steps = {
        {"ahead", 10, 10, 0, std::make_pair(-1080, 1)},
        {"to the right", 20, 0, 0, std::make_pair(-1700, 1500)},
        {"to the left", 20, 20, 0, std::make_pair(-1699, -1499)},
        {"turned: to the left", 10, 10, 90, std::make_pair(-1699, -1499)},
        {"behind", 30, 10, 0, std::make_pair(-2319, 1)},
        {"out of range", 100, 10, 0, std::nullopt},
        {"back ahead", 10, 10, 0, std::make_pair(-1080, 1)},
    };
    // Holds the pan of the step before. The first step is audible, so this starting value is not
    // compared with anything.
    double last_pan = 0.0;
    for (const auto& s : steps) {
        sound::tracksounds(s.lx, s.ly, s.heading);
        // Out of range lowers the volume to zero but does not end the channel. If it did, the last
        // step would have nothing to raise again.
        ASSERT_TRUE(m.is_playing(id)) << s.what;
        if (s.ds) {
            expect_ds(m, id, s.ds->first, s.ds->second, s.what);
        } else {
            // Only the volume is written when the sound goes silent. The step before left a pan of
            // 1 from "behind", and that value is expected to remain.
            EXPECT_EQ(m.channels().at(id).volume, 0.0) << s.what;
            EXPECT_EQ(m.channels().at(id).pan, last_pan) << s.what << ": the pan stays";
        }
        last_pan = m.channels().at(id).pan;
        // The entry has to outlive the silent step too, since the next pass finds the sound again
        // through the registry.
        EXPECT_TRUE(sd::tracked_sound_positions().contains(id)) << s.what;
    }
}

TEST_F(TrackedTest, WallsLowerATrackedSoundAndCanSilenceIt) {
    // With the source at x = 20, a listener at x = 10 has the wall at 15 in between, and one at x
    // = 140 or 150 has the wall at 30. Each position below therefore counts exactly one wall,
    // which costs 310.
    make_map(160, 20, [](int x, int) { return x == 15 || x == 30 ? WALL : OPEN; });
    auto& m = open();
    const auto id = loop(m);
    // The range is raised to 200 so that the listeners 120 and 130 tiles away are still in range.
    // Their silence, or lack of it, then comes from the level and not from the distance limit.
    sound::track_sound(id, 20, 10, 200);
    sound::tracksounds(10, 10, 0);
    expect_ds(m, id, -1080 - 310, 1, "one wall ahead");
    sound::tracksounds(140, 10, 0);
    expect_ds(m, id, -9139 - 310, 1, "far behind, one wall");
    // At 130 tiles the level is -9759, and the wall takes it to -10069. That is below -10000, the
    // lowest DirectSound volume, so the result is true silence and not a very faint sound.
    sound::tracksounds(150, 10, 0);
    EXPECT_EQ(m.channels().at(id).volume, 0.0) << "-9759 and a wall: silent";
    EXPECT_TRUE(sd::tracked_sound_positions().contains(id));
    // A raised scope moves the model's listener, but the walls are counted from the listener itself.
    gs->scope_dist = 5;
    // The scope lifts the level before walls from -1080 to -890, while the wall cost stays at 310,
    // giving -1200.
    sound::tracksounds(10, 10, 0);
    expect_ds(m, id, -890 - 310, 1, "scoped");
}

TEST_F(TrackedTest, TheRegistryKeepsOneEntryPerPlayingChannel) {
    auto& m = open();
    const auto a = loop(m);
    const auto b = loop(m);
    sound::track_sound(0, 1, 1);
    EXPECT_TRUE(sd::tracked_sound_positions().empty()) << "id 0 is ignored";
    sound::track_sound(a, 1, 1);
    sound::track_sound(b, 2, 2);
    sound::track_sound(a, 20, 10, 30);  // replaced, in its place
    // A reference to the live registry, not a copy, so the checks further down see what later
    // calls change.
    const auto& t = sd::tracked_sound_positions();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t.begin()->first, a);
    EXPECT_EQ(t.at(a).source_x, 20);
    EXPECT_EQ(t.at(a).max_distance, 30);
    sound::update_tracked_position(999, 5, 5);
    EXPECT_FALSE(t.contains(999)) << "no entry is created";
    // Updating moves the source but leaves the range alone: b keeps the 65 it was given by default
    // when it was tracked.
    sound::update_tracked_position(b, 5, 6);
    EXPECT_EQ(t.at(b).source_y, 6);
    EXPECT_EQ(t.at(b).max_distance, 65);
    // A sound that has ended is dropped on the next pass; the other is re-levelled.
    m.stop(b);
    sound::tracksounds(10, 10, 0);
    EXPECT_FALSE(t.contains(b));
    // The level is the same -1080 as in the first test, which used a range of 65. The range only
    // decides where the sound is cut off and does not scale the level.
    expect_ds(m, a, -1080, 1, "range 30");
    sound::untrack_sound(a);
    EXPECT_TRUE(t.empty());
}

TEST_F(TrackedTest, ASweepMovesItsSourceToTheMidpointAndThenHoldsItAtTheEnd) {
    auto& m = open();
    const auto id = loop(m);
    sound::sweep_sound(id, 10, 20, 30, 20, 2.0);
    // The sweep creates the tracked entry itself and puts it at the start point at once, before
    // any update has run.
    EXPECT_EQ(sd::tracked_sound_positions().at(id).source_x, 10);
    FakeClock::advance_ms(1000);
    sound::update_sweeping_sounds();
    // Half of the 2 seconds have passed, so x is 10 + (30 - 10) * 0.5 = 20. The y of both ends is
    // 20 and does not change.
    EXPECT_DOUBLE_EQ(sd::tracked_sound_positions().at(id).source_x, 20);
    EXPECT_DOUBLE_EQ(sd::tracked_sound_positions().at(id).source_y, 20);
    // The tick re-levels from the new position at once: 10 tiles to the right of (20, 10).
    sound::tracksounds(20, 10, 0);
    expect_ds(m, id, -1700, 1500, "midpoint");
    FakeClock::advance_ms(1000);
    sound::update_sweeping_sounds();
    // A finished sweep removes itself but leaves the tracked entry at the end point, so the loop
    // goes on sounding from there.
    EXPECT_TRUE(sd::sweeping_sounds().empty());
    EXPECT_EQ(sd::tracked_sound_positions().at(id).source_x, 30);
    sound::tracksounds(30, 10, 0);
    expect_ds(m, id, -1700, 1500, "end");
    FakeClock::advance_ms(1000);
    sound::update_sweeping_sounds();
    EXPECT_EQ(sd::tracked_sound_positions().at(id).source_x, 30) << "held at the end";
}

TEST_F(TrackedTest, ShortAndEndedSweepsAndSweepsWithoutATrackedEntry) {
    auto& m = open();
    // A duration of 0 or less sweeps over 10 ms.
    for (const double duration : {0.0, -3.0}) {
        const auto id = loop(m);
        sound::sweep_sound(id, 0, 0, 4, 4, duration);
        // The duration is replaced when the sweep is stored, so an update does not have to divide
        // by zero or by a negative number.
        EXPECT_DOUBLE_EQ(sd::sweeping_sounds().at(id).dur, 0.01);
        FakeClock::advance_ms(10);
        sound::update_sweeping_sounds();
        EXPECT_EQ(sd::tracked_sound_positions().at(id).source_x, 4) << duration;
        EXPECT_FALSE(sd::sweeping_sounds().contains(id));
    }
    // Exactly 10 ms later, whatever the monotonic clock reads when the sweep starts.
    struct Start {
        const char* what;
        std::int64_t ns;
    };
    // The large readings are there for rounding. A double holding about 31.5 million seconds can
    // only step by about 4 ns, so an elapsed time found by subtracting two such values could come
    // out just under 0.01 and leave the sweep unfinished at its exact end.
    const Start starts[] = {{.what = "a second after boot", .ns = 1'000'000'000},
                            {.what = "three days after boot", .ns = 259'200'123'456'789},
                            {.what = "a year after boot", .ns = 31'536'000'987'654'321}};
    for (const Start& start : starts) {
        for (const double duration : {0.0, 0.01, -1.0}) {
            FakeClock::ns = start.ns;
            const auto id = loop(m);
            sound::sweep_sound(id, 0, 0, 4, 4, duration);
            FakeClock::advance_ms(10);
            sound::update_sweeping_sounds();
            EXPECT_EQ(sd::tracked_sound_positions().at(id).source_x, 4) << start.what << ", duration " << duration;
            EXPECT_FALSE(sd::sweeping_sounds().contains(id)) << start.what << ", duration " << duration;
            m.stop(id);
        }
        // One nanosecond short of its end a sweep is still on its way.
        FakeClock::ns = start.ns;
        const auto id = loop(m);
        sound::sweep_sound(id, 0, 0, 4, 4, 0.0);
        FakeClock::ns += 9'999'999;
        sound::update_sweeping_sounds();
        EXPECT_TRUE(sd::sweeping_sounds().contains(id)) << start.what;
        // At 9,999,999 of 10,000,000 ns the source is at about 3.9999996, so the comparison is a
        // strict "less than 4".
        EXPECT_LT(sd::tracked_sound_positions().at(id).source_x, 4) << start.what;
        m.stop(id);
    }
    // Id 0 is ignored here as it is by track_sound: neither registry gets an entry.
    sound::sweep_sound(0, 0, 0, 4, 4, 1.0);
    EXPECT_FALSE(sd::sweeping_sounds().contains(0));
    EXPECT_FALSE(sd::tracked_sound_positions().contains(0));
    // A sweep whose sound ended is dropped; its tracked entry goes on the next pass.
    const auto ended = loop(m);
    sound::sweep_sound(ended, 0, 0, 4, 4, 1.0);
    m.stop(ended);
    sound::update_sweeping_sounds();
    EXPECT_FALSE(sd::sweeping_sounds().contains(ended));
    EXPECT_TRUE(sd::tracked_sound_positions().contains(ended));
    sound::tracksounds(10, 10, 0);
    EXPECT_FALSE(sd::tracked_sound_positions().contains(ended));
    // Untracked while sweeping: the sweep runs on but creates no entry.
    const auto untracked = loop(m);
    sound::sweep_sound(untracked, 0, 0, 4, 4, 1.0);
    sound::untrack_sound(untracked);
    FakeClock::advance_ms(500);
    sound::update_sweeping_sounds();
    EXPECT_TRUE(sd::sweeping_sounds().contains(untracked));
    EXPECT_FALSE(sd::tracked_sound_positions().contains(untracked));
}

// ---- delayed sounds ----

DelayedSound plain(std::int64_t at, const std::string& path, double volume = 0.0, double pan = 0.0) {
    // Without a track the entry plays with its stored volume and pan, at a frequency factor of
    // 1.0.
    return DelayedSound{at, path, volume, pan, 1.0, std::nullopt};
}
// The stored volume and pan are decoys. A placed entry gets its level from the listener's
// position, so -5000 or -3000 turning up in a result would mean that the stored values were used.
DelayedSound placed(std::int64_t at, const std::string& path, double sx, double sy, double maxd = 65.0) {
    return DelayedSound{at, path, -5000.0, -3000.0, 1.0, DelayedSound::Track{sx, sy, maxd}};
}

TEST_F(TrackedTest, DueEntriesPlayInListOrderAndTheRestWait) {
    auto& m = open();
    FakeClock::ms = 120;
    // The list is deliberately not sorted by time: A is due at 100 and stands before B, due at 50.
    // At 120 both are due together with Loop.wav, and they start in list order, which the channel
    // ids 1, 2 and 3 show.
    gs->delayed_sounds = {plain(100, "A.wav", -600, -1500), plain(50, "B.wav"), plain(200, "C.wav"),
                          plain(120, "Loop.wav"), plain(121, "Boom.wav")};
    sound::process_delayed_sounds();
    ASSERT_EQ(m.channel_ids(), (std::vector<sound::ChannelId>{1, 2, 3}));
    EXPECT_EQ(m.channels().at(1).filename, "A.wav");
    expect_ds(m, 1, -600, -1500, "stored volume and pan");
    EXPECT_EQ(m.channels().at(2).filename, "B.wav");
    EXPECT_EQ(m.channels().at(3).filename, "Loop.wav") << "due exactly now";
    ASSERT_EQ(gs->delayed_sounds.size(), 2u);
    EXPECT_EQ(gs->delayed_sounds[0].sound_path, "C.wav");
    EXPECT_EQ(gs->delayed_sounds[1].sound_path, "Boom.wav") << "a millisecond later waits";
    FakeClock::ms = 121;
    sound::process_delayed_sounds();
    EXPECT_EQ(m.channels().at(4).filename, "Boom.wav");
    EXPECT_EQ(gs->delayed_sounds.size(), 1u);
}

TEST_F(TrackedTest, QueuedEntriesAreDueOneHundredFiftyMillisecondsLaterByDefaultAndSilentOnesAreDropped) {
    auto& m = open();
    FakeClock::ms = 5000;
    sound::queue_delayed_sound("A.wav", -600, 300);
    // A volume of -10000 is silent. This entry is due at 5000 + 40 = 5040 and is taken off the
    // list at the 5149 pass without opening a channel, while the first one waits for 5000 + 150 =
    // 5150.
    sound::queue_delayed_sound("B.wav", -10000, 0, 40, 1.5);
    ASSERT_EQ(gs->delayed_sounds.size(), 2u);
    EXPECT_EQ(gs->delayed_sounds[0].play_time, 5150);
    EXPECT_EQ(gs->delayed_sounds[0].freq, 1.0);
    EXPECT_FALSE(gs->delayed_sounds[0].track.has_value());
    EXPECT_EQ(gs->delayed_sounds[1].play_time, 5040);
    EXPECT_EQ(gs->delayed_sounds[1].freq, 1.5);
    FakeClock::ms = 5149;
    sound::process_delayed_sounds();
    EXPECT_TRUE(m.channels().empty()) << "the silent entry left without a sound";
    EXPECT_EQ(gs->delayed_sounds.size(), 1u);
    FakeClock::ms = 5150;
    sound::process_delayed_sounds();
    expect_ds(m, 1, -600, 300, "plain");
    EXPECT_TRUE(gs->delayed_sounds.empty());
    sound::process_delayed_sounds();
    EXPECT_TRUE(gs->delayed_sounds.empty());
    EXPECT_EQ(m.channels().size(), 1u);
}

TEST_F(TrackedTest, APositionalEntryIsPlacedFromWhereTheListenerIsWhenItComesDue) {
    auto& m = open();
    FakeClock::ms = 1000;
    gs->mya = 50;
    gs->myb = 50;
    // From (50, 50) the source is 50 tiles away, inside the default range. A level worked out when
    // the entry was queued would thus be audible too, but different from the one expected below.
    gs->delayed_sounds = {placed(1100, "Boom.wav", 10, 20)};
    sound::process_delayed_sounds();
    EXPECT_TRUE(m.channels().empty());
    // The listener has moved and turned by the due time: south of it is now the source, to its right
    // when facing east (mytheda + turrettheda).
    gs->mya = 10;
    gs->myb = 10;
    gs->mytheda = -30;
    gs->turrettheda = 30;
    FakeClock::ms = 1100;
    sound::process_delayed_sounds();
    ASSERT_EQ(m.channel_ids(), std::vector<sound::ChannelId>{1});
    // The heading is -30 + 30 = 0 and the source lies 10 tiles along +y from (10, 10). That is the
    // "to the right" case of the first test, with the same numbers.
    expect_ds(m, 1, -1700, 1500, "placed, the stored volume and pan ignored");
    EXPECT_TRUE(sound::detail::tracked_sound_positions().contains(1)) << "it stays placed";
    EXPECT_EQ(sd::tracked_sound_positions().at(1).source_y, 20);
    EXPECT_EQ(FakeRules::asked().back(), (dir_.path() / "sounds" / "BoomM.wav").string()) << "the mono form";
    EXPECT_TRUE(gs->delayed_sounds.empty());
}

TEST_F(TrackedTest, APositionalEntryOutOfRangeOrBehindWallsIsDroppedForGood) {
    make_map(160, 20, [](int x, int) { return x == 30 ? WALL : OPEN; });
    auto& m = open();
    // With 3-D audio on, placing a sound can set an angle for the next sound to take. The checks
    // on hrtf_take need this switch, or they would pass without proving anything.
    gs->hrtf_enabled = true;
    FakeClock::ms = 1000;
    gs->mya = 150;
    gs->myb = 10;
    // Out of range; and in range (-9759) but silenced by one wall, which leaves no 3-D angle behind.
    gs->delayed_sounds = {placed(1000, "Boom.wav", 10, 10, 100), placed(1000, "Boom.wav", 20, 10, 200)};
    sound::process_delayed_sounds();
    EXPECT_TRUE(gs->delayed_sounds.empty());
    EXPECT_TRUE(m.channels().empty());
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
    // The listener now stands within 10 tiles of both sources with no wall in between, so an entry
    // kept for another try would be heard here.
    gs->mya = 12;
    sound::process_delayed_sounds();
    EXPECT_TRUE(m.channels().empty()) << "never retried";
    // Muted by focus after placing: nothing plays, nothing is tracked, no angle is left.
    gs->focus_muted = true;
    // From x = 12 this source is 8 tiles off with no wall in between, so the mute is the only
    // thing that can keep it from playing.
    gs->delayed_sounds = {placed(1000, "Boom.wav", 20, 10)};
    sound::process_delayed_sounds();
    EXPECT_TRUE(m.channels().empty());
    EXPECT_TRUE(sd::tracked_sound_positions().empty());
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
}

}  // namespace
