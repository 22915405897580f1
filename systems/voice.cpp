/*
 * Carries push-to-talk speech in both directions. The capture callback levels a microphone block,
 * encodes it as 16-bit samples and queues it; pump() on the main thread turns queued frames into
 * base64 for the session. Received frames enter through on_voice(), are decoded, muffled and
 * buffered per speaker, and the playback callback mixes them into stereo with the gains that
 * refresh() keeps current. q_lock_ guards the send queue and lock_ the speaker list, buffers and
 * gains, because the callbacks run beside the main thread. The first pump() opens the devices on a
 * thread of its own, and until available_ is set nothing is sent or received.
 */
#include "systems/voice.h"

#include <portaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "config.h"
#include "game_state.h"
#include "platform/threads.h"
#include "session_interface.h"
#include "systems/audio_devices.h"
#include "systems/blackbox.h"
#include "systems/sound/sound.h"
#include "systems/world_clock.h"
#include "utils/console.h"
#include "utils/math.h"
#include "utils/text.h"

namespace voice {

namespace {

// The audio-device library's calls: reached only once `VoiceEngine::start` has loaded it (or, in the
// device check, once the check has started the library it links).
const audio_devices::Calls& pa() { return *audio_devices::calls(); }

}  // namespace

// ---- Levels ----

double frame_rms(const float* samples, std::size_t n) {
    // An empty block counts as silence; the division below would otherwise be 0/0, a NaN.
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(n));
}

double normalize_loudness(double rms, double floor_db, double ceil_db) {
    // The negated test also catches NaN, and it keeps log10 away from zero, where it is minus
    // infinity.
    if (!(rms > 0.000001)) return 0.0;
    const double db = 20.0 * std::log10(rms);
    // A linear place between the two levels: with floor_db -60 and ceil_db -20, an rms of 0.01 is
    // -40 dB and gives 0.5. The two levels must differ.
    const double v = (db - floor_db) / (ceil_db - floor_db);
    return std::clamp(v, 0.0, 1.0);
}

std::optional<double> agc_target_gain(double env_rms) {
    // No target for background noise: apply_agc() then holds its present gain instead of turning a
    // pause up.
    if (env_rms < AGC_NOISE_FLOOR) return std::nullopt;
    return std::clamp(AGC_TARGET_RMS / env_rms, AGC_MIN_GAIN, AGC_MAX_GAIN);
}

// ---- Wire format ----

void encode_frame(const float* samples, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        // Clamped before scaling, since a value beyond full scale would not fit in 16 bits and
        // would wrap to the other sign.
        const float s = std::clamp(samples[i], -1.0f, 1.0f);
        // The cast truncates toward zero: 0.5 gives 16383.5 and is stored as 16383. Full scale is
        // 32767 either way, so -32768 is never produced.
        const auto v = static_cast<std::int16_t>(static_cast<int>(static_cast<double>(s) * 32767.0));
        const auto u = static_cast<std::uint16_t>(v);
        // Low byte first whatever the host's byte order, as decode_frame() reads it. The caller
        // provides 2 * n bytes.
        out[2 * i] = static_cast<std::uint8_t>(u & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
}

namespace {
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of B64. Anything outside the alphabet gives -1, '=' included, so base64_decode() has
// to handle padding before it asks here.
int b64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    // Rounded up to whole groups of three: 4 bytes make 2 groups, so 8 characters.
    out.reserve((n + 2) / 3 * 4);
    for (std::size_t i = 0; i < n; i += 3) {
        const std::uint32_t b0 = bytes[i];
        // Bytes past the end count as zero and are marked by '=' below. A single byte 0xFF gives
        // the indices 63 and 48, then two pads: "/w==".
        const std::uint32_t b1 = i + 1 < n ? bytes[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < n ? bytes[i + 2] : 0;
        const std::uint32_t v = (b0 << 16) | (b1 << 8) | b2;
        out += B64[(v >> 18) & 63];
        out += B64[(v >> 12) & 63];
        out += i + 1 < n ? B64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? B64[v & 63] : '=';
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(const std::string& text) {
    // Only padded text is taken, so the length must be a multiple of four. Empty text passes and
    // gives an empty result, not a failure.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is accepted only as the third or fourth character of the last group;
            // anywhere else '=' reaches b64_value() and the whole text is refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt;  // data after padding
            v[k] = b64_value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t w = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                                (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
        out.push_back(static_cast<std::uint8_t>(w >> 16));
        // Each pad removes one byte of the group: one pad leaves two bytes, two pads leave one.
        // The low bits left over are dropped unchecked.
        if (pad < 2) out.push_back(static_cast<std::uint8_t>((w >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(w & 0xff));
    }
    return out;
}

std::optional<std::vector<float>> decode_frame(const std::string& data_b64) {
    // The text of the longest frame taken: anything longer is refused before it is decoded.
    constexpr std::size_t MAX_BYTES = 2 * MAX_RELAYED_SAMPLES;
    if (data_b64.size() > (MAX_BYTES + 2) / 3 * 4) return std::nullopt;
    auto bytes = base64_decode(data_b64);
    // The length test above works in groups of three bytes, so a text may still decode to slightly
    // more than the limit; the exact size is tested here. An odd count would leave half a sample.
    if (!bytes || bytes->size() % 2 != 0 || bytes->size() > MAX_BYTES) return std::nullopt;
    const std::size_t n = bytes->size() / 2;
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint16_t>((*bytes)[2 * i] | ((*bytes)[2 * i + 1] << 8));
        // Dividing by 32768 keeps every 16-bit value within -1 to just under 1. The encoder scales
        // by 32767, so a full-scale sample returns as about 0.99997.
        s[i] = static_cast<float>(static_cast<std::int16_t>(u) / 32768.0);
    }
    return s;
}

// ---- Devices ----

std::optional<int> env_device(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    std::string s = v;
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    // A variable holding only blanks counts as unset, and past this point s has at least one
    // character to look at.
    if (b == std::string::npos) return std::nullopt;
    s = s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    // Checked by hand because std::stoi would stop at the first other character and take "3abc" as
    // 3.
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    try {
        // Throws when the digits do not fit an int, which also counts as unset. A negative number
        // does pass; start_stream() refuses it and start() then tries the default device.
        return std::stoi(s);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DevicePair wasapi_defaults() {
    DevicePair d;
    // A negative count is an error code; the loop then does not run and both devices stay unset.
    const PaHostApiIndex n = pa().GetHostApiCount();
    for (PaHostApiIndex i = 0; i < n; ++i) {
        const PaHostApiInfo* info = pa().GetHostApiInfo(i);
        if (!info || !info->name || !std::strstr(info->name, "WASAPI")) continue;
        // A negative index means the host API has no such device, so the field is left empty and
        // the system default is used.
        if (info->defaultOutputDevice >= 0) d.out = info->defaultOutputDevice;
        if (info->defaultInputDevice >= 0) d.in = info->defaultInputDevice;
        break;
    }
    return d;
}

DevicePair preferred_devices() {
    const DevicePair w = wasapi_defaults();
    DevicePair d;
    // Each direction is settled separately: the environment variable first, then the WASAPI
    // default, else nothing, which start_stream() takes as the system default.
    d.out = env_device("TARROWBY_VOICE_OUT");
    if (!d.out) d.out = w.out;
    d.in = env_device("TARROWBY_VOICE_IN");
    if (!d.in) d.in = w.in;
    return d;
}

std::string device_name(std::optional<int> device) {
    if (!device) return "default";
    // The index may come straight from the environment, so its range is tested before the lookup.
    // Without a name the bare number is shown.
    const PaDeviceInfo* info =
        (*device >= 0 && *device < pa().GetDeviceCount()) ? pa().GetDeviceInfo(*device) : nullptr;
    if (!info || !info->name) return std::to_string(*device);
    return std::to_string(*device) + ":" + info->name;
}

// Left gain first, then right. Only the side away from the source is lowered: vol 0.8 with pan
// 0.25 gives 0.6 left and 0.8 right, and pan 1 silences the left.
std::pair<double, double> pan_gains(double vol, double pan) {
    pan = std::clamp(pan, -1.0, 1.0);
    return {vol * (1.0 - std::max(0.0, pan)), vol * (1.0 + std::min(0.0, pan))};
}

// start() and shutdown() hold this through their PortAudio work, so that the library is not
// terminated while it is being initialised. The mutex is not recursive: a holder must not call
// either of them.
std::mutex& portaudio_lock() {
    static std::mutex lock;
    return lock;
}

QuietStderr::QuietStderr() {
    // Text already buffered belongs to the real stderr, so it goes out before the descriptor is
    // switched.
    std::fflush(stderr);
    // Descriptor 2 itself is redirected, because libraries may write to it without going through
    // stdio. This affects the whole process, so other threads' error output is lost meanwhile too.
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
}

QuietStderr::~QuietStderr() {
    if (saved_ < 0) return;
    // Flushed while descriptor 2 still points at the null device, so text held back during the
    // silence does not appear afterwards.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
}

namespace {
// Has the signature ALSA expects of an error handler and ignores its arguments, which drops the
// message.
void no_alsa_report(const char*, int, const char*, int, const char*, ...) {}
}  // namespace

QuietAlsa::QuietAlsa() {
    // The audio-device library brought ALSA in; only the loaded copy is asked.
    library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    // Where ALSA is not loaded, or lacks the symbol, set_ stays null and the object does nothing.
    if (library_) set_ = reinterpret_cast<void (*)(Handler)>(dlsym(library_, "snd_lib_error_set_handler"));
    if (set_) set_(&no_alsa_report);
}

QuietAlsa::~QuietAlsa() {
    if (set_) set_(nullptr);  // ALSA's own handler again
    // Even a lookup with RTLD_NOLOAD takes a reference on the library, and this gives it back.
    if (library_) dlclose(library_);
}

// ---- The sample ring ----

void SampleRing::keep_newest(std::size_t keep) {
    // Drops from the old end by moving head_ without touching the data: with 10 samples held and
    // keep 4, head_ moves on by 6.
    if (size_ <= keep) return;
    const std::size_t drop = size_ - keep;
    head_ = (head_ + drop) % CAPACITY;
    size_ = keep;
}

void SampleRing::push(const float* s, std::size_t n) {
    // Of a block larger than the ring only the last CAPACITY samples could survive, so the earlier
    // ones are skipped. This also keeps the subtraction below from wrapping.
    if (n > CAPACITY) {
        s += n - CAPACITY;
        n = CAPACITY;
    }
    // Makes just enough room by giving up the oldest samples, so size_ never passes CAPACITY.
    if (size_ + n > CAPACITY) keep_newest(CAPACITY - n);
    for (std::size_t i = 0; i < n; ++i) data_[(head_ + size_ + i) % CAPACITY] = s[i];
    size_ += n;
}

// ---- The engine ----

namespace {

// Runs on PortAudio's thread. The user pointer is the raw engine address given by open_input(), so
// the stream has to be stopped before the engine is destroyed.
int input_callback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    if (in) static_cast<VoiceEngine*>(user)->on_input(static_cast<const float*>(in), frames);
    return paContinue;
}

int output_callback(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
    static_cast<VoiceEngine*>(user)->on_output(static_cast<float*>(out), frames);
    return paContinue;
}

const char* bool_text(bool v) { return v ? "True" : "False"; }

// The shortest decimal form with at least one decimal, of a value rounded to 3 decimals.
std::string gain_text(double v) { return text::repr(math::round_decimals(v, 3)); }

}  // namespace

VoiceEngine::VoiceEngine() {
    // Any non-empty value turns the reports on, even "0".
    const char* d = std::getenv("TARROWBY_VOICE_DEBUG");
    dbg_ = d && *d;
}

// Needed for more than tidiness: the streams' callbacks hold this object's address, and destroying
// a std::thread that is still joinable ends the program.
VoiceEngine::~VoiceEngine() { shutdown(); }

namespace {

// Opens and starts one stream of the voice rate and frame size on `device` (the default one when
// none), mono in or stereo out. The error when it cannot.
PaError start_stream(bool output, std::optional<int> device, PaStreamCallback* callback, void* user,
                     PaStream** stream) {
    PaStreamParameters p{};
    // Either default may be paNoDevice when the machine has none; the range test below turns that
    // into an error.
    p.device = device ? *device : (output ? pa().GetDefaultOutputDevice() : pa().GetDefaultInputDevice());
    p.channelCount = output ? 2 : 1;
    p.sampleFormat = paFloat32;
    if (p.device == paNoDevice || p.device < 0 || p.device >= pa().GetDeviceCount()) return paInvalidDevice;
    const PaDeviceInfo* info = pa().GetDeviceInfo(p.device);
    // Asks for the device's own low latency, as speech should arrive promptly; 50 ms where the
    // device gives no information.
    p.suggestedLatency = info ? (output ? info->defaultLowOutputLatency : info->defaultLowInputLatency) : 0.05;
    PaStream* s = nullptr;
    PaError err;
    {
        QuietAlsa q;
        err = pa().OpenStream(&s, output ? nullptr : &p, output ? &p : nullptr, VOICE_RATE, FRAME, paNoFlag, callback,
                            user);
    }
    if (err != paNoError) return err;
    err = pa().StartStream(s);
    // A stream that opened but will not start is closed here, so the caller gets either a running
    // stream or an error with nothing to release.
    if (err != paNoError) {
        pa().CloseStream(s);
        return err;
    }
    *stream = s;
    return paNoError;
}

}  // namespace

bool VoiceEngine::open_output(std::optional<int> device) {
    PaStream* s = nullptr;
    const PaError err = start_stream(true, device, output_callback, this, &s);
    if (err == paNoError) {
        // The callback may already be running by now; it works through the engine and does not use
        // this handle.
        out_stream_ = s;
        return true;
    }
    console::linef("[Voice] playback device %s failed: %s", device_name(device).c_str(), pa().GetErrorText(err));
    return false;
}

bool VoiceEngine::open_input(std::optional<int> device) {
    PaStream* s = nullptr;
    const PaError err = start_stream(false, device, input_callback, this, &s);
    if (err == paNoError) {
        in_stream_ = s;
        return true;
    }
    // Not fatal: start() goes on without a microphone, and the player still hears the others.
    console::linef("[Voice] mic device %s failed (%s); you can hear but not speak.", device_name(device).c_str(),
                   pa().GetErrorText(err));
    return false;
}

void VoiceEngine::start() {
    if (available_ || attempted_) return;
    // Set before anything can fail, so a failed start is not tried again on every pump().
    attempted_ = true;
    if (config::VOICE_DISABLED) {
        console::line("[Voice] disabled by novoice.txt — no audio streams opened.");
        return;
    }
    // pa() dereferences this table, so it must be known to exist before the first call through it.
    if (!audio_devices::calls()) {
        console::linef("[Voice] PortAudio could not be loaded (%s); voice chat is disabled.", audio_devices::load_error());
        return;
    }
    std::lock_guard pa_lock(portaudio_lock());
    // Held in an optional so that ALSA's messages are silenced just for Initialize() and its
    // handler is back before the streams are opened, which silence it themselves.
    std::optional<QuietAlsa> quiet(std::in_place);
    const PaError init = pa().Initialize();
    if (init != paNoError) {
        quiet.reset();
        console::linef("[Voice] PortAudio could not be loaded (%s); voice chat is disabled.", pa().GetErrorText(init));
        return;
    }
    // From here a Terminate() is owed; shutdown() goes by this flag.
    pa_initialised_ = true;
    quiet.reset();
    const DevicePair d = preferred_devices();
    bool out_ok = open_output(d.out);
    // Retried only if a particular device was asked for; otherwise the default has just failed.
    if (!out_ok && d.out) {
        console::line("[Voice] retrying playback on the system default device…");
        out_ok = open_output(std::nullopt);
    }
    if (!out_ok) {
        console::line("[Voice] could not open any playback stream; voice disabled.");
        QuietAlsa q;
        pa().Terminate();
        pa_initialised_ = false;
        return;
    }
    if (!open_input(d.in) && d.in) open_input(std::nullopt);
    // Set last, once the streams are open: pump(), on_voice() and set_talking() take it as leave
    // to work. Playback may already be running, but with no speakers it only writes silence.
    available_ = true;
    console::linef("[Voice] ready (push-to-talk). out=%s in=%s", device_name(d.out).c_str(), device_name(d.in).c_str());
}

void VoiceEngine::shutdown() {
    // Talking stops first so a late capture block is dropped.
    talking_ = false;
    // Joined before the lock is taken: start() on that thread needs the same lock, and waiting for
    // it while holding the lock would deadlock.
    if (starter_.joinable()) starter_.join();
    std::lock_guard pa_lock(portaudio_lock());
    // Null handles are skipped and closed ones are cleared, so a second shutdown, such as the
    // destructor's after an explicit one, does nothing more here.
    for (void** s : {&in_stream_, &out_stream_}) {
        if (!*s) continue;
        pa().StopStream(static_cast<PaStream*>(*s));
        pa().CloseStream(static_cast<PaStream*>(*s));
        *s = nullptr;
    }
    if (pa_initialised_) {
        QuietStderr q;
        pa().Terminate();
        pa_initialised_ = false;
    }
    // Cleared after the join, since the starting thread could otherwise set it again.
    available_ = false;
    monitor_ = false;
    // Keeps a later pump() from opening the devices again.
    attempted_ = true;
}

void VoiceEngine::set_talking(bool on) {
    // A request to talk is refused until the devices are open; the breadcrumb records both the
    // request and the result.
    talking_ = on && available_;
    try {
        blackbox::bc(std::string("voice chat talking=") + bool_text(talking_) + " (requested " + bool_text(on) + ")");
    } catch (const std::exception&) {
        // Silent: the breadcrumb is best effort (the crash log never stops the game), and talking is set.
    }
}

bool VoiceEngine::set_monitor(bool on) {
    monitor_ = on && available_;
    // The echo is placed MONITOR_OFFSET in front of the player, from a facing in degrees. The
    // point is fixed when monitoring is switched on, so walking or turning afterwards changes how
    // it is heard.
    if (monitor_) {
        const double th = gs->mytheda * std::numbers::pi / 180.0;
        mon_x_ = gs->mya + MONITOR_OFFSET * std::cos(th);
        mon_y_ = gs->myb + MONITOR_OFFSET * std::sin(th);
    }
    return monitor_;
}

// ---- Capture ----

void VoiceEngine::apply_agc(float* s, std::size_t n, double rms) {
    // A running average of the level, so that one loud block does not swing the gain. With a
    // coefficient of 0.9, an envelope of 0.10 and a block at 0.20 give 0.11.
    agc_env_ = AGC_ENV_COEF * agc_env_ + (1.0 - AGC_ENV_COEF) * rms;
    if (const auto want = agc_target_gain(agc_env_)) {
        // Covers only a fraction of the way per frame, with separate rates for turning down and
        // turning up.
        const double factor = *want < agc_gain_ ? AGC_ATTACK : AGC_RELEASE;
        agc_gain_ += (*want - agc_gain_) * factor;
    }
    const auto g = static_cast<float>(agc_gain_);
    for (std::size_t i = 0; i < n; ++i) s[i] = std::clamp(s[i] * g, -1.0f, 1.0f);
}

void VoiceEngine::on_input(const float* in, std::size_t frames) {
    if (!talking_) return;
    ++in_calls_;
    // The frame on the wire has a fixed size: a longer block is cut to FRAME and a shorter one is
    // filled with zeros.
    const std::size_t n = std::min<std::size_t>(frames, FRAME);
    std::copy(in, in + n, work_.begin());
    std::fill(work_.begin() + static_cast<std::ptrdiff_t>(n), work_.end(), 0.0f);
    // Measured over the real samples only; the zeros would make a short block seem quieter.
    const double rms = frame_rms(work_.data(), n);
    // Quiet blocks are not sent, and they leave the gain envelope as it was.
    if (rms < SILENCE_RMS) return;
    // Taken before the gain control, which evens out the level: this number is what still tells a
    // whisper from a shout at the listener's end.
    const double loud = normalize_loudness(rms);
    if (AGC_ENABLED) apply_agc(work_.data(), n, rms);
    else
        for (float& s : work_) s = std::clamp(s, -1.0f, 1.0f);
    std::array<std::uint8_t, FRAME_BYTES> bytes;
    encode_frame(work_.data(), FRAME, bytes.data());
    push_captured(static_cast<float>(loud), bytes.data());
    ++in_sent_;
}

void VoiceEngine::push_captured(float loudness, const std::uint8_t* bytes) {
    std::lock_guard g(q_lock_);
    // When pump() falls behind, the oldest frame gives way, so the speech that does go out is
    // recent and the delay stays bounded.
    if (q_size_ == SEND_QUEUE_MAX) {
        q_head_ = (q_head_ + 1) % SEND_QUEUE_MAX;
        --q_size_;
    }
    Captured& c = q_[(q_head_ + q_size_) % SEND_QUEUE_MAX];
    c.loudness = loudness;
    std::memcpy(c.bytes.data(), bytes, FRAME_BYTES);
    ++q_size_;
}

bool VoiceEngine::pop_captured(Captured& out) {
    std::lock_guard g(q_lock_);
    if (q_size_ == 0) return false;
    // Copied out, so encoding and sending happen without the lock and the capture callback is not
    // kept waiting.
    out = q_[q_head_];
    q_head_ = (q_head_ + 1) % SEND_QUEUE_MAX;
    --q_size_;
    return true;
}

std::size_t VoiceEngine::queued() const {
    std::lock_guard g(q_lock_);
    return q_size_;
}

// ---- Pump ----

void VoiceEngine::pump(GameSession* session) {
    // Opening audio devices can take long, so it happens off the main thread. The joinable test
    // prevents a second thread while the first has yet to set attempted_.
    if (!available_ && !starter_.joinable() && !attempted_)
        starter_ = platform::start_thread("voice-start", [this] {
            // The destructor sets the flag on every return path of start().
            struct Ended {
                std::atomic<bool>& ended;
                ~Ended() { ended = true; }
            } ended{start_ended_};
            start();
        });
    if (!available_) return;
    Captured c;
    std::vector<float> mon;
    // Empties the queue even without a session, so old speech is not sent once one exists.
    while (pop_captured(c)) {
        if (session) {
            // Caught per frame, so one failed send does not hold back the remaining frames or the
            // refresh.
            try {
                session->send_voice(c.loudness, base64_encode(c.bytes.data(), c.bytes.size()));
            } catch (const std::exception& e) {
                report_unsent(e.what());
            }
        }
        if (monitor_) {
            mon.resize(FRAME);
            for (int i = 0; i < FRAME; ++i) {
                // Reads back the encoded bytes, so the monitor plays the frame as a listener would
                // receive it, gain control and rounding included.
                const auto u = static_cast<std::uint16_t>(c.bytes[2 * i] | (c.bytes[2 * i + 1] << 8));
                mon[i] = static_cast<float>(static_cast<std::int16_t>(u) / 32768.0);
            }
            append_speaker(MONITOR_ID, mon_x_, mon_y_, c.loudness, mon.data(), mon.size());
        }
    }
    // Runs on every pump, not just when frames arrive, because the player moves while buffered
    // speech is still playing.
    refresh();
    if (dbg_ || monitor_) {
        const std::string line = debug_report(world_clock::wall_s());
        if (!line.empty()) console::line(line);
    }
}

void VoiceEngine::report_unsent(const char* why) {
    ++unsent_;
    const double now = world_clock::wall_s();
    // The first failure is printed at once; later ones within UNSENT_REPORT_S are only counted and
    // appear in the next message.
    if (unsent_reported_ && now - *unsent_reported_ < UNSENT_REPORT_S) return;
    console::linef("[Voice] %ld microphone frame%s not sent: %s", unsent_, unsent_ == 1 ? "" : "s", why);
    unsent_ = 0;
    unsent_reported_ = now;
}

// ---- Receiving ----

void VoiceEngine::on_voice(int speaker_id, double x, double y, double loudness, const std::string& data_b64) {
    if (!available_ || data_b64.empty()) return;
    // A NaN or infinite position would carry through the distance into the gains.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const auto s = decode_frame(data_b64);
    if (!s) return;
    last_speaker_id_ = speaker_id;
    // Loudness comes from outside, so it is forced into 0 to 1. A value that is not finite becomes
    // 0, which positional_gain() plays at the whisper level, not as silence.
    append_speaker(speaker_id, x, y, std::isfinite(loudness) ? std::clamp(loudness, 0.0, 1.0) : 0.0, s->data(),
                   s->size());
}

// The callers hold lock_. The speakers are held by unique_ptr, so the pointer stays valid while
// the list grows, until refresh() retires that speaker.
VoiceSpeaker* VoiceEngine::find(int id) {
    for (auto& sp : speakers_)
        if (sp->id == id) return sp.get();
    return nullptr;
}

// Low-passes speech with a moving average over sp.muffle samples. With 3 taps, a tail of 0, 0 and
// the input 3, 6 the output is 1, 3, and the new tail is 3, 6.
std::vector<float> VoiceEngine::muffle_pcm(VoiceSpeaker& sp, const float* s, std::size_t n) {
    const int taps = sp.muffle;
    if (taps < 2 || n == 0) {
        sp.lp_tail.clear();
        return std::vector<float>(s, s + n);
    }
    const std::size_t t = static_cast<std::size_t>(taps - 1);
    std::vector<float> ext;
    ext.reserve(t + n);
    // The last samples of the previous frame lead into this one, which avoids a click at the seam.
    // Without a tail of the right length the first sample is repeated, so the output does not fade
    // in from zero.
    if (sp.lp_tail.size() == t) ext = sp.lp_tail;
    else ext.assign(t, s[0]);
    ext.insert(ext.end(), s, s + n);
    std::vector<float> out(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < t; ++i) sum += ext[i];
    for (std::size_t i = 0; i < n; ++i) {
        // One sample enters the sum and one leaves it, so the cost does not grow with the number
        // of taps.
        sum += ext[i + t];
        out[i] = static_cast<float>(sum / taps);
        sum -= ext[i];
    }
    sp.lp_tail.assign(ext.end() - static_cast<std::ptrdiff_t>(t), ext.end());
    return out;
}

void VoiceEngine::append_speaker(int speaker_id, double x, double y, double loudness, const float* s, std::size_t n) {
    const double now = world_clock::wall_s();
    // The record is made, and the filter run, on the main thread; the lock covers only the buffer.
    VoiceSpeaker* sp;
    bool fresh = false;
    {
        // The playback thread walks this list, so even adding a record needs the lock.
        std::lock_guard g(lock_);
        sp = find(speaker_id);
        if (!sp) {
            speakers_.push_back(std::make_unique<VoiceSpeaker>());
            sp = speakers_.back().get();
            sp->id = speaker_id;
            fresh = true;
        }
    }
    // A new speaker is placed before its first samples can play, not at the next refresh: the playback
    // thread may take them in between, and would play them silent.
    if (fresh) {
        int muffle = 0;
        const auto [l, r] = positional_gain(x, y, loudness, speaker_id, &muffle);
        sp->muffle = muffle;
        set_speaker_gains(speaker_id, l, r);
    }
    const std::vector<float> filtered = muffle_pcm(*sp, s, n);
    {
        std::lock_guard g(lock_);
        // Trims the backlog before the new frame goes in, so the delay is bounded at
        // MAX_PLAY_BUFFER plus one frame.
        sp->buf.keep_newest(MAX_PLAY_BUFFER);
        sp->buf.push(filtered.data(), filtered.size());
    }
    sp->x = x;
    sp->y = y;
    sp->loudness = loudness;
    // Restarts the timeout after which refresh() may retire the speaker.
    sp->last = now;
}

void VoiceEngine::set_speaker_gains(int speaker_id, double left, double right) {
    std::lock_guard g(lock_);
    if (VoiceSpeaker* sp = find(speaker_id)) {
        sp->left = left;
        sp->right = right;
    }
}

std::pair<double, double> VoiceEngine::positional_gain(double x, double y, double loudness, int speaker_id,
                                                       int* muffle_out) {
    // A speaker not among the known players is taken to be on the listener's own floor.
    int src_floor = gs->floor;
    if (auto it = gs->mp_players.find(speaker_id); it != gs->mp_players.end()) src_floor = it->second.floor;
    const int muffle = sound::cross_floor_muffle(src_floor, gs->floor, x, y);
    if (muffle_out) *muffle_out = muffle;
    // A voice regains VOICE_DECAY_RECOVERY a tile of what the model takes for distance.
    const std::optional<sound::Heard> heard =
        sound::hear({.at = sound::Point{x, y},
                     .floor = src_floor,
                     .range = VOICE_MAX_DIST,
                     .muffle_factor = 2.0,
                     .walls = sound::Walls::counted,
                     .boost_ds = VOICE_DECAY_RECOVERY * std::hypot(x - gs->mya, y - gs->myb)});
    // Out of hearing means zero gains; the buffer still drains at normal speed, so coming closer
    // does not replay old speech.
    if (!heard) return {0.0, 0.0};
    // Loudness moves the gain between WHISPER_FLOOR and full: with a floor of 0.4, loudness 0.5
    // gives a factor of 0.7.
    const double gain = sound::ds_volume_to_mixer(heard->volume) * (WHISPER_FLOOR + (1.0 - WHISPER_FLOOR) * loudness);
    return pan_gains(gain, sound::ds_pan_to_mixer(heard->pan));
}

void VoiceEngine::refresh() {
    const double now = world_clock::wall_s();
    struct Update {
        VoiceSpeaker* sp;
        double left, right;
    };
    std::vector<Update> updates;
    // The speakers' positions are the main thread's own; the gains are computed outside the lock and
    // only stored under it.
    for (auto& sp : speakers_) {
        int muffle = 0;
        auto [l, r] = positional_gain(sp->x, sp->y, sp->loudness, sp->id, &muffle);
        // The tail belongs to a window of the old width, so the next frame starts afresh.
        if (muffle != sp->muffle) sp->lp_tail.clear();
        sp->muffle = muffle;
        updates.push_back({sp.get(), l, r});
    }
    // Declared outside the locked block, so retired speakers are freed after the lock is released
    // and playback does not wait for that.
    std::vector<std::unique_ptr<VoiceSpeaker>> retired;
    {
        std::lock_guard g(lock_);
        for (const Update& u : updates) {
            u.sp->left = u.left;
            u.sp->right = u.right;
        }
        for (auto it = speakers_.begin(); it != speakers_.end();) {
            // Both conditions are needed: a speaker who has gone quiet is kept while samples are
            // still waiting to be played.
            if (now - (*it)->last > SPEAKER_TIMEOUT && (*it)->buf.size() == 0) {
                retired.push_back(std::move(*it));
                it = speakers_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// ---- Playback ----

void VoiceEngine::on_output(float* out, std::size_t frames) {
    // Interleaved stereo, two floats a frame. It has to start at zero because the speakers are
    // added on top of one another.
    std::fill(out, out + frames * 2, 0.0f);
    {
        std::lock_guard g(lock_);
        for (auto& spp : speakers_) {
            VoiceSpeaker& sp = *spp;
            if (!sp.playing) {
                // Waits for a small reserve, so that uneven arrival of frames does not break the
                // speech up. This speaker is silent meanwhile; the others play on.
                if (sp.buf.size() < PREBUFFER_SAMPLES) continue;
                sp.playing = true;
            }
            const auto l = static_cast<float>(sp.left), r = static_cast<float>(sp.right);
            const std::size_t n = sp.buf.take(frames, [&](std::size_t i, float s) {
                out[2 * i] += s * l;
                out[2 * i + 1] += s * r;
            });
            // Empty, or run out in the middle of the block: buffer again before playing on.
            if (n < frames) sp.playing = false;
        }
    }
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames * 2; ++i) {
        // Clamped after the sum, as several speakers at once can exceed full scale. The peak is
        // therefore the level actually played.
        out[i] = std::clamp(out[i] * static_cast<float>(VOICE_PLAYBACK_GAIN), -1.0f, 1.0f);
        peak = std::max(peak, std::fabs(out[i]));
    }
    if (dbg_ || monitor_) {
        ++out_calls_;
        if (peak > out_peak_.load()) out_peak_ = peak;
    }
}

// ---- Diagnostics ----

std::vector<SpeakerView> VoiceEngine::speakers() const {
    // A copy made under the lock, so the report can be formatted without holding up playback.
    std::lock_guard g(lock_);
    std::vector<SpeakerView> v;
    for (const auto& sp : speakers_) v.push_back({sp->id, sp->buf.size(), sp->left, sp->right});
    return v;
}

std::string VoiceEngine::debug_report(double now) {
    // At most one report a second; an empty string tells pump() that there is nothing to print.
    if (now - dbg_last_ < 1.0) return {};
    dbg_last_ = now;
    std::string groups;
    for (const SpeakerView& s : speakers()) {
        if (!groups.empty()) groups += ", ";
        groups += "(" + std::to_string(s.id) + ", " + std::to_string(s.buffered) + ", " + gain_text(s.left) + ", " +
                  gain_text(s.right) + ")";
    }
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.3f", static_cast<double>(out_peak_.load()));
    std::string line = "[VoiceDBG] talk=" + std::string(talking_ ? "1" : "0") + " mon=" + (monitor_ ? "1" : "0") +
                       " q=" + std::to_string(queued()) + " micCB=" + std::to_string(in_calls_.load()) +
                       " micSent=" + std::to_string(in_sent_.load()) + " outCB=" + std::to_string(out_calls_.load()) +
                       " outPeak=" + peak + " speakers=[" + groups + "]";
    // The counters and the peak start over, so each report covers the time since the one before.
    in_calls_ = 0;
    in_sent_ = 0;
    out_calls_ = 0;
    out_peak_ = 0.0f;
    return line;
}

VoiceEngine& get_voice_engine() {
    // Built on first use and destroyed at program exit, where the destructor closes any streams
    // still open.
    static VoiceEngine instance;
    return instance;
}

VoiceSystem& get_voice() { return get_voice_engine(); }

const Api& api() {
    static const Api table{.get_voice = get_voice};
    return table;
}

}  // namespace voice
