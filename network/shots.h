#pragma once
// The session's shots: the zombie sound at a point, which the shot prediction, the damage message
// and the event sounds share, and the table of zombies that a predicted shot has just hit, which the
// kill event consults so that a predicted hit is not heard twice.
#include <map>
#include <string>
#include <tuple>

#include "combat/weapons/weapons.h"
#include "systems/sound/sound.h"

namespace network::detail {

// How long a predicted hit suppresses the hit sound of the server's kill event, seconds.
inline constexpr double PREDICT_DEDUP_S = 0.6;
// The table is pruned only when a new entry takes it above this many entries ...
inline constexpr std::size_t PREDICTED_HITS_PRUNE_ABOVE = 64;
// ... and then loses every entry older than this, seconds.
inline constexpr double PREDICTED_HITS_MAX_AGE_S = 2.0;

// The folder below "Zombies" of a zombie type's sounds; "Normal" for a type it does not know.
const char* zombie_folder(int ztype);

// Plays the zombie type's sound "<stem><n>.ogg" (n drawn from 1..max_variants by the world's random
// generator) from its folder, else from "Normal". Centred: volume 1.0 (for "Attack" the attack
// volume setting), pan 0. Positional: placed from the player at (zx, zy) with the wall muffle, and
// "Attack" lowered by the attack volume setting. The channel id, 0 when nothing played (a stem that is
// not letters and digits alone, no such file, or out of hearing).
sound::ChannelId play_zombie_sound_at(int ztype, const std::string& sound_stem, double zx, double zy,
                                      int max_variants = 4, double freq = 1.0, bool mono = false,
                                      bool centered = false);

// ---- The shot prediction ----

// A weapon's range when its definition gives none, tiles.
inline constexpr double DEFAULT_SHOT_RANGE = 20.0;
// A zombie player's hit radius, tiles.
inline constexpr double PLAYER_HIT_R = 1.52;
// Every hit radius is widened by this factor: the server's positions are fresher than ours.
inline constexpr double PREDICT_RADIUS_BIAS = 1.15;
// The passability class of a wall.
inline constexpr int WALL_TILE_TYPE = 2;
// A claw swing reaches this far, all round, tiles.
inline constexpr double CLAW_RANGE = 1.7;

// A zombie type's hit radius in tiles (1.2 for a type without its own), before the bias.
double zombie_hit_radius(int ztype);
// Hit types of melee weapons: they never hit a zombie player in the prediction.
bool is_melee_hit_type(const std::string& hit_type);

// Whether the weapon casts several pellet rays in `mode`.
bool fires_pellets(const weapons::WeaponDefinition& data, const std::string& mode);
// The first wall along the ray from (x, y) at `ang` radians, sampled every half tile up to
// `max_range`, on the tile grid of the player's floor: (distance, wall x, wall y); without a wall
// (max_range, the point at max_range). The map's edge is a wall.
std::tuple<double, double, double> trace_wall_dist(double x, double y, double ang, double max_range);
// Traces the player's shot and plays its impact on the zombie or zombie player it meets, else on the
// wall; true when an impact sound was played. `now` stamps a zombie's hit in the predicted-hit table.
bool predict_shot_impact(const std::string& weapon, const weapons::WeaponDefinition& data, const std::string& mode,
                         const std::string& hit_type, double now);
// Plays the weapon's wall-hit sound ("WallB" for the bayonet, else "Wall") at (wx, wy).
bool play_predicted_wall(const weapons::WeaponDefinition& data, const std::string& mode, double wx, double wy);
// Plays the claw cue, centred, when a human stands within reach of the player.
void predict_claw_impact();

// ---- The predicted-hit table: zombie index -> monotonic seconds of the hit's sound ----

// Remembers a predicted hit on the zombie at `now`; when the table then holds more than 64 entries,
// every entry older than 2.0 s is dropped.
void note_predicted_hit(int zombie_index, double now);
// Whether a predicted shot hit the zombie within the last 0.6 s (at most 0.6 s before `now`). The
// zombie's entry leaves the table either way: the kill event asks once per zombie.
bool take_recent_predicted_hit(int zombie_index, double now);
// The table itself (tests).
const std::map<int, double>& recent_predicted_hits();
void clear_recent_predicted_hits();

}  // namespace network::detail
