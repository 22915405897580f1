// The voice device check: a console tool that finds the output device the player hears, meters the
// microphone voice chat would use, and plays a tone through voice chat's own playback stream.
//
//   voice_check           a one-second tone on each likely output device in turn
//   voice_check <index>   the tone on that device only
//   voice_check mic       a three-second level meter on voice chat's input device
//   voice_check stream    a three-second tone through voice chat's playback stream
//
// Heard the tone on one device? Set TARROWBY_VOICE_OUT to that index (TARROWBY_VOICE_IN for the mic).
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "modules.h"
#include "registry.h"
#include "systems/sound/sound.h"
#include "systems/voice.h"
#include "utils/console.h"
#include "utils/text.h"

namespace {

using namespace std::chrono_literals;

std::string index_text(std::optional<int> d) { return d ? std::to_string(*d) : "None"; }

// The length is truncated to whole samples: 24000 Hz for one second gives 24000. A negative
// product yields an empty vector, because the size is clamped to 0 and both loops are then
// skipped.
std::vector<float> tone(int rate, double seconds = 1.0, double freq = 440.0) {
    const int n = static_cast<int>(rate * seconds);
    std::vector<float> s(std::max(n, 0));
    for (int k = 0; k < n; ++k) s[k] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * freq * k / rate));
    // Fades the first and last tenth of a second so the tone starts and ends at zero instead of
    // clicking. At 48000 Hz the ramp is 4800 samples and the factor runs from 0/4799 to 4799/4799.
    // Capping the ramp at n keeps both indices inside the vector; a tone shorter than two ramps
    // has its fades overlap and multiply.
    const int ramp = std::min(static_cast<int>(rate * 0.1), n);
    for (int k = 0; k < ramp; ++k) {
        // A ramp of one sample would divide by zero here, so its factor is fixed at 0.
        const float f = ramp > 1 ? static_cast<float>(k) / static_cast<float>(ramp - 1) : 0.0f;
        s[k] *= f;
        s[n - 1 - k] *= f;
    }
    return s;
}

// The host APIs whose devices the tone tries: this platform's sound servers as well as Windows'.
bool candidate_host(const char* name) {
    // Must come before the string is built, since constructing std::string from a null pointer is
    // undefined.
    if (!name) return false;
    const std::string n = name;
    return n == "Windows WASAPI" || n == "MME" || n == "ALSA" || n == "PulseAudio";
}

std::vector<int> candidate_outputs() {
    std::vector<int> out;
    // PortAudio reports an error as a negative count, which leaves the loop unentered and the list
    // empty. Indices run across all host APIs, so one physical device can appear more than once.
    for (int i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d || d->maxOutputChannels < 1) continue;
        const PaHostApiInfo* h = Pa_GetHostApiInfo(d->hostApi);
        if (!h || !candidate_host(h->name)) continue;
        // Lower-casing makes the match ignore case and position: "Sound Mapper" is skipped because
        // it contains "mapper".
        const std::string lower = text::lower_ascii(d->name ? d->name : "");
        if (lower.find("mapper") != std::string::npos || lower.find("primary") != std::string::npos ||
            lower.find("mirror") != std::string::npos)
            continue;
        out.push_back(i);
    }
    return out;
}

// Plays the tone on one device (the library default when none); false when the device is unknown.
bool play_on(std::optional<int> device) {
    std::string name = "default";
    int rate = voice::VOICE_RATE;
    PaDeviceIndex index = device ? *device : Pa_GetDefaultOutputDevice();
    if (device) {
        if (*device < 0 || *device >= Pa_GetDeviceCount()) {
            console::linef("Unknown device %d.", *device);
            return false;
        }
        const PaDeviceInfo* d = Pa_GetDeviceInfo(*device);
        name = d && d->name ? d->name : "?";
        // A named device gets the tone at its own default rate, the library default at VOICE_RATE.
        // The samples and the stream must share this rate, or the pitch would shift.
        rate = d ? static_cast<int>(d->defaultSampleRate) : rate;
    }
    console::linef("  -> device %s: %s  (%d Hz)", device ? std::to_string(*device).c_str() : "default", name.c_str(),
                   rate);
    const std::vector<float> s = tone(rate);
    PaStreamParameters p{};
    p.device = index;
    p.channelCount = 1;
    p.sampleFormat = paFloat32;
    // With no default device the error is set up front, so neither the device query nor the open
    // sees paNoDevice.
    PaError err = index == paNoDevice ? paInvalidDevice : paNoError;
    if (err == paNoError) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(index);
        p.suggestedLatency = d ? d->defaultHighOutputLatency : 0.1;
        PaStream* st = nullptr;
        // Without a callback the stream is in blocking mode: the write below returns once the
        // whole tone is handed over. The frame count equals the sample count only because the
        // stream is mono.
        err = Pa_OpenStream(&st, nullptr, &p, rate, paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (err == paNoError) {
            err = Pa_StartStream(st);
            if (err == paNoError) err = Pa_WriteStream(st, s.data(), s.size());
            // Stopping waits for the pending buffers to play, so the tail of the tone is heard.
            // The results of stop and close are not stored, which keeps the error of the start or
            // write for the message below.
            Pa_StopStream(st);
            Pa_CloseStream(st);
        }
    }
    if (err != paNoError) console::linef("     (failed: %s)", Pa_GetErrorText(err));
    return true;
}

// The loudest absolute sample since the stream began; it never falls. The callback writes it on
// PortAudio's thread, and mic_meter reads it after stopping the stream.
struct Meter {
    float peak = 0.0f;
};

int meter_callback(const void* in, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
    auto* m = static_cast<Meter*>(user);
    const auto* s = static_cast<const float*>(in);
    for (unsigned long i = 0; s && i < frames; ++i) m->peak = std::max(m->peak, std::fabs(s[i]));
    // A peak of 0.5 draws 20 marks. The clamp matters above 1.0, where 40 - bars would go negative
    // and turn into a huge string length.
    const int bars = std::clamp(static_cast<int>(m->peak * 40), 0, 40);
    char level[16];
    std::snprintf(level, sizeof level, "%.3f", static_cast<double>(m->peak));
    console::overwrite("  level [" + std::string(bars, '#') + std::string(40 - bars, ' ') + "] " + level);
    return paContinue;
}

int mic_meter(double seconds = 3.0) {
    const std::optional<int> device = voice::preferred_devices().in;
    console::linef("Speak now — reading mic (device %s) for %ds…", device ? std::to_string(*device).c_str() : "default",
                   static_cast<int>(seconds));
    Meter m;
    PaStreamParameters p{};
    p.device = device ? *device : Pa_GetDefaultInputDevice();
    p.channelCount = 1;
    p.sampleFormat = paFloat32;
    // The index can come from an environment override, so it may be any whole number. The range
    // check must precede the device query below, whose result is dereferenced at once.
    PaError err = (p.device == paNoDevice || p.device < 0 || p.device >= Pa_GetDeviceCount()) ? paInvalidDevice
                                                                                               : paNoError;
    PaStream* st = nullptr;
    if (err == paNoError) {
        p.suggestedLatency = Pa_GetDeviceInfo(p.device)->defaultLowInputLatency;
        err = Pa_OpenStream(&st, &p, nullptr, voice::VOICE_RATE, paFramesPerBufferUnspecified, paNoFlag,
                            meter_callback, &m);
    }
    if (err == paNoError) err = Pa_StartStream(st);
    if (err != paNoError) {
        // A stream that opened but did not start still has to be closed.
        if (st) Pa_CloseStream(st);
        console::linef("Could not open the microphone: %s", Pa_GetErrorText(err));
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // The callback writes into the local m, so the stream must be stopped before m is read or
    // leaves scope.
    Pa_StopStream(st);
    Pa_CloseStream(st);
    console::line("");  // ends the meter's line
    // The threshold is finer than the bar: a peak of 0.022 counts as OK though it draws no mark
    // (0.022 * 40 truncates to 0).
    console::line(m.peak > 0.02f ? "  mic OK" : "  mic looks SILENT — check the input device");
    return 0;
}

int stream_test(double seconds = 3.0) {
    try {
        // Static because bind receives its address, so the store has to outlive this block.
        static registry::Store store;
        registry::bind(&store);
        modules::register_program_tables(store);
        modules::bind_extensions(store, config::APP_PATH + "/_internal");
        sound::init_sound(config::SOUND_PATH);
        console::line("(game mixer initialised)");
    } catch (const std::exception& e) {
        console::linef("(mixer init skipped: %s)", e.what());
    }
    voice::VoiceEngine& v = voice::get_voice_engine();
    // Opens the streams on this thread, so availability can be tested right after; pump would
    // start them on another.
    v.start();
    if (!v.available()) {
        console::line("voice engine unavailable");
        return 0;
    }
    const int n = static_cast<int>(seconds * voice::VOICE_RATE);
    std::vector<float> s(n);
    for (int k = 0; k < n; ++k)
        s[k] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440.0 * k / voice::VOICE_RATE));
    console::linef("Playing a %ds tone through the VOICE engine's output stream. Listen…", static_cast<int>(seconds));
    // Feeds 480 samples every 20 ms, about the playback rate. Pushing all 72000 at once would
    // overflow the speaker's ring of 65536 and lose the oldest.
    for (int k = 0; k < n; k += voice::FRAME) {
        const int len = std::min(voice::FRAME, n - k);
        v.append_speaker(99999, 0.0, 0.0, 1.0, s.data() + k, static_cast<std::size_t>(len));
        // Nothing calls pump here, so no positional gains are computed and they are set by hand.
        v.set_speaker_gains(99999, 0.5, 0.5);
        std::this_thread::sleep_for(20ms);
    }
    // Lets the samples still buffered play out before the streams close.
    std::this_thread::sleep_for(400ms);
    v.shutdown();
    console::line("done — did you hear it?");
    return 0;
}

bool whole_number(const std::string& s) {
    if (s.empty()) return false;
    std::size_t i = s[0] == '-' ? 1 : 0;
    // Nine characters at most, sign included, keep std::stoi within int. A lone "-" is refused,
    // while "-1" passes and play_on then rejects it as an unknown device.
    if (i == s.size() || s.size() > 9) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    config::init(config::running_program_folder());
    PaError init;
    {
        voice::QuietStderr quiet;
        init = Pa_Initialize();
    }
    if (init != paNoError) {
        console::linef("The audio library (PortAudio) is not available: %s", Pa_GetErrorText(init));
        return 1;
    }
    const voice::DevicePair w = voice::wasapi_defaults();
    const voice::DevicePair d = voice::preferred_devices();
    console::linef("WASAPI default out=%s in=%s | voice will use out=%s in=%s", index_text(w.out).c_str(),
                   index_text(w.in).c_str(), index_text(d.out).c_str(), index_text(d.in).c_str());
    console::line("");
    int status = 0;
    const std::string arg = argc > 1 ? argv[1] : "";
    if (argc < 2) {
        console::line("Playing a 1-second tone on each likely output. Note the index you HEAR:");
        for (int dev : candidate_outputs()) {
            play_on(dev);
            std::this_thread::sleep_for(400ms);
        }
        console::line("");
        console::line("Heard it on a device? Set TARROWBY_VOICE_OUT to that index (see this file's header).");
    } else if (arg == "mic") {
        status = mic_meter();
    } else if (arg == "stream") {
        status = stream_test();
    } else if (whole_number(arg)) {
        status = play_on(std::stoi(arg)) ? 0 : 1;
    } else {
        console::linef("Unknown argument %s: give a device index, \"mic\" or \"stream\".", arg.c_str());
        status = 1;
    }
    // Balances the successful Pa_Initialize; the branches set status rather than return so that
    // this is reached.
    Pa_Terminate();
    return status;
}
