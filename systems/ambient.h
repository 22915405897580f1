#pragma once
// Ambient emitters and loot locator sounds.
//
// Map emitters are the entries of `loot` of type 3 and above on the listener's floor: loops at a
// point (3, 4), rare one-shots at a point (5, 6) and zone-wide ambience heard from the nearest tile
// of a zone (7; an `amount` above 1 makes it a rare one-shot, about once in `amount` calls). Type 8
// belongs to the music. Loot locators repeat a short sound at each item of `map_loot` on the
// listener's floor that is in sight (`los_cache`) and within `MAX_LOOT_DIST` tiles.
//
// Each operation is one secondary tick (or one call of the world pump); probabilities and smoothing
// are per call. Emitter and music names from the map or the server that would leave the sound pack
// are skipped.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "game_state.h"

namespace ambient {

// Rarities of the point one-shots: type 5 sounds about once in 50 calls, type 6 once in 150.
inline constexpr int RARITY_TYPE5 = 50;
inline constexpr int RARITY_TYPE6 = 150;
// Within this distance of a zone's nearest tile its sound is spread towards the centre.
inline constexpr double PAN_SPREAD_DIST = 8.0;
// Share of the gap to the target level a zone sound closes per call.
inline constexpr double AREA_SMOOTH = 0.25;
// Loot locators: range in tiles, and the extra fall-off per squared tile (DirectSound scale).
inline constexpr int MAX_LOOT_DIST = 20;
inline constexpr double LOOT_DIST_SQ_PENALTY = 12.5;
// The muffle factor every emitter and locator is placed with.
inline constexpr double MUFFLE_FACTOR = 2.0;

// Called once by the game object's constructor; does nothing.
void init_ambient(const std::string& sound_path = "sounds/");
// The file field with a trailing range token ("wind[3]", "drip[2,5]") replaced by a random variant of
// the range; any other field unchanged.
std::string resolve_ambient_file(const std::string& field);
// One secondary tick: starts, rolls and re-levels the map emitters.
void process_ambient_sounds();
// One secondary tick: re-levels and re-pans the playing loops of types 3 and 4.
void update_ambient_positions();
// One secondary tick: starts the locator sounds of loot in sight.
void process_loot_sounds(const std::string& sound_path = "sounds");
// One secondary tick: re-levels the playing locator sounds.
void update_loot_sound_positions(const std::string& sound_path = "sounds");
// Stops every channel of `loot` and `map_loot` and sets each to 0.
void stop_all_ambient();

// What the game object's focus mute stops: the program registers this table and the game object calls
// through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&ambient::stop_all_ambient) stop_all_ambient;
    decltype(&ambient::init_ambient) init_ambient;
    decltype(&ambient::process_ambient_sounds) process_ambient_sounds;
    decltype(&ambient::update_ambient_positions) update_ambient_positions;
    decltype(&ambient::process_loot_sounds) process_loot_sounds;
    decltype(&ambient::update_loot_sound_positions) update_loot_sound_positions;
};
const Api& api();

namespace detail {
// The zone the entry's marker stands on (layer 1 for names ending in "z1", else layer 2), every tile
// of that zone in buckets; no buckets when it stands on no zone or outside the map.
ZoneRegion area_region(const LootEntry& entry);
// The region's tile nearest to (x, y) strictly within `max_dist`, and its distance (`max_dist` when none).
std::pair<std::optional<std::pair<int, int>>, double> area_closest(const ZoneRegion& region, double x, double y,
                                                                   double max_dist);
}  // namespace detail

}  // namespace ambient
