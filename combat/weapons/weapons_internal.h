#pragma once
// What the weapons module's units share: the fixed tables, the module state and the helpers that the
// public header does not offer. Nothing outside combat/weapons/ includes this file.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "combat/weapons/weapons.h"
#include "utils/text.h"

namespace weapons::detail {

// A text spoken to the player, looked up in the active catalogue at the moment it is spoken, so a
// language chosen after start-up applies.
struct Text {
    const char* key;
    const char* source;
    std::string operator()(const text::Params& params = {}) const;
};

// ---- Fixed tables ----

// Number of local rows ahead of the carried items.
inline constexpr int LOCAL_ROWS = 53;
// The local rows, in table order, then the carried items (`_CARRY_ITEMS`).
const OrderedMap<std::string, WeaponDefinition>& local_rows();
const OrderedMap<std::string, WeaponDefinition>& carry_items();

inline constexpr Rumble RUMBLE_DEFAULT{0.5, 0.4, 90};
// `_RUMBLE_BY_CLASS`; the field kit class has no entry.
std::optional<Rumble> rumble_by_class(int cls);
// `_SOUND_STEM`: the file stem of a sound kind, or none.
std::optional<std::string_view> sound_stem(std::string_view kind);
// `_SCOPE_DIST`: tiles for the weapons that can scope, or none.
std::optional<double> scope_dist(std::string_view name);
// `_CANNOT_FIRE`: the refusal of a required mode, or none.
std::optional<Text> cannot_fire(std::string_view mode);

// `_MODE_CUES`: one row per mode key with built-in cues.
struct ModeCue {
    const char* on_stem;
    const char* off_stem;
    Text on_text;
    Text off_text;
};
std::optional<ModeCue> mode_cue(std::string_view mode);

inline constexpr int SUMMON_BIOMASS_COST = 1;            // "Biomass" items a tentacle takes
inline constexpr double SUMMON_TENTACLE_SPACING = 5.0;   // tiles within which a tentacle blocks a summon
inline constexpr int TENTACLE_ZTYPE = 15;                // zombie type of a tentacle
inline constexpr double CHARGE_MAX_S = 2.5;              // seconds of holding for a full lob charge
inline constexpr double PICKUP_RANGE_SQ = 1.44;          // squared reach of a pickup (1.2 tiles)
inline constexpr int SCOPE_PING_TICKS = 30;              // primary ticks between two scope pings (2.1 s)

// The spoken texts of the module.
namespace texts {
inline constexpr Text trigger_semi{"weapon.trigger_semi", "Single shot."};
inline constexpr Text trigger_rapid{"weapon.trigger_rapid", "Rapid fire."};
inline constexpr Text trigger_auto{"weapon.trigger_auto", "Full automatic."};
inline constexpr Text trigger_burst{"weapon.trigger_burst", "{n} round burst."};
inline constexpr Text no_modes{"weapon.no_modes", "No modes."};
inline constexpr Text mode_named{"weapon.mode_named", "{mode}."};
inline constexpr Text never_fires{"weapon.never_fires", "This can only be used to block."};
inline constexpr Text not_ready{"weapon.not_ready", "The weapon is not set up to fire."};
inline constexpr Text summon_no_biomass{"weapon.summon_no_biomass", "You need {need} biomass to summon a tentacle."};
inline constexpr Text summon_tentacle_near{"weapon.summon_tentacle_near", "A tentacle already exists within 5 tiles."};
inline constexpr Text summon_needs_nest{"weapon.summon_needs_nest", "You must be in a nest to summon a tentacle."};
inline constexpr Text equipped{"weapon.equipped", "{name}."};
inline constexpr Text out_of{"weapon.out_of", "Out of {name}."};
inline constexpr Text no_bayonet{"weapon.no_bayonet", "No bayonet."};
inline constexpr Text no_ammo{"weapon.no_ammo", "No ammo."};
inline constexpr Text nothing_to_unload{"weapon.nothing_to_unload", "Nothing to unload."};
inline constexpr Text no_room_for_rounds{"weapon.no_room_for_rounds", "No room in the inventory for the spare rounds."};
}  // namespace texts

// ---- Module state (lives until the program ends) ----

struct State {
    std::map<std::string, long long> trigger_sel;  // weapon name -> trigger position
    std::map<std::string, std::string> mode_sel;   // weapon name -> mode key
    int burst_left = 0;
    int scope_ping = 0;
    bool charging = false;
    double charge_start = 0.0;  // the monotonic clock, s
};
State& state();
// Back to the state of a freshly loaded module: the local table, no selections (tests).
void reset();

// ---- Helpers shared by the units ----

// The equipped weapon's name and record; none when nothing is equipped or the name has no record.
struct Equipped {
    std::string name;
    const WeaponDefinition* data;
};
std::optional<Equipped> equipped();

// Whether a server-given folder or file stem stays inside the "Weapons" folder of the sound pack.
bool stays_in_pack(std::string_view name);
// The file at `path` as the pack spells it, or "" when that exact file is missing.
std::string exact_sound_file(const std::string& path);
// Plays Weapons/<folder>/<stem>.ogg (or one of its numbered variants) centred; silent when missing.
void play_weapon_sound(const std::string& folder, const std::string& stem, double volume = 1.0, double pitch = 1.0);
// (heavy, light, ms) of one shot or swing.
Rumble weapon_rumble(const WeaponDefinition& data);

std::string trigger_word(const std::string& word);
std::vector<std::string> trigger_options(const std::string& name, const WeaponDefinition& data);
std::string scope_mode(const std::string& name, const WeaponDefinition& data);
std::vector<std::string> available_modes(const std::string& name, const WeaponDefinition& data);
// The mode's variant (one that gives nothing for the base); valid while the record is.
const ModeVariant& mode_variant(const std::string& name, const WeaponDefinition& data,
                         std::optional<std::string> mode = std::nullopt);
std::string cue_stem(const WeaponDefinition& data, const std::string& mode, const std::string& kind,
                     const std::string& fallback);
void announce_mode(const WeaponDefinition& data, const std::string& cur, const std::string& nxt);
void say_cannot_fire(const WeaponDefinition& data);

// False (with a spoken line, nothing changed) when spare rounds would not fit in the inventory.
bool apply_clip_change(const std::string& name, const WeaponDefinition& data, const std::string& was,
                       const std::string& now);
int biomass_held();
std::optional<std::string> summoner_block();
void drop_crate();
// The weapon tick's scope step: `scope_dist` follows the weapon and mode in hand, and a raised scope
// pings every SCOPE_PING_TICKS ticks.
void tick_scope();

// Ticks of `firecooldown` after a refused press, an empty clip or a throw with nothing to throw.
inline constexpr int REFUSED_COOLDOWN = 5;
// A burst trigger word with no count after "burst" fires this many rounds.
inline constexpr int DEFAULT_BURST = 3;
// Ticks of the handling cool-down after an unload.
inline constexpr int UNLOAD_COOLDOWN = 10;
// A noise that neither the mode nor the definition gives.
inline constexpr double DEFAULT_NOISE = 8.0;
// The lowest stamina factor a swing's cool-down is stretched by.
inline constexpr double MIN_STAMINA_FACTOR = 0.05;

// Seconds of the monotonic clock (`_now`).
double now();
// Starts a lob charge; a running charge keeps its start.
void start_charge();
// Throws or lobs the weapon with the charge fraction `frac` (0..1).
void throw_weapon(GameSession* session, const std::string& name, const WeaponDefinition& data, double frac = 1.0);
// One round or swing; false when the clip was empty.
bool fire_round(GameSession* session, const std::string& name, const WeaponDefinition& data, const std::string& mode);
// Whether a lob charge is running.
bool is_charging();
// One bayonet thrust (`handle_bayonet`); true when it was made.
bool bayonet_thrust(GameSession* session);
// Completes a reload whose count has run out.
void finish_reload(GameSession* session);
// A swing's cool-down stretched by the stamina factor: max(1, round-half-even(cooldown / max(factor, 0.05))).
int stretched_cooldown(double cooldown, double factor);

int find_ammo_slot(const std::string& ammo_type);
std::vector<int> slots_of_class(int cls);
std::optional<int> current_class();

}  // namespace weapons::detail
