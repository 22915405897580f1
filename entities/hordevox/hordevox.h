#pragma once
// Zombie growls and footsteps (extension module `hordevox`).
//
// Voices the zombies of the online world (`mp_zombies`) around the listener: random growls (and the
// voices of guard-type zombies) that stay placed while they ring, footsteps at a cadence set by each
// zombie's type and state, and the growls of zombie players (`mp_players` marked `zombie`). Only
// sources on the listener's floor are heard. Everything remembered between ticks lives in the records
// (`zcry`, `zstep` of a zombie; `growl_ch` of a player); the module keeps only its tables.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game_state.h"

namespace hordevox {

// The server's zombie type numbers (`MpZombie::type`).
inline constexpr int ZOMBIE_NORMAL = 1;
inline constexpr int ZOMBIE_CANINE = 2;
inline constexpr int ZOMBIE_GIANT = 3;
inline constexpr int ZOMBIE_TYRANT = 4;
inline constexpr int ZOMBIE_FRIEND = 5;
inline constexpr int ZOMBIE_ALLIED_RAIDER = ZOMBIE_FRIEND;
inline constexpr int ZOMBIE_GUARD = 6;
inline constexpr int ZOMBIE_ALLY = 7;
inline constexpr int ZOMBIE_STALKER = 8;
inline constexpr int ZOMBIE_MATRIARCH = 9;
inline constexpr int ZOMBIE_REAPER = 10;
inline constexpr int ZOMBIE_LAMPREY = 11;
inline constexpr int ZOMBIE_DIRE = 12;
inline constexpr int ZOMBIE_AMORPHOUS = 13;
inline constexpr int ZOMBIE_BEHEMOTH = 14;
inline constexpr int ZOMBIE_TENTACLE = 15;
inline constexpr int ZOMBIE_RAIDER = 16;
inline constexpr int ZOMBIE_TARGET = 17;

// The server's zombie state numbers (`MpZombie::state`); other numbers match no rule that names one.
inline constexpr int STATE_IDLE = 0;
inline constexpr int STATE_SAUNTERING = 2;
inline constexpr int STATE_WALKING = 3;
inline constexpr int STATE_CHASING = 4;

// One primary tick of the nearest zombies' growls and footsteps.
void process_hordevox();
// One primary tick of the growls of zombie players.
void process_zombie_player_growls();

struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&hordevox::process_hordevox) process_hordevox;
    decltype(&hordevox::process_zombie_player_growls) process_zombie_player_growls;
};
const Api& api();

// The module's working parts, inside its own binary (its tests link them).
namespace detail {

// At most this many zombies, the nearest on the listener's floor, are voiced each tick: a large horde
// would otherwise take over the mixer.
inline constexpr std::size_t ZOMBIE_SOUND_CAP = 32;
// A silent zombie player in range starts a growl with chance 1 in this per tick.
inline constexpr int PLAYER_GROWL_CHANCE = 18;
// Zombies and zombie players farther than this on either axis never start a growl.
inline constexpr double GROWL_SQUARE = 80.0;
// A silent zombie starts a growl with chance 1 in this per tick: idle, and in any other state.
inline constexpr int GROWL_CHANCE_IDLE = 80;
inline constexpr int GROWL_CHANCE_ACTIVE = 20;
// More growls than this under way (guard voices included) and no new one starts.
inline constexpr int MAX_GROWLS = 3;
// A Behemoth's growls are this much louder than the positional model gives (DirectSound scale).
inline constexpr int BEHEMOTH_BOOST_DS = 1500;
// A growl that leaves the listener's hearing (another floor, outside the nearest) fades this long.
inline constexpr int GROWL_FADE_MS = 100;
// Guard voices "Voice" 1..10; footsteps "Run" 1..9.
inline constexpr int GUARD_VOICES = 10;
inline constexpr int STEP_VARIANTS = 9;

// The sound folder of each zombie type that has one (below "sounds/Zombies", the guards' "Guard"
// below "sounds"); types without a row never growl.
struct TypeFolder {
    int type;
    std::string_view folder;
};
inline constexpr std::array<TypeFolder, 15> TYPE_FOLDER{{
    {ZOMBIE_NORMAL, "Normal"},       {ZOMBIE_CANINE, "Canine"},   {ZOMBIE_GIANT, "Giant"},
    {ZOMBIE_TYRANT, "Tyrant"},       {ZOMBIE_GUARD, "Guard"},     {ZOMBIE_STALKER, "Stalker"},
    {ZOMBIE_MATRIARCH, "Matriarch"}, {ZOMBIE_REAPER, "Reaper"},   {ZOMBIE_LAMPREY, "Lamprey"},
    {ZOMBIE_DIRE, "Dire"},           {ZOMBIE_AMORPHOUS, "Amorphous"}, {ZOMBIE_BEHEMOTH, "Behemoth"},
    {ZOMBIE_TENTACLE, "Tentacle"},   {ZOMBIE_RAIDER, "Raider"},   {ZOMBIE_TARGET, "Target"},
}};
// The folder of a type, "" for a type without one.
std::string_view type_folder(int ztype);
// How many growl variants ("Growl" 1..n) a type draws from.
int growl_variants(int ztype);

// Primary ticks between footsteps for a type in a state; 0 = no footsteps.
int get_step_threshold(int ztype, int zstate);
// Keeps the growl of `z` placed, or clears `zcry` once it has ended.
void update_growl_channel(MpZombie& z);
// Maybe starts a growl or guard voice for `z`.
void process_growl(MpZombie& z);
// Plays a one-shot at (x, y) with `volume_boost` added (DirectSound scale) and the pitch `freq`;
// the channel id, 0 when nothing played.
long long play_zombie_sound(double x, double y, const std::string& sound_path, double volume_boost = 0.0,
                            double freq = 1.0);
// Counts the footstep cadence of `z` and plays a step when it is due.
void process_footstep(MpZombie& z);
// Re-levels and re-pans the growl `ch` of player record `p`.
void repan_player_growl(const MpPlayer& p, long long ch);

}  // namespace detail

}  // namespace hordevox
