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
#include "network/world.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"

namespace network {

namespace {

// The name the server's emitters carry in `loot`.
constexpr const char* AMBIENT_NAME = "safezone_deco";
// An emitter item's kind when it gives none: looping ambience.
constexpr int DEFAULT_AMBIENT_TYPE = 3;

void stop_quietly(int channel) {
    if (channel == 0) return;
    try {
        sound::get_sound_manager().stop(channel);
    } catch (const std::exception&) {
        // A sound that cannot be stopped has ended or was never there.
    }
}

bool ends_with_trb(const std::string& name) {
    if (name.size() < 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 't' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'r' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'b';
}

// A loot item's "type". A "loot_update" carries the item's fields at its own top level, where "type"
// is the message's type: a type that is not a number is no loot type and reads as missing.
int loot_type(const Value& v, int keep) { return v.is_number() ? v.int_or(keep) : keep; }

MapLoot new_loot(const Value& o) {
    MapLoot r;
    r.x = finite_or(o["x"], 0.0);
    r.y = finite_or(o["y"], 0.0);
    r.floor = o["floor"].int_or(0);
    r.name = o["name"].str_or("");
    r.file = o["file"].str_or("Corpse");
    r.type = loot_type(o["type"], 1);
    r.channel = 0;
    return r;
}

void update_loot(MapLoot& r, const Value& o) {
    r.x = finite_or(o["x"], r.x);
    r.y = finite_or(o["y"], r.y);
    r.floor = o["floor"].int_or(r.floor);
    if (const Value v = o["name"]; v.present() && !v.is_null()) r.name = std::string(v.str());
    if (const Value v = o["file"]; v.present() && !v.is_null()) r.file = std::string(v.str());
    r.type = loot_type(o["type"], r.type);
}

using Quad = std::tuple<int, int, int, std::string>;

void replace_inventory(const Value& items) {
    GameState& g = *gs;
    g.items = 0;
    g.item.fill(std::string());
    g.amount.fill(0);
    g.myweapon = 0;
    g.myammo = 0;
    g.ammo = 0;
    g.ammo2 = 0;
    g.gunclip.clear();
    if (items.present() && !items.is_null()) {
        items.for_each([](const Value& e) {
            if (!e.is_object()) return;
            inventory::add_item(e["name"].str_or(""), e["amount"].int_or(1));
        });
    }
    detail::auto_equip_weapon();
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

void merge_loot(const Value& list) {
    GameState& g = *gs;
    std::vector<char> seen(g.map_loot.size(), 0);
    if (list.present() && !list.is_null()) {
        list.for_each([&](const Value& o) {
            if (!o.is_object()) return;
            const auto id = read_loot_id(o["id"]);
            if (!id) return;
            const auto it = g.map_loot.find(*id);
            if (it == g.map_loot.end()) {
                g.map_loot[*id] = new_loot(o);
                seen.push_back(1);
            } else {
                update_loot(it->second, o);
                seen[static_cast<std::size_t>(it - g.map_loot.begin())] = 1;
            }
        });
    }
    std::size_t i = 0;
    for (auto it = g.map_loot.begin(); it != g.map_loot.end(); ++i) {
        if (seen[i]) {
            ++it;
            continue;
        }
        stop_quietly(it->second.channel);
        g.los_cache.erase(it->first);
        it = g.map_loot.erase(it);
    }
    g.los_cache_tile = {-1, -1};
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

    // 1. The map, by its plain name.
    std::string mapname;
    if (const Value map = m["map"]; map.is_object()) mapname = map["name"].str_or("");
    bool map_missing = false;
    if (!mapname.empty()) {
        if (ends_with_trb(mapname)) mapname.resize(mapname.size() - 4);
        if (!map::load_and_apply_map(mapname)) {
            console_line("[Net] Map not found locally: " + mapname);
            map_missing = true;
        }
    }

    // 2. The server's weapon definitions.
    if (const Value w = m["weapons"]; w.present() && !w.is_null()) weapons::apply_server_definitions(w.to_json());

    // 3. The character.
    const Value c = m["character"];
    double stam_cur = 0.0;
    double stam_max = 0.0;
    if (c.is_object() && c.size() > 0) {
        g.mya = finite_or(c["x"], g.mya);
        g.myb = finite_or(c["y"], g.myb);
        g.floor = c["floor"].int_or(0);
        if (const Value f = c["facing"]; f.present() && !f.is_null()) {
            g.mytheda = finite_or(f, g.mytheda);
            g.mytheda2 = finite_or(f, g.mytheda2);
        }
        g.is_zombie = c["zombie"].boolean_or(false);
        g.health = finite_or(c["hp"], g.health);
        g.maxhealth = finite_or(c["maxHp"], g.maxhealth);
        g.mylevel = c["level"].int_or(g.mylevel);
        g.myxp = c["xp"].int_or(g.myxp);
        g.mykills = c["kills"].int_or(g.mykills);
        g.myrep = c["reputation"].int_or(g.myrep);
        g.pendingxp = c["pendingXp"].int_or(g.pendingxp);
        g.pendingrep = c["pendingReputation"].int_or(g.pendingrep);
        g.spawn_speed_pct = finite_or(c["spawnSpeedPct"], 0.0);
        g.spawn_stamina_bonus = finite_or(c["spawnStaminaBonus"], 0.0);
        g.isdead = false;
        if (const Value n = c["name"]; n.present() && !n.is_null()) g.mp_character_name = std::string(n.str());
        if (const std::string last = c["lastGun"].str_or(""); !last.empty()) g.lastgun = last;
        stam_cur = finite_or(c["stamCur"], 0.0);
        stam_max = finite_or(c["stamMax"], 0.0);
        if (const Value inv = c["inventory"]; inv.present() && !inv.is_null()) replace_inventory(inv);
    }

    // 4. Safe zones and voice mutes.
    {
        const auto zones = read_names(m["safeZones"]);
        const auto mutes = read_names(m["voiceMutes"]);
        g.safe_zone_names = std::set<std::string>(zones.begin(), zones.end());
        g.voice_muted = std::set<std::string>(mutes.begin(), mutes.end());
    }

    // 5. The stamina pool.
    stamina::seed(stam_cur, stam_max);

    // 6. The music sources, from the map's emitters only.
    music::init_music();

    // 7. The loot near the character.
    if (const Value loot = m["loot"]; loot.present()) merge_loot(loot);

    // 8. The server's ambient emitters.
    add_ambients(m["ambients"]);

    // 9. In the game.
    s.set_state(STATE_IN_GAME);

    // 10. The console line.
    console_line("[Net] In world \xE2\x80\x94 map=" + mapname + "  pos=(" + one_decimal(g.mya, "%.1f") + "," +
                 one_decimal(g.myb, "%.1f") + ")  facing=" + one_decimal(g.mytheda, "%.0f") + "\xC2\xB0  hp=" +
                 one_decimal(g.health, "%.0f") + "  level=" + std::to_string(g.mylevel));

    // A player who cannot see the console would otherwise walk an empty grid without knowing.
    if (map_missing)
        speech::sayit(i18n::t("net.map_missing", "The map {name} is missing; you are in an empty world.",
                              {{"name", mapname}}));
}

void handle_loot_list(Session&, const Message& m) { merge_loot(m["loot"]); }

void handle_loot_update(Session&, const Message& m) {
    GameState& g = *gs;
    const auto id = read_loot_id(m["id"]);
    if (!id) return;
    const std::string action = m["action"].str_or("");
    if (action == "remove") {
        if (const auto it = g.map_loot.find(*id); it != g.map_loot.end()) {
            stop_quietly(it->second.channel);
            g.map_loot.erase(it);
        }
        g.los_cache.erase(*id);
    } else if (action == "add") {
        g.map_loot[*id] = new_loot(m.root());
        g.los_cache_tile = {-1, -1};
    }
}

void handle_inventory(Session&, const Message& m) { replace_inventory(m["items"]); }

void handle_ambient(Session&, const Message& m) {
    const Value items = m["items"];
    if (!items.present() || items.is_null() || items.size() == 0) return;
    if (m["action"].str_or("") == "remove") {
        std::set<Quad> targets;
        items.for_each([&](const Value& e) {
            if (!e.is_object()) return;
            targets.emplace(e["x"].int_or(0), e["y"].int_or(0), e["floor"].int_or(0), e["file"].str_or(""));
        });
        auto& loot = gs->loot;
        std::vector<LootEntry> kept;
        kept.reserve(loot.size());
        for (LootEntry& e : loot) {
            if (targets.contains(Quad{e.x, e.y, e.floor, e.file})) stop_quietly(e.channel);
            else kept.push_back(std::move(e));
        }
        loot = std::move(kept);
        return;
    }
    add_ambients(items);
}

void add_ambients(const Value& items) {
    if (!items.present() || items.is_null() || items.size() == 0) return;
    auto& loot = gs->loot;
    std::set<Quad> present;
    for (const LootEntry& e : loot) present.emplace(e.x, e.y, e.floor, e.file);
    items.for_each([&](const Value& e) {
        if (!e.is_object()) return;
        const int x = e["x"].int_or(0);
        const int y = e["y"].int_or(0);
        const int floor = e["floor"].int_or(0);
        const std::string file = e["file"].str_or("");
        const int type = e["loop"].int_or(DEFAULT_AMBIENT_TYPE);
        if (file.empty()) return;
        if (!is_pack_sound_name(file)) {
            console_line("[Net] Ambient emitter skipped: not a sound of the pack: " + file);
            return;
        }
        if (!present.emplace(x, y, floor, file).second) return;
        LootEntry entry;
        entry.name = AMBIENT_NAME;
        entry.x = x;
        entry.y = y;
        entry.floor = floor;
        entry.amount = 1;
        entry.type = type;
        entry.file = file;
        entry.channel = 0;
        loot.push_back(std::move(entry));
    });
}

}  // namespace detail

}  // namespace network
