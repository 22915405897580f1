// The weapon table's local rows and the module's fixed tables: classes' rumble, sound stems, scope
// distances, refusals and mode cues. Nothing here is read from a file.
#include <array>
#include <string_view>

#include "combat/weapons/weapons_internal.h"
#include "systems/i18n.h"

namespace weapons::detail {
namespace {

// One local row: the nine fields every row carries, and the two flags a few carry.
struct LocalRow {
    // The table key. equipped() looks up the inventory's item name with it, so the spelling must
    // match exactly.
    const char* name;
    // Sound folder below "Weapons"; it often differs from the name, as with "Sledgehammer" and
    // "Hammer".
    const char* folder;
    // One of the CLS_ numbers; it also picks the default rumble and takes part in the choice of
    // triggers.
    int cls;
    // Rounds in one load, 0 for the rows that take no ammunition.
    int clip;
    int cooldown;
    // handle_reload raises this to at least 1, so a 0 here would still make a reload last one
    // tick.
    int reload_ticks;
    const char* ammo_type;  // "" = none
    // Whole numbers here; build_local widens damage and noise to the double fields of the record.
    int damage;
    const char* hit_type;
    int noise;
    // A lobbed weapon is not given the extra "rapid" trigger.
    bool lob;
    // A thrown weapon is refused by loading_weapon, so neither reloading nor unloading acts on it,
    // even though it names an ammunition type.
    bool thrown;
};

// In table order: a class's weapons cycle in this order.
constexpr LocalRow LOCAL[] = {
    {"Axe", "Axe", CLS_MELEE, 0, 6, 25, "", 25, "Axe", 3, false, false},
    {"Riot Shield", "RiotShield", CLS_MELEE, 0, 6, 25, "", 10, "Shield", 3, false, false},
    {"Ballistic Shield", "BShield", CLS_MELEE, 0, 6, 25, "", 10, "Shield", 3, false, false},
    {"Machete", "Machete", CLS_MELEE, 0, 6, 0, "", 20, "Machete", 3, false, false},
    {"Sledgehammer", "Hammer", CLS_MELEE, 0, 8, 0, "", 30, "Hammer", 4, false, false},
    {"Claws", "Claws", CLS_MELEE, 0, 5, 25, "", 20, "Axe", 3, false, false},
    {"Direct", "Direct", CLS_PISTOL, 0, 30, 0, "", 0, "Direct", 3, false, false},
    {"Howl", "Howl", CLS_SHOTGUN, 0, 71, 0, "", 0, "Howl", 8, false, false},
    {"Summoner", "Summoner", CLS_LEVER, 0, 71, 0, "", 0, "Howl", 8, false, false},
    {"Glock 19", "G19", CLS_PISTOL, 15, 3, 22, "9mm ammo", 20, "Bullet", 8, false, false},
    {"Glock 17", "G17", CLS_PISTOL, 17, 3, 22, "9mm ammo", 20, "Bullet", 8, false, false},
    {"Detonics Combat Master", "Detonics", CLS_PISTOL, 7, 3, 22, ".45 ACP ammo", 30, "Bullet", 8, false, false},
    {"Desert Eagle", "Eagle", CLS_PISTOL, 7, 4, 22, ".45 ACP ammo", 35, "Bullet", 12, false, false},
    {"Ruger Blackhawk", "Blackhawk", CLS_PISTOL, 6, 4, 22, ".45 ACP ammo", 25, "Bullet", 10, false, false},
    {"Ruger GP100", "GP100", CLS_PISTOL, 6, 4, 22, ".45 ACP ammo", 25, "Bullet", 10, false, false},
    {"MK23", "MK23", CLS_PISTOL, 12, 3, 22, ".45 ACP ammo", 25, "Bullet", 8, false, false},
    {"Steyr TMP", "TMP", CLS_PISTOL, 30, 3, 22, "9mm ammo", 15, "Bullet", 8, false, false},
    {"AA12", "AA12", CLS_SHOTGUN, 32, 3, 25, "Shotgun shells", 50, "Shell", 15, false, false},
    {"Benelli", "Benelli", CLS_SHOTGUN, 8, 3, 25, "Shotgun shells", 60, "Shell", 15, false, false},
    {"Browning Citori", "Citori", CLS_SHOTGUN, 2, 6, 20, "Shotgun shells", 70, "Shell", 15, false, false},
    {"SPAS12", "SPAS12", CLS_SHOTGUN, 9, 3, 25, "Shotgun shells", 65, "Shell", 15, false, false},
    {"Armsel Striker", "Striker", CLS_SHOTGUN, 12, 3, 25, "Shotgun shells", 55, "Shell", 15, false, false},
    {"Winchester", "Winchester", CLS_LEVER, 5, 4, 25, ".30 calibur", 35, "Bullet", 10, false, false},
    {"Marlin", "Marlin", CLS_LEVER, 6, 4, 25, ".30 calibur", 35, "Bullet", 9, false, false},
    {"Remington", "Remington", CLS_LEVER, 6, 5, 25, ".30 calibur", 40, "Bullet", 16, false, false},
    {"MP5", "MP5", CLS_SMG, 30, 2, 25, "9mm ammo", 15, "Bullet", 8, false, false},
    {"Uzi", "Uzi", CLS_SMG, 40, 2, 25, "9mm ammo", 12, "Bullet", 8, false, false},
    {"UMP45", "UMP45", CLS_SMG, 25, 2, 25, ".45 ACP ammo", 18, "Bullet", 8, false, false},
    {"Vector", "Vector", CLS_SMG, 25, 2, 25, ".45 ACP ammo", 20, "Bullet", 8, false, false},
    {"M-1928", "M1928", CLS_SMG, 50, 2, 25, ".45 ACP ammo", 15, "Bullet", 8, false, false},
    {"MAC-10", "MAC10", CLS_SMG, 30, 3, 22, ".45 ACP ammo", 15, "Bullet", 8, false, false},
    {"AR15", "AR15", CLS_ASSAULT, 30, 2, 25, "5.56mm ammo", 25, "Bullet", 10, false, false},
    {"AK47", "AK47", CLS_ASSAULT, 40, 2, 25, "7.62mm ammo", 28, "Bullet", 7, false, false},
    {"ACR", "ACR", CLS_ASSAULT, 20, 2, 25, "7.62mm ammo", 26, "Bullet", 15, false, false},
    {"Steyr AUG", "Aug", CLS_ASSAULT, 30, 2, 25, "5.56mm ammo", 24, "Bullet", 10, false, false},
    {"M4A1", "M4A1", CLS_ASSAULT, 30, 2, 25, "5.56mm ammo", 25, "Bullet", 15, false, false},
    {"SCAR-H", "SCARH", CLS_ASSAULT, 20, 2, 25, "7.62mm ammo", 30, "Bullet", 10, false, false},
    {"M16", "M16", CLS_ASSAULT, 30, 2, 25, "5.56mm ammo", 25, "Bullet", 10, false, false},
    {"M60", "M60", CLS_LMG, 100, 6, 25, "7.62mm ammo", 25, "Vulcan", 20, false, false},
    {"M240", "M240", CLS_LMG, 150, 6, 25, "7.62mm ammo", 25, "Vulcan", 20, false, false},
    {"HK23E", "HK23E", CLS_LMG, 150, 6, 25, "5.56mm ammo", 22, "Vulcan", 20, false, false},
    {"MG4", "MG4", CLS_LMG, 200, 6, 25, "5.56mm ammo", 22, "Vulcan", 20, false, false},
    {"Barrett M82", "Barrett", CLS_SNIPER, 10, 0, 20, "7.62mm ammo", 80, "Sniper", 25, false, false},
    {"Anzio 20mm", "Anzio", CLS_SNIPER, 5, 0, 25, "7.62mm ammo", 150, "Sniper", 30, false, false},
    {"M40", "M40", CLS_SNIPER, 1, 0, 20, "7.62mm ammo", 70, "Sniper", 20, false, false},
    {"WA2000", "WA2000", CLS_SNIPER, 1, 0, 20, "7.62mm ammo", 65, "Sniper", 20, false, false},
    {"Longbow", "Longbow", CLS_BOW, 1, 0, 11, "Arrows", 45, "Arrow", 1, false, false},
    {"Crossbow", "Crossbow", CLS_BOW, 1, 0, 14, "Arrows", 50, "Arrow", 1, false, false},
    {"Chainsaw", "Chainsaw", CLS_SPECIAL, 100, 4, 25, "Gas", 20, "Chainsaw", 30, false, false},
    {"Flamethrower", "Flamethrower", CLS_SPECIAL, 100, 3, 25, "Gas", 8, "Flame", 2, false, false},
    {"M79", "M79", CLS_EXPLOSIVE, 1, 0, 20, "Grenade", 100, "Explosive", 30, true, false},
    {"Field kit", "Fieldkit", CLS_FIELDKIT, 4, 12, 25, "Med kit", 0, "Bullet", 1, false, false},
    {"Bottles", "Bottles", CLS_FIELDKIT, 1, 6, 18, "Bottles", 0, "Bottle", 1, true, true},
};
// Adding or removing a row means changing LOCAL_ROWS too, or the build stops here. "Crate" is not
// counted; it comes from carry_items.
static_assert(std::size(LOCAL) == LOCAL_ROWS, "the offline table has 53 local rows");

// Turns the compact rows into full records in the same order. Whatever a row lacks, such as
// triggers, modes, bayonet and range, keeps the record's default, so the only mode a local weapon
// can offer is the "scope" that available_modes adds.
OrderedMap<std::string, WeaponDefinition> build_local() {
    OrderedMap<std::string, WeaponDefinition> rows;
    for (const LocalRow& r : LOCAL) {
        // Names must be unique: a second row of the same name would replace the first, and the
        // table would be one record short although the row count above still held.
        rows.insert_or_assign(r.name, WeaponDefinition{.folder = r.folder,
                                                       .cls = r.cls,
                                                       .clip = r.clip,
                                                       .cooldown = r.cooldown,
                                                       .reload_ticks = r.reload_ticks,
                                                       .ammo_type = r.ammo_type,
                                                       .damage = static_cast<double>(r.damage),
                                                       .hit_type = r.hit_type,
                                                       .noise = static_cast<double>(r.noise),
                                                       .lob = r.lob,
                                                       .thrown = r.thrown});
    }
    // The field kit's fire sound is its "Apply" file.
    rows["Field kit"].sounds = {SoundEntry{.kind = "fire", .file = "Apply"}};
    return rows;
}

// Ties a class number to its rumble, so the rows below may stand in any order.
struct ClassRumble {
    int cls;
    Rumble rumble;
};
// The values are heavy motor, light motor and milliseconds: a shotgun's {1.0, 0.3, 180} is the
// heavy motor at full and the light one at 0.3 for 180 ms. CLS_FIELDKIT has no row, so
// weapon_rumble gives it RUMBLE_DEFAULT unless the weapon brings its own.
constexpr ClassRumble RUMBLE_BY_CLASS[] = {
    {CLS_LMG, {0.6, 0.55, 70}},    {CLS_MELEE, {0.55, 0.2, 90}},  {CLS_PISTOL, {0.4, 0.5, 70}},
    {CLS_SHOTGUN, {1.0, 0.3, 180}}, {CLS_LEVER, {0.7, 0.3, 110}},  {CLS_SMG, {0.2, 0.6, 50}},
    {CLS_ASSAULT, {0.45, 0.45, 60}}, {CLS_BOW, {0.15, 0.1, 60}},   {CLS_SPECIAL, {0.5, 0.4, 90}},
    {CLS_SNIPER, {1.0, 0.2, 250}},  {CLS_EXPLOSIVE, {1.0, 0.4, 220}},
};

// Where weapon_sound starts before any sound entry replaces the stem: "fire" begins as "Fire", and
// the field kit's own entry turns it into "Apply". A kind without a row serves as its own stem.
constexpr std::pair<std::string_view, std::string_view> SOUND_STEM[] = {
    {"fire", "Fire"}, {"empty", "Empty"}, {"reloading", "Reloading"},
    {"reloaded", "Reloaded"}, {"draw", "Draw"}, {"unload", "Unload"},
};

// Keyed by weapon name, spelt as in the weapon table. Being listed is what gives a weapon a scope
// at all: scope_mode tests only for presence, and a name missing here gets no added "scope" mode.
constexpr std::pair<std::string_view, double> SCOPE_DIST[] = {
    {"Winchester", 20}, {"Marlin", 18},     {"Remington", 18},   {"M40", 40},
    {"WA2000", 40},     {"Steyr AUG", 20},  {"Barrett M82", 40}, {"Anzio 20mm", 60},
};

// Keyed by the mode a weapon requires. Each text is a translation key followed by its English
// source. say_cannot_fire uses its general line for a required mode that is not listed, so a new
// one works without a row but is explained less exactly.
constexpr std::pair<std::string_view, Text> CANNOT_FIRE[] = {
    {"brace", {"weapon.must_brace", "The weapon must be braced to fire."}},
    {"crouch", {"weapon.must_crouch", "You must crouch to fire."}},
    {"repel", {"weapon.must_repel", "Switch to repel mode to strike."}},
};

// Each row gives the stem for switching on, the stem for switching off, then the two spoken texts
// in the same order. Entering "crouch" plays "BipodOn" and says "Crouching."; leaving it for
// normal plays "BipodOff" and says "Standing.". The stems are only fallbacks, since a mode's own
// "modeOn" or "modeOff" file comes first in cue_stem.
constexpr std::pair<std::string_view, ModeCue> MODE_CUES[] = {
    {"silenced", {"SilencerOn", "SilencerOff", {"weapon.silenced", "Silenced."}, {"weapon.silencer_off", "Silencer off."}}},
    {"suppressed", {"SuppressorOn", "SuppressorOff", {"weapon.suppressed", "Suppressor on."},
                    {"weapon.suppressor_off", "Suppressor off."}}},
    {"scope", {"ScopeOn", "ScopeOff", {"weapon.scope_on", "Scope on."}, {"weapon.scope_off", "Scope off."}}},
    {"scatter", {"ScatterOn", "ScatterOff", {"weapon.scatter_on", "Scatter shot."}, {"weapon.scatter_off", "Scatter off."}}},
    {"brace", {"BraceOn", "BraceOff", {"weapon.braced", "Weapon braced."}, {"weapon.brace_off", "Brace off."}}},
    {"crouch", {"BipodOn", "BipodOff", {"weapon.crouching", "Crouching."}, {"weapon.standing", "Standing."}}},
    {"defensive", {"DefenseOn", "DefenseOff", {"weapon.defensive", "Defensive mode."}, {"weapon.offensive", "Offensive mode."}}},
    {"counter", {"Defensive", "DefenseOff", {"weapon.counter", "Counter."}, {"weapon.offensive", "Offensive mode."}}},
    {"brute", {"Grip", "Grip", {"weapon.brute_force", "Brute force."}, {"weapon.tight_grip", "Tight grip."}}},
    {"repel", {"Grip", "Grip", {"weapon.repel", "Repel mode."}, {"weapon.guard", "Guard mode."}}},
    {"raised", {"Grip", "Grip", {"weapon.shield_raised", "Raised."}, {"weapon.shield_lowered", "Lowered."}}},
    {"repeater", {"RepeatOn", "RepeatOff", {"weapon.repeater", "Repeater."}, {"weapon.repeater_off", "Single shot."}}},
};
// A change in the number of cues has to be made here as well, so a row cannot be dropped
// unnoticed.
static_assert(std::size(MODE_CUES) == 12);

// Works for each of the tables of pairs above. The value type is taken from the table's first
// element, so a table must not be empty, and the result is a copy rather than a reference into it.
template <class Table>
auto lookup(const Table& table, std::string_view key) -> std::optional<decltype(table[0].second)> {
    // Exact, case-sensitive comparison in table order; the first match wins, so a repeated key
    // further down would never be reached.
    for (const auto& [k, v] : table)
        if (k == key) return v;
    // No match is an ordinary answer, and each caller has its own fallback: the kind itself as
    // stem, no scope, the general refusal, or the mode's bare name.
    return std::nullopt;
}

}  // namespace

// The translation is looked up at each call and not when the tables are built, which lets them
// stay constexpr and hold only the key and the English source.
std::string Text::operator()(const text::Params& params) const { return i18n::t(key, source, params); }

// Built on first use and constant from then on. The live table is filled with copies, so these
// rows survive whatever replaces it and reset() can bring them back.
const OrderedMap<std::string, WeaponDefinition>& local_rows() {
    static const auto rows = build_local();
    return rows;
}

// Kept apart from the local rows because carried objects are not part of their fixed count. The
// callers add them after the weapons, so "Crate" comes last in the table.
const OrderedMap<std::string, WeaponDefinition>& carry_items() {
    static const auto items = [] {
        OrderedMap<std::string, WeaponDefinition> m;
        // No ammunition type means handle_reload and handle_unload return at once for it, and
        // `carry` marks it as an object that is held and not fired.
        m.insert_or_assign("Crate", WeaponDefinition{.folder = "Items",
                                                     .cls = CLS_SPECIAL,
                                                     .clip = 0,
                                                     .cooldown = 0,
                                                     .reload_ticks = 0,
                                                     .ammo_type = "",
                                                     .damage = 0,
                                                     .hit_type = "Bullet",
                                                     .noise = 1,
                                                     .carry = true});
        return m;
    }();
    return items;
}

// None for a class without a row. The weapon's own rumble is not considered here; weapon_rumble
// checks that first.
std::optional<Rumble> rumble_by_class(int cls) {
    for (const auto& r : RUMBLE_BY_CLASS)
        if (r.cls == cls) return r.rumble;
    return std::nullopt;
}

// The view points at a string literal, so it stays valid for the whole run.
std::optional<std::string_view> sound_stem(std::string_view kind) { return lookup(SOUND_STEM, kind); }
std::optional<double> scope_dist(std::string_view name) { return lookup(SCOPE_DIST, name); }
std::optional<Text> cannot_fire(std::string_view mode) { return lookup(CANNOT_FIRE, mode); }
std::optional<ModeCue> mode_cue(std::string_view mode) { return lookup(MODE_CUES, mode); }

// The one place for the module's changing state, including the trigger and mode selections by
// weapon name. As a local static it is created on first use, so it does not depend on the order in
// which other files' globals are set up.
State& state() {
    static State s;
    return s;
}

// Forgets the selections and puts the starting table back. The table is emptied and refilled in
// place, so references to the table itself stay good, but record pointers such as the one in
// Equipped do not survive the clear and must be fetched again.
void reset() {
    state() = State{};
    WeaponTable& table = WEAPON_DATA();
    table.clear();
    // Local rows first, then the carried items: the same order as the first build in WEAPON_DATA,
    // which weapon cycling relies on.
    for (const auto& [name, row] : local_rows()) table.insert_or_assign(name, row);
    for (const auto& [name, row] : carry_items()) table.insert_or_assign(name, row);
}

}  // namespace weapons::detail

namespace weapons {

// Filled on the first call, then the same object for every caller. It can be written to, so a
// change made through the reference is seen everywhere, while the constant rows it was copied from
// stay untouched.
WeaponTable& WEAPON_DATA() {
    static WeaponTable table = [] {
        WeaponTable t;
        for (const auto& [name, row] : detail::local_rows()) t.insert_or_assign(name, row);
        for (const auto& [name, row] : detail::carry_items()) t.insert_or_assign(name, row);
        return t;
    }();
    return table;
}

}  // namespace weapons
