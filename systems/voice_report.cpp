// What voice chat reports in the crash log: its default output device at the start of each run, and its
// flags in the state line.
#include <portaudio.h>

#include <mutex>
#include <string>
#include <vector>

#include "systems/audio_devices.h"
#include "systems/blackbox.h"
#include "systems/voice.h"

namespace voice {
namespace {

// "audio_out='{name}' default_sr={rate} hostapi={index}" for the audio-device library's default output,
// or why it could not be asked.
std::string audio_out_line() {
    std::string name = "?";
    double sr = 0.0;
    int hostapi = -1;
    bool found = false;
    const audio_devices::Calls* pa = audio_devices::calls();
    if (!pa) return std::string("audio_out query failed: PortAudioError: ") + audio_devices::load_error();
    {
        std::lock_guard lock(portaudio_lock());
        QuietAlsa quiet;
        const PaError init = pa->Initialize();
        if (init != paNoError) return std::string("audio_out query failed: PortAudioError: ") + pa->GetErrorText(init);
        const PaDeviceIndex index = pa->GetDefaultOutputDevice();
        if (const PaDeviceInfo* info = index == paNoDevice ? nullptr : pa->GetDeviceInfo(index)) {
            found = true;
            if (info->name && *info->name) name = info->name;
            sr = info->defaultSampleRate;
            hostapi = info->hostApi;
        }
        pa->Terminate();
    }
    if (!found) return "audio_out query failed: PortAudioError: no default output device";
    const std::string rate = sr > 0 ? std::to_string(static_cast<long>(sr)) : "?";
    return "audio_out='" + name + "' default_sr=" + rate + " hostapi=" + std::to_string(hostapi);
}

}  // namespace

void report_to_crash_log() {
    using blackbox::StateField;
    blackbox::add_environment_source("voice chat's output device", [] { return std::vector{audio_out_line()}; });
    // Reading the flags creates the voice system when it does not exist yet, without opening a stream.
    blackbox::set_state_source(StateField::talking, [] { return blackbox::flag_text(get_voice().talking()); });
    blackbox::set_state_source(StateField::monitor, [] { return blackbox::flag_text(get_voice().monitor()); });
    blackbox::set_state_source(StateField::available, [] { return blackbox::flag_text(get_voice().available()); });
}

}  // namespace voice
