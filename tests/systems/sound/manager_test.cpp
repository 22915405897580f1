// The sound manager: opening the device, the channel registry, playing, take-over, rules, the radar.
#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// Enough sound for every test to find its channels still busy (about 2 s).
constexpr std::size_t LONG_FRAMES = 88200;

// Fixture with a small pack written to disk before the manager exists. Tests call open()
// themselves, so a driver, a channel count or a fake back-end can be put in place first. The four
// long tones share the same bytes; only their names and folders differ.
class ManagerTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        const std::string tone = wav_bytes(RATE, 2, tone_frames(LONG_FRAMES));
        for (const char* f : {"Loop.wav", "Radar/Ping.wav", "Radar/Pong.wav", "Beep.wav"}) put(f, tone);
        // The mono sibling of "Beep.wav": the same stem with "M" added. At 4410 samples it lasts a
        // tenth of a second.
        put("BeepM.wav", wav_bytes(RATE, 1, std::vector<std::int16_t>(4410, 100)));
        // Short enough to end by itself within a test, which the registry clean-up test depends
        // on.
        put("Short.wav", wav_bytes(RATE, 2, constant_frames(441, 100, 100)));  // 10 ms
    }
    // Compares what the engine reports for one mixer channel, left side first. The small tolerance
    // absorbs rounding in the volume and pan arithmetic.
    static void expect_levels(sound::SoundManagerImpl& m, int channel, double left, double right) {
        const auto [l, r] = m.channel_levels(channel);
        EXPECT_NEAR(l, left, 1e-6);
        EXPECT_NEAR(r, right, 1e-6);
    }
    // The engine's own lines (the disk driver adds lines of its own).
    static std::vector<std::string> sound_lines(const std::string& err) {
        std::vector<std::string> lines;
        // The condition sets nl before the body or the step reads it. Text after the last line end
        // is dropped, so "x\n[Sound] a\n[Sound] b" gives just "[Sound] a".
        for (std::size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
            if (err.compare(at, 7, "[Sound]") == 0) lines.push_back(err.substr(at, nl - at));
        return lines;
    }
    // Polls every 5 ms instead of sleeping for the clip's length, since the mixer ends a sound on
    // its own schedule. WAIT_BOUND limits the wait.
    void wait_until_silent(sound::SoundManagerImpl& m, sound::ChannelId id) {
        tbtest::wait_until([&] { return !m.is_playing(id); }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
    }
};

TEST_F(ManagerTest, TheFirstAttemptOpensSigned16BitStereoWithOneLine) {
    // Capturing has to start before open(), because the line is printed while the device is being
    // opened.
    testing::internal::CaptureStderr();
    auto& m = open();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.audio_available());
    // Comparing the whole vector also shows that no second engine line was printed. The -16 stands
    // for signed 16-bit samples.
    EXPECT_EQ(sound_lines(err), std::vector<std::string>{"[Sound] audio initialized (attempt 1): (44100, -16, 2)"});
    int rate = 0, channels = 0;
    Uint16 format = 0;
    ASSERT_TRUE(Mix_QuerySpec(&rate, &format, &channels));
    EXPECT_EQ(format, AUDIO_S16SYS);
    EXPECT_EQ(channels, 2);
    // An argument of -1 only asks the mixer for its channel count and changes nothing.
    EXPECT_EQ(Mix_AllocateChannels(-1), config::AUDIO_CHANNELS);
}

TEST_F(ManagerTest, WithoutADeviceThreeAttemptsArePrintedAndNothingPlaysOrFails) {
    // The driver must be chosen before open(), which is when the three attempts are made.
    use_driver("nonexistent");
    testing::internal::CaptureStderr();
    auto& m = open();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m.audio_available());
    const auto lines = sound_lines(err);
    ASSERT_EQ(lines.size(), 4u) << err;
    for (int i = 0; i < 3; ++i) {
        const std::string head = "[Sound] Audio init attempt " + std::to_string(i + 1) + " failed: ";
        EXPECT_EQ(lines[i].substr(0, head.size()), head);
        EXPECT_GT(lines[i].size(), head.size()) << "the mixer's error text follows";
    }
    EXPECT_EQ(lines[3],
              "[Sound] All audio init attempts failed - no usable output device. Continuing without game audio "
              "(the app opens NO audio session, so it won't appear in the desktop's volume mixer).");
    // From here on the calls run against a manager without a device: starting a sound answers 0 or
    // false, and the calls that stop or re-level are accepted and leave the registry empty.
    EXPECT_EQ(m.play("Loop.wav"), 0);
    EXPECT_EQ(sound::makesound("Loop.wav", 0, 0), 0);
    EXPECT_FALSE(m.play_radar("Radar/Ping.wav", 1.0, 0.0));
    EXPECT_FALSE(m.is_radar_playing());
    m.stop_radar();
    for (sound::ChannelId id : {0, 1, 2}) EXPECT_FALSE(m.is_playing(id));
    m.update_channel(1, 0.5, 0.5);
    m.fadeout(1);
    m.stop_by_status(-1);
    EXPECT_TRUE(m.channels().empty());
}

TEST_F(ManagerTest, IdsCountUpFromOneAndAreNeverReused) {
    auto& m = open();
    for (sound::ChannelId expected = 1; expected <= 5; ++expected) {
        const auto id = m.play("Loop.wav", 1.0, 0.0, -1, true);
        EXPECT_EQ(id, expected);
        EXPECT_TRUE(m.is_playing(id));
        // Stopping frees the channel but not the number: the next round expects a higher id
        // although no sound is left.
        m.stop(id);
        EXPECT_FALSE(m.is_playing(id));
    }
    // A sound that cannot play consumes no id.
    EXPECT_EQ(m.play("Missing.wav"), 0);
    // Ids 1 to 5 are used up and the missing file took none, so this one is 6.
    EXPECT_EQ(m.play("Loop.wav"), 6);
    // 0 is the answer for "nothing played" and 99 was not handed out; both count as not playing.
    EXPECT_FALSE(m.is_playing(0));
    EXPECT_FALSE(m.is_playing(99));
}

TEST_F(ManagerTest, AnEndedSoundAnswersFalseAndLeavesTheRegistryAtTheNextPlay) {
    auto& m = open();
    const auto id = m.play("Short.wav");
    ASSERT_NE(id, 0);
    wait_until_silent(m, id);
    EXPECT_FALSE(m.is_playing(id));
    EXPECT_TRUE(m.channels().contains(id)) << "kept until the next cleanup";
    // Starting a sound first sweeps out the entries whose sound has ended, so this call removes
    // the first id before the new one is registered.
    m.play("Short.wav");
    EXPECT_FALSE(m.channels().contains(id));
    // Its channel is free again: the next sound takes the lowest free channel, 1.
    EXPECT_EQ(m.channels().rbegin()->second.channel, 1);
}

TEST_F(ManagerTest, TheQuietestChannelByTheEngineLevelsIsTakenOverUnlessNoSteal) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> playing;  // (volume, pan) on channels 1, 2, 3
        int taken;
    };
    // A channel's level is its louder side: a sound panned hard to one side is not quiet.
    const std::vector<Case> cases = {
        {"centred half beats loud panned", {{0.5, 0.0}, {0.9, -0.9}, {0.6, 0.5}}, 1},
        {"quiet hard right", {{0.9, -0.9}, {0.8, 0.0}, {0.3, 0.9}}, 3},
        {"equals: the lowest-numbered", {{0.7, 0.0}, {0.7, 0.5}, {0.7, -0.2}}, 1},
        {"silent one", {{0.2, 0.0}, {0.0, 0.0}, {0.1, 0.0}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager goes before the device is closed, and a new one is opened for each case, so
        // ids and channels start from 1 again.
        manager_.reset();
        tbtest::close_audio_device();
        auto& m = open(4);  // the radar's channel and three more
        std::vector<sound::ChannelId> ids;
        for (const auto& [v, p] : c.playing) ids.push_back(m.play("Loop.wav", v, p, -1, true));
        // Id and channel number coincide here, which the checks below rely on when they compare i
        // + 1 with the channel taken.
        ASSERT_EQ(ids, (std::vector<sound::ChannelId>{1, 2, 3}));
        // No free channel and no stealing: nothing plays, nothing changes.
        EXPECT_EQ(m.play("Beep.wav", 1.0, 0.0, -1, false, true), 0);
        for (auto id : ids) EXPECT_TRUE(m.is_playing(id));
        const auto id = m.play("Beep.wav", 1.0, 0.0);
        // The refused attempt above used no id, so the take-over gets 4.
        EXPECT_EQ(id, 4);
        ASSERT_TRUE(m.channels().contains(id));
        EXPECT_EQ(m.channels().at(id).channel, c.taken);
        // Only the sound on the channel taken over may have ended; the other two play on.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(m.is_playing(ids[i]), i + 1 != c.taken) << "id " << ids[i];
        // The radar's channel is never taken: a cue still starts.
        EXPECT_TRUE(m.play_radar("Radar/Ping.wav", 1.0, 0.0));
        // All four channels are busy now, the radar's included, so getting id 5 takes another
        // take-over.
        EXPECT_EQ(m.play("Beep.wav"), 5);
    }
}

TEST_F(ManagerTest, WithOnlyTheRadarChannelNoOtherSoundPlays) {
    // The single channel is the radar's, so there is nothing for an ordinary sound to use or take
    // over.
    auto& m = open(1);
    EXPECT_EQ(m.play("Loop.wav"), 0);
    EXPECT_TRUE(m.play_radar("Radar/Ping.wav", 1.0, 0.0));
}

// A rule is a percentage on the volume asked for, and its result is held at 1.0: 0.8 at 150 %
// would be 1.2 and is stored as 1.0. Without a rule the volume is stored as given, even 1.5. A
// rule of 0 % refuses the start, while a volume of 0 without a rule still starts and gets an id.
TEST_F(ManagerTest, VolumeRulesScaleAtStartAndOnReLevel) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, double>> rules;
        double volume;
        sound::ChannelId expected_id;  // 0: nothing plays
        double stored;
    };
    const std::vector<Case> cases = {
        {"no rule", {}, 0.8, 1, 0.8},
        {"150 % is held at full", {{"loop", 150.0}}, 0.8, 1, 1.0},
        {"50 %", {{"loop", 50.0}}, 0.8, 1, 0.4},
        {"0 % plays nothing", {{"loop", 0.0}}, 0.8, 0, 0.0},
        {"the last matching rule wins", {{"loop", 0.0}, {"loop.wav", 25.0}}, 1.0, 1, 0.25},
        {"silent without a rule still starts", {}, 0.0, 1, 0.0},
        {"100 % leaves a volume above 1 as given", {}, 1.5, 1, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_.reset();
        tbtest::close_audio_device();
        auto& m = open();
        // The rules are read when a sound starts, so they have to be in place before play().
        FakeRules::rules() = c.rules;
        const auto id = m.play("Loop.wav", c.volume, 0.0, -1, true);
        EXPECT_EQ(id, c.expected_id);
        if (!id) {
            EXPECT_TRUE(m.channels().empty());
            EXPECT_EQ(m.play("Beep.wav"), 1) << "no id was consumed";
            continue;
        }
        // The registry keeps the volume after the rule was applied, not the one asked for.
        EXPECT_DOUBLE_EQ(m.channels().at(id).volume, c.stored);
    }
    // Re-levelling applies the rule again; 0 % leaves the sound running silent.
    manager_.reset();
    tbtest::close_audio_device();
    auto& m = open();
    // The last case left the rule list empty, so this sound starts at its full volume.
    const auto id = m.play("Loop.wav", 1.0, 0.0, -1, true);
    FakeRules::rules() = {{"loop", 50.0}};
    // The rule applies to the new volume, not to the stored one: 0.8 at 50 % gives 0.4 on both
    // sides, as the pan is 0.
    m.update_channel(id, 0.8);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.4);
    expect_levels(m, m.channels().at(id).channel, 0.4, 0.4);
    FakeRules::rules() = {{"loop", 0.0}};
    m.update_channel(id, 0.8);
    EXPECT_DOUBLE_EQ(m.channels().at(id).volume, 0.0);
    // Unlike at the start, a 0 % rule does not end the sound here, so a later re-level can still
    // reach it through its id.
    EXPECT_TRUE(m.is_playing(id));
}

// The last argument of play() asks for the mono sibling. The start puts the resolved path of
// "BeepM.wav" to the rules, whereas a re-level puts the stored name "Beep.wav". A rule that
// matches only one of the two therefore acts at only one of these moments.
TEST_F(ManagerTest, AMonoStartMatchesTheRuleAgainstTheSiblingAndAReLevelAgainstTheName) {
    auto& m = open();
    const auto id = m.play("Beep.wav", 1.0, 0.0, -1, true, false, 1.0, true);
    ASSERT_NE(id, 0);
    // Fatal when empty, because back() on an empty list is undefined.
    ASSERT_FALSE(FakeRules::asked().empty());
    EXPECT_EQ(FakeRules::asked().back(), (dir_.path() / "sounds" / "BeepM.wav").string());
    m.update_channel(id, 0.5);
    EXPECT_EQ(FakeRules::asked().back(), "Beep.wav");
    EXPECT_EQ(m.channels().at(id).filename, "Beep.wav");
}

// The steps build on one another, so their order matters: an empty optional keeps the value left
// by the step before. In the second step volume 1.0 meets the stored pan 0.5 and gives 0.5 and
// 1.0. The fourth, with volume 2.0 and pan -3.0, is held at the limits and gives 1.0 and 0.0.
TEST_F(ManagerTest, UpdateChannelStoresAndAppliesTheLevels) {
    auto& m = open();
    const auto id = m.play("Loop.wav", 0.8, 0.5, -1, true);
    const int ch = m.channels().at(id).channel;
    struct Step {
        std::optional<double> volume, pan;
        std::pair<double, double> levels;
    };
    const std::vector<Step> steps = {
        {std::nullopt, std::nullopt, {0.4, 0.8}},  // re-applies the stored levels
        {1.0, std::nullopt, {0.5, 1.0}},
        {std::nullopt, -0.5, {1.0, 0.5}},
        {2.0, -3.0, {1.0, 0.0}},
        {0.5, 0.0, {0.5, 0.5}},
    };
    for (const auto& s : steps) {
        m.update_channel(id, s.volume, s.pan);
        expect_levels(m, ch, s.levels.first, s.levels.second);
    }
    m.update_channel(0, 0.1, 0.1);   // ids it does not hold are ignored
    m.update_channel(77, 0.1, 0.1);
    EXPECT_EQ(m.channels().size(), 1u);
}

TEST_F(ManagerTest, StopFadeoutAndStopByStatusDropTheIdsAtOnce) {
    auto& m = open();
    const auto a = m.play("Loop.wav", 1.0, 0.0, -1, true);
    const auto b = m.play("Loop.wav", 1.0, 0.0, 7, true);
    const auto c = m.play("Loop.wav", 1.0, 0.0, -1, true);
    const auto d = m.play("Loop.wav", 1.0, 0.0, 7, true);
    // Read before the fade, because fadeout() drops the registry entry that holds the channel
    // number.
    const int fading = m.channels().at(d).channel;
    m.fadeout(d, 500);
    EXPECT_FALSE(m.is_playing(d));
    EXPECT_TRUE(Mix_Playing(fading)) << "the mixer is still fading the sound";
    // Matches the fourth argument given to play(): a and c were started with -1 and end, while b
    // was started with 7 and stays.
    m.stop_by_status(-1);
    EXPECT_FALSE(m.is_playing(a));
    EXPECT_FALSE(m.is_playing(c));
    EXPECT_TRUE(m.is_playing(b));
    m.stop(b);
    EXPECT_FALSE(m.is_playing(b));
    EXPECT_TRUE(m.channels().empty());
    // An id already dropped may be stopped or faded again without effect.
    m.stop(b);
    m.fadeout(b);
}

TEST_F(ManagerTest, TheRadarCueIsReLevelledWhileItSoundsAndIgnoresRules) {
    auto& m = open();
    // This rule would keep an ordinary sound of that name from starting; the cue below starts all
    // the same.
    FakeRules::rules() = {{"radar", 0.0}};
    EXPECT_TRUE(m.play_radar("Radar/Ping.wav", 0.8, 0.5));
    EXPECT_TRUE(m.is_radar_playing());
    expect_levels(m, sound::RADAR_CHANNEL, 0.4, 0.8);
    // Another cue while the first sounds: the first goes on at the new levels.
    EXPECT_FALSE(m.play_radar("Radar/Pong.wav", 1.0, -0.5));
    expect_levels(m, sound::RADAR_CHANNEL, 1.0, 0.5);
    EXPECT_TRUE(m.channels().empty()) << "radar cues get no id";
    m.stop_radar();
    EXPECT_FALSE(m.is_radar_playing());
    EXPECT_TRUE(m.play_radar("Radar/Pong.wav", 1.0, 0.0));
    EXPECT_FALSE(m.play_radar("Missing.wav", 1.0, 0.0)) << "busy: re-levelled only";
    m.stop_radar();
    // With the channel idle the file itself is needed, so this false comes from the missing file
    // and not from a busy channel.
    EXPECT_FALSE(m.play_radar("Missing.wav", 1.0, 0.0));
}

// A 3-D back-end that is up and hands out source 7 for every voice.
struct FakeBackend {
    // Function-local statics, so that the captureless lambdas in the table can reach them. They
    // outlive a test, so whoever uses them must set them back first.
    static std::vector<std::string>& played() {
        static std::vector<std::string> p;
        return p;
    }
    // Whether the back-end accepts the next voice. False makes its play entry return no source.
    static bool& take() {
        static bool t = true;
        return t;
    }
    static const hrtf::Api& table() {
        static const hrtf::Api t{
            .init = [] { return std::string("HRTF enabled"); },
            .ready = [] { return true; },
            .play = [](const std::string& path, double, double, bool, double, bool, int) -> std::optional<int> {
                // Recorded before the answer is chosen, so refused requests are listed as well.
                played().push_back(path);
                return take() ? std::optional<int>(7) : std::nullopt;
            },
            .update = [](int, std::optional<double>, std::optional<double>) {},
            .is_playing = [](int) { return true; },
            .stop = [](int) {},
            .stop_all = [] {},
            .shutdown = [] {}};
        return t;
    }
};

TEST_F(ManagerTest, AFreshAngleRoutesToThe3DBackEndWhichReusesItsSources) {
    // Registered before open(), so the back-end is there when the manager comes up.
    registry_.add("hrtf", &FakeBackend::table());
    FakeBackend::played().clear();
    FakeBackend::take() = true;
    gs->hrtf_enabled = true;
    auto& m = open();
    // The angle is left for the next sound to pick up rather than passed to play(), and one sound
    // uses it up.
    sd::hrtf_stash(90.0);
    const auto first = m.play("Loop.wav");
    ASSERT_EQ(first, 1);
    // The entry holds the back-end's source number, which marks the sound as not being on a mixer
    // channel.
    EXPECT_EQ(m.channels().at(first).al, 7);
    EXPECT_EQ(FakeBackend::played(), (std::vector<std::string>{(dir_.path() / "sounds" / "Loop.wav").string()}));
    // The back-end hands source 7 out again: the older id is dropped.
    sd::hrtf_stash(-90.0);
    const auto second = m.play("Loop.wav");
    // The fake reports source 7 as playing throughout, so the older id goes because its source was
    // reused, not because its sound ended.
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(m.channels().contains(first));
    // No angle: the mixer. An angle the back-end refuses: the mixer too.
    EXPECT_EQ(m.channels().at(m.play("Loop.wav")).channel, 1);
    FakeBackend::take() = false;
    sd::hrtf_stash(0.0);
    // Channel 1 is still busy with the sound before, so the refused one falls back to channel 2.
    EXPECT_EQ(m.channels().at(m.play("Loop.wav")).channel, 2);
    // The radar uses up a stashed angle.
    FakeBackend::take() = true;
    sd::hrtf_stash(0.0);
    // The back-end accepts voices again, so had the angle survived this cue, the next sound would
    // carry a source number.
    m.play_radar("Radar/Ping.wav", 1.0, 0.0);
    EXPECT_FALSE(m.channels().at(m.play("Loop.wav")).al.has_value());
}

TEST_F(ManagerTest, DebugModePrintsEachSoundWithControlCharactersEscaped) {
    auto& m = open();
    gs->debug_mode = true;
    struct Case {
        std::string file;
        const char* line;
    };
    // A name can come from the server: a screen clear and a line end never reach the terminal.
    const std::vector<Case> cases = {
        {"Short.wav", "[SND] Short.wav  vol=0.46  pan=-0.50\n"},
        {"Short\x1b[2J\r\n[Net] fake.wav", "[SND] Short\\x1b[2J\\x0d\\x0a[Net] fake.wav  vol=0.46  pan=-0.50\n"},
    };
    // Output is captured separately for each name, so a stray extra line would make the comparison
    // fail. The second name is not in the pack, yet its line is expected too: printing does not
    // depend on the sound starting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStdout();
        // Volume and pan are printed with two decimals, so 0.456 shows as 0.46 and -0.5 as -0.50.
        m.play(c.file, 0.456, -0.5);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace

namespace {

// The per-channel gain: each sample scaled and rounded to the nearest value, halves to even.
TEST(ChannelGainSamples, RoundToTheNearestValueAndStayInRange) {
    // One stereo frame in, two gains and the frame expected out. The inputs tell rounding rules
    // apart: 10000 at -50 dB is about 31.6, which gives 32 where truncation would give 31. With a
    // gain of 0.5, 5 becomes 2.5 and goes to 2, while 3 becomes 1.5 and also goes to 2. Doubling
    // 30000 gives 60000, held at 32767 instead of wrapping round.
    struct Case {
        const char* what;
        std::int16_t left_in, right_in;
        float left_gain, right_gain;
        std::int16_t left_out, right_out;
    };
    const float minus_50_db = std::pow(10.0f, -50.0f / 20.0f);  // 0.00316
    const Case cases[] = {
        {.what = "-50 dB of a loud sample", .left_in = 10000, .right_in = -10000, .left_gain = minus_50_db,
         .right_gain = minus_50_db, .left_out = 32, .right_out = -32},
        {.what = "just under a half rounds down", .left_in = 3, .right_in = -3, .left_gain = 0.49f,
         .right_gain = 0.49f, .left_out = 1, .right_out = -1},
        {.what = "halves go to the even value", .left_in = 5, .right_in = 3, .left_gain = 0.5f, .right_gain = 0.5f,
         .left_out = 2, .right_out = 2},
        {.what = "each side its own gain", .left_in = 1000, .right_in = 1000, .left_gain = 0.9999f,
         .right_gain = 0.0f, .left_out = 1000, .right_out = 0},
        {.what = "a gain above one is held at the sample range", .left_in = 30000, .right_in = -30000,
         .left_gain = 2.0f, .right_gain = 2.0f, .left_out = 32767, .right_out = -32768},
    };
    for (const Case& c : cases) {
        // The same frame twice, interleaved left then right, so a gain applied to the wrong side
        // after the first frame would show. The samples are scaled in place.
        std::vector<std::int16_t> s = {c.left_in, c.right_in, c.left_in, c.right_in};
        sound::detail::scale_samples(s, c.left_gain, c.right_gain);
        EXPECT_EQ(s, (std::vector<std::int16_t>{c.left_out, c.right_out, c.left_out, c.right_out})) << c.what;
    }
}

}  // namespace
