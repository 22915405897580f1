#pragma once
// Prey heartbeats: a player who is a zombie hears a heartbeat from every nearby non-zombie, quicker
// the closer it is, so prey can be found by ear.

#include <cstdint>

namespace prey_sounds {

inline constexpr double HB_RANGE = 60.0;      // tiles
inline constexpr double HB_MIN_INT = 0.45;    // seconds between beats up close
inline constexpr double HB_MAX_INT = 1.6;     // seconds between beats at the edge of range
inline constexpr double TICK_SECONDS = 0.07;  // one primary tick

// One primary tick of prey heartbeats (only while playing a zombie).
void process_prey_heartbeats();

// Calls between beats of prey at `distance` tiles: 6 up close, 22 at the edge of range.
int beat_interval(double distance);

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&prey_sounds::process_prey_heartbeats) process_prey_heartbeats;
};
const Api& api();

}  // namespace prey_sounds
