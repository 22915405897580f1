// Game start, loot and ambient emitters: "game_start", "loot_list", "loot_update", "inventory", "ambient".
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/weapon_definitions.h"
#include "network/world.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "utils/console.h"
#include "utils/text.h"

namespace network {

namespace {

// The name the server's emitters carry in `loot`.
constexpr const char* AMBIENT_NAME = "safezone_deco";
// An emitter item's kind when it gives none: looping ambience.
constexpr int DEFAULT_AMBIENT_TYPE = 3;

bool ends_with_trb(const std::string& name) { return text::lower_ascii(name).ends_with(".trb"); }

using Quad = std::tuple<int, int, int, std::string>;

struct InventoryItem {
    std::string name;
    int amount = 1;
};

// The items of an inventory list (absent or null: none), elements that are not objects skipped.
std::vector<InventoryItem> read_inventory(const Value& items) {
    std::vector<InventoryItem> out;
    if (!items.present() || items.is_null()) return out;
    items.for_each([&](const Value& e) {
        if (!e.is_object()) return;
        out.push_back({e["name"].str_or(""), e["amount"].int_or(1)});
    });
    return out;
}

void replace_inventory(const std::vector<InventoryItem>& items) {
    GameState& g = *gs;
    g.items = 0;
    g.item.fill(std::string());
    g.amount.fill(0);
    g.myweapon = 0;
    g.myammo = 0;
    g.ammo = 0;
    g.ammo2 = 0;
    g.gunclip.clear();
    for (const InventoryItem& e : items) inventory::add_item(e.name, e.amount);
    detail::auto_equip_weapon();
}

// One of the server's ambient emitters as its message gives it.
struct AmbientItem {
    int x = 0, y = 0, floor = 0;
    std::string file;
    int type = DEFAULT_AMBIENT_TYPE;
};

// The emitters of a list (absent, null or empty: none), elements that are not objects skipped.
std::vector<AmbientItem> read_ambients(const Value& items) {
    std::vector<AmbientItem> out;
    if (!items.present() || items.is_null() || items.size() == 0) return out;
    items.for_each([&](const Value& e) {
        if (!e.is_object()) return;
        out.push_back({e["x"].int_or(0), e["y"].int_or(0), floor_or(e["floor"]), e["file"].str_or(""),
                       e["loop"].int_or(DEFAULT_AMBIENT_TYPE)});
    });
    return out;
}

// Appends the emitters, skipping items without a file, files outside the pack, emitters already
// present and, with one console line, those past MAX_AMBIENT_EMITTERS of the server's.
void add_ambients(const std::vector<AmbientItem>& items) {
    if (items.empty()) return;
    auto& loot = gs->loot;
    std::set<Quad> present;
    std::size_t held = 0;  // the server's emitters
    for (const LootEntry& e : loot) {
        present.emplace(e.x, e.y, e.floor, e.file);
        if (e.name == AMBIENT_NAME) ++held;
    }
    std::size_t past_limit = 0;
    for (const AmbientItem& e : items) {
        if (e.file.empty()) continue;
        if (!is_pack_sound_name(e.file)) {
            console::line("[Net] Ambient emitter skipped: not a sound of the pack: " + e.file);
            continue;
        }
        if (!present.emplace(e.x, e.y, e.floor, e.file).second) continue;
        if (held >= MAX_AMBIENT_EMITTERS) {
            ++past_limit;
            continue;
        }
        ++held;
        LootEntry entry;
        entry.name = AMBIENT_NAME;
        entry.x = e.x;
        entry.y = e.y;
        entry.floor = e.floor;
        entry.amount = 1;
        entry.type = e.type;
        entry.file = e.file;
        entry.channel = 0;
        loot.push_back(std::move(entry));
    }
    if (past_limit > 0)
        console::line("[Net] Ambient emitters skipped: " + std::to_string(past_limit) + " past the limit of " +
                     std::to_string(MAX_AMBIENT_EMITTERS));
}

// The character of a game start: what it does not give is none, and the game state keeps its own.
struct CharacterStart {
    std::optional<double> x, y, facing, hp, max_hp;
    int floor = 0;
    bool zombie = false;
    std::optional<int> level, xp, kills, rep, pending_xp, pending_rep;
    double spawn_speed_pct = 0.0, spawn_stamina_bonus = 0.0;
    std::optional<std::string> name;
    std::string last_gun;
    double stam_cur = 0.0, stam_max = 0.0;
    std::optional<std::vector<InventoryItem>> inventory;
};

// A whole game start, read and checked before any of it is applied.
struct GameStart {
    std::string map;  // the plain name (".trb" cut off); "" for none
    std::optional<CharacterStart> character;
    std::vector<std::string> zones, mutes;
    std::optional<LootRows> loot;  // none: the loot stays
    std::vector<AmbientItem> ambients;
};

CharacterStart read_character(const Value& c) {
    CharacterStart r;
    r.x = read_finite(c["x"]);
    r.y = read_finite(c["y"]);
    r.floor = floor_or(c["floor"]);
    r.facing = read_finite(c["facing"]);
    r.zombie = c["zombie"].boolean_or(false);
    r.hp = read_finite(c["hp"]);
    r.max_hp = read_finite(c["maxHp"]);
    r.level = read_whole(c["level"]);
    r.xp = read_whole(c["xp"]);
    r.kills = read_whole(c["kills"]);
    r.rep = read_whole(c["reputation"]);
    r.pending_xp = read_whole(c["pendingXp"]);
    r.pending_rep = read_whole(c["pendingReputation"]);
    r.spawn_speed_pct = finite_or(c["spawnSpeedPct"], 0.0);
    r.spawn_stamina_bonus = finite_or(c["spawnStaminaBonus"], 0.0);
    if (const Value n = c["name"]; n.present() && !n.is_null()) r.name = std::string(n.str());
    r.last_gun = c["lastGun"].str_or("");
    r.stam_cur = finite_or(c["stamCur"], 0.0);
    r.stam_max = finite_or(c["stamMax"], 0.0);
    if (const Value inv = c["inventory"]; inv.present() && !inv.is_null()) r.inventory = read_inventory(inv);
    return r;
}

GameStart read_game_start(const Message& m) {
    GameStart r;
    if (const Value map = m["map"]; map.is_object()) r.map = map["name"].str_or("");
    if (ends_with_trb(r.map)) r.map.resize(r.map.size() - 4);
    if (const Value c = m["character"]; c.is_object() && c.size() > 0) r.character = read_character(c);
    r.zones = read_names(m["safeZones"]);
    r.mutes = read_names(m["voiceMutes"]);
    if (const Value loot = m["loot"]; loot.present()) r.loot = read_loot(loot);
    r.ambients = read_ambients(m["ambients"]);
    return r;
}

std::string one_decimal(double v, const char* format) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

}  // namespace

double finite_or(const Value& v, double keep) {
    if (!v.present() || v.is_null()) return keep;
    const double d = v.num();
    return std::isfinite(d) ? d : keep;
}

std::optional<LootId> read_loot_id(const Value& id) {
    if (!id.present() || id.is_null()) return std::nullopt;
    if (id.is_string()) return LootId{std::string(id.str())};
    if (id.is_number()) return LootId{id.integer()};
    return std::nullopt;
}

bool is_pack_sound_name(std::string_view file) {
    if (file.empty() || file.front() == '/' || file.front() == '\\') return false;
    if (file.find("..") != std::string_view::npos) return false;
    for (const char c : file) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == ' ' || c == '-' || c == '_' || c == '.' || c == '/' || c == '\\') continue;
        return false;
    }
    return true;
}

namespace detail {

void auto_equip_weapon() {
    GameState& g = *gs;
    if (g.myweapon != 0) return;
    const auto& table = weapons::WEAPON_DATA();
    auto try_slot = [&](int slot) {
        if (slot < 1 || slot > g.items) return false;
        if (!table.contains(g.item[static_cast<std::size_t>(slot)])) return false;
        return weapons::equip_weapon(slot);
    };
    if (!g.lastgun.empty() && try_slot(inventory::find_item(g.lastgun))) return;
    if (try_slot(inventory::find_item("Glock 19"))) return;
    for (int slot = 1; slot <= g.items; ++slot)
        if (try_slot(slot)) return;
}

void apply_game_start(Session& s, const Message& m) {
    GameState& g = *gs;
    GameStart start = read_game_start(m);

    // 1. The map, by its plain name.
    bool map_missing = false;
    if (!start.map.empty() && !map::load_and_apply_map(start.map)) {
        console::line("[Net] Map not found locally: " + start.map);
        map_missing = true;
    }

    // 2. The server's weapon definitions. They are read here, not with the rest: a fault in them refuses
    // only the definitions (with a console line of its own), never the message.
    if (const Value w = m["weapons"]; w.present() && !w.is_null())
        if (auto defs = read_weapon_definitions(w)) weapons::apply_server_definitions(std::move(*defs));

    // 3. The character.
    double stam_cur = 0.0;
    double stam_max = 0.0;
    if (start.character) {
        const CharacterStart& c = *start.character;
        g.mya = c.x.value_or(g.mya);
        g.myb = c.y.value_or(g.myb);
        g.floor = c.floor;
        g.mytheda = c.facing.value_or(g.mytheda);
        g.mytheda2 = c.facing.value_or(g.mytheda2);
        g.is_zombie = c.zombie;
        g.health = c.hp.value_or(g.health);
        g.maxhealth = c.max_hp.value_or(g.maxhealth);
        g.mylevel = c.level.value_or(g.mylevel);
        g.myxp = c.xp.value_or(g.myxp);
        g.mykills = c.kills.value_or(g.mykills);
        g.myrep = c.rep.value_or(g.myrep);
        g.pendingxp = c.pending_xp.value_or(g.pendingxp);
        g.pendingrep = c.pending_rep.value_or(g.pendingrep);
        g.spawn_speed_pct = c.spawn_speed_pct;
        g.spawn_stamina_bonus = c.spawn_stamina_bonus;
        g.isdead = false;
        if (c.name) g.mp_character_name = *c.name;
        if (!c.last_gun.empty()) g.lastgun = c.last_gun;
        stam_cur = c.stam_cur;
        stam_max = c.stam_max;
        if (c.inventory) replace_inventory(*c.inventory);
    }

    // 4. Safe zones and voice mutes.
    g.safe_zone_names = std::set<std::string>(start.zones.begin(), start.zones.end());
    g.voice_muted = std::set<std::string>(start.mutes.begin(), start.mutes.end());

    // 5. The stamina pool.
    stamina::seed(stam_cur, stam_max);

    // 6. The music sources, from the map's emitters only.
    music::init_music();

    // 7. The loot near the character.
    if (start.loot) merge_loot(*start.loot);

    // 8. The server's ambient emitters.
    add_ambients(start.ambients);

    // 9. In the game.
    s.set_state(STATE_IN_GAME);

    // 10. The console line.
    console::line("[Net] In world \xE2\x80\x94 map=" + start.map + "  pos=(" + one_decimal(g.mya, "%.1f") + "," +
                 one_decimal(g.myb, "%.1f") + ")  facing=" + one_decimal(g.mytheda, "%.0f") + "\xC2\xB0  hp=" +
                 one_decimal(g.health, "%.0f") + "  level=" + std::to_string(g.mylevel));

    // A player who cannot see the console would otherwise walk an empty grid without knowing.
    if (map_missing)
        speech::sayit(i18n::t("net.map_missing", "The map {name} is missing; you are in an empty world.",
                              {{"name", start.map}}));
}

void handle_loot_list(Session&, const Message& m) { merge_loot(read_loot(m["loot"])); }

void handle_loot_update(Session&, const Message& m) {
    GameState& g = *gs;
    const auto id = read_loot_id(m["id"]);
    if (!id) return;
    const std::string action = m["action"].str_or("");
    if (action == "remove") {
        if (const auto it = g.map_loot.find(*id); it != g.map_loot.end()) {
            stop_sound_quietly(it->second.channel);
            g.map_loot.erase(it);
        }
        g.los_cache.erase(*id);
    } else if (action == "add") {
        MapLoot record = new_loot(*read_loot_row(m.root()));
        g.map_loot[*id] = std::move(record);
        g.los_cache_tile = {-1, -1};
    }
}

void handle_inventory(Session&, const Message& m) { replace_inventory(read_inventory(m["items"])); }

void handle_ambient(Session&, const Message& m) {
    const Value items = m["items"];
    if (!items.present() || items.is_null() || items.size() == 0) return;
    if (m["action"].str_or("") == "remove") {
        std::set<Quad> targets;
        items.for_each([&](const Value& e) {
            if (!e.is_object()) return;
            targets.emplace(e["x"].int_or(0), e["y"].int_or(0), floor_or(e["floor"]), e["file"].str_or(""));
        });
        auto& loot = gs->loot;
        std::vector<LootEntry> kept;
        kept.reserve(loot.size());
        for (LootEntry& e : loot) {
            if (targets.contains(Quad{e.x, e.y, e.floor, e.file})) stop_sound_quietly(e.channel);
            else kept.push_back(std::move(e));
        }
        loot = std::move(kept);
        return;
    }
    add_ambients(read_ambients(items));
}

}  // namespace detail

}  // namespace network
