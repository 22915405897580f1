/*
 * Binds the PortAudio calls by name at run time and hands them out as one table. Both public
 * functions go through the same loader, so whichever is called first triggers the load, and the
 * table and the error text describe that one attempt.
 */
#include "systems/audio_devices.h"

#include "utils/dynamic_library.h"

namespace audio_devices {
namespace {

constexpr const char* LIBRARY = "libportaudio.so.2";

using dynamic_library::bind;

const dynamic_library::Loaded<Calls>& loaded() {
    static const auto* const l = dynamic_library::load<Calls>(LIBRARY, [](void* library, Calls& c) {
        // The chain stops at the first name that fails to bind, so one missing call fails the
        // whole load. The static keeps that outcome, and later calls do not try again.
        return bind(library, c.Initialize, "Pa_Initialize") && bind(library, c.Terminate, "Pa_Terminate") &&
               bind(library, c.GetVersionText, "Pa_GetVersionText") &&
               bind(library, c.GetErrorText, "Pa_GetErrorText") &&
               bind(library, c.GetHostApiCount, "Pa_GetHostApiCount") &&
               bind(library, c.GetHostApiInfo, "Pa_GetHostApiInfo") &&
               bind(library, c.GetDeviceCount, "Pa_GetDeviceCount") &&
               bind(library, c.GetDeviceInfo, "Pa_GetDeviceInfo") &&
               bind(library, c.GetDefaultInputDevice, "Pa_GetDefaultInputDevice") &&
               bind(library, c.GetDefaultOutputDevice, "Pa_GetDefaultOutputDevice") &&
               bind(library, c.OpenStream, "Pa_OpenStream") && bind(library, c.StartStream, "Pa_StartStream") &&
               bind(library, c.StopStream, "Pa_StopStream") && bind(library, c.CloseStream, "Pa_CloseStream");
    });
    return *l;
}

}  // namespace

const Calls* calls() { return loaded().table(); }

const char* load_error() { return loaded().error.c_str(); }

}  // namespace audio_devices
