// Voice chat: the capture path (gate, level, gain control, frames, queue), relayed frames into the
// speakers' buffers, the positional gains on the real positional model and the playback mix; the
// streams themselves on real PortAudio over ALSA file devices.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "support/fake_session.h"
#include "systems/voice.h"
#include "systems/voiceprompt.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;
using voice::FRAME;
using voice::VoiceEngine;

// A flat block has an RMS equal to its level, so a test can aim straight at a gate, envelope or
// loudness value without converting.
std::vector<float> constant(float v, std::size_t n = FRAME) { return std::vector<float>(n, v); }

// The phase starts at zero on each call. At 440 Hz a 480-sample block holds 8.8 cycles, so blocks
// laid end to end have a small jump at the joins. The RMS is close to amp / sqrt(2).
std::vector<float> sine(double amp, double freq = 440.0, std::size_t n = FRAME) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(amp * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / voice::VOICE_RATE));
    return s;
}

// Builds a payload the way a sender would, two bytes per sample. It takes any length, which lets
// the tests make frames shorter and longer than FRAME.
std::string frame_b64(const std::vector<float>& s) {
    std::vector<std::uint8_t> b(2 * s.size());
    voice::encode_frame(s.data(), s.size(), b.data());
    return voice::base64_encode(b.data(), b.size());
}

// Unpacks the bytes by hand instead of through voice::decode_frame, so the wire format is checked
// independently of the engine's own decoder. Base64 that does not decode gives an empty vector.
// Low byte first: 0x01, 0x80 gives 0x8001, which the cast turns into -32767.
std::vector<std::int16_t> decode_ints(const std::string& b64) {
    const auto bytes = voice::base64_decode(b64);
    std::vector<std::int16_t> v;
    for (std::size_t i = 0; bytes && i + 1 < bytes->size(); i += 2)
        v.push_back(static_cast<std::int16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8)));
    return v;
}

// These tests call on_input and on_output themselves in place of the stream callbacks, so capture
// and playback advance one known block at a time with no thread or sound device involved.
class VoiceTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        listener(50, 50, 270);
        // The clock is static and outlives a test, so each test sets it back to the same start
        // before stepping it.
        now_ = 1000.0;
    }
    // An engine that counts as available without opening a stream, on the test's clock.
    std::unique_ptr<VoiceEngine> engine() {
        // Without the availability call the engine would ignore set_talking and incoming frames,
        // as the tests with a closed or failed engine show.
        auto e = std::make_unique<VoiceEngine>();
        e->make_available_for_test();
        return e;
    }
    // Sends of a pump, split into (loudness, payload).
    static std::vector<std::pair<double, std::string>> sends(const tbtest::RecordingSession& s) {
        // A recorded line reads "send_voice loudness payload". For other kinds of line the number
        // may fail to parse, which does no harm because the kind is checked before anything is
        // kept.
        std::vector<std::pair<double, std::string>> out;
        for (const std::string& l : s.lines) {
            std::istringstream in(l);
            std::string kind, data;
            double loud = 0;
            in >> kind >> loud >> data;
            if (kind == "send_voice") out.emplace_back(loud, data);
        }
        return out;
    }
    // Plays one block. The result is interleaved stereo, left at even indexes and right at odd
    // ones, and each speaker that is playing loses up to FRAME samples from its buffer.
    std::vector<float> mix(VoiceEngine& e) {
        std::vector<float> out(2 * FRAME);
        e.on_output(out.data(), FRAME);
        return out;
    }
    // A reference, not a copy: adding to now_ moves the time the engine sees.
    double& now_ = tbtest::SteppedClock::wall_s;  // the clock's wall seconds (WorldTest's), stepped by the test
};

TEST_F(VoiceTest, LoudnessMapsTheLevelInDecibelsOntoZeroToOne) {
    struct Case {
        const char* name;
        double db;
        double loudness;
    };
    // The range runs from -45 to -12 dB, 33 dB wide. Half way is -45 + 16.5 = -28.5 dB, and levels
    // outside the range are held at 0 or 1.
    const Case cases[] = {
        {"at the floor", -45.0, 0.0}, {"below the floor", -70.0, 0.0}, {"at the ceiling", -12.0, 1.0},
        {"above the ceiling", -3.0, 1.0}, {"half way", -28.5, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(voice::normalize_loudness(std::pow(10.0, c.db / 20.0)), c.loudness, 1e-9) << c.name;
    EXPECT_EQ(voice::normalize_loudness(0.000001), 0.0);
    // The logarithm of zero is minus infinity, so digital silence needs an exact 0 here and must
    // not leak an infinity or NaN into the loudness that is sent.
    EXPECT_EQ(voice::normalize_loudness(0.0), 0.0);
}

TEST_F(VoiceTest, FramesTravelAs480LittleEndianSamplesInStandardBase64) {
    std::vector<float> s = constant(0.0f);
    s[0] = 1.0f;
    s[1] = -1.0f;
    s[2] = 0.5f;
    s[3] = -0.5f;
    s[4] = 2.0f;   // beyond full scale: held
    s[5] = 1e-5f;  // truncated toward zero
    const std::string b64 = frame_b64(s);
    // 480 samples are 960 bytes, which is 320 groups of three, and each group becomes four
    // characters: 1280, with no padding.
    EXPECT_EQ(b64.size(), 1280u);
    const auto ints = decode_ints(b64);
    ASSERT_EQ(ints.size(), 480u);
    EXPECT_EQ(ints[0], 32767);
    EXPECT_EQ(ints[1], -32767);
    // 0.5 * 32767 is 16383.5. Truncation toward zero gives 16383, and -16383 for the negative
    // sample; rounding would give a different value.
    EXPECT_EQ(ints[2], 16383);
    EXPECT_EQ(ints[3], -16383);
    EXPECT_EQ(ints[4], 32767);
    // 1e-5 * 32767 is about 0.33, which truncates to zero.
    EXPECT_EQ(ints[5], 0);
    // The receiving side divides by 32768.
    const auto back = voice::decode_frame(b64);
    ASSERT_TRUE(back);
    // Scaling up by 32767 and down by 32768 brings full scale back as about 0.99997, so a round
    // trip never exceeds 1.
    EXPECT_FLOAT_EQ((*back)[0], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ((*back)[1], -32767.0f / 32768.0f);
}

TEST_F(VoiceTest, RelayedFramesOfAnyLengthUpToOneSecondAreTaken) {
    const std::string good = frame_b64(constant(0.1f));
    // Three bytes make exactly four base64 characters, so the text itself is valid and the refusal
    // can come only from the half sample at the end.
    const std::uint8_t three[3] = {1, 2, 3};
    struct Case {
        const char* name;
        std::string data;
        std::size_t buffered;  // 0: refused
    };
    // The refused rows fail for different reasons: length, odd byte count, alphabet, padding and
    // emptiness. The full frame has no padding of its own, so dropping its last character leaves
    // 1279 characters, which is not a multiple of four.
    const Case cases[] = {
        {"one frame", good, FRAME},
        {"half a frame", frame_b64(constant(0.1f, FRAME / 2)), FRAME / 2},
        {"two frames", frame_b64(constant(0.1f, 2 * FRAME)), 2 * FRAME},
        {"a single sample", frame_b64(constant(0.1f, 1)), 1},
        {"one second", frame_b64(constant(0.1f, voice::MAX_RELAYED_SAMPLES)), voice::MAX_RELAYED_SAMPLES},
        {"a sample past one second", frame_b64(constant(0.1f, voice::MAX_RELAYED_SAMPLES + 1)), 0},
        {"an odd number of bytes", voice::base64_encode(three, 3), 0},
        {"character outside the alphabet", "!" + good.substr(1), 0},
        {"missing padding", good.substr(0, good.size() - 1), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        // A new engine for each row keeps a speaker accepted earlier from hiding a refusal.
        auto e = engine();
        e->on_voice(7, 50, 50, 0.5, c.data);
        const auto speakers = e->speakers();
        ASSERT_EQ(speakers.size(), c.buffered ? 1u : 0u) << c.name;
        if (c.buffered) {
            EXPECT_EQ(speakers[0].buffered, c.buffered) << c.name;
        }
        // The last speaker's id starts at 0 and must stay there when the frame is refused, so a
        // bad frame leaves no trace of its sender.
        EXPECT_EQ(e->last_speaker_id(), c.buffered ? 7 : 0) << c.name;
    }
    auto e = engine();
    // The payload is good here, so the NaN coordinate alone causes the refusal. It has to be
    // stopped early because it would otherwise spread into the distance and the gains.
    e->on_voice(7, std::nan(""), 50, 0.5, good);
    EXPECT_TRUE(e->speakers().empty()) << "a position that is not finite";
}

TEST_F(VoiceTest, PushToTalkAndTheSilenceGateDecideWhichBlocksAreQueued) {
    struct Case {
        const char* name;
        bool talking;
        float level;
        std::size_t queued;
    };
    // The last two rows bracket the gate: 0.0007 is dropped and 0.0009 passes. Push-to-talk comes
    // first, so a loud block is still dropped while the key is up.
    const Case cases[] = {
        {"not talking", false, 0.3f, 0},
        {"talking, speech", true, 0.3f, 1},
        {"talking, silence below the gate", true, 0.0007f, 0},
        {"talking, just above the gate", true, 0.0009f, 1},
    };
    for (const Case& c : cases) {
        auto e = engine();
        e->set_talking(c.talking);
        const auto block = constant(c.level);
        e->on_input(block.data(), FRAME);
        EXPECT_EQ(e->queued(), c.queued) << c.name;
        if (c.queued == 0) {
            // Exact comparison with the starting values shows that a dropped block leaves the gain
            // control untouched. If silence reached it, the envelope would sink during pauses and
            // the next word would start with the wrong gain.
            EXPECT_EQ(e->agc_gain(), 1.0) << c.name << ": the gain control saw nothing";
            EXPECT_EQ(e->agc_env(), voice::AGC_TARGET_RMS) << c.name;
        }
    }
    // Pressed before the streams are open: stays off.
    VoiceEngine closed;
    // This engine was never made available, so the request to talk must be ignored, not remembered
    // until the streams open.
    closed.set_talking(true);
    EXPECT_FALSE(closed.talking());
}

TEST_F(VoiceTest, TheGainControlFallsQuicklyOnALoudMicAndRisesSlowlyOnAQuietOne) {
    {
        auto e = engine();
        e->set_talking(true);
        const auto loud = constant(0.5f);  // envelope 0.85*0.1 + 0.15*0.5 = 0.16 -> desired 0.625
        e->on_input(loud.data(), FRAME);
        EXPECT_NEAR(e->agc_env(), 0.16, 1e-6);
        // The desired gain is 0.1 / 0.16 = 0.625. Falling covers half the distance per block, so
        // the first block lands on 1 - 0.375 * 0.5 = 0.8125.
        EXPECT_NEAR(e->agc_gain(), 1.0 + (0.625 - 1.0) * 0.5, 1e-6);
        // With the envelope settled at 0.5 the desired gain would be 0.1 / 0.5 = 0.2, below the
        // floor of 0.3, so the long run ends on the clamp and not on the target.
        for (int i = 0; i < 200; ++i) e->on_input(loud.data(), FRAME);
        EXPECT_NEAR(e->agc_gain(), 0.3, 1e-3) << "never below the minimum";
    }
    {
        auto e = engine();
        e->set_talking(true);
        const auto quiet = constant(0.02f);  // envelope 0.088 -> desired 1.13636
        e->on_input(quiet.data(), FRAME);
        const double env = 0.85 * 0.1 + 0.15 * 0.02;
        // Rising covers 8 percent of the distance per block: 1 + 0.13636 * 0.08 is about 1.0109.
        // The slow rise keeps background noise from being pulled up in short pauses.
        EXPECT_NEAR(e->agc_gain(), 1.0 + (0.1 / env - 1.0) * 0.08, 1e-6);
    }
    {
        // A very quiet mic pulls the envelope under the noise floor: the gain then holds.
        auto e = engine();
        e->set_talking(true);
        // The level has to lie between the silence gate and the gain control's noise floor. Below
        // the gate the blocks would be dropped and the envelope would not move at all.
        const auto faint = constant(0.001f);
        // The envelope closes 15 percent of its distance to 0.001 on each block, so after 100
        // blocks it has practically arrived there.
        for (int i = 0; i < 100; ++i) e->on_input(faint.data(), FRAME);
        const double held = e->agc_gain();
        EXPECT_LT(e->agc_env(), voice::AGC_NOISE_FLOOR);
        e->on_input(faint.data(), FRAME);
        // Exact equality: under the noise floor the gain must not creep at all, or a long quiet
        // stretch would carry it to the maximum.
        EXPECT_EQ(e->agc_gain(), held);
        EXPECT_LE(held, voice::AGC_MAX_GAIN);
    }
}

TEST_F(VoiceTest, PumpSendsTheQueueOldestFirstAndTheQueueKeepsOnlyTheNewest50) {
    auto e = engine();
    e->set_talking(true);
    // 60 frames of rising level: the first 10 are pushed out.
    for (int i = 0; i < 60; ++i) {
        // Each frame has its own level, from 0.011 for the first to 0.070 for the last, so the
        // loudness received later identifies which frame was sent.
        const auto f = constant(0.001f * static_cast<float>(i + 1) + 0.01f);
        e->on_input(f.data(), FRAME);
    }
    EXPECT_EQ(e->queued(), 50u);
    tbtest::RecordingSession s;
    e->pump(&s);
    const auto sent = sends(s);
    ASSERT_EQ(sent.size(), 50u);
    // Ten frames were pushed out, so the oldest left is the one with i = 10 at 0.021. The expected
    // loudness uses the raw level, which shows that it is measured before the gain control changes
    // the samples.
    EXPECT_NEAR(sent.front().first, voice::normalize_loudness(0.011 + 0.010), 1e-5);
    EXPECT_NEAR(sent.back().first, voice::normalize_loudness(0.060 + 0.010), 1e-5);
    for (const auto& [loud, data] : sent) EXPECT_EQ(data.size(), 1280u);
    EXPECT_EQ(e->queued(), 0u);
    // Offline the frames are dropped.
    e->on_input(constant(0.2f).data(), FRAME);
    // A null session stands for being offline. Emptying the queue then keeps stale speech from
    // being sent after a reconnect.
    e->pump(nullptr);
    EXPECT_EQ(e->queued(), 0u);
}

TEST_F(VoiceTest, FramesTheSessionWouldNotSendAreReportedAtMostOnceInFiveSeconds) {
    auto e = engine();
    e->set_talking(true);
    tbtest::RecordingSession s;
    s.send_voice_fails = "connection closed";
    // Pumps `frames` captured frames and gives the "[Voice]" lines printed meanwhile.
    const auto pump_frames = [&](int frames) {
        // The temporary vector lives until the end of the full expression, so its pointer is valid
        // for the whole on_input call.
        for (int i = 0; i < frames; ++i) e->on_input(constant(0.2f).data(), FRAME);
        ::testing::internal::CaptureStdout();
        e->pump(&s);
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        // The closing bracket in the prefix matters: it leaves out lines that start with
        // "[VoiceDBG]".
        for (std::string line; std::getline(out, line);)
            if (line.starts_with("[Voice]")) lines.push_back(line);
        return lines;
    };
    // Three frames fail, but the first failure is reported at once with a count of one. The other
    // two are carried over to the next report.
    EXPECT_EQ(pump_frames(3), std::vector<std::string>{"[Voice] 1 microphone frame not sent: connection closed"});
    EXPECT_EQ(e->queued(), 0u) << "a frame that failed is not kept";
    now_ += voice::UNSENT_REPORT_S - 0.1;
    EXPECT_EQ(pump_frames(1), std::vector<std::string>{}) << "within the interval the losses are only counted";
    now_ += 0.2;
    // The count adds up what was held back: two from the first pump, one from inside the interval
    // and this one, four in all. The clock is now 0.1 s past the interval.
    EXPECT_EQ(pump_frames(1), std::vector<std::string>{"[Voice] 4 microphone frames not sent: connection closed"});
    EXPECT_TRUE(sends(s).empty());
}

TEST_F(VoiceTest, ASpeakerPlaysOnlyOnceFourFramesAreBufferedAndWaitsAgainWhenItRunsDry) {
    auto e = engine();
    const std::string f = frame_b64(constant(0.1f));
    for (int i = 0; i < 3; ++i) e->on_voice(5, 50, 48, 1.0, f);
    e->refresh();
    EXPECT_EQ(e->speakers()[0].buffered, 3u * FRAME);
    mix(*e);
    // A mix must not take samples from a speaker that is still filling up, or the cushion against
    // uneven arrival would never build.
    EXPECT_EQ(e->speakers()[0].buffered, 3u * FRAME) << "three frames are not enough to start";
    e->on_voice(5, 50, 48, 1.0, f);
    auto out = mix(*e);
    // The fourth frame starts playback, and this same mix takes the first of the four.
    EXPECT_EQ(e->speakers()[0].buffered, 3u * FRAME);
    EXPECT_GT(std::fabs(out[0]), 0.0f);
    mix(*e);
    mix(*e);
    mix(*e);
    // Draining to exactly zero does not yet put the speaker back into waiting; that happens at the
    // next mix, which finds nothing to play.
    EXPECT_EQ(e->speakers()[0].buffered, 0u);
    out = mix(*e);  // finds the buffer empty: buffering again
    EXPECT_EQ(out[0], 0.0f);
    // One late frame after running dry waits for three more.
    e->on_voice(5, 50, 48, 1.0, f);
    mix(*e);
    // The late frame stays in the buffer untouched, because playback restarts under the same
    // four-frame rule as at the beginning.
    EXPECT_EQ(e->speakers()[0].buffered, std::size_t(FRAME));
    // While samples remain a speaker is kept; an empty one is forgotten a second after its last
    // frame, and the last speaker's id stays.
    e->on_voice(6, 50, 48, 1.0, f);
    now_ += 1.5;
    e->refresh();
    // Both speakers have been quiet for 1.5 s, but each still holds one unplayed frame, so neither
    // is dropped.
    EXPECT_EQ(e->speakers().size(), 2u);
    for (int i = 0; i < 3; ++i) e->on_voice(6, 50, 48, 1.0, f);
    // Speaker 6 now has four frames and plays them out, with the fifth mix finding it empty.
    // Speaker 5 still has one frame, below the starting threshold, so it keeps that frame and
    // survives the next refresh.
    for (int i = 0; i < 5; ++i) mix(*e);
    now_ += 1.5;
    e->refresh();
    ASSERT_EQ(e->speakers().size(), 1u);
    EXPECT_EQ(e->speakers()[0].id, 5);
    EXPECT_EQ(e->last_speaker_id(), 6);
}

TEST_F(VoiceTest, ASpeakerThatRunsOutMidBlockPlaysSilenceForTheRest) {
    auto e = engine();
    const std::string f = frame_b64(constant(0.1f));
    for (int i = 0; i < 4; ++i) e->on_voice(5, 50, 48, 1.0, f);
    // Fixed gains make the level independent of the position, so a zero sample can only mean
    // silence. They are set after the frames because the speaker gets positional gains when a
    // frame arrives.
    e->set_speaker_gains(5, 1.0, 1.0);
    std::vector<float> out(2 * 3 * FRAME);
    e->on_output(out.data(), 3 * FRAME);  // a block longer than what is left after the first
    // The first block took three of the four frames, so this one has a single frame of sound
    // followed by two frames of silence.
    e->on_output(out.data(), 3 * FRAME);
    // This index is the left channel of the last sample that was still buffered; the next line
    // looks at the left channel right after it.
    EXPECT_GT(out[2 * FRAME - 2], 0.0f);
    EXPECT_EQ(out[2 * FRAME], 0.0f);
    e->on_voice(5, 50, 48, 1.0, f);
    e->on_output(out.data(), 3 * FRAME);
    // The output array is reused and out[0] held sound after the previous call, so a zero here
    // also proves that a waiting speaker has its block overwritten with silence.
    EXPECT_EQ(out[0], 0.0f) << "waits for four frames again";
}

TEST_F(VoiceTest, ABufferBeyondOneSecondLosesItsOldestSamples) {
    auto e = engine();
    const std::string f = frame_b64(constant(0.1f));
    for (int i = 0; i < 60; ++i) e->on_voice(5, 50, 48, 1.0, f);
    // Old samples are trimmed to the limit before the new frame is appended, so the buffer can
    // settle one frame above the limit. Trimming the oldest end keeps the delay bounded while the
    // newest speech survives.
    EXPECT_EQ(e->speakers()[0].buffered, voice::MAX_PLAY_BUFFER + FRAME);
    // The longest frame is added whole behind the newest second.
    e->on_voice(5, 50, 48, 1.0, frame_b64(constant(0.1f, voice::MAX_RELAYED_SAMPLES)));
    EXPECT_EQ(e->speakers()[0].buffered, voice::MAX_PLAY_BUFFER + voice::MAX_RELAYED_SAMPLES);
}

TEST_F(VoiceTest, GainsFollowThePositionalModelWithDistanceRecoveryAndLoudness) {
    struct Case {
        const char* name;
        double x, y, loudness;
    };
    // Listener at (50, 50) facing north.
    const Case cases[] = {
        {"ahead, loud", 50, 45, 1.0}, {"ahead, whisper", 50, 45, 0.0}, {"east", 60, 50, 1.0},
        {"west", 40, 50, 0.5},        {"far", 50, 5, 1.0},
    };
    for (const Case& c : cases) {
        auto e = engine();
        const auto [l, r] = e->positional_gain(c.x, c.y, c.loudness, 5);
        auto [v, p] = model_ds(50, 50, 270, c.x, c.y, 70.0, 2.0);
        // The positional model falls off faster than is wanted for speech, so 25 volume units are
        // given back per tile: 250 at ten tiles. The sum is capped at 0, which is full volume, so
        // recovery never amplifies.
        double vol = std::min(0.0, v + 25.0 * std::hypot(c.x - 50, c.y - 50));
        // Loudness scales the gain from 0.35 up to 1: a whisper at 0 keeps 0.35 and a loudness of
        // 0.5 gives 0.675. Quiet speech is softer but does not vanish.
        const double g = sound::ds_volume_to_mixer(vol) * (0.35 + 0.65 * c.loudness);
        const auto [el, er] = voice::pan_gains(g, sound::ds_pan_to_mixer(p));
        EXPECT_NEAR(l, el, 1e-9) << c.name;
        EXPECT_NEAR(r, er, 1e-9) << c.name;
    }
    auto e = engine();
    const auto [el, er] = e->positional_gain(60, 50, 1.0, 5);
    EXPECT_GT(er, el) << "a speaker to the east is heard on the right";
    const auto [fl, fr] = e->positional_gain(50, 200, 1.0, 5);
    // At 150 tiles the gain must be exactly zero; the distance recovery must not bring a speaker
    // back from beyond hearing range.
    EXPECT_EQ(fl, 0.0);
    EXPECT_EQ(fr, 0.0);
    const auto [ll, lr] = e->positional_gain(50, 45, 0.0, 5);
    const auto [hl, hr] = e->positional_gain(50, 45, 1.0, 5);
    // Position and pan are the same in both calls and cancel out in the ratio, which leaves the
    // loudness factor alone.
    EXPECT_NEAR(ll / hl, 0.35, 1e-9);
    EXPECT_NEAR(lr / hr, 0.35, 1e-9);
}

TEST_F(VoiceTest, PanGainsSplitTheGainBetweenTheChannels) {
    struct Case {
        double pan, left, right;
    };
    // The side the pan leans to keeps the full gain and the other is scaled by 1 - |pan|: at 0.5
    // the left gets 0.8 * 0.5 = 0.4. A pan of 3 is held at 1, since otherwise the left gain would
    // turn negative.
    const Case cases[] = {{0, 0.8, 0.8}, {1, 0, 0.8}, {-1, 0.8, 0}, {0.5, 0.4, 0.8}, {3, 0, 0.8}};
    for (const Case& c : cases) {
        const auto [l, r] = voice::pan_gains(0.8, c.pan);
        EXPECT_NEAR(l, c.left, 1e-12) << c.pan;
        EXPECT_NEAR(r, c.right, 1e-12) << c.pan;
    }
}

TEST_F(VoiceTest, TwoSpeakersAreSummedScaledByFiveAndClipped) {
    auto e = engine();
    const std::string a = frame_b64(constant(0.02f)), b = frame_b64(constant(0.03f));
    for (int i = 0; i < 4; ++i) {
        e->on_voice(1, 50, 50, 1.0, a);
        e->on_voice(2, 50, 50, 1.0, b);
    }
    // The gains are replaced after the last frame and without a refresh before the mix, because
    // both arrival and refresh compute positional gains again.
    e->set_speaker_gains(1, 1.0, 0.0);
    e->set_speaker_gains(2, 0.5, 1.0);
    const float qa = 655.0f / 32768.0f, qb = 983.0f / 32768.0f;  // 0.02 and 0.03 after 16 bits
    auto out = mix(*e);
    // In numbers: 5 * (0.01999 + 0.5 * 0.03000) is about 0.1749 on the left. The right hears the
    // second speaker alone, at about 0.15.
    EXPECT_NEAR(out[0], 5.0f * (qa * 1.0f + qb * 0.5f), 1e-6);
    EXPECT_NEAR(out[1], 5.0f * (qb * 1.0f), 1e-6);
    // Loud speakers clip at full scale.
    auto loud = engine();
    const std::string big = frame_b64(constant(0.6f));
    for (int i = 0; i < 4; ++i) loud->on_voice(1, 50, 50, 1.0, big);
    loud->set_speaker_gains(1, 1.0, 0.1);
    out = mix(*loud);
    // 5 * 0.6 would be 3, so the left is held at 1. The right, at about 0.3, is unchanged: each
    // channel is clipped by itself.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_NEAR(out[1], 5.0f * 0.1f * (19660.0f / 32768.0f), 1e-5);
}

TEST_F(VoiceTest, TheMonitorPlaysTheOwnVoiceFromTwoTilesAhead) {
    auto e = engine();
    EXPECT_TRUE(e->set_monitor(true));
    e->set_talking(true);
    for (int i = 0; i < 4; ++i) e->on_input(sine(0.2).data(), FRAME);
    testing::internal::CaptureStdout();
    // No session is given, so the monitor works offline too: the captured frames go to a local
    // speaker instead of the network.
    e->pump(nullptr);
    const std::string line = testing::internal::GetCapturedStdout();
    const auto sp = e->speakers();
    ASSERT_EQ(sp.size(), 1u);
    EXPECT_EQ(sp[0].id, voice::MONITOR_ID);
    EXPECT_EQ(sp[0].buffered, 4u * FRAME);
    // Placed north of the player while facing north: after turning south it is behind, centred.
    const double loud = voice::normalize_loudness(voice::frame_rms(sine(0.2)));
    const auto [l, r] = e->positional_gain(50, 48, loud, voice::MONITOR_ID);
    EXPECT_NEAR(sp[0].left, l, 1e-6);  // the queue keeps the loudness as a float
    EXPECT_NEAR(sp[0].right, r, 1e-6);
    EXPECT_EQ(e->last_speaker_id(), 0) << "the monitor never counts as a speaker";
    // Four input blocks were captured and handed on, and 4 * 480 gives the 1920 buffered samples.
    // Only the start of the line is compared, because the rest depends on the gains.
    EXPECT_EQ(line.rfind("[VoiceDBG] talk=1 mon=1 q=0 micCB=4 micSent=4 outCB=0 outPeak=0.000 speakers=[(-1, 1920, ", 0), 0u)
        << line;
    EXPECT_EQ(e->debug_report(now_ + 0.5), "") << "at most once a second";
    EXPECT_EQ(e->debug_report(now_ + 1.0).rfind("[VoiceDBG] talk=1 mon=1 q=0 micCB=0 micSent=0", 0), 0u)
        << "the counters start again";
    // Facing south, the point north of the player is behind: centred.
    gs->mytheda = 90;
    e->refresh();
    EXPECT_NEAR(e->speakers()[0].left, e->speakers()[0].right, 0.01);
}

TEST_F(VoiceTest, ASpeakerUpstairsIsDulledWithTheLowPass) {
    auto e = engine();
    MpPlayer p;
    p.floor = 2;
    gs->mp_players[9] = p;
    const std::string f = frame_b64(sine(0.3, 6000.0));
    e->on_voice(9, 50, 48, 1.0, f);
    e->refresh();  // learns the floor
    voice::VoiceSpeaker probe;
    // The number of taps is set by hand, so the filter is tested apart from the rule that picks it
    // from the floors.
    probe.muffle = 7;
    const auto in = sine(0.3, 6000.0);
    const auto out = VoiceEngine::muffle_pcm(probe, in.data(), in.size());
    // At 24000 samples a second a 6000 Hz tone repeats every four samples: 0, 0.3, 0, -0.3. Four
    // of the seven cancel and the other three sum to 0.3 at most, so the tone drops to about a
    // seventh.
    EXPECT_LT(voice::frame_rms(out), 0.5 * voice::frame_rms(in)) << "a 7-tap average dulls a high tone";
    // Seven taps need the six samples before the current one. They are carried over so the next
    // block continues the average without a click at the join.
    EXPECT_EQ(probe.lp_tail.size(), 6u);
    // The average of 7 equal samples is the sample itself.
    voice::VoiceSpeaker flat;
    flat.muffle = 3;
    const auto c = constant(0.25f);
    const auto co = VoiceEngine::muffle_pcm(flat, c.data(), c.size());
    // This includes the first samples of a speaker with no history. Averaging in zeros ahead of
    // the block would give 0.25 / 3 there and fade in the start of the speech.
    for (float s : co) EXPECT_FLOAT_EQ(s, 0.25f);
}

// ---- Real PortAudio over ALSA file devices ----

class VoiceStreamsTest : public VoiceTest {
protected:
    void SetUp() override {
        VoiceTest::SetUp();
        if (const char* h = std::getenv("HOME")) saved_home_ = h;
        // ALSA reads .asoundrc from the home directory, so pointing HOME at a temporary one swaps
        // the default device without touching the user's setup. Child processes inherit it, which
        // the device check relies on.
        setenv("HOME", home_.path().c_str(), 1);
        // Device choices left in the developer's environment would override the file devices.
        unsetenv("TARROWBY_VOICE_OUT");
        unsetenv("TARROWBY_VOICE_IN");
    }
    void TearDown() override {
        if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
        VoiceTest::TearDown();
    }
    // The default ALSA device: playback into `out`, capture read from `in` (raw float32 mono at 24000).
    // The file device is not paced to real time: a stream that runs for seconds plays into /dev/null.
    void devices(const std::vector<float>& mic, bool keep_output = true) {
        std::string raw(reinterpret_cast<const char*>(mic.data()), mic.size() * sizeof(float));
        in_ = home_.write("mic.raw", raw);
        out_ = keep_output ? home_.path() / "speaker.raw" : std::filesystem::path("/dev/null");
        std::ostringstream rc;
        rc << "pcm.!default {\n type asym\n"
           << " playback.pcm { type file slave.pcm null file \"" << out_.string() << "\" format raw }\n"
           << " capture.pcm { type file slave.pcm null file \"/dev/null\" infile \"" << in_.string()
           << "\" format raw }\n}\n";
        home_.write(".asoundrc", rc.str());
    }
    // Call it after the engine has shut down, when the streams have finished writing. The division
    // drops a partial float at the end of the file, and memcpy avoids reading a char buffer
    // through a float pointer.
    std::vector<float> played() const {
        std::ifstream f(out_, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(f)), {});
        std::vector<float> s(b.size() / sizeof(float));
        std::memcpy(s.data(), b.data(), s.size() * sizeof(float));
        return s;
    }
    // Waits for what the streams' threads do, with room for a loaded machine that starves them.
    template <class F>
    static bool await(F done) {
        // The bound turns a stream that never delivers into a failed assertion instead of a hung
        // run.
        return tbtest::wait_until(done, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
    }

    tbtest::TempDir home_;
    std::filesystem::path in_, out_;
    std::optional<std::string> saved_home_;
};

TEST_F(VoiceStreamsTest, CapturedSpeechReachesTheSessionAndRelayedSpeechTheSpeakerFile) {
    std::vector<float> mic;
    // 400 frames of 480 samples are eight seconds of speech at 24000 samples a second, far more
    // than the ten frames the test waits for.
    for (int i = 0; i < 400; ++i) {
        const auto f = sine(0.05);
        mic.insert(mic.end(), f.begin(), f.end());
    }
    devices(mic);
    VoiceEngine e;
    tbtest::RecordingSession s;
    e.pump(&s);  // the streams open on a thread of their own
    // Availability is false both while the streams are opening and after they failed, so the test
    // waits for the end of the attempt before asking about the result.
    ASSERT_TRUE(await([&] { return e.start_ended(); }));
    ASSERT_TRUE(e.available());
    // This must come after the streams are open, because a press before that is ignored.
    e.set_talking(true);
    ASSERT_TRUE(await([&] { return e.queued() >= 10; }));
    e.pump(&s);
    const auto sent = sends(s);
    ASSERT_GE(sent.size(), 10u);
    // A 0.05 sine: RMS 0.0354, about -29 dB.
    EXPECT_NEAR(sent[0].first, voice::normalize_loudness(0.05 / std::sqrt(2.0)), 0.01);
    const auto ints = decode_ints(sent[0].second);
    ASSERT_EQ(ints.size(), 480u);
    // A 0.05 sine peaks at about 1638 as a 16-bit value. The loose limit of 1000 tells speech from
    // silence without depending on how far the gain control has moved.
    EXPECT_GT(*std::max_element(ints.begin(), ints.end()), 1000);

    // A speaker to the east plays on the right only.
    e.set_talking(false);
    // Ten frames' worth in one relayed frame: relayed one by one, the playback thread could take the first
    // ones before the rest arrived, and a speaker that runs dry waits to buffer again, so its tail of
    // fewer than the pre-buffer's samples would wait for more speech for ever.
    e.on_voice(3, 60, 50, 1.0, frame_b64(constant(0.05f, 10 * FRAME)));
    // Placed on arrival: the playback thread may take the first samples before any refresh.
    const auto placed = e.speakers();
    e.refresh();
    const auto sp = e.speakers();
    ASSERT_EQ(sp.size(), 1u);
    ASSERT_EQ(placed.size(), 1u);
    // Equal gains before and after the refresh show that the position is applied on arrival, so
    // the first block is not played with default gains.
    EXPECT_DOUBLE_EQ(placed[0].left, sp[0].left);
    EXPECT_DOUBLE_EQ(placed[0].right, sp[0].right);
    // Nothing calls refresh during this wait. A refresh could forget the speaker once it is empty
    // and a second old, and then there would be no element 0 to read.
    ASSERT_TRUE(await([&] { return e.speakers()[0].buffered == 0; })) << "still buffered: " << e.speakers()[0].buffered;
    // Shutting down comes before reading the file, so the recording is complete.
    e.shutdown();
    const auto out = played();
    float left = 0, right = 0;
    // The position of the speech within the recording depends on thread timing, so the test
    // compares the peak of each channel instead of particular samples.
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        left = std::max(left, std::fabs(out[i]));
        right = std::max(right, std::fabs(out[i + 1]));
    }
    // 0.05 * 32767 truncates to 1638. The mix multiplies that by 5 and by the channel's gain, then
    // clips at 1.
    EXPECT_NEAR(right, std::min(1.0, 5.0 * sp[0].right * 1638.0 / 32768.0), 1e-4);
    EXPECT_NEAR(left, std::min(1.0, 5.0 * sp[0].left * 1638.0 / 32768.0), 1e-4);
    EXPECT_GT(right, left);
}

TEST_F(VoiceStreamsTest, WithoutAPlaybackDeviceVoiceStaysOffForTheRun) {
    // Both entries name a sound card number that is not expected to exist, so opening the default
    // device fails in the same way on machines with and without sound hardware.
    home_.write(".asoundrc", "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n");
    VoiceEngine e;
    testing::internal::CaptureStdout();
    e.pump(nullptr);
    // The result is kept instead of asserted here, because a failed assertion would leave the test
    // with standard output still captured.
    const bool ended = await([&] { return e.start_ended(); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ended) << out;
    EXPECT_FALSE(e.available());
    EXPECT_NE(out.find("[Voice] could not open any playback stream; voice disabled."), std::string::npos) << out;
    e.on_voice(3, 50, 50, 1.0, frame_b64(constant(0.1f)));
    // A disabled engine takes no frames; with no playback to drain them they would just pile up.
    EXPECT_TRUE(e.speakers().empty());
    e.set_talking(true);
    EXPECT_FALSE(e.talking());
}

}  // namespace

// ---- The device check, started as a player would ----

namespace {

// The status is the exit code, or -1 when the program could not be started or did not exit
// normally.
struct CheckRun {
    int status;
    std::string out;
};

CheckRun voice_check(const std::string& args, const std::string& env = "") {
    // The environment assignments stand in front of the command, so the shell applies them to this
    // run alone. Error output is dropped, which keeps ALSA's own messages out of the text being
    // compared.
    const std::string cmd = env + " " + std::string(TB_GAME_DIR) + "/voice_check " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    CheckRun r{-1, {}};
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // pclose returns a wait status, not an exit code, so it has to be unpacked; death by a signal
    // is reported as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

TEST_F(VoiceStreamsTest, TheDeviceCheckMetersTheMicrophone) {
    struct Case {
        const char* name;
        float level;
        const char* verdict;
        const char* bar;
    };
    // The bar is 40 characters wide and stops at full, while the number beside it is not held: a
    // level of 3 fills the bar and still reads 3.000.
    const Case cases[] = {
        {"full scale", 1.0f, "  mic OK\n", "  level [########################################] 1.000"},
        {"silent", 0.0f, "  mic looks SILENT — check the input device\n",
         "  level [                                        ] 0.000"},
        {"above full scale", 3.0f, "  mic OK\n", "  level [########################################] 3.000"},
    };
    for (const Case& c : cases) {
        // Four seconds of samples cover the three seconds the check reads, so the level does not
        // drop at the end of the file.
        devices(std::vector<float>(24000 * 4, c.level));
        const CheckRun r = voice_check("mic");
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.out.rfind("WASAPI default out=None in=None | voice will use out=None in=None\n\n", 0), 0u) << c.name;
        EXPECT_NE(r.out.find("Speak now — reading mic (device default) for 3s…\n"), std::string::npos) << c.name;
        // The carriage return in front shows that the meter redraws in place on one line.
        EXPECT_NE(r.out.find(std::string("\r") + c.bar), std::string::npos) << c.name;
        EXPECT_TRUE(r.out.ends_with(c.verdict)) << c.name << ": " << r.out.substr(r.out.size() - 80);
    }
}

TEST_F(VoiceStreamsTest, TheDeviceCheckPlaysItsToneThroughTheVoiceStreamAfterTheDefaultFallback) {
    devices(std::vector<float>(FRAME, 0.0f), false);
    // The quoted spaces test that the index is trimmed before use. Device 7 does not open here, so
    // the run goes through the fallback, and the ready line still names the requested 7.
    const CheckRun r = voice_check("stream", "TARROWBY_VOICE_OUT=' 7 '");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("WASAPI default out=None in=None | voice will use out=7 in=None\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("[Voice] retrying playback on the system default device…"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[Voice] ready (push-to-talk). out=7 in=default"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Playing a 3s tone through the VOICE engine's output stream. Listen…"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("done — did you hear it?\n")) << r.out;
}

TEST_F(VoiceStreamsTest, TheDeviceCheckRefusesWhatItDoesNotKnow) {
    devices(std::vector<float>(FRAME, 0.0f), false);
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // The rows separate text that is no number, a number without a device, a device that exists,
    // and no argument at all. Only the first two count as errors.
    const Case cases[] = {
        {"seven", 1, "Unknown argument seven"},
        {"9999", 1, "Unknown device 9999."},
        {"0", 0, "  -> device 0: "},
        {"", 0, "Heard it on a device? Set TARROWBY_VOICE_OUT to that index"},
    };
    for (const Case& c : cases) {
        const CheckRun r = voice_check(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
}

// ---- Quick voice ----

namespace {

class QuickVoiceTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        // The armed state belongs to the module and not to a test object, so one left over from an
        // earlier test would turn the first toggle into a disarm.
        voiceprompt::disarm();
        // A fixed seed makes the random choice among a theme's clips the same on each run.
        tbtest::SeededRandom::install(registry_, 3);
    }
    std::vector<std::string> played() const {
        std::vector<std::string> out;
        for (const auto& p : manager_.plays) out.push_back(std::filesystem::path(p.file).lexically_relative(config::SOUND_PATH).string());
        return out;
    }
};

}  // namespace

TEST_F(QuickVoiceTest, AnArmedActionPlaysAndRelaysAClipOfItsThemeInsteadOfActing) {
    // Two themes with three clips each, so a clip of the wrong theme or number would show up in
    // the assertions.
    for (const char* f : {"Voices/Prompt.ogg", "Voices/PromptOff.ogg", "Voices/7/Reload1.ogg", "Voices/7/Reload2.ogg",
                          "Voices/7/Reload3.ogg", "Voices/7/Warning1.ogg", "Voices/7/Warning2.ogg",
                          "Voices/7/Warning3.ogg"})
        put(f);
    gs->myvoice = 7;
    struct Case {
        const char* name;
        std::string action;
        std::string theme;  // empty: no theme, nothing sent
    };
    const Case cases[] = {
        {"reload", "reload", "Reload"},
        {"fire (the left mouse button)", "fire", "Warning"},
        {"an action without a theme", "announce_weapon", ""},
        {"a key without a binding", "", ""},
    };
    for (const Case& c : cases) {
        manager_.clear();
        tbtest::RecordingSession s;
        voiceprompt::toggle(&s);
        ASSERT_TRUE(voiceprompt::is_armed()) << c.name;
        // The call returns true even for an action without a theme or a key without a binding: the
        // armed press is used up and must not act as well.
        EXPECT_TRUE(voiceprompt::fire(c.action, &s)) << c.name;
        EXPECT_FALSE(voiceprompt::is_armed()) << c.name << ": one shot";
        const auto p = played();
        ASSERT_EQ(p.size(), 2u) << c.name;
        EXPECT_EQ(p[0], "Voices/Prompt.ogg") << c.name;
        if (c.theme.empty()) {
            // Without a theme the player hears the same sound as when disarming, and nothing is
            // relayed.
            EXPECT_EQ(p[1], "Voices/PromptOff.ogg") << c.name;
            EXPECT_TRUE(s.lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(s.lines.size(), 1u) << c.name;
        const std::string clip = s.lines[0].substr(std::string("send_voiceprompt 7 ").size());
        // The prefix was cut off by length alone, so putting it back and comparing proves that the
        // message really began with it and with voice 7.
        EXPECT_EQ(s.lines[0], "send_voiceprompt 7 " + clip) << c.name;
        EXPECT_TRUE(clip == c.theme + "1" || clip == c.theme + "2" || clip == c.theme + "3") << clip;
        // The clip heard locally must be the one named in the message, which rules out drawing a
        // second random clip for the other players.
        EXPECT_EQ(p[1], "Voices/7/" + clip + ".ogg") << c.name;
        EXPECT_EQ(manager_.plays[1].volume, 1.0) << "full volume";
        EXPECT_EQ(manager_.plays[1].pan, 0.0) << "centred";
    }
}

TEST_F(QuickVoiceTest, ArmingTwiceDisarmsAndOfflineTheClipStillPlays) {
    put("Voices/Prompt.ogg");
    put("Voices/PromptOff.ogg");
    put("Voices/1/Follow1.ogg");
    put("Voices/1/Follow2.ogg");
    put("Voices/1/Follow3.ogg");
    put("Voices/59/Greeting1.ogg");
    voiceprompt::toggle(nullptr);
    voiceprompt::toggle(nullptr);
    EXPECT_FALSE(voiceprompt::is_armed());
    voiceprompt::toggle(nullptr);
    voiceprompt::fire("move_forward", nullptr);
    voiceprompt::preview(59);
    const auto p = played();
    // Arm, disarm and arm again give three prompt sounds; the Follow clip and the preview make
    // five. The preview needs no arming.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[1], "Voices/PromptOff.ogg");
    EXPECT_EQ(p[3].rfind("Voices/1/Follow", 0), 0u) << p[3];
    EXPECT_EQ(p[4], "Voices/59/Greeting1.ogg");
    // Every row of the table keeps its theme.
    EXPECT_EQ(voiceprompt::action_theme("radar_mute"), "Battlecry");
    EXPECT_EQ(voiceprompt::action_theme("announce_pending"), "Stay");
    EXPECT_EQ(voiceprompt::action_theme("quick_voice"), "");
}
