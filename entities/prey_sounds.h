#pragma once
// Prey heartbeats: a player who is a zombie hears a heartbeat from every nearby non-zombie, quicker
// the closer it is, so prey can be found by ear.

namespace prey_sounds {

inline constexpr double HB_RANGE = 60.0;      // tiles
inline constexpr double HB_MIN_INT = 0.45;    // seconds between beats up close
inline constexpr double HB_MAX_INT = 1.6;     // seconds between beats at the edge of range
inline constexpr double TICK_SECONDS = 0.07;  // one primary tick

// One primary tick of prey heartbeats (only while playing a zombie).
void process_prey_heartbeats();

// Calls between beats of prey at `distance` tiles: 6 up close, 22 at the edge of range.
int beat_interval(double distance);

}  // namespace prey_sounds
