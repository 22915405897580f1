#pragma once
// The low-health heartbeat: a centred beat every `PERIOD` primary ticks while health is low, with its
// own sound ("Player/Health1" .. "Health3") for each of three bands.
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

}  // namespace health_sounds
