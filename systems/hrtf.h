#pragma once
// The 3-D audio back-end (binaural HRTF sound on OpenAL Soft).
//
// Every call is serialised under the back-end's own lock and never throws. Source ids are whole
// numbers that the back-end hands out again once a voice has ended or was stopped.
//
// Not built yet: this unit stands in for it and reports that it cannot start, so every sound plays on
// the stereo mixer.
#include <cstdint>
#include <optional>
#include <string>

namespace hrtf {

// Starts the engine when it is down; the status text ("HRTF enabled", "HRTF unavailable: ...").
std::string init();
// True while the device and context are up.
bool ready();
// Starts a listener-relative voice of the file at `angle_deg` (0 ahead, +90 right); its source id, or
// none when the engine is not running or cannot take the sound.
std::optional<int> play(const std::string& filepath, double gain, double angle_deg, bool loop = false,
                        double pitch = 1.0, bool no_steal = false, int muffle = 0);
// Sets the gain and/or moves the voice; a source it does not hold is ignored.
void update(int source, std::optional<double> gain = std::nullopt, std::optional<double> angle_deg = std::nullopt);
// Whether the voice still plays; a finished voice's source returns to the free pool.
bool is_playing(int source);
void stop(int source);
void stop_all();
void shutdown();

// The table the sound engine binds.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    std::string (*init)();
    bool (*ready)();
    std::optional<int> (*play)(const std::string&, double, double, bool, double, bool, int);
    void (*update)(int, std::optional<double>, std::optional<double>);
    bool (*is_playing)(int);
    void (*stop)(int);
    void (*stop_all)();
    void (*shutdown)();
};
const Api& api();

}  // namespace hrtf
