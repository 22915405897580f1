#pragma once
// The audio radar (extension module `radar`): the wall radar with its ring, sweeps and long-range
// beams, the spoken compass names of directions, and the zone radar.
//
// Direction indices. A whole number d from 1 to 16 names the direction d * 22.5 degrees clockwise
// from the player's heading `mytheda`: 4 is to the right, 8 behind, 12 to the left and 16 straight
// ahead. Index 0 is never used. `myring` and `myring2` of the game state hold one entry per index.
//
// All radar state lives in the game state (`ringtype`, `ringtemp`, `spiral`, `selectedd`, `myring`,
// `myring2`); the module keeps nothing between ticks. Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace radar {

// The direction indices 1 .. DIRECTIONS, and the angle between two neighbours.
inline constexpr int DIRECTIONS = 16;
inline constexpr double DIRECTION_DEGREES = 22.5;
// The ray's sampling: the first sample lies STEP tiles out, then every STEP tiles.
inline constexpr double STEP = 0.5;
// How far the short modes (ring and sweeps) and the long ones (beams and long ring) look, in tiles.
inline constexpr double SHORT_RANGE = 5.0;
inline constexpr double LONG_RANGE = 40.0;
// How far the zone radar looks, in tiles, and how it states distances.
inline constexpr double ZONE_RANGE = 50.0;
inline constexpr int FEET_PER_TILE = 24;
// The level at and below which nothing is heard (DirectSound scale).
inline constexpr int SILENT_DS = -10000;

// The modes of `ringtype`.
inline constexpr int MODE_OFF = 0;
inline constexpr int MODE_RING = 1;           // the short ring
inline constexpr int MODE_FRONT_SWEEP = 2;    // 2 .. 5: the short sweeps front, right, back, left
inline constexpr int MODE_FRONT_BEAM = 6;     // 6 .. 9: the long beams front, right, back, left
inline constexpr int MODE_LONG_RING = 10;

// The cue files, in the folder "sounds/Radar" of the program folder, by the kind the scan found.
inline constexpr const char* CUE_WALL = "Wall.ogg";
inline constexpr const char* CUE_IMPASSABLE = "Impassable.ogg";
inline constexpr const char* CUE_OPEN = "Radar.ogg";

// Casts one ray in direction `dir_index` (1 .. 16) on the player's floor, sampling every `step_size`
// tiles from 0.5 up to `max_range`. Sets `myring2[dir_index]` to the kind found (2 wall, 4 water or an
// air tile that is not a transfer pad; else the passability of the last sample) and returns the
// distance of the first obstacle, or -1 when there is none within range. A range below the first
// sample or a step that is not a positive number samples nothing: kind 0 (void), -1. An index
// outside 0 .. 16 writes no kind.
double scan_direction(int dir_index, double max_range, double step_size);
// One primary tick of the radar for the mode in `ringtype`: rescans, advances the sweep and plays the
// cue of the swept direction on the sound engine's radar channel. Does nothing with `ringtype` 0 or
// a value that names no mode.
void radarstuff();
// The short ring on (`ringtemp` 0, `spiral` 1), or off when it is on. Silent.
void toggle_ring_radar();
// The short front sweep on (`ringtemp` 0, `selectedd` 1), or off when it is on. Silent.
void toggle_front_radar();
// The long-range ring on (`ringtemp` 0, `selectedd` 0; `spiral` kept), or off when it is on. Silent.
void toggle_long_range_radar();

// (direction name, opposite name) of the 45-degree sector of `angle` in degrees (0 east, 90 south,
// any sign), both localised.
std::pair<std::string, std::string> get_direction_names(int angle);
namespace detail {
// Degrees to radians as the radar turns them: degrees * 3.14 / 180, the product first. A factor
// 3.14 / 180 taken beforehand rounds differently, and at 45 degrees the table sine and cosine then
// read the neighbouring entry: the ray would run half a degree off.
inline double radians(double degrees) { return degrees * 3.14 / 180.0; }
// The angle in radians of direction `dir_index` from the heading `heading` (degrees).
inline double ray_angle(int dir_index, double heading) { return radians(dir_index * DIRECTION_DEGREES + heading); }
// Each of the eight English compass names ("East", "South East", ...) to its name in the player's
// language; built afresh on every call, so a change of language counts at once.
std::map<std::string, std::string> localized_directions();
}  // namespace detail

// The first zone-1 name other than the player's own (`myzone1`) met within 50 tiles in direction
// `dir_index` (1 .. 16), with its distance in tiles; ("", -1) when there is none.
std::pair<std::string, double> scan_for_zone(int dir_index);
// Speaks, interrupting and outside the message history, the facing (or heading, while moving), the
// current zone (refreshing `myzone1`) and the zones around the player in the sections that the choice
// selects (`selectedd` when no override is given): 0 all, 1 ahead, 2 behind, 3 left, 4 right.
void zoneradar(std::optional<int> selectedd_override = std::nullopt);

struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&radar::radarstuff) radarstuff;
    decltype(&radar::toggle_ring_radar) toggle_ring_radar;
    decltype(&radar::toggle_long_range_radar) toggle_long_range_radar;
    decltype(&radar::get_direction_names) get_direction_names;
    decltype(&radar::scan_direction) scan_direction;
    decltype(&radar::toggle_front_radar) toggle_front_radar;
    decltype(&radar::detail::localized_directions) localized_directions;
    decltype(&radar::scan_for_zone) scan_for_zone;
    decltype(&radar::zoneradar) zoneradar;
};
const Api& api();

}  // namespace radar
