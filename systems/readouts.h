#pragma once
// The spoken readouts, each the answer to one key: the zone, the tile coordinates, health, stamina,
// kills and level, pending rewards, the carried resource, the zombies (for a zombie player, humans) in
// a cone ahead or behind; and the compass cues, short positional sounds that say which cardinal
// directions the player faces. They read the game state; each speaks through the `say` it is given
// (the game's action map passes its own speech call). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

class GameSession;

namespace readouts {

// Speaks a text as given: whether it interrupts, whether it enters the message history.
using Say = std::function<void(const std::string& text, bool interrupt, bool add_to_history)>;

// The zombie cone: its reach in tiles, and its bands (fraction of the reach, full angle in degrees),
// wide up close and narrow far away.
inline constexpr double ZOMBIE_CONE_RANGE = 50.0;
struct ConeBand {
    double fraction;
    double angle_deg;
};
inline constexpr ConeBand ZOMBIE_CONE_BANDS[3] = {{1.0 / 3.0, 60.0}, {2.0 / 3.0, 45.0}, {1.0, 30.0}};
// The compass cue after a north or south cue waits this long (media clock, milliseconds).
inline constexpr std::int64_t COMPASS_SECOND_CUE_MS = 200;

// The zone names under the player ("No location data." without any).
void announce_zone(const Say& say);
// The tile under the player.
void act_announce_coords(const Say& say);
void act_announce_health(const Say& say);
// The stamina model's speed factor, stamina and cap.
void act_announce_stamina(const Say& say);
void act_announce_kills(const Say& say);
void act_announce_pending(const Say& say);
// Cans of Diesel fuel carried; for a zombie player, biomass.
void act_read_resource(const Say& say);
// The targets in the cone ahead (or behind) that are on the player's floor and in the view's line of
// sight; spoken without entering the history.
void announce_zombie_cone(const Say& say, bool behind = false);
// A human gets the cone count behind; a zombie player asks the server (with a session; offline nothing).
void act_zombies_behind(GameSession* session, const Say& say);
// The north or south cue at once, then the east or west cue, `COMPASS_SECOND_CUE_MS` after `now` (the
// media clock) when a north or south cue played, else at once.
void announce_navigation(std::int64_t now);

}  // namespace readouts
