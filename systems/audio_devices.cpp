#include "systems/audio_devices.h"

#include <dlfcn.h>

#include <string>

#include "utils/dynamic_library.h"

namespace audio_devices {
namespace {

constexpr const char* LIBRARY = "libportaudio.so.2";

using dynamic_library::bind;

struct Loaded {
    Calls calls;
    std::string error;  // empty when every call was bound
};

const Loaded& loaded() {
    static const Loaded* const l = [] {
        auto* out = new Loaded;  // never freed: the library stays loaded for the run
        void* library = dynamic_library::open(LIBRARY, RTLD_LAZY, out->error);
        if (!library) return out;
        Calls& c = out->calls;
        const bool all =
            bind(library, c.Initialize, "Pa_Initialize") && bind(library, c.Terminate, "Pa_Terminate") &&
            bind(library, c.GetVersionText, "Pa_GetVersionText") && bind(library, c.GetErrorText, "Pa_GetErrorText") &&
            bind(library, c.GetHostApiCount, "Pa_GetHostApiCount") &&
            bind(library, c.GetHostApiInfo, "Pa_GetHostApiInfo") && bind(library, c.GetDeviceCount, "Pa_GetDeviceCount") &&
            bind(library, c.GetDeviceInfo, "Pa_GetDeviceInfo") &&
            bind(library, c.GetDefaultInputDevice, "Pa_GetDefaultInputDevice") &&
            bind(library, c.GetDefaultOutputDevice, "Pa_GetDefaultOutputDevice") &&
            bind(library, c.OpenStream, "Pa_OpenStream") && bind(library, c.StartStream, "Pa_StartStream") &&
            bind(library, c.StopStream, "Pa_StopStream") && bind(library, c.CloseStream, "Pa_CloseStream");
        if (!all) out->error = std::string(LIBRARY) + " lacks a call the game makes";
        return out;
    }();
    return *l;
}

}  // namespace

const Calls* calls() {
    const Loaded& l = loaded();
    return l.error.empty() ? &l.calls : nullptr;
}

const char* load_error() { return loaded().error.c_str(); }

}  // namespace audio_devices
