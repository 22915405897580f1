#pragma once
// The player's own movement (extension module `player`): turning, walking with collision and floor
// transfers, the wall-hit sound, and the player's own footsteps.
//
// Headings are degrees clockwise from east (0 east, 90 south), kept in [0, 360). Speeds are tiles
// per primary tick. Degrees become radians as degrees * 3.14 / 180 and go through the table sine and
// cosine, as everywhere in movement. Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// Added to the speed while the player panics, after every factor but the burrow's.
inline constexpr double PANIC_SPEED_BONUS = 0.15;

// Sets the movement fields of the game state to their start values; leaves the position, facing,
// floor, sticks, panic, `moved` and the footstep surface alone.
void init_player();
// One primary tick of turning: `mouse_dx` (pointer motion since the last tick, positive to the
// right), the held rate-turn keys and the turn stick turn both headings; then `mytheda` closes 30 %
// of its gap to `mytheda2` (the last 5 degrees at once).
void process_turning(double mouse_dx);
// One primary tick of walking: each held direction steps once, in the order forward, backward,
// strafe left, strafe right, with collision, floors and footsteps.
void process_movement();
// Turns from the nearest compass point by `degrees` (positive clockwise), speaks the new compass
// point's name, and plays the half-turn cue for a turn of 180.
void snap_turn(int degrees);

// This tick's speed in tiles per tick; 0.0 while the player may not move.
double calculate_movement_speed();
// One step of `speed` tiles toward "forward", "backward", "strafe_left" or "strafe_right" (any other
// word: along the facing), with collision. True when the player moved.
bool try_move(std::string_view direction, double speed);
// May the player stand at (a, b) on a map without floors.
bool is_passable(double a, double b);

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&player::init_player) init_player;
    decltype(&player::process_turning) process_turning;
    decltype(&player::process_movement) process_movement;
    decltype(&player::snap_turn) snap_turn;
};
const Api& api();

// The steps of movement and footsteps, and what tests set.
namespace detail {

// Ground-floor water a zombie player may wade: tile id 9, a tile sounding "River.wav", or the zone
// "brush creek"; never a wall.
bool zombie_river_tile(double a, double b);
// A floor transfer: only the floor changes; it is heard by the terrain, not announced.
void on_floor_change(int new_floor);
// The bump into the tile at (a, b): "Obstacles/<tile sound>", centred.
void play_wall_hit_sound(double a, double b);

// Adds this tick's share of a step to `stepdelay`.
void update_step_delay(double speed);
// Plays a footstep once `stepdelay` reaches 8, alternating the feet.
void process_footsteps();
void play_footstep();
// The numbers n of "<sound_path>/Steps/<surface>/Run<n>.ogg", ascending; {1} when there are none.
// Each surface is scanned once per process.
std::vector<int> get_step_variants(const std::string& surface, const std::string& sound_path);
// "Rock" (a wall) or "Mud" on a nest tile of the player's floor; none elsewhere.
std::optional<std::string> nest_step_surface(double a, double b);
// Forgets the scanned surfaces.
void clear_step_variants();

}  // namespace detail

}  // namespace player
