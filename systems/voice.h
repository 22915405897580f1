#pragma once
// Voice chat: push-to-talk capture, relay through the session, positional playback.
//
// Voice chat runs on PortAudio in callback mode: a mono capture stream and a stereo playback stream,
// both at VOICE_RATE in blocks of FRAME samples. The capture callback gates, levels and scales each
// block and leaves it in a bounded queue; the main thread's `pump` hands the queued frames to the
// session and refreshes each speaker's positional gains. Relayed frames go into one jitter buffer per
// speaker, which the playback callback mixes. Without PortAudio, with VOICE_DISABLED or without a
// playback device, voice chat stays off and the rest of the game goes on.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class GameSession;

namespace voice {

// ---- Constants ----
inline constexpr int VOICE_RATE = 24000;
inline constexpr int FRAME_MS = 20;
inline constexpr int FRAME = VOICE_RATE * FRAME_MS / 1000;  // 480
inline constexpr double SILENCE_RMS = 0.0008;
inline constexpr std::size_t SEND_QUEUE_MAX = 50;
// Microphone frames the session would not send are reported at most this often (seconds), with how
// many were lost since the last report: a failing connection fails every frame, fifty a second.
inline constexpr double UNSENT_REPORT_S = 5.0;
inline constexpr double LOUD_FLOOR_DB = -45.0;
inline constexpr double LOUD_CEIL_DB = -12.0;
inline constexpr bool AGC_ENABLED = true;
inline constexpr double AGC_TARGET_RMS = 0.1;
inline constexpr double AGC_MAX_GAIN = 20.0;
inline constexpr double AGC_MIN_GAIN = 0.3;
inline constexpr double AGC_NOISE_FLOOR = 0.005;
inline constexpr double AGC_ENV_COEF = 0.85;
inline constexpr double AGC_ATTACK = 0.5;
inline constexpr double AGC_RELEASE = 0.08;

inline constexpr double SPEAKER_TIMEOUT = 1.0;
inline constexpr std::size_t MAX_PLAY_BUFFER = 24000;
inline constexpr std::size_t PREBUFFER_SAMPLES = 4 * FRAME;  // 1920
inline constexpr double VOICE_MAX_DIST = 70.0;
inline constexpr double VOICE_DECAY_RECOVERY = 25.0;
inline constexpr double WHISPER_FLOOR = 0.35;
inline constexpr double VOICE_PLAYBACK_GAIN = 5.0;
inline constexpr int MONITOR_ID = -1;
inline constexpr double MONITOR_OFFSET = 2.0;

// Bytes of one frame on the wire: FRAME signed 16-bit little-endian samples.
inline constexpr std::size_t FRAME_BYTES = 2 * FRAME;
// The longest relayed frame taken: one second of audio, what a speaker's buffer keeps at most. A
// longer one would only be cut back to its newest second, so it is refused before it is decoded.
inline constexpr std::size_t MAX_RELAYED_SAMPLES = MAX_PLAY_BUFFER;

// ---- Levels ----
// Root of the mean square, in double precision; 0 for no samples.
double frame_rms(const float* samples, std::size_t n);
inline double frame_rms(const std::vector<float>& s) { return frame_rms(s.data(), s.size()); }
// 0..1: LOUD_FLOOR_DB maps to 0, LOUD_CEIL_DB to 1; 0 for a level at or below 0.000001.
double normalize_loudness(double rms, double floor_db = LOUD_FLOOR_DB, double ceil_db = LOUD_CEIL_DB);
// The gain the control aims at, or none below AGC_NOISE_FLOOR.
std::optional<double> agc_target_gain(double env_rms);

// ---- Wire format ----
// float -> int16 as sample * 32767 truncated toward zero (the sample held within -1..1 first).
void encode_frame(const float* samples, std::size_t n, std::uint8_t* out);
std::string base64_encode(const std::uint8_t* bytes, std::size_t n);
// Strict standard base64 (padding required); none for any character outside the alphabet.
std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text);
// A relayed frame's samples (int16 / 32768), of any length up to MAX_RELAYED_SAMPLES; none for text
// that is not base64, an odd number of bytes, or more samples than that.
std::optional<std::vector<float>> decode_frame(const std::string& data_b64);

// ---- Devices (PortAudio must be initialised) ----
// TARROWBY_VOICE_IN / TARROWBY_VOICE_OUT read as a whole number, white space trimmed.
std::optional<int> env_device(const char* name);
struct DevicePair {
    std::optional<int> out, in;
};
// Default devices of the first host API whose name contains "WASAPI"; none on this platform.
DevicePair wasapi_defaults();
// The devices voice chat opens: the overrides, else the WASAPI defaults, else the library default.
DevicePair preferred_devices();
// "default", or "<index>:<name>", or the bare index when the device cannot be queried.
std::string device_name(std::optional<int> device);

// While it lives, standard error (file descriptor 2) goes to /dev/null: the sound servers' client
// libraries under PortAudio (ALSA, JACK) print their probing of absent devices there, and PortAudio
// reports its own failures through its return codes.
// PortAudio's initialisation and termination are not thread-safe: the voice system and the device
// query of its crash-log report each hold this lock around theirs.
std::mutex& portaudio_lock();

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// While it lives, ALSA reports its probing of absent devices to nobody instead of standard error (the
// only one of PortAudio's sound servers that prints there: JACK's errors PortAudio takes itself).
// Unlike QuietStderr it leaves standard error itself alone, for what runs beside the start (the
// device query of the crash-log report, the opening of the voice streams), whose other threads may
// write there meanwhile.
class QuietAlsa {
public:
    QuietAlsa();
    ~QuietAlsa();
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* library_ = nullptr;
    void (*set_)(Handler) = nullptr;
};

// (left, right) of a gain and a mixer pan, the pan held within -1..1.
std::pair<double, double> pan_gains(double vol, double pan);

// ---- The voice system ----
class VoiceSystem {
public:
    virtual ~VoiceSystem() = default;
    // One primary tick: the first call starts opening the audio streams on a thread of its own (once
    // only, even when that fails); once they are open, sends queued microphone frames and refreshes
    // each speaker's positional gains.
    virtual void pump(GameSession* session) = 0;
    // Push-to-talk; takes effect only while available.
    virtual void set_talking(bool on) = 0;
    // The microphone self-test; returns the state that took effect.
    virtual bool set_monitor(bool on) = 0;
    virtual bool talking() const = 0;
    virtual bool monitor() const = 0;
    virtual bool available() const = 0;
    // The server id of the player whose voice frame arrived last; 0 until one arrives.
    virtual int last_speaker_id() const = 0;
    // Stops and closes both audio streams.
    virtual void shutdown() = 0;
    // One relayed frame (main thread); a system without playback ignores it.
    virtual void on_voice(int, double, double, double, const std::string&) {}
};

// A speaker's samples waiting to be played: a fixed ring, so the playback callback never allocates.
class SampleRing {
public:
    // A full buffer (MAX_PLAY_BUFFER) and the longest frame added to it fit without losing a sample.
    static constexpr std::size_t CAPACITY = 65536;
    static_assert(CAPACITY >= MAX_PLAY_BUFFER + MAX_RELAYED_SAMPLES);
    std::size_t size() const { return size_; }
    // Drops the oldest samples until at most `keep` remain.
    void keep_newest(std::size_t keep);
    // Appends; the oldest samples make room when the ring is full.
    void push(const float* s, std::size_t n);
    // Takes up to n samples off the front into the callback `add(i, sample)`.
    template <class F>
    std::size_t take(std::size_t n, F&& add) {
        n = std::min(n, size_);
        for (std::size_t i = 0; i < n; ++i) add(i, data_[(head_ + i) % CAPACITY]);
        head_ = (head_ + n) % CAPACITY;
        size_ -= n;
        return n;
    }

private:
    std::unique_ptr<float[]> data_{new float[CAPACITY]};
    std::size_t head_ = 0, size_ = 0;
};

struct VoiceSpeaker {
    int id = 0;
    SampleRing buf;                 // guarded by the voice lock
    double left = 0.0, right = 0.0; // guarded by the voice lock
    bool playing = false;           // guarded by the voice lock
    // Main thread only.
    double x = 0.0, y = 0.0, loudness = 0.0, last = 0.0;
    int muffle = 0;
    std::vector<float> lp_tail;
};

// What the debug report shows of one speaker.
struct SpeakerView {
    int id;
    std::size_t buffered;
    double left, right;
};

// The working voice system; its times are the wall clock's (world_clock::wall_s), which tests step.
class VoiceEngine final : public VoiceSystem {
public:
    VoiceEngine();
    ~VoiceEngine() override;

    void pump(GameSession* session) override;
    void set_talking(bool on) override;
    bool set_monitor(bool on) override;
    bool talking() const override { return talking_; }
    bool monitor() const override { return monitor_; }
    bool available() const override { return available_; }
    int last_speaker_id() const override { return last_speaker_id_; }
    void shutdown() override;
    void on_voice(int speaker_id, double x, double y, double loudness, const std::string& data_b64) override;

    // Opens the streams once per process, on the calling thread.
    void start();
    // Whether the start that `pump` asked for on a thread of its own has ended, the streams opened or
    // not (it has when `available` is true).
    bool start_ended() const { return start_ended_; }
    // Adds samples to a speaker's buffer (relayed frames, the monitor, the device check).
    void append_speaker(int speaker_id, double x, double y, double loudness, const float* s, std::size_t n);
    // Sets one speaker's gains under the voice lock (the device check's test speaker).
    void set_speaker_gains(int speaker_id, double left, double right);
    // The moving-average low-pass of a speaker on another floor.
    static std::vector<float> muffle_pcm(VoiceSpeaker& sp, const float* s, std::size_t n);
    // (left, right) of a speaker heard from the player, and the speaker's new low-pass strength.
    std::pair<double, double> positional_gain(double x, double y, double loudness, int speaker_id,
                                              int* muffle_out = nullptr);
    // Retires silent speakers and sets every speaker's gains.
    void refresh();
    // The body of the capture callback: one block of mono samples.
    void on_input(const float* in, std::size_t frames);
    // The body of the playback callback: `frames` interleaved stereo frames.
    void on_output(float* out, std::size_t frames);
    // One "[VoiceDBG]" line at most once a second; returns it (empty when none).
    std::string debug_report(double now);
    std::vector<SpeakerView> speakers() const;
    std::size_t queued() const;
    double agc_gain() const { return agc_gain_; }
    double agc_env() const { return agc_env_; }
    // Test hook: marks the system available without opening a stream.
    void make_available_for_test() { available_ = true; attempted_ = true; }

private:
    struct Captured {
        float loudness;
        std::array<std::uint8_t, FRAME_BYTES> bytes;
    };
    void apply_agc(float* s, std::size_t n, double rms);
    bool open_output(std::optional<int> device);
    bool open_input(std::optional<int> device);
    void push_captured(float loudness, const std::uint8_t* bytes);
    bool pop_captured(Captured& out);
    VoiceSpeaker* find(int id);
    // Counts a frame the session would not send, and says so ("[Voice] ...") when no report was made
    // in the last UNSENT_REPORT_S.
    void report_unsent(const char* why);

    std::atomic<bool> available_{false}, talking_{false};
    bool attempted_ = false, monitor_ = false, pa_initialised_ = false;
    // The start `pump` asked for: PortAudio's initialisation probes every sound server (tens of
    // milliseconds, more on a loaded machine), which the main thread would spend before its next frame.
    std::thread starter_;
    std::atomic<bool> start_ended_{false};
    double mon_x_ = 0.0, mon_y_ = 0.0;
    double agc_env_ = AGC_TARGET_RMS, agc_gain_ = 1.0;
    int last_speaker_id_ = 0;
    void* in_stream_ = nullptr;
    void* out_stream_ = nullptr;

    // The send queue: a fixed ring of SEND_QUEUE_MAX frames under its own small lock.
    mutable std::mutex q_lock_;
    std::array<Captured, SEND_QUEUE_MAX> q_{};
    std::size_t q_head_ = 0, q_size_ = 0;

    // The voice lock: the speakers and their buffers and gains.
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<VoiceSpeaker>> speakers_;

    bool dbg_ = false;
    double dbg_last_ = 0.0;
    long unsent_ = 0;                        // frames not sent since the last report
    std::optional<double> unsent_reported_;  // when that report was made
    std::atomic<long> in_calls_{0}, in_sent_{0}, out_calls_{0};
    std::atomic<float> out_peak_{0.0f};
    std::array<float, FRAME> work_{};  // the capture callback's frame
};

// Created on first use; creating it opens no audio stream.
VoiceSystem& get_voice();
// The same object as the working engine (the device check drives it directly).
VoiceEngine& get_voice_engine();

// Registers what voice chat reports in the crash log (systems/blackbox.h, voice_report.cpp): its default
// output device among the environment lines, and its flags (talking, monitor, available) in the state
// line.
void report_to_crash_log();

// The voice system the game object's key actions use: the program registers this table and the game object
// calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&voice::get_voice) get_voice;
};
const Api& api();

}  // namespace voice
