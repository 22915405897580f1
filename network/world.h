#pragma once
// The online world's mirror in the game state, as the game start, the loot messages and the ticks
// fill it: operations shared by those handlers and by the event handlers that silence or drop records.
// Main thread only.
#include <optional>
#include <string>
#include <string_view>

#include "game_state.h"
#include "network/message.h"

namespace network {

// A nest's flood reaches at most this many walkable tiles, its heart included.
inline constexpr int NEST_MAX_TILES = 5000;
// Fades of the sounds a departing record held, ms.
inline constexpr int ZOMBIE_GROWL_FADE_MS = 100;
inline constexpr int TRUCK_ENGINE_FADE_MS = 200;

// Merges the server's set of loot near the player (a "loot_list"'s, a tick's or a game start's
// "loot"): listed ids are created or updated in place, the others removed with their locator sound
// stopped and their line-of-sight entry dropped; the view rebuilds its line-of-sight cache. An absent
// or null list removes every record.
void merge_loot(const Value& list);

// Fades a zombie's growl out over 100 ms and clears `zcry`; nothing for none.
void silence_zombie_growl(MpZombie* entry);
// Fades a truck's two engine loops out over 200 ms and clears them and the engine state; nothing for none.
void silence_truck_engine(MpTruck* entry);
// Rebuilds `nest_tiles` from `nests`: each nest floods from its heart up to its radius in tile steps,
// across floors through transfer pads, taking the walls it touches, at most NEST_MAX_TILES walkable tiles.
void recompute_nest_tiles();

// A server loot id as it came: a whole number or a text; none when absent, null or of another kind.
std::optional<LootId> read_loot_id(const Value& id);
// A number of the server, or `keep` when it is absent, null or not finite.
double finite_or(const Value& v, double keep);
// True when `file` names a sound inside the pack: letters, digits, spaces, ".", "-", "_" and
// sub-folders, no "..", no absolute path.
bool is_pack_sound_name(std::string_view file);

namespace detail {
// Equips a weapon when none is held: the last gun, else "Glock 19", else the first weapon slot, each
// only when it is held and the weapon table has a row for it.
void auto_equip_weapon();
// Appends the server's emitters ("items" of an "ambient", "ambients" of a game start), skipping items
// without a file, files outside the pack and emitters already present.
void add_ambients(const Value& items);
}  // namespace detail

}  // namespace network
