/*
 * Plays sounds at an angle around the listener through an OpenAL library loaded at run time. A
 * start settles the configuration, loads the library, opens a device and a context, picks an HRTF
 * dataset and generates a fixed pool of sources; play then takes a source from the pool, and
 * update, is_playing and stop address the voice by that source's number. The shared state is the
 * Engine g, changed under the recursive g_lock. Calls such as play test up() once before the lock,
 * as a cheap way out, and again under it, because a shutdown may have come between. When a start
 * fails, the engine stays down and the status text holds the reason.
 */
#include "systems/hrtf.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <span>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "config.h"
#include "game_state.h"
#include "systems/i18n.h"
#include "systems/mixer.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/ordered_map.h"
#include "utils/text.h"

namespace hrtf {
namespace {

namespace fs = std::filesystem;

// ---- OpenAL's types and the values its headers and the ALC_SOFT_HRTF extension fix ----
using ALuint = unsigned int;
using ALint = int;
using ALenum = int;
using ALsizei = int;
using ALfloat = float;
using ALCint = int;
using ALCenum = int;
using ALCboolean = char;
using ALCdevice = void;
using ALCcontext = void;

// Used in two ways below: as the distance model that switches attenuation off, and as the value
// alGetError returns when there was no error.
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_PLAYING = 0x1012;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALCint ALC_FREQUENCY = 0x1007;
// Also passed as the value of AL_SOURCE_RELATIVE, where 1 means true as well.
constexpr ALCint ALC_TRUE = 1;
constexpr ALCint ALC_HRTF_SOFT = 0x1992;
constexpr ALCenum ALC_HRTF_STATUS_SOFT = 0x1993;
constexpr ALCenum ALC_NUM_HRTF_SPECIFIERS_SOFT = 0x1994;
constexpr ALCenum ALC_HRTF_SPECIFIER_SOFT = 0x1995;
constexpr ALCint ALC_HRTF_ID_SOFT = 0x1996;

// The entry points, with their exact signatures.
struct Functions {
    ALCdevice* (*alcOpenDevice)(const char*) = nullptr;
    ALCcontext* (*alcCreateContext)(ALCdevice*, const ALCint*) = nullptr;
    ALCboolean (*alcMakeContextCurrent)(ALCcontext*) = nullptr;
    void (*alcDestroyContext)(ALCcontext*) = nullptr;
    ALCboolean (*alcCloseDevice)(ALCdevice*) = nullptr;
    void (*alcGetIntegerv)(ALCdevice*, ALCenum, ALsizei, ALCint*) = nullptr;
    void* (*alcGetProcAddress)(ALCdevice*, const char*) = nullptr;
    const char* (*alcGetString)(ALCdevice*, ALCenum) = nullptr;
    // This one and alcResetDeviceSOFT belong to an extension: list_profiles asks the device for
    // them, and they stay null where it lacks them, so their users test them first.
    const char* (*alcGetStringiSOFT)(ALCdevice*, ALCenum, ALsizei) = nullptr;
    ALCboolean (*alcResetDeviceSOFT)(ALCdevice*, const ALCint*) = nullptr;
    void (*alDistanceModel)(ALenum) = nullptr;
    void (*alGenSources)(ALsizei, ALuint*) = nullptr;
    void (*alDeleteSources)(ALsizei, const ALuint*) = nullptr;
    void (*alGenBuffers)(ALsizei, ALuint*) = nullptr;
    void (*alDeleteBuffers)(ALsizei, const ALuint*) = nullptr;
    void (*alBufferData)(ALuint, ALenum, const void*, ALsizei, ALsizei) = nullptr;
    void (*alSourcei)(ALuint, ALenum, ALint) = nullptr;
    void (*alSourcef)(ALuint, ALenum, ALfloat) = nullptr;
    void (*alSource3f)(ALuint, ALenum, ALfloat, ALfloat, ALfloat) = nullptr;
    void (*alSourcePlay)(ALuint) = nullptr;
    void (*alSourceStop)(ALuint) = nullptr;
    void (*alGetSourcei)(ALuint, ALenum, ALint*) = nullptr;
    ALenum (*alGetError)() = nullptr;
};

// What is remembered of a source from the moment play starts it until it is reaped, stopped or
// taken over.
struct Voice {
    double gain = 0.0;  // as the caller asked, before clamping: the take-over compares it
    bool loop = false;
};

// The engine's state; `shutdown` resets all of it but the lock.
struct Engine {
    void* dll = nullptr;
    ALCdevice* device = nullptr;
    // Non-null is what counts as the engine being up.
    ALCcontext* context = nullptr;
    Functions fn;
    // Kept whole so that shutdown can delete the sources wherever they are: between calls, each
    // one is either in `free_sources` or a key of `busy`.
    std::vector<ALuint> sources;       // the pool, in generation order
    std::vector<ALuint> free_sources;  // a stack: taken from and returned to its end
    OrderedMap<ALuint, Voice> busy;    // in the order the voices started
    // A muffled version of a file has a buffer of its own. Entries stay until shutdown, so a
    // repeated sound is not decoded again.
    std::map<std::pair<std::string, int>, ALuint> buffers;  // (path, muffle) -> buffer
    std::string status = "not initialized";
    bool hrtf_on = false;
    // In the library's own order: an index here is also the dataset id that apply_profile_locked
    // hands to the device, so the list must not be sorted or filtered.
    std::vector<std::string> profiles;
    int profile_idx = 0;
    int frequency = MIX_FREQUENCY;  // the rate the device was opened with
};

// Recursive because the holder may call a function that takes it again: shutdown calls stop_all,
// and start_locked calls shutdown when it fails.
std::recursive_mutex g_lock;
Engine g;
// Whether the configuration step has run in this process: the program runs it at start-up, before any
// thread; a later start of the engine then only finds `ALSOFT_CONF` set (or deliberately unset).
bool g_configured = false;
// When set, library_candidates returns this list as it is and looks in no folder.
std::optional<std::vector<std::string>> g_candidates_override;

template <class F>
void resolve(void* dll, F& fn, const char* name) {
    // The pointer type comes from the field itself, so a field's declared signature has to match
    // the library's function exactly; nothing checks it at run time.
    fn = reinterpret_cast<F>(dlsym(dll, name));
    // Ends the start at the first name the library lacks, rather than leaving a null pointer to be
    // called later.
    if (!fn) throw std::runtime_error(std::string("missing entry point ") + name);
}

// Reads the device's HRTF status into `hrtf_on` and the status text.
void read_hrtf_status() {
    ALCint value = 0;
    g.fn.alcGetIntegerv(g.device, ALC_HRTF_STATUS_SOFT, 1, &value);
    // Value 2, for example, gives false here and the text "HRTF filter denied - 3D routing active
    // without it": the engine still runs, only without the filter.
    g.hrtf_on = detail::status_is_on(value);
    g.status = g.hrtf_on ? std::string("HRTF enabled")
                         : "HRTF filter " + detail::status_name(value) + " - 3D routing active without it";
}

std::string utf8_or_replaced(const char* s) {
    // OpenAL hands out UTF-8; an invalid byte becomes U+FFFD so a name is always printable.
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        const unsigned char c = *p;
        // The sequence length follows from the lead byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is
        // 14, so 3; 0xF0 >> 3 is 30, so 4. A stray continuation byte such as 0x80 matches none and
        // gives 0.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0;
        // The terminating zero is not a continuation byte, so a sequence cut short by the end of
        // the string stops the loop there and nothing past the terminator is read.
        for (int i = 1; ok && i < len; ++i) ok = (p[i] & 0xC0) == 0x80;
        if (!ok) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so the next is judged afresh: 0xC3 followed by "A" becomes
            // U+FFFD and then "A".
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
        p += len;
    }
    return out;
}

// Switches the dataset by resetting the open device; the caller holds g_lock. It returns false
// when the device has no reset function, the index is outside the list or the reset is refused,
// and `profile_idx` then keeps its old value. After a reset the status is read again, since the
// filter's state may have changed with it.
bool apply_profile_locked(int index) {
    if (!g.fn.alcResetDeviceSOFT || index < 0 || index >= static_cast<int>(g.profiles.size())) return false;
    // The rate stays the one the device was opened with: a reset without it may pick another.
    const ALCint attrs[] = {ALC_HRTF_SOFT, ALC_TRUE, ALC_HRTF_ID_SOFT, index, ALC_FREQUENCY, g.frequency, 0};
    if (g.fn.alcResetDeviceSOFT(g.device, attrs) != ALC_TRUE) return false;
    g.profile_idx = index;
    read_hrtf_status();
    return true;
}

// Reads the dataset names, finds the one in use and then switches to the wanted one: the saved
// profile if it is listed, else the first whose name contains "built-in". It needs an open device,
// and start_locked calls it with the lock held.
void list_profiles() {
    g.profiles.clear();
    g.profile_idx = 0;
    g.fn.alcGetStringiSOFT = nullptr;
    g.fn.alcResetDeviceSOFT = nullptr;
    try {
        g.fn.alcGetStringiSOFT = reinterpret_cast<decltype(g.fn.alcGetStringiSOFT)>(
            g.fn.alcGetProcAddress(g.device, "alcGetStringiSOFT"));
        g.fn.alcResetDeviceSOFT = reinterpret_cast<decltype(g.fn.alcResetDeviceSOFT)>(
            g.fn.alcGetProcAddress(g.device, "alcResetDeviceSOFT"));
        ALCint count = 0;
        g.fn.alcGetIntegerv(g.device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
        if (g.fn.alcGetStringiSOFT && count > 0) {
            for (ALCint i = 0; i < count; ++i) {
                const char* name = g.fn.alcGetStringiSOFT(g.device, ALC_HRTF_SPECIFIER_SOFT, i);
                // A dataset without a name still takes its place, so that later indices keep
                // matching the library's ids; at i = 2 it is listed as "Profile 3".
                g.profiles.push_back(name && *name ? utf8_or_replaced(name) : "Profile " + std::to_string(i + 1));
            }
        }
        if (g.fn.alcGetString) {
            const char* now = g.fn.alcGetString(g.device, ALC_HRTF_SPECIFIER_SOFT);
            if (now) {
                // The current name goes through the same byte replacement as the listed ones,
                // otherwise a name with an invalid byte would not be found.
                const auto it = std::find(g.profiles.begin(), g.profiles.end(), utf8_or_replaced(now));
                if (it != g.profiles.end()) g.profile_idx = static_cast<int>(it - g.profiles.begin());
            }
        }
        std::optional<int> wanted;
        // The engine can start before there is a game state; that counts as no saved profile.
        const std::string saved = gs ? gs->hrtf_profile : std::string();
        if (!saved.empty()) {
            const auto it = std::find(g.profiles.begin(), g.profiles.end(), saved);
            if (it != g.profiles.end()) wanted = static_cast<int>(it - g.profiles.begin());
        }
        // Reached also when a profile was saved but is no longer listed. If no name contains
        // "built-in" either, the device keeps its own choice.
        if (!wanted) {
            for (std::size_t i = 0; i < g.profiles.size(); ++i) {
                if (text::lower_ascii(g.profiles[i]).find("built-in") != std::string::npos) {
                    wanted = static_cast<int>(i);
                    break;
                }
            }
        }
        // A reset is spared when the wanted dataset is already in use.
        if (wanted && *wanted != g.profile_idx) apply_profile_locked(*wanted);
    } catch (...) {
        // Dataset names are a nicety: the engine runs with the device's own choice.
    }
}

// Returns the buffer for a file at one muffle level, or 0 when it cannot be made. On a first use
// the file is decoded, mixed down to one channel, because OpenAL places only mono buffers in
// space, and filtered if asked. That work runs outside g_lock, so a slow load does not hold up
// calls for voices already playing.
ALuint get_buffer(const std::string& path, int muffle) {
    const auto key = std::make_pair(path, muffle);
    {
        std::lock_guard lock(g_lock);
        if (const auto it = g.buffers.find(key); it != g.buffers.end()) return it->second;
    }
    const mixer::Calls* mix = mixer::calls();
    if (!mix) return 0;
    int rate = MIX_FREQUENCY, channels = 2;
    Uint16 format = AUDIO_S16SYS;
    // The rate, format and channel count found here decide how the chunk's bytes are read below. A
    // failed query falls back to the defaults, set again in case the call changed them.
    if (!mix->QuerySpec(&rate, &format, &channels)) {
        rate = MIX_FREQUENCY;
        format = AUDIO_S16SYS;
        channels = 2;
    }
    // The loop below steps two bytes a sample, so other sample widths are refused.
    if (SDL_AUDIO_BITSIZE(format) != 16 || channels < 1) return 0;
    Mix_Chunk* chunk = mixer::load_chunk(path);
    if (!chunk) return 0;
    // `alen` counts bytes: 8 bytes of 16-bit stereo are 2 frames. An incomplete frame at the end
    // is dropped by the division.
    const std::size_t frames = chunk->alen / (2u * static_cast<std::size_t>(channels));
    std::vector<std::int16_t> mono(frames);
    const auto* bytes = chunk->abuf;
    for (std::size_t f = 0; f < frames; ++f) {
        // Wider than a sample: two channels at 30000 add up to 60000, which 16 bits cannot hold,
        // before the division brings the average back to 30000.
        long sum = 0;
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = (f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2;
            // The low byte comes first. The detour through the unsigned type restores the sign:
            // bytes 0xFF 0xFF make 65535, which becomes -1.
            sum += static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
        }
        mono[f] = static_cast<std::int16_t>(sum / channels);  // truncated toward zero
    }
    mix->FreeChunk(chunk);
    if (mono.empty()) return 0;
    // Levels below 2 leave the samples unfiltered.
    if (muffle >= 2) mono = sound::lowpass_samples(std::span<const std::int16_t>(mono), 1, muffle);

    std::lock_guard lock(g_lock);
    // The engine may have been shut down while the file was being decoded, and a buffer needs a
    // context.
    if (!g.context) return 0;
    ALuint buffer = 0;
    g.fn.alGenBuffers(1, &buffer);
    g.fn.alBufferData(buffer, AL_FORMAT_MONO16, mono.data(), static_cast<ALsizei>(mono.size() * 2), rate);
    if (g.fn.alGetError() != AL_NONE) {
        if (buffer && g.fn.alDeleteBuffers) g.fn.alDeleteBuffers(1, &buffer);
        // Reading the error clears it, so a failed delete is not blamed on the next call that
        // checks.
        g.fn.alGetError();
        return 0;
    }
    g.buffers[key] = buffer;
    return buffer;
}

// Sources are set relative to the listener at start-up, so the angle counts from the listener's
// own front and the listener is never moved.
void set_position(ALuint source, double angle_deg) {
    const detail::Position p = detail::angle_to_pos(angle_deg);
    g.fn.alSource3f(source, AL_POSITION, p.x, p.y, p.z);
}

// Returns the sources of finished voices to the free stack, in start order.
void reap() {
    for (auto it = g.busy.begin(); it != g.busy.end();) {
        ALint state = 0;
        g.fn.alGetSourcei(it->first, AL_SOURCE_STATE, &state);
        // Any state other than playing counts as finished.
        if (state != AL_PLAYING) {
            g.free_sources.push_back(it->first);
            it = g.busy.erase(it);
        } else {
            ++it;
        }
    }
}

// Turns true partway through start_locked, before the pool exists. A caller that sees it early is
// held at g_lock until the start has ended, and then asks again.
bool up() { return g.context != nullptr; }

// Brings the engine up with g_lock held and returns the status text; whether it worked is told by
// up(), not by the text. The configuration step comes before the library is loaded, because OpenAL
// Soft takes its settings file from ALSOFT_CONF.
std::string start_locked() {
    if (!g_configured) configure_alsoft();
    detail::cleanup_global_datasets();

    for (const std::string& candidate : detail::library_candidates()) {
        // The first candidate that loads wins. RTLD_NOW makes a library with unresolved symbols
        // fail here, where the next candidate can still be tried, and RTLD_LOCAL keeps its symbols
        // from serving libraries loaded later.
        g.dll = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (g.dll) break;
    }
    if (!g.dll) {
        g.status = std::string("HRTF unavailable: ") + LIBRARY_NAME + " not found";
        return g.status;
    }
    try {
        // The functions that close a device and destroy a context are resolved before a device is
        // opened, so the failure exit after the context attempt already has them.
        resolve(g.dll, g.fn.alcOpenDevice, "alcOpenDevice");
        resolve(g.dll, g.fn.alcCreateContext, "alcCreateContext");
        resolve(g.dll, g.fn.alcMakeContextCurrent, "alcMakeContextCurrent");
        resolve(g.dll, g.fn.alcDestroyContext, "alcDestroyContext");
        resolve(g.dll, g.fn.alcCloseDevice, "alcCloseDevice");
        resolve(g.dll, g.fn.alcGetIntegerv, "alcGetIntegerv");
        resolve(g.dll, g.fn.alcGetProcAddress, "alcGetProcAddress");
        resolve(g.dll, g.fn.alcGetString, "alcGetString");

        g.device = g.fn.alcOpenDevice(nullptr);
        if (!g.device) {
            // The handle is let go without unloading the library, as in shutdown, and the function
            // table is emptied so that a later start resolves it anew.
            g.dll = nullptr;
            g.fn = {};
            g.status = "HRTF unavailable: no audio device";
            return g.status;
        }
        // Pairs of attribute and value, ended by a single 0.
        const ALCint attrs[] = {ALC_HRTF_SOFT, ALC_TRUE, ALC_FREQUENCY, MIX_FREQUENCY, 0};
        g.context = g.fn.alcCreateContext(g.device, attrs);
        if (!g.context) {
            g.fn.alcCloseDevice(g.device);
            g.device = nullptr;
            g.dll = nullptr;
            g.fn = {};
            g.status = "HRTF unavailable: context failed";
            return g.status;
        }
        g.frequency = MIX_FREQUENCY;
        g.fn.alcMakeContextCurrent(g.context);
        // The rate asked for is only a request. If the device reports 48000, that is the rate
        // later resets ask for; a report of 0 keeps MIX_FREQUENCY.
        ALCint opened_rate = 0;
        g.fn.alcGetIntegerv(g.device, ALC_FREQUENCY, 1, &opened_rate);
        if (opened_rate > 0) g.frequency = opened_rate;
        read_hrtf_status();
        list_profiles();

        resolve(g.dll, g.fn.alDistanceModel, "alDistanceModel");
        // With no distance model, position gives direction only and loudness comes from the gain
        // alone.
        g.fn.alDistanceModel(AL_NONE);
        resolve(g.dll, g.fn.alGenSources, "alGenSources");
        resolve(g.dll, g.fn.alDeleteSources, "alDeleteSources");
        resolve(g.dll, g.fn.alGenBuffers, "alGenBuffers");
        resolve(g.dll, g.fn.alDeleteBuffers, "alDeleteBuffers");
        resolve(g.dll, g.fn.alBufferData, "alBufferData");
        resolve(g.dll, g.fn.alSourcei, "alSourcei");
        resolve(g.dll, g.fn.alSourcef, "alSourcef");
        resolve(g.dll, g.fn.alSource3f, "alSource3f");
        resolve(g.dll, g.fn.alSourcePlay, "alSourcePlay");
        resolve(g.dll, g.fn.alSourceStop, "alSourceStop");
        resolve(g.dll, g.fn.alGetSourcei, "alGetSourcei");
        resolve(g.dll, g.fn.alGetError, "alGetError");

        // Clears any earlier error, so that the check after alGenSources speaks for that call
        // alone.
        g.fn.alGetError();
        std::vector<ALuint> generated(SOURCE_POOL, 0);
        g.fn.alGenSources(SOURCE_POOL, generated.data());
        if (g.fn.alGetError() != AL_NONE) throw std::runtime_error("cannot generate the sources");
        g.sources = generated;
        // Taken from the end, so the source generated last is the first to play.
        g.free_sources = generated;
        for (const ALuint s : g.sources) g.fn.alSourcei(s, AL_SOURCE_RELATIVE, ALC_TRUE);
        g.fn.alGetError();

        console::errorf("[HRTF] OpenAL up (%s); pool=%d", g.status.c_str(), SOURCE_POOL);
        return g.status;
    } catch (const std::exception& e) {
        const std::string reason = e.what();
        shutdown();
        // Written after shutdown, which resets the whole Engine and its status with it.
        g.status = "HRTF unavailable: " + reason;
        return g.status;
    }
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The folder of the program's own extension modules, the second place the library and the datasets
// are looked for.
fs::path module_root() { return fs::path(config::APP_PATH) / "_internal"; }

// The configuration's permissions: this user's alone, so no one else can point its OpenAL Soft elsewhere.
constexpr mode_t CONFIG_MODE = 0600;

// The settings file shipped beside the library is a few lines; one far larger is not read (OpenAL Soft
// is then given our own settings, which do not include it).
constexpr std::size_t MAX_SHIPPED_CONFIG_BYTES = 1u << 20;

// True when `target` already holds exactly `text` in a plain file of this user's that no one else may
// write (not a link, nor a file someone else planted), so the start need not write it again.
bool holds_already(const fs::path& target, const std::string& text) {
    // A link as the last part of the path makes the open fail. The checks that follow use the
    // opened descriptor, so they speak of the very file that is read.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // 022 covers the write bits of group and others: mode 0644 passes, 0664 does not. Comparing
    // the size first spares reading a file that cannot match.
    bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0 &&
                static_cast<std::size_t>(st.st_size) == text.size();
    std::string held(same ? text.size() : 0, '\0');
    // A read may deliver less than asked, so it repeats until the buffer is full; an error, or an
    // end of file before that, counts as different.
    for (std::size_t done = 0; same && done < held.size();) {
        const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
        if (n <= 0) same = false;
        else done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return same && held == text;
}

}  // namespace

// ---- configuration ----

void configure_alsoft() {
    // Set before the early returns, so a run that leaves the environment alone also counts as
    // done.
    g_configured = true;
    const char* set = std::getenv("ALSOFT_CONF");
    // A value already in the environment wins; an empty one counts as unset.
    if (set && *set) return;

    // The shipped file beside the first library candidate that exists (the current folder for the
    // plain name).
    std::optional<fs::path> shipped;
    std::string shipped_text;
    const std::vector<std::string> candidates = detail::library_candidates();
    fs::path beside = fs::current_path();
    std::error_code ec;
    for (const std::string& c : candidates) {
        if (c.find('/') == std::string::npos) break;
        if (fs::exists(c, ec)) {
            beside = fs::path(c).parent_path();
            break;
        }
    }
    if (fs::is_regular_file(beside / "alsoft.ini", ec)) {
        shipped = fs::absolute(beside / "alsoft.ini", ec);
        const files::Cap cap{.max_bytes = MAX_SHIPPED_CONFIG_BYTES, .tag = "[HRTF]"};
        // Going through a C string, the text ends at the first zero byte, should the file hold
        // one.
        if (const auto bytes = files::read_capped(shipped->string(), cap).bytes)
            shipped_text = utf8_or_replaced(bytes->c_str());
    }

    const std::optional<fs::path> datasets = detail::local_hrtf_dir();
    // Without a dataset folder there is nothing to add, so the shipped file is used as it stands;
    // if there is none either, ALSOFT_CONF stays unset.
    if (!datasets) {
        if (shipped) setenv("ALSOFT_CONF", shipped->c_str(), 1);
        return;
    }
    std::string text = shipped_text.empty() ? std::string("[general]\nchannels = stereo\nhrtf = true") : shipped_text;
    // A shipped file without a final line break would otherwise run into the line added next. The
    // text cannot be empty here, so back() is valid.
    if (text.back() != '\n') text += '\n';
    text += "hrtf-paths = " + detail::hrtf_paths_value(fs::absolute(*datasets, ec).string()) + "\n";

    // Written at start-up, before any thread runs, through the one write of the player's files (flushed
    // to the disk, never through a link planted at either name), for this user alone.
    const fs::path target = detail::writable_config_path();
    if (holds_already(target, text) || files::write_replacing(target.string(), text, CONFIG_MODE) == 0) {
        setenv("ALSOFT_CONF", fs::absolute(target, ec).c_str(), 1);
    } else if (shipped) {
        // The fallback when our file can be neither reused nor written: the shipped settings
        // apply, without the added dataset folder.
        setenv("ALSOFT_CONF", shipped->c_str(), 1);
    }
}

// ---- the engine ----

namespace {

// 3-D audio was asked for and cannot be had: the player hears once that stereo panning stands in (a
// warning of its own: queued behind what is being said, not cutting it off), and the console says why
// whenever the reason changes (the sound engine retries while 3-D audio is on).
void report_unavailable(const std::string& status) {
    static std::string printed;
    static bool said = false;
    // Retries that fail for the same reason print once; a different reason prints again.
    if (status != printed) {
        printed = status;
        console::errorf("[HRTF] %s; positional sounds use stereo panning", status.c_str());
    }
    if (!std::exchange(said, true))
        speech::say_outcome(
            i18n::t("hrtf.unavailable", "3D audio is unavailable, so sounds use classic stereo panning."), false);
}

}  // namespace

// Returns at once with the current status if the engine is already up, so repeated calls cost
// little. After a failure the next call tries the whole start again.
std::string init() {
    std::string status;
    {
        std::lock_guard lock(g_lock);
        if (up()) return g.status;
        status = start_locked();
        if (up()) return status;
    }
    report_unavailable(status);  // speech is not held up by the engine's lock
    return status;
}

bool ready() { return up(); }

std::vector<std::string> profiles() { return g.profiles; }

std::string current_profile() {
    // Also covers an engine that is down: its list is empty, so index 0 is already out of range.
    if (g.profile_idx < 0 || g.profile_idx >= static_cast<int>(g.profiles.size())) return "";
    return g.profiles[static_cast<std::size_t>(g.profile_idx)];
}

bool select_profile(int index) {
    if (!up()) return false;
    std::lock_guard lock(g_lock);
    if (!up()) return false;
    return apply_profile_locked(index);
}

bool hrtf_filter_on() { return g.hrtf_on; }

std::string hrtf_status() { return g.status; }

// Starts a voice and returns its source number, or nothing when the engine is down, the file gives
// no buffer, no source can be had or OpenAL reports an error. Numbers are reused: one kept after
// its voice has ended may later name another voice.
std::optional<int> play(const std::string& filepath, double gain, double angle_deg, bool loop, double pitch,
                        bool no_steal, int muffle) {
    if (!up()) return std::nullopt;
    // Fetched before the lock is taken, since the first use of a file decodes it.
    const ALuint buffer = get_buffer(filepath, muffle);
    if (!buffer) return std::nullopt;
    std::lock_guard lock(g_lock);
    if (!up()) return std::nullopt;
    // Finished voices are collected here rather than by a timer, so that their sources are free
    // before one is taken over.
    reap();
    ALuint source = 0;
    if (!g.free_sources.empty()) {
        source = g.free_sources.back();
        g.free_sources.pop_back();
    } else {
        if (no_steal || g.busy.empty()) return std::nullopt;
        // The quietest voice gives way, whatever the new sound's own gain. Gains compare as asked
        // for, so 1.0 yields before 1.5 although both play at full volume; on a tie the strict
        // comparison keeps the voice that started first.
        auto quietest = g.busy.begin();
        for (auto it = g.busy.begin(); it != g.busy.end(); ++it)
            if (it->second.gain < quietest->second.gain) quietest = it;
        source = quietest->first;
        // OpenAL refuses a new buffer on a source that is still playing, so the old voice stops
        // first.
        g.fn.alSourceStop(source);
        g.busy.erase(quietest);
    }
    // A pitch of 0 stands for normal speed; otherwise 8 is held to 4 and 0.1 to 0.25.
    const double held_pitch = std::clamp(pitch == 0.0 ? 1.0 : pitch, 0.25, 4.0);
    g.fn.alSourcei(source, AL_LOOPING, loop ? 1 : 0);
    g.fn.alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    g.fn.alSourcef(source, AL_GAIN, static_cast<ALfloat>(std::clamp(gain, 0.0, 1.0)));
    g.fn.alSourcef(source, AL_PITCH, static_cast<ALfloat>(held_pitch));
    set_position(source, angle_deg);
    g.fn.alSourcePlay(source);
    // One check covers the calls above. On failure the source returns to the stack without having
    // been entered in `busy`.
    if (g.fn.alGetError() != AL_NONE) {
        g.free_sources.push_back(source);
        return std::nullopt;
    }
    g.busy[source] = Voice{gain, loop};
    return static_cast<int>(source);
}

// Changes only the values given and ignores a number with no voice in `busy`, so a late call after
// the voice was stopped does nothing.
void update(int source, std::optional<double> gain, std::optional<double> angle_deg) {
    const auto s = static_cast<ALuint>(source);
    if (!up() || source <= 0) return;
    std::lock_guard lock(g_lock);
    if (!up() || !g.busy.contains(s)) return;
    if (gain) {
        // The unclamped gain is recorded, because play compares it when it looks for a source to
        // take over.
        g.busy.at(s).gain = *gain;
        g.fn.alSourcef(s, AL_GAIN, static_cast<ALfloat>(std::clamp(*gain, 0.0, 1.0)));
    }
    if (angle_deg) set_position(s, *angle_deg);
    // Clears an error this update may have caused, which the check in play would otherwise take
    // for its own.
    g.fn.alGetError();
}

bool is_playing(int source) {
    const auto s = static_cast<ALuint>(source);
    if (!up() || source <= 0) return false;
    std::lock_guard lock(g_lock);
    if (!up() || !g.busy.contains(s)) return false;
    ALint state = 0;
    g.fn.alGetSourcei(s, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return true;
    // Asking about a voice that has ended also frees its source at once, without waiting for the
    // next play.
    g.busy.erase(s);
    g.free_sources.push_back(s);
    return false;
}

void stop(int source) {
    const auto s = static_cast<ALuint>(source);
    if (!up() || source <= 0) return;
    std::lock_guard lock(g_lock);
    // A second stop for the same voice finds no entry and returns, which keeps a source from being
    // put on the free stack twice.
    if (!up() || !g.busy.contains(s)) return;
    g.fn.alSourceStop(s);
    g.busy.erase(s);
    g.free_sources.push_back(s);
    g.fn.alGetError();
}

void stop_all() {
    if (!up()) return;
    std::lock_guard lock(g_lock);
    if (!up()) return;
    for (const auto& [s, voice] : g.busy) {
        g.fn.alSourceStop(s);
        g.free_sources.push_back(s);
    }
    // Cleared only after the loop, which is still walking the entries.
    g.busy.clear();
    g.fn.alGetError();
}

// Tears down whatever a start has built and then resets the Engine, so a later init starts from
// nothing. With no library loaded, only the reset has an effect.
void shutdown() {
    std::lock_guard lock(g_lock);
    if (g.dll && g.context) {
        try {
            stop_all();
            // Sources go before buffers, because OpenAL will not delete a buffer that is still
            // attached to a source.
            if (!g.sources.empty() && g.fn.alDeleteSources)
                g.fn.alDeleteSources(static_cast<ALsizei>(g.sources.size()), g.sources.data());
            std::vector<ALuint> buffers;
            for (const auto& [key, b] : g.buffers) buffers.push_back(b);
            if (!buffers.empty() && g.fn.alDeleteBuffers)
                g.fn.alDeleteBuffers(static_cast<ALsizei>(buffers.size()), buffers.data());
            // The context is released before it is destroyed, and the device is closed last
            // because the context belongs to it.
            g.fn.alcMakeContextCurrent(nullptr);
            g.fn.alcDestroyContext(g.context);
            g.fn.alcCloseDevice(g.device);
        } catch (...) {
            // Tear-down goes on whatever the library says.
        }
    } else if (g.dll && g.device && g.fn.alcCloseDevice) {
        // No context was made, so the device is all there is to close.
        g.fn.alcCloseDevice(g.device);
    }
    // The library stays mapped: OpenAL Soft keeps thread-local state and helper threads that an
    // unload could pull from under it; a later start finds it loaded.
    g = Engine{};
}

const Api& api() {
    static const Api table{.init = &init,
                           .ready = &ready,
                           .play = &play,
                           .update = &update,
                           .is_playing = &is_playing,
                           .stop = &stop,
                           .stop_all = &stop_all,
                           .shutdown = &shutdown};
    return table;
}

// ---- details ----

namespace detail {

// Maps an angle to a point at distance 1 in OpenAL's axes, where the listener looks along negative
// z: 0 gives (0, 0, -1), straight ahead, and 90 gives (1, 0, 0), to the right.
Position angle_to_pos(double angle_deg) {
    const double r = angle_deg * std::numbers::pi / 180.0;
    return {static_cast<float>(std::sin(r)), 0.0f, static_cast<float>(-std::cos(r))};
}

// Values 1 and 4 read alike; a number not listed is shown as itself, 9 as "9".
std::string status_name(int value) {
    switch (value) {
        case 0: return "disabled";
        case 1: return "enabled";
        case 2: return "denied";
        case 3: return "required";
        case 4: return "enabled";
        case 5: return "unsupported format";
        default: return std::to_string(value);
    }
}

// Has to agree with status_name: these are the values it calls "enabled" or "required".
bool status_is_on(int value) { return value == 1 || value == 3 || value == 4; }

// Lists the places to load from in order of preference. The two folders appear only if the file
// exists there; the plain name comes last and leaves the search to the system's loader.
std::vector<std::string> library_candidates() {
    if (g_candidates_override) return *g_candidates_override;
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path in_program = fs::path(config::APP_PATH) / LIBRARY_NAME;
    if (fs::exists(in_program, ec)) out.push_back(in_program.string());
    const fs::path in_modules = module_root() / LIBRARY_NAME;
    if (fs::exists(in_modules, ec)) out.push_back(in_modules.string());
    out.emplace_back(LIBRARY_NAME);
    return out;
}

// Passing no list brings the normal search back.
void set_library_candidates(std::optional<std::vector<std::string>> candidates) {
    g_candidates_override = std::move(candidates);
}

// The first folder that exists is used alone; the two are not merged.
std::optional<fs::path> local_hrtf_dir() {
    std::error_code ec;
    const fs::path in_program = fs::path(config::APP_PATH) / "hrtf";
    if (fs::is_directory(in_program, ec)) return in_program;
    const fs::path in_modules = module_root() / "hrtf";
    if (fs::is_directory(in_modules, ec)) return in_modules;
    return std::nullopt;
}

fs::path writable_config_path() { return fs::path(config::APP_PATH) / CONFIG_NAME; }

std::string hrtf_paths_value(const std::string& folder) {
    // OpenAL Soft reads "$NAME" in a value as an environment variable and "$$" as one "$".
    std::string value;
    // A folder "/a$b" comes out as "/a$$b,".
    for (char c : folder) value += c == '$' ? std::string("$$") : std::string(1, c);
    // The closing comma keeps OpenAL Soft's own places (the system's datasets) after the game's.
    return value + ",";
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2;
    const auto sa = fs::file_size(a, ec1);
    const auto sb = fs::file_size(b, ec2);
    // Different sizes settle it without reading, and a file whose size cannot be had counts as
    // different.
    if (ec1 || ec2 || sa != sb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(65536), bb(65536);
    while (fa && fb) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The last, short read sets the end flag but still reports its byte count, so the
        // remainder is compared before the loop ends.
        if (fa.gcount() != fb.gcount()) return false;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
        if (fa.bad() || fb.bad()) return false;
    }
    // Both files must have come to their end; a loop that stopped for another reason counts as
    // different.
    return fa.eof() && fb.eof();
}

// Deletes dataset files from the shared folder under APPDATA when the game's own folder holds the
// same name with the same bytes; files that differ stay. It does nothing when APPDATA is unset or
// the game has no dataset folder.
void cleanup_global_datasets() {
    try {
        const std::string appdata = env_or_empty("APPDATA");
        const std::optional<fs::path> ours = local_hrtf_dir();
        if (appdata.empty() || !ours) return;
        const fs::path shared = fs::path(appdata) / "openal" / "hrtf";
        std::error_code ec;
        if (!fs::is_directory(shared, ec)) return;
        for (const auto& entry : fs::directory_iterator(*ours, ec)) {
            std::string name = entry.path().filename().string();
            // The extension matches in any letter case, while the lookup in the shared folder uses
            // the name as spelled.
            if (!text::lower_ascii(name).ends_with(".mhr")) continue;
            const fs::path theirs = shared / name;
            std::error_code e2;
            if (fs::is_regular_file(theirs, e2) && same_bytes(entry.path(), theirs)) fs::remove(theirs, e2);
        }
        // Removes only empty folders; a dataset the player put there keeps both.
        if (!fs::remove(shared, ec) || ec) return;
        fs::remove(shared.parent_path(), ec);
    } catch (...) {
        // Best effort: a folder that cannot be read or removed stays as it is.
    }
}

// Gives the gain as last asked for, before clamping: 1.5 comes back as 1.5. A voice that has ended
// still answers until its source is collected.
std::optional<double> recorded_gain(int source) {
    std::lock_guard lock(g_lock);
    const auto s = static_cast<ALuint>(source);
    if (!g.busy.contains(s)) return std::nullopt;
    return g.busy.at(s).gain;
}

// Finished voices that have not been collected yet are not counted.
int free_sources() {
    std::lock_guard lock(g_lock);
    return static_cast<int>(g.free_sources.size());
}

}  // namespace detail

}  // namespace hrtf
