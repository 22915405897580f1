#pragma once
// The low-health heartbeat: a centred beat every `PERIOD` primary ticks while health is low, with its
// own sound ("Player/Health1" .. "Health3") for each of three bands.
#include <cstdint>
#include <string>

namespace health_sounds {

inline constexpr int PERIOD = 30;  // primary ticks between beats (2.1 s)
// Upper bounds of the bands, in percent of the maximum health.
inline constexpr double LOW1 = 25.0;
inline constexpr double MID = 17.5;
inline constexpr double LOW2 = 10.0;

// One primary tick of the low-health heartbeat.
void process_heartbeat();

// The band's sound name ("Health1" .. "Health3") for a health percentage; "" for none.
std::string band_for(double percent);

namespace detail {
// Restarts the tick counter (tests).
void reset();
}  // namespace detail

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&health_sounds::process_heartbeat) process_heartbeat;
};
const Api& api();

}  // namespace health_sounds
