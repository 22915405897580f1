#pragma once
// The weapons (extension module `weapons`): the weapon table and the server's definitions, the
// weapon sounds and rumble, triggers and modes, clip, carrying, scope and summoning limits, equipping,
// selection by class and category, and the loot pickup. Every operation that takes a session takes
// the session object or nullptr (offline); with none it sends nothing. Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/ordered_map.h"

class GameSession;

namespace weapons {

// Weapon class numbers.
inline constexpr int CLS_LMG = 0;
inline constexpr int CLS_MELEE = 1;
inline constexpr int CLS_PISTOL = 2;
inline constexpr int CLS_SHOTGUN = 3;
inline constexpr int CLS_LEVER = 4;
inline constexpr int CLS_SMG = 5;
inline constexpr int CLS_ASSAULT = 6;
inline constexpr int CLS_BOW = 7;
inline constexpr int CLS_SPECIAL = 8;
inline constexpr int CLS_SNIPER = 9;
inline constexpr int CLS_EXPLOSIVE = 10;
inline constexpr int CLS_FIELDKIT = 11;

// A shot's or swing's rumble: heavy motor 0..1, light motor 0..1, duration in milliseconds.
struct Rumble {
    double heavy = 0.0;
    double light = 0.0;
    double ms = 0.0;
    bool operator==(const Rumble&) const = default;
};

// One sound entry of a weapon, a mode or the bayonet: what replaces the sound of `kind` ("fire",
// "empty", "modeOn", ...). Each field left "" (or 0 for the pitch) is not given and replaces nothing.
struct SoundEntry {
    std::string kind;
    std::string folder{};
    std::string file{};  // the file stem
    double pitch = 0.0;
    bool operator==(const SoundEntry&) const = default;
};
// Sound entries in the server's order, one per kind.
using SoundEntries = std::vector<SoundEntry>;
// The entry for `kind`, or none.
inline const SoundEntry* find_sound_entry(const SoundEntries& sounds, std::string_view kind) {
    for (const SoundEntry& e : sounds)
        if (e.kind == kind) return &e;
    return nullptr;
}

// One mode of a weapon: its key and what its variant map gives; a field the map does not give (or
// gives in a form that cannot be read) is none.
struct ModeVariant {
    std::string key;
    std::optional<int> clip{};           // "clip": a whole number
    std::optional<double> speed_mult{};  // "speedMult"
    std::optional<double> damage{};      // "damage": replaces the weapon's
    std::optional<double> damage_mult{}; // "damageMult": scales the weapon's when "damage" is none
    std::optional<std::string> hit_type{};
    std::optional<double> noise{};
    std::optional<double> range{};       // tiles, a number other than 0
    bool pellets = false;                // fires a spread of pellets
    SoundEntries sounds{};
    bool operator==(const ModeVariant&) const = default;
};
// The mode `key`, or none.
inline const ModeVariant* find_mode(const std::vector<ModeVariant>& modes, std::string_view key) {
    for (const ModeVariant& m : modes)
        if (m.key == key) return &m;
    return nullptr;
}

// A weapon's bayonet: what its map gives; a field it does not give is none.
struct Bayonet {
    std::optional<double> damage{};
    std::optional<long long> cooldown{};  // ticks, a whole number
    std::optional<double> stamina{};
    std::optional<std::string> hit_type{};
    std::optional<double> noise{};
    std::optional<double> range{};        // tiles, a number other than 0
    SoundEntries sounds{};
    bool operator==(const Bayonet&) const = default;
};

// `WeaponDefinition`: one weapon's record, keyed in the table by its item name exactly as the
// inventory and the server spell it. Durations are primary ticks. A field the server's definition
// or the local row does not give holds the value that reads as "not given".
struct WeaponDefinition {
    std::string folder{};        // sound folder below "Weapons" ("" = "Weapons" itself)
    int cls = CLS_SPECIAL;       // class 0..11
    int clip = 0;                // rounds one load holds; 0 = takes no ammunition
    int cooldown = 0;            // ticks between two rounds or swings
    int reload_ticks = 0;        // ticks a reload takes
    std::string ammo_type{};     // the ammunition item; "" = none (melee, abilities, the crate)
    double damage = 0.0;
    std::string hit_type{};
    double noise = 0.0;
    double range = 0.0;          // tiles; 0 = none given
    int heal = 0;                // not 0: a healing item
    SoundEntries sounds{};       // the weapon's own sound entries
    std::vector<std::string> trigger{};  // trigger words in cycling order; empty = none given
    std::vector<ModeVariant> modes{};    // in the server's order
    std::optional<Bayonet> bayonet{};    // none = no bayonet
    double stamina = 0.0;          // stamina cost of one swing; 0 = none
    std::string require_mode{};    // "" = none
    bool no_fire = false;          // only blocks
    double speed_mult = 1.0;       // movement factor while held; 0 reads as 1.0
    bool lob = false;              // charged by holding fire, lobbed on release
    bool thrown = false;           // the item stack is its own ammunition
    bool carry = false;            // a carried object (the crate), never fired
    std::optional<Rumble> rumble{};  // replaces the class's rumble
};

// `WEAPON_DATA`'s type: item name -> record, in table order (the order a class's weapons cycle in).
using WeaponTable = OrderedMap<std::string, WeaponDefinition>;

// Rows the table holds after the server's definitions: the carried items ("Crate"). A reader of the
// definitions leaves room for them, so adding them does not move every record.
inline constexpr std::size_t CARRIED_ROWS = 1;

// `WEAPON_DATA`: the weapon table. The 53 local rows and "Crate" until the server's definitions
// refill it in place at game start, so every holder of the reference sees the current rows.
WeaponTable& WEAPON_DATA();

// The order the category keys step through the classes.
inline constexpr int CATEGORY_ORDER[12] = {CLS_FIELDKIT, CLS_MELEE, CLS_PISTOL, CLS_SHOTGUN,
                                           CLS_LEVER,    CLS_SMG,   CLS_ASSAULT, CLS_BOW,
                                           CLS_SPECIAL,  CLS_SNIPER, CLS_LMG,   CLS_EXPLOSIVE};

// Replaces the table with the server's definitions (the game start reads them, see
// network/weapon_definitions.h), in the server's order followed by "Crate"; none changes nothing.
void apply_server_definitions(WeaponTable defs);

// (folder, file stem, pitch) of a weapon's sound of `kind` ("fire", "empty", "reloading",
// "reloaded", "draw", "unload", ...) in `mode` ("" base, "bayonet", or a mode key).
std::tuple<std::string, std::string, double> weapon_sound(const WeaponDefinition& data, const std::string& kind,
                                                          const std::string& mode = "");

// Trigger and mode of a weapon by name; the selections last for the whole run.
std::string require_mode(const WeaponDefinition& data);
std::string current_trigger(const std::string& name, const WeaponDefinition& data);
std::string current_mode(const std::string& name, const WeaponDefinition& data);
void cycle_trigger();
void cycle_mode();

// Limits of the equipped weapon.
int clip_size(const std::string& name, const WeaponDefinition& data, std::optional<std::string> mode = std::nullopt);
// The movement factor of the equipped weapon in its current mode (1.0 with none).
double speed_mult();
// Tiles the listener moves ahead while the equipped weapon's scope is up; 0.0 otherwise.
double scope_distance();
bool can_fire_now(const std::string& name, const WeaponDefinition& data);

// Equipping. False (nothing spoken) when the slot holds no weapon.
bool equip_weapon(int slot);
void unequip_weapon();
void resync_thrown_ammo();
// Remembers the equipped weapon's loaded rounds: gunclip[the name in slot myweapon] = ammo.
void store_clip();

// Selection by class and category; the session is accepted and not used.
bool select_weapon_by_class(int cls, GameSession* session);
void cycle_within_category(int direction, GameSession* session);
void cycle_category(int direction, GameSession* session);

// The nearest loot within reach on the player's floor; with a session it is requested.
bool try_pickup_loot(GameSession* session);

// One primary tick: cooldowns, reloads, bursts.
void tick_weapons(GameSession* session);
// The trigger: `pressed` true for a new press, false for the primary tick's repeat while held.
bool handle_fire(GameSession* session, bool pressed);
void handle_bayonet(GameSession* session);
bool can_bayonet();
void release_lob_charge(GameSession* session);
void handle_reload(GameSession* session);
void handle_unload(GameSession* session);

struct Api {
    static constexpr std::uint32_t VERSION = 5;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&weapons::WEAPON_DATA) weapon_data;
    decltype(&weapons::tick_weapons) tick_weapons;
    decltype(&weapons::handle_fire) handle_fire;
    decltype(&weapons::handle_bayonet) handle_bayonet;
    decltype(&weapons::can_bayonet) can_bayonet;
    decltype(&weapons::release_lob_charge) release_lob_charge;
    decltype(&weapons::handle_reload) handle_reload;
    decltype(&weapons::handle_unload) handle_unload;
    decltype(&weapons::cycle_trigger) cycle_trigger;
    decltype(&weapons::cycle_mode) cycle_mode;
    decltype(&weapons::cycle_within_category) cycle_within_category;
    decltype(&weapons::cycle_category) cycle_category;
    decltype(&weapons::select_weapon_by_class) select_weapon_by_class;
    decltype(&weapons::equip_weapon) equip_weapon;
    decltype(&weapons::unequip_weapon) unequip_weapon;
    decltype(&weapons::resync_thrown_ammo) resync_thrown_ammo;
    decltype(&weapons::apply_server_definitions) apply_server_definitions;
    decltype(&weapons::weapon_sound) weapon_sound;
    decltype(&weapons::current_trigger) current_trigger;
    decltype(&weapons::current_mode) current_mode;
    decltype(&weapons::clip_size) clip_size;
    decltype(&weapons::speed_mult) speed_mult;
    decltype(&weapons::scope_distance) scope_distance;
    decltype(&weapons::can_fire_now) can_fire_now;
    decltype(&weapons::try_pickup_loot) try_pickup_loot;
    decltype(&weapons::store_clip) store_clip;
};
const Api& api();

}  // namespace weapons
