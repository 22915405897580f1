// Event sounds: "body_sound", "zombie_hit", "zombie_killed", "bullet_miss", "player_sound",
// "lob_impact", "world_sound", "behemoth_sound", "truck_sound", "truck_board", "truck_unboard"; the
// fall sound of a killed zombie and the pickup sounds of items.
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/truck_sounds.h"
#include "game_state.h"
#include "network/events.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/shots.h"
#include "network/world.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/speech.h"
#include "systems/world_random.h"

namespace network::detail {

namespace {

// Ranges in tiles (most events are heard over the hearing range, `sound::DEFAULT_RANGE`): quiet
// player sounds and world one-shots, the behemoth and trucks' defaults.
constexpr double QUIET_RANGE = 25.0;
constexpr double BEHEMOTH_RANGE = 60.0;
constexpr double TRUCK_RANGE = 45.0;
// The nest heart's type: its hit sound has one variant.
constexpr int ZTYPE_NEST_HEART = 100;
// A hit zombie's growl fades out over this long, ms.
constexpr int GROWL_FADE_MS = 100;

// Milliseconds from a zombie's kill to its body's fall, by type.
constexpr int FALL_DELAY_DEFAULT_MS = 700;
// The result is added to the media clock in `schedule_fall_sound`. A type without a case of its
// own, such as 1, falls after 700 ms.
int fall_delay_ms(int ztype) {
    switch (ztype) {
        case 2: return 560;   // Canine
        case 3: return 980;   // Giant
        case 4: return 1120;  // Tyrant
        case 9: return 980;   // Matriarch
        case 12: return 1120; // Dire
        default: return FALL_DELAY_DEFAULT_MS;
    }
}

// The fall sound's stem for a footstep surface.
// The fall's file name on a surface (a surface without one of its own: the hard fall).
std::string_view fall_file(std::string_view surface) {
    // The views refer to string literals, so a returned file name stays valid however short-lived
    // the `surface` argument was.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> table{{
        {"Carpet", "FallCarpet.ogg"}, {"Dirt", "FallDirt.ogg"},   {"Grass", "FallGrass.ogg"}, {"Hard", "FallHard.ogg"},
        {"Metal", "FallMetal.ogg"},   {"Mud", "FallMud.ogg"},     {"Water", "FallWater.ogg"}, {"Wood", "FallWood.ogg"},
    }};
    for (const auto& [name, file] : table)
        if (name == surface) return file;
    return "FallHard.ogg";
}

// Turns a path relative to the sound folder into a file to play. An empty result means that there
// is none, which callers use to stay silent or try another file.
std::string pack_file(const std::string& relative) {
    return sound::find_sound(sound_names::join(config::SOUND_PATH, relative));
}

// Position keys of an event: a value that is not a finite number refuses the message.
double coord(const Value& v, double fallback) {
    // Handlers pass the player's own position as the fallback, so an event without coordinates is
    // placed at the listener.
    const double d = v.num_or(fallback);
    if (!std::isfinite(d)) throw BadMessage(v.where() + " is not a finite number");
    return d;
}

int int_of(const Value& v, int fallback) {
    // Read as 64 bits and checked before narrowing: 4294967297 is refused here, where a bare cast
    // to a 32-bit int would turn it into 1.
    const std::int64_t n = v.integer_or(fallback);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw BadMessage(v.where() + " is out of range");
    return static_cast<int>(n);
}

// A pitch: absent or 0 gives 1.0; a value that is not finite or not above 0 refuses the message.
double pitch_of(const Value& v) {
    const double p = v.num_or(1.0);
    // Tested before the checks below, so 0 means normal pitch and not an error. NaN fails this
    // comparison and is refused by the next line.
    if (p == 0.0) return 1.0;
    if (!std::isfinite(p) || p < 0.0) throw BadMessage(v.where() + " is not a pitch");
    return p;
}

double range_of(const Value& v, double fallback) {
    const double r = v.num_or(fallback);
    // A range of 0 means "not given" and takes the fallback, just like an absent key; only
    // negative and non-finite values refuse the message.
    if (r == 0.0) return fallback;
    if (!std::isfinite(r) || r < 0.0) throw BadMessage(v.where() + " is not a range");
    return r;
}

// Fades a zombie's growl out.
void silence_growl(MpZombie& z) {
    // 0 marks a zombie with no growl playing. Resetting the handle below makes a second call for
    // the same zombie do nothing.
    if (z.zcry == 0) return;
    sound::get_sound_manager().fadeout(z.zcry, GROWL_FADE_MS);
    z.zcry = 0;
}

// Sets of item names for the pickup sounds.
using Names = std::set<std::string, std::less<>>;

// Maps an item's exact name to its file stem in the "Get" folder. Built at the first call and kept
// for the rest of the run.
const std::map<std::string, std::string, std::less<>>& ammo_sounds() {
    static const std::map<std::string, std::string, std::less<>> t = {
        {"9mm ammo", "9mm"},     {"5.56mm ammo", "556"},     {"7.62mm ammo", "762"}, {".45 ACP ammo", "45acp"},
        {".30 calibur", "30cal"}, {"Shotgun shells", "shells"}, {"Arrows", "arrow"},    {"Gas", "gas"},
        {"Grenade", "grenade"},  {"Bottles", "Bottles"},
    };
    return t;
}
const std::map<std::string, std::string, std::less<>>& consumable_sounds() {
    static const std::map<std::string, std::string, std::less<>> t = {
        {"Food", "Food"}, {"Diesel fuel", "Diesel"}, {"Field kit", "Fieldkit"}, {"Med kit", "Medkit"}};
    return t;
}
// These sets are matched against the whole name, case included, after `item_sound_for` has removed
// a leading "#". A name absent from them all can still get a sound through its row in the weapon
// table.
const Names ACCESSORIES = {"Nikon Scope",      "Yukon Scope",       "Combat Scope",      "Long bayonet",
                           "Short bayonet",    "Leather Bracer",    "Small Silencer",    "Large Suppressor",
                           "Small Suppressor", "Crossbow magazine", "Magpul Suppressor", "Maverick Suppressor"};
const Names PISTOLS = {"MAC-10",       "Glock 17",        "Steyr TMP",              "Ruger GP100", "Desert Eagle",
                       "Ruger Blackhawk", "Detonics Combat Master", "MK23", "Glock 19"};
const Names SPORTS = {"Marlin", "Remington", "Winchester"};
const Names ASSAULTS = {"SCAR-H", "Steyr AUG", "ACR", "M16", "AK47", "AR15", "M4A1"};
const Names SMGS = {"M-1928", "MP5", "Uzi", "UMP45", "Vector"};
const Names SHOTGUNS = {"Armsel Striker", "Browning Citori", "AA12", "SPAS12", "Benelli"};
const Names LMGS = {"M60", "MG4", "M240", "HK23E"};
const Names SNIPERS = {"Anzio 20mm", "Barrett M82", "M40", "WA2000"};
// The armour pieces; "Damaged " in front of any name sounds as armour too.
const Names ARMOR = {"Hard hat",
                     "SWAT vest",
                     "Camo pants",
                     "Work jeans",
                     "Work shoes",
                     "Camo jacket",
                     "Plate armor",
                     "Adult diaper",
                     "Apronic belt",
                     "Apronic vest",
                     "Athletic cup",
                     "Combat boots",
                     "U-mart shirt",
                     "Utility belt",
                     "Apronic boots",
                     "Ceramic armor",
                     "Doctor's coat",
                     "Running shoes",
                     "Apronic helmet",
                     "Balls of Steel",
                     "Bunny slippers",
                     "Leather jacket",
                     "Paintball mask",
                     "Raider uniform",
                     "Running shorts",
                     "Tuxedo T-shirt",
                     "Astronaut pants",
                     "Composite armor",
                     "Military helmet",
                     "Reflective vest",
                     "Riot face guard",
                     "Apronic leggings",
                     "Armored leggings",
                     "Ceramic leggings",
                     "Inflatable sheep",
                     "Steel toed boots",
                     "Plastic shin pads",
                     "Metal shoulder pads",
                     "Pouch of Triad tiles",
                     "Apronic shoulder pads",
                     "Football shoulder pads",
                     "Glow in the dark shoes",
                     "Wolf head shoulder pads",
                     "Motorcycle shoulder pads",
                     "Boots",
                     "Quiver",
                     "Overalls",
                     "Epaulettes"};

// The position in the array is the weapon class number, so the order must not change: class 3 is
// "Shotgun". A number outside 0 to 11 gives null, which the caller must test.
const char* class_sound(int cls) {
    static constexpr std::array<const char*, 12> names = {"MachineGun", "Melee",  "Pistol",     "Shotgun",
                                                          "Sport",      "SMG",    "Assault",    "Projectile",
                                                          "Special",    "Sniper", "Explosive",  "FieldKit"};
    if (cls < 0 || cls >= static_cast<int>(names.size())) return nullptr;
    return names[static_cast<std::size_t>(cls)];
}

// One code point of UTF-8 text at `i` (advancing `i`); none for a broken sequence.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    // `i` must be below the text's size on entry. It moves only on success, so after a failure it
    // still points at the broken sequence.
    const auto b = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    // The lead byte gives the length and the highest bits; each later byte adds six more. For C3
    // A9 that is 3, then 3 * 64 + 41 = 233, the letter U+00E9.
    if (b < 0x80) { len = 1; cp = b; }
    else if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; }
    else return std::nullopt;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + static_cast<std::size_t>(len) > s.size()) return std::nullopt;
    for (int k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t min_of_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses values written in more bytes than they need, along with surrogates and anything
    // above 0x10FFFF. C0 AF, for example, would decode to 0x2F, a slash, but 0x2F is below the
    // two-byte minimum of 0x80.
    if (cp < min_of_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += static_cast<std::size_t>(len);
    return cp;
}

// The C library's Unicode classification, independent of the process's locale.
locale_t unicode_locale() {
    // Created once, at the first use, and kept for the whole run. Where "C.UTF-8" is not installed
    // the plain "C" locale takes its place.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

}  // namespace

// True for a non-empty name made of letters and digits alone. The handlers below build file paths
// from message text, and this check keeps out slashes, dots and spaces: "Fire2" passes, "../Fire"
// fails at its first character.
bool plain_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size();) {
        const auto cp = next_code_point(name, i);
        if (!cp) return false;
        if (*cp < 0x80) {
            const auto c = static_cast<unsigned char>(*cp);
            // ASCII is compared by hand, so the result for these characters does not depend on any
            // locale; the C library is asked only about the rest.
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        } else if (iswalnum_l(static_cast<wint_t>(*cp), unicode_locale()) == 0) {
            return false;
        }
    }
    return true;
}

std::int64_t bounded_delay_ms(const Value& v, double fallback_ms) {
    const double d = v.num_or(fallback_ms);
    // Must come before the clamp, which lets NaN through; converting NaN to an integer is
    // undefined.
    if (!std::isfinite(d)) throw BadMessage(v.where() + " is not a finite number");
    // A negative delay becomes 0 and one above the server limit is cut to it. The fraction is
    // dropped, so 12.9 ms gives 12.
    return static_cast<std::int64_t>(std::clamp(d, 0.0, MAX_SERVER_DELAY_S * 1000.0));
}

// Returns the folder and file stem of an item's pickup sound, or none. The first match wins, so
// the order of the tests is part of the result: prefixes come before exact names, and the weapon
// table is asked last.
std::optional<std::pair<std::string, std::string>> item_sound_for(std::string name) {
    using Pair = std::pair<std::string, std::string>;
    // Only one leading "#" is removed, and every test below sees the name without it.
    if (name.starts_with("#")) name.erase(0, 1);
    if (name.starts_with("Damaged ")) return Pair{"Get", "Armour"};
    // Must stand before the two prefix tests below, which would otherwise turn the flags into
    // "Special" and "Quest".
    if (name == "+ Red flag" || name == "- Red flag" || name == "+ Blue flag" || name == "- Blue flag")
        return Pair{"Get", "Baby"};
    if (name.starts_with("-")) return Pair{"Get", "Special"};
    if (name.starts_with("+")) return Pair{"Get", "Quest"};
    // From here on the whole name must match: "9mm ammo" gives "Get" and "9mm", while a longer
    // name containing it does not.
    if (auto it = ammo_sounds().find(name); it != ammo_sounds().end()) return Pair{"Get", it->second};
    if (name == "Sprained ankle") return Pair{"Player", "Ankle"};
    if (name == "Broken leg") return Pair{"Player", "Leg"};
    if (name == "Biomass") return Pair{"Get", "Biomass"};
    if (auto it = consumable_sounds().find(name); it != consumable_sounds().end()) return Pair{"Get", it->second};
    if (ACCESSORIES.contains(name)) return Pair{"Get", "Accessory"};
    if (name == "Axe" || name == "Riot Shield" || name == "Ballistic Shield" || name == "Sledgehammer" ||
        name == "Claws")
        return Pair{"Get", "Melee"};
    if (name == "Machete") return Pair{"Get", "Knife"};
    if (PISTOLS.contains(name)) return Pair{"Get", "Pistol"};
    if (SPORTS.contains(name)) return Pair{"Get", "Sport"};
    if (ASSAULTS.contains(name)) return Pair{"Get", "Assault"};
    if (SMGS.contains(name)) return Pair{"Get", "SMG"};
    if (SHOTGUNS.contains(name)) return Pair{"Get", "Shotgun"};
    if (LMGS.contains(name)) return Pair{"Get", "MachineGun"};
    if (name == "Vulcan Minigun") return Pair{"Get", "Gatling"};
    if (name == "Chainsaw" || name == "Flamethrower") return Pair{"Get", "Combustion"};
    if (SNIPERS.contains(name)) return Pair{"Get", "Sniper"};
    if (name == "M79") return Pair{"Get", "Explosive"};
    if (name == "Shortbow" || name == "Longbow" || name == "Crossbow") return Pair{"Get", "Projectile"};
    if (ARMOR.contains(name)) return Pair{"Get", "Armour"};
    try {
        // Reached only by names that no list above knows. The weapon's class picks the stem, so an
        // unlisted weapon of class 3 sounds as "Shotgun"; a class without a name leads to no
        // sound.
        const weapons::WeaponTable& table = weapons::WEAPON_DATA();
        if (auto it = table.find(name); it != table.end())
            if (const char* stem = class_sound(it->second.cls)) return Pair{"Get", stem};
    } catch (...) {
        // A failure while looking the weapon up counts as no row.
    }
    return std::nullopt;
}

// Queues a killed zombie's fall on the surface under it, due after its type's fall delay.
void schedule_fall_sound(Session& s, int ztype, double zx, double zy, double freq) {
    // The surface is looked up at the time of the kill, not when the delayed sound is due.
    const std::string surface = map::get_tile_sound(zx, zy);
    // An unknown surface counts as "Hard". The conditional makes a temporary string, but `file`
    // does not refer to it: `fall_file` returns a view of a literal.
    const std::string_view file = fall_file(surface.empty() ? "Hard" : surface);
    // The type's own folder exactly (a stem found in another type's folder is not its fall), else Normal.
    std::string relative = "Zombies/";
    relative.append(zombie_folder(ztype)).append("/").append(file);
    // An absent file becomes an empty path, which sends the search on to the "Normal" folder.
    std::string path = sound_names::exact_file(sound_names::join(config::SOUND_PATH, relative)).value_or("");
    if (path.empty()) {
        relative.assign("Zombies/Normal/").append(file);
        path = pack_file(relative);
    }
    // Neither folder has a fall for this surface, so nothing is queued.
    if (path.empty()) return;
    // Due on the media clock: a type 3 zombie killed at 10000 ms falls at 10980. The track holds
    // the place of the kill, as the zombie itself may already have been erased.
    gs->delayed_sounds.emplace_back(s.media_ms() + fall_delay_ms(ztype), std::move(path), 0.0, 0.0, freq,
                                    DelayedSound::Track{zx, zy, sound::DEFAULT_RANGE});
}

void handle_body_sound(Session&, const Message& m) {
    // An absent kind counts as "hurt"; any other text is treated as a death.
    const bool hurt = m["kind"].str_or("hurt") == "hurt";
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    const int ztype = int_of(m["ztype"], 0);
    const int voice = int_of(m["voice"], 0);
    // No value means that the sound cannot be heard from the player's floor; 0.0 means that no
    // floor dampens it.
    const auto penalty = sound::cross_floor_penalty(floor, gs->floor, true, x, y);
    if (!penalty) return;
    // The attacker's sound takes no floor argument, so it is played only when there is no floor
    // penalty to apply. A `ztype` of 0, the default, names no attacker.
    if (hurt && ztype > 0 && *penalty == 0.0) play_zombie_sound_at(ztype, "Attack", x, y, 4, 1.0, true);
    // Voices 2 and 3 use the single "F" recording, giving "HurtF" or "DeathF". Every other voice
    // gets a numbered one, such as "Hurt2".
    const bool female = voice == 2 || voice == 3;
    std::string stem = hurt ? "Hurt" : "Death";
    stem += female ? "F" : std::to_string(world_random::uniform(1, 3));
    const std::string path = pack_file("Player/" + stem + ".ogg");
    if (path.empty()) return;
    sound::play_at({.file = path,
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .through_floor = sound::FloorRule::loud,
                    .walls = sound::Walls::counted,
                    .mono = true,
                    .track = !hurt});
}

void handle_zombie_hit(Session&, const Message& m) {
    const Value idx = m["idx"];
    const int ztype = int_of(m["ztype"], 1);
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const std::string hit = m["hitType"].str_or("Bullet");
    double pitch = 1.0;
    // Without an index the hit belongs to no known zombie: it still sounds, but at pitch 1.0 and
    // with no growl to silence.
    if (idx.present() && !idx.is_null()) {
        const int index = int_of(idx, 0);
        // An index that is not in the table is no error; the message carries its own type and
        // position, which are enough for the sound.
        if (auto it = gs->mp_zombies.find(index); it != gs->mp_zombies.end()) {
            silence_growl(it->second);
            pitch = it->second.zfreq;
        }
    }
    // Checked only here, so a hit name that is refused drops the sound but still leaves the growl
    // silenced.
    if (!plain_name(hit)) return;
    // The last number but two is how many variants the sound has: one for the nest heart, four for
    // the others.
    play_zombie_sound_at(ztype, hit, x, y, ztype == ZTYPE_NEST_HEART ? 1 : 4, pitch, true);
}

// The fields of a "zombie_killed", found in one walk: a flood of kills comes one message each.
enum KilledKey { K_IDX, K_ZTYPE, K_X, K_Y, K_FLOOR, K_HIT, K_KEYS };
// Must keep the order of `KilledKey`, because the handler reads the picked values by those
// positions. A new field needs an entry in both, with `K_KEYS` staying last as the count.
constexpr std::array<Value::Key, K_KEYS> KILLED_KEYS = {"idx", "ztype", "x", "y", "floor", "hitType"};

void handle_zombie_killed(Session& s, const Message& m) {
    const std::array<Value, K_KEYS> v = m.root().pick(KILLED_KEYS);
    const Value& idx = v[K_IDX];
    const int ztype = int_of(v[K_ZTYPE], 1);
    const double x = coord(v[K_X], gs->mya);
    const double y = coord(v[K_Y], gs->myb);
    const int floor = floor_or(v[K_FLOOR]);
    const std::string hit = v[K_HIT].str_or("Bullet");
    double pitch = 1.0;
    bool heard_already = false;
    if (idx.present() && !idx.is_null()) {
        const int index = int_of(idx, 0);
        if (auto it = gs->mp_zombies.find(index); it != gs->mp_zombies.end()) {
            silence_growl(it->second);
            // Copied before the erase below destroys the entry; the hit and the fall both use this
            // pitch.
            pitch = it->second.zfreq;
            gs->mp_zombies.erase(it);
        }
        // The clock is read for a zombie a predicted shot hit alone (a flood of kills has none).
        heard_already = recent_predicted_hits().contains(index) && take_recent_predicted_hit(index, s.now());
    }
    // A hit already heard from the player's own predicted shot is not played twice. This skips the
    // hit sound alone, and so does a refused hit name: the kill and fall sounds follow either way.
    if (!heard_already && plain_name(hit)) play_zombie_sound_at(ztype, hit, x, y, 4, pitch, true);
    std::string kill = sound_names::join(config::SOUND_PATH, "Weapons/Kill");
    kill.append(std::to_string(world_random::uniform(1, 3))).append(".ogg");
    kill = sound::find_sound(kill);
    sound::play_at({.file = kill, .at = sound::Point{x, y}, .floor = floor, .track = true});
    // Queued from the message's position and type, so the body falls even when the zombie was not
    // in the table.
    schedule_fall_sound(s, ztype, x, y, pitch);
}

void handle_bullet_miss(Session&, const Message& m) {
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    std::string weapon = m["weapon"].str_or("");
    const std::string wall = m["wall"].str_or("");
    // An empty wall is allowed and becomes "Wall" below; a wall that is given must be a plain
    // name, since it turns into a file name.
    if (!wall.empty() && !plain_name(wall)) return;
    // A message without a weapon uses the one the player holds. The slot is checked against both
    // ends first, and slot 0 is not looked up.
    if (weapon.empty() && gs->myweapon > 0 && gs->myweapon < ITEM_SLOTS) weapon = gs->item[gs->myweapon];
    if (weapon.empty()) return;
    const weapons::WeaponTable& table = weapons::WEAPON_DATA();
    const auto it = table.find(weapon);
    // Only weapons in the table have a folder to search, so an unknown name stays silent.
    if (it == table.end()) return;
    const std::string& folder = it->second.folder;
    // The folder comes from the weapon's row and not from the message, so it is tested as a path
    // within the sound pack and may be more than one plain name.
    if (!folder.empty() && !sound_names::inside_pack(folder)) return;
    const std::string file = (wall.empty() ? std::string("Wall") : wall) + ".ogg";
    // With wall "Metal" and folder "Rifle" this looks for "Weapons/Rifle/Metal.ogg"; with neither,
    // for "Weapons/Wall.ogg".
    const std::string path = pack_file(folder.empty() ? "Weapons/" + file : "Weapons/" + folder + "/" + file);
    sound::play_at({.file = path,
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .through_floor = sound::FloorRule::quiet,
                    .walls = sound::Walls::counted});
}

void handle_player_sound(Session&, const Message& m) {
    const std::string weapon = m["weapon"].str_or("");
    const std::string stem = m["sound"].str_or("");
    const double pitch = pitch_of(m["pitch"]);
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    const bool loud = m["loud"].boolean_or(false);
    // Both names are required: an absent one reads as empty, which `plain_name` refuses.
    if (!plain_name(weapon) || !plain_name(stem)) return;
    // Shots carry further than other player sounds. They use the loud floor rule and the full
    // hearing range, while the message's `loud` flag widens only the range.
    const bool fire = stem == "Fire";
    // Not heard from this floor: no variant is drawn.
    if (!sound::cross_floor_penalty(floor, gs->floor, fire, x, y)) return;
    std::string path = pack_file("Weapons/" + weapon + "/" + stem + ".ogg");
    if (path.empty()) return;
    // The variant is chosen from the resolved base file, so that file must exist even when
    // numbered ones do.
    sound::play_at({.file = sound::numbered_variant(path),
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .through_floor = fire ? sound::FloorRule::loud : sound::FloorRule::quiet,
                    .range = fire || loud ? sound::DEFAULT_RANGE : QUIET_RANGE,
                    .walls = sound::Walls::counted,
                    .pitch = pitch,
                    .mono = true});
}

void handle_lob_impact(Session& s, const Message& m) {
    const std::string weapon = m["weapon"].str_or("");
    const std::string stem = m["sound"].str_or("");
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const double pitch = pitch_of(m["pitch"]);
    // Bounded before it is used, so no message can queue a sound beyond the server limit or in the
    // past.
    const std::int64_t delay = bounded_delay_ms(m["delayMs"], 0.0);
    if (!plain_name(weapon) || !plain_name(stem)) return;
    const std::string path = pack_file("Weapons/" + weapon + "/" + stem + ".ogg");
    if (path.empty()) return;
    // Queued even for a delay of 0, in which case it is due at the current media time. No floor is
    // read from the message, so none is stored.
    gs->delayed_sounds.push_back(
        DelayedSound{s.media_ms() + delay, path, 0.0, 0.0, pitch, DelayedSound::Track{x, y, sound::DEFAULT_RANGE}});
}

void handle_world_sound(Session&, const Message& m) {
    const std::string folder = m["folder"].str_or("");
    const std::string file = m["file"].str_or("");
    const double pitch = pitch_of(m["pitch"]);
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    if (!plain_name(file)) return;
    std::size_t start = 0;
    // Checks the folder one part at a time. "Town/Bell" gives "Town" at 0 and, with `start` moved
    // to 5, "Bell". An empty folder, a doubled slash or one at either end produces an empty part
    // and refuses the whole message.
    while (true) {
        const std::size_t slash = folder.find('/', start);
        const std::string_view part =
            std::string_view(folder).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!plain_name(part)) return;
        // No slash is left, so the part just checked was the last one.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    sound::play_at({.file = pack_file(folder + "/" + file + ".ogg"),
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .through_floor = sound::FloorRule::quiet,
                    .range = QUIET_RANGE,
                    .walls = sound::Walls::counted,
                    .pitch = pitch,
                    .mono = true});
}

void handle_behemoth_sound(Session&, const Message& m) {
    const std::string folder = m["folder"].str_or("");
    const std::string file = m["file"].str_or("");
    const double pitch = pitch_of(m["pitch"]);
    const double range = range_of(m["range"], BEHEMOTH_RANGE);
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    // Unlike the world sounds, the folder here must be a single name; one with a slash is refused.
    if (!plain_name(folder) || !plain_name(file)) return;
    // Heard through a solid floor one level away, but with no penalty for it.
    if (!sound::cross_floor_penalty(floor, gs->floor, true, x, y)) return;
    sound::play_at({.file = pack_file(folder + "/" + file + ".ogg"),
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .range = range,
                    .walls = sound::Walls::counted,
                    .pitch = pitch,
                    .track = true});
}

void handle_truck_sound(Session&, const Message& m) {
    const std::string folder = m["folder"].str_or("");
    const std::string file = m["file"].str_or("");
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const double range = range_of(m["range"], TRUCK_RANGE);
    const double pitch = pitch_of(m["pitch"]);
    const int floor = floor_or(m["floor"]);
    // The names are checked before the hand-over; the floor goes along so that the truck code can
    // take it into account.
    if (!plain_name(folder) || !plain_name(file)) return;
    truck_sounds::play_truck_sound(folder, file, x, y, range, pitch, floor);
}

void handle_truck_board(Session&, const Message& m) {
    const int id = int_of(m["truckId"], 0);
    // 0 is the value of `riding_truck` when the player is on no truck, so it cannot name one.
    if (id == 0) return;
    // Everything is read before the state changes. A bad number throws here and leaves the player
    // where they were, not half aboard.
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    const double heading = coord(m["heading"], gs->mytheda);
    const std::string dest = m["dest"].str_or("");
    gs->riding_truck = id;
    gs->mya = x;
    gs->myb = y;
    gs->floor = 0;
    // All three headings start out equal, so no turn is left over from before the ride.
    gs->mytheda = gs->mytheda2 = gs->ride_prev_heading = heading;
    if (!dest.empty())
        speech::sayit(i18n::t("net.truck_board_dest", "You climb aboard the truck, bound for {dest}.", {{"dest", dest}}),
                      true);
    else
        speech::sayit(i18n::t("net.truck_board", "You climb aboard the truck."), true);
}

void handle_truck_unboard(Session&, const Message& m) {
    // When the player is not riding, the message is ignored, so a repeated one neither moves them
    // nor speaks again.
    if (gs->riding_truck == 0) return;
    // Read before the ride is ended, so a refused message leaves the player aboard. An absent
    // coordinate keeps the current one; floor and heading are not touched.
    const double x = coord(m["x"], gs->mya);
    const double y = coord(m["y"], gs->myb);
    gs->riding_truck = 0;
    gs->mya = x;
    gs->myb = y;
    // Played centred and not at a position, since the player is at the truck at that moment.
    truck_sounds::play_truck_centered("Truckstop");
    speech::sayit(i18n::t("net.truck_unboard", "The truck rolls to a stop. You step off."), true);
}

}  // namespace network::detail
