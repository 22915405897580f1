#pragma once
// Truck engines and cues.
//
// Every truck keeps a looping engine rumble at its position whose note follows its speed: two loops
// of one file at neighbouring rates of a 0.05 grid, crossfaded by volume (a playing channel's rate
// cannot change), so a loop is replaced only when the note crosses a grid line. Flavour one-shots
// (a rev on setting off, gear changes, rattles) follow the eased speed. The ridden truck is heard
// from the rider's seat: its engine is not down-mixed and its flavour sounds play centred.
#include <cstdint>
#include <string>
#include <utility>

#include "game_state.h"

namespace truck_sounds {

inline constexpr double ENGINE_RANGE = 80.0;      // tiles
inline constexpr double ENGINE_GAIN = 4.0;
inline constexpr double TRUCK_CRUISE = 1.2;       // the speed counted as full
inline constexpr double ENGINE_PITCH_IDLE = 0.85;  // note at standstill
inline constexpr double ENGINE_PITCH_SPAN = 0.45;  // rise from standstill to cruising
inline constexpr double ENGINE_PITCH_FLOOR = 0.7;
inline constexpr double ENGINE_PITCH_MAX = 1.55;
inline constexpr double PITCH_STEP = 0.05;         // grid of the two engine loops
inline constexpr double SPEED_EASE = 0.2;          // per call
inline constexpr double REV_GAIN = 0.9;
inline constexpr double REV_EASE = 0.15;           // per call
inline constexpr double FLAV_RANGE = 60.0;         // tiles
inline constexpr double REV_LAUNCH = 0.3;          // an armed rev sounds above this eased speed
inline constexpr double REV_REARM = 0.1;           // ... and is armed again below this one
inline constexpr double SHIFT_DELTA = 0.35;        // eased-speed change that sounds a gear change
inline constexpr int BIT_CD_MIN = 45;              // rattle pause: 45 plus a random 0..60 calls
inline constexpr int BIT_CD_RND = 60;

// Engine and flavour of every truck, once per primary tick.
void process_truck_sounds();
// One positional truck one-shot "{folder}/{file}.ogg", down-mixed, at `pitch`, kept placed while it
// rings. Folder and file must be letters and digits only (they come from the server); a sound from
// another floor that the floors' rule does not let through is not played.
void play_truck_sound(const std::string& folder, const std::string& file, double x, double y, double range,
                      double pitch, int floor);
// One truck sound "Truck/{stem}.ogg" from the rider's seat: centred, full volume.
void play_truck_centered(const std::string& stem);
// Stops both engine loops of every truck; the note's easing state stays.
void stop_all_truck_engines();

namespace detail {
// Advances the truck's note by one call: (pitch, eased speed).
std::pair<double, double> engine_pitch(MpTruck& truck);
// The speed factor: speed / cruising held within 0..1.
double speed_factor(double speed);
// The grid rates of the two loops for a note: (lower, upper), each rounded to 4 decimals.
std::pair<double, double> layer_rates(double pitch);
void stop_engine(MpTruck& truck);
}  // namespace detail

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&truck_sounds::process_truck_sounds) process_truck_sounds;
};
const Api& api();

}  // namespace truck_sounds
