// Voice chat's audio-device library (PortAudio), loaded when first used rather than linked: it brings
// ALSA and JACK's client library with it, which linked into the program would be mapped and linked at
// every start, before the program's first line runs, although only voice chat and the crash log's
// device query call it.
#pragma once

#include <portaudio.h>

namespace audio_devices {

// The calls the game makes, under the library's names without "Pa_".
struct Calls {
    decltype(&Pa_Initialize) Initialize = nullptr;
    decltype(&Pa_Terminate) Terminate = nullptr;
    decltype(&Pa_GetVersionText) GetVersionText = nullptr;
    decltype(&Pa_GetErrorText) GetErrorText = nullptr;
    decltype(&Pa_GetHostApiCount) GetHostApiCount = nullptr;
    decltype(&Pa_GetHostApiInfo) GetHostApiInfo = nullptr;
    decltype(&Pa_GetDeviceCount) GetDeviceCount = nullptr;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo = nullptr;
    decltype(&Pa_GetDefaultInputDevice) GetDefaultInputDevice = nullptr;
    decltype(&Pa_GetDefaultOutputDevice) GetDefaultOutputDevice = nullptr;
    decltype(&Pa_OpenStream) OpenStream = nullptr;
    decltype(&Pa_StartStream) StartStream = nullptr;
    decltype(&Pa_StopStream) StopStream = nullptr;
    decltype(&Pa_CloseStream) CloseStream = nullptr;
};

// The library's calls, loaded on the first call (a caller meanwhile waits for it); null when the
// library cannot be loaded or lacks one of them, and then `load_error` says why. Voice chat is then
// unavailable, as it is without an audio device.
const Calls* calls();
const char* load_error();

}  // namespace audio_devices
