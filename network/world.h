#pragma once
// The online world's mirror in the game state, as the game start, the loot messages and the ticks
// fill it: operations shared by those handlers and by the event handlers that silence or drop records.
// Main thread only.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_state.h"
#include "network/message.h"

namespace network {

// A nest's flood reaches at most this many walkable tiles, its heart included.
inline constexpr int NEST_MAX_TILES = 5000;
// A tick's nests are kept up to this many ids, the first of its list; the rest are left out with one
// console line each time the kept set changes. Every nest is flooded again, up to NEST_MAX_TILES
// tiles (tens of milliseconds at that size), whenever the set changes, and a zombie player goes
// through them one by one as beacons: a map has a handful, and a server listing thousands would stall
// the game for minutes on each change; at this bound the worst change costs well under a second.
inline constexpr std::size_t MAX_NESTS = 32;
// The server's ambient emitters are kept up to this many; further ones are skipped with one console
// line per message. The emitters add up over the messages that bring them, and every emitter is
// visited and re-placed on each tick of the world sounds: a map's safe zones hold a few dozen, and a
// server adding them without end would slow every tick and fill the mixer's channels.
inline constexpr std::size_t MAX_AMBIENT_EMITTERS = 512;
// Fades of the sounds a departing record held, ms.
inline constexpr int ZOMBIE_GROWL_FADE_MS = 100;
inline constexpr int TRUCK_ENGINE_FADE_MS = 200;

// One loot item of the server as read from its message, before it is applied: what it does not give
// is none (a new record takes the defaults, a known one keeps its own).
struct LootRow {
    LootId id;
    std::optional<double> x, y;  // none too when not finite
    std::optional<int> floor;
    std::optional<std::string> name, file;
    std::optional<int> type;
};
using LootRows = std::vector<LootRow>;

// The loot item of an object (a list's element, or a "loot_update" itself); none when it has no id.
// BadMessage when a field has the wrong type or range.
std::optional<LootRow> read_loot_row(const Value& object);
// The items of a loot list, elements that are not objects or have no id skipped; an absent or null
// list has none. BadMessage as `read_loot_row`.
LootRows read_loot(const Value& list);
// A new record of an item: x, y, floor 0, name "", file "Corpse", type 1 when not given.
MapLoot new_loot(const LootRow& row);
// Merges the server's set of loot near the player (a "loot_list"'s, a tick's or a game start's
// "loot"): listed ids are created or updated in place, the others removed with their locator sound
// stopped and their line-of-sight entry dropped; the view rebuilds its line-of-sight cache. An empty
// set removes every record.
void merge_loot(const LootRows& rows);
// Stops a sound, or fades it out over `fade_ms` when that is above 0; nothing for channel 0 or a sound
// that has ended. A sound engine that cannot be reached is reported ("[Net] sound N not stopped: ...")
// and changes nothing else.
void stop_sound_quietly(int channel, int fade_ms = 0);

// Fades a zombie's growl out over 100 ms and clears `zcry`; nothing for none.
void silence_zombie_growl(MpZombie* entry);
// Fades a truck's two engine loops out over 200 ms and clears them and the engine state; nothing for none.
void silence_truck_engine(MpTruck* entry);
// Rebuilds `nest_tiles` from `nests`: each nest floods from its heart up to its radius in tile steps,
// across floors through transfer pads, taking the walls it touches, at most NEST_MAX_TILES walkable tiles.
void recompute_nest_tiles();

// A server loot id as it came: a whole number or a text; none when absent, null or of another kind.
std::optional<LootId> read_loot_id(const Value& id);
// A number of the server: none when absent, null or not finite; BadMessage when it is no number.
std::optional<double> read_finite(const Value& v);
// A whole number of the server: none when absent or null; BadMessage unless a whole number in the
// range of int (a fraction is cut toward zero).
std::optional<int> read_whole(const Value& v);
// The floors a server may name lie within -MAX_SERVER_FLOOR .. MAX_SERVER_FLOOR. A map has a handful
// (0 ground, 1 underground, 2 upstairs and a few more); the bound keeps what is worked out from floors
// (levels, the levels between two floors, the floor below) far inside int.
inline constexpr int MAX_SERVER_FLOOR = 1000;
// A floor of the server: none when absent or null; BadMessage unless a whole number within
// MAX_SERVER_FLOOR of 0 (a fraction is cut toward zero).
std::optional<int> read_floor(const Value& v);
// The same with `fallback` for absent or null.
int floor_or(const Value& v, int fallback = 0);
// The farthest from tile 0 that a nest's heart may lie on either axis. No map holds a tile this far
// out (a map file holds at most MAX_MAP_BYTES cells), and a nest floods at most NEST_MAX_TILES steps
// from its heart, so every tile it reaches stays far inside int.
inline constexpr double MAX_NEST_COORD = 1 << 30;
// A number of the server, or `keep` when it is absent, null or not finite.
double finite_or(const Value& v, double keep);
// True when `file` names a sound inside the pack: letters, digits, spaces, ".", "-", "_" and
// sub-folders, no "..", no absolute path.
bool is_pack_sound_name(std::string_view file);

namespace detail {
// Equips a weapon when none is held: the last gun, else "Glock 19", else the first weapon slot, each
// only when it is held and the weapon table has a row for it.
void auto_equip_weapon();
}  // namespace detail

}  // namespace network
