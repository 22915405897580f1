// Character, inventory and safe-zone messages: "notice", "resupply", "safezone_menu", "item_added",
// "item_removed", "damage", "transport_result", "crate", "death", "respawn", "xp", "healed"; the
// zone's snapshot read into its record (safezone_snapshot.h); and the localised server texts they and
// the chat share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/truck_sounds.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/events.h"
#include "network/handlers.h"
#include "network/safezone_snapshot.h"
#include "network/session_local.h"
#include "network/shots.h"
#include "network/world.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "systems/world_random.h"
#include "utils/console.h"
#include "utils/math.h"
#include "utils/text.h"

namespace network {

namespace {

// ---- The zone's snapshot ----------------------------------------------------------------------------
// Each read leaves the record's field as it is (the value a left-out field stands for) when the
// server left the member out or sent null.

bool given(const Value& v) { return v.present() && !v.is_null(); }

double snapshot_number(const Value& v, const std::string& what) {
    if (!v.is_number()) throw BadMessage(what + " is not a number");
    return v.num();
}

// A whole number: any fraction cut off toward zero.
void snapshot_whole(const Value& obj, const char* key, int& field) {
    const Value v = obj[key];
    if (!given(v)) return;
    const double d = std::trunc(snapshot_number(v, v.where()));
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw BadMessage(v.where() + " is out of range");
    field = static_cast<int>(d);
}

// A text; anything but a text counts as left out, and so does "" where `Empty::LEFT_OUT`.
enum class Empty { KEPT, LEFT_OUT };
void snapshot_text(const Value& obj, const char* key, std::string& field, Empty empty = Empty::KEPT) {
    const Value v = obj[key];
    if (!v.is_string() || (empty == Empty::LEFT_OUT && v.str().empty())) return;
    field = std::string(v.str());
}

// true or false, or a number (true when not 0); anything else is false.
bool snapshot_flag(const Value& obj, const char* key) {
    const Value v = obj[key];
    if (v.is_bool()) return v.boolean();
    if (v.is_number()) return v.num() != 0.0;
    return false;
}

// Calls f for each element of the list `key`, when given.
void snapshot_list(const Value& obj, const char* key, FunctionRef<void(const Value&)> f) {
    const Value v = obj[key];
    if (!given(v)) return;
    if (!v.is_array()) throw BadMessage(v.where() + " is not a list");
    v.for_each(f);
}

// The list `key` of records (`row_is` names one in a refusal), each a "name" and one whole number
// `number_key`.
template <class Row>
void snapshot_rows(const Value& obj, const char* key, const char* row_is, int Row::*number, const char* number_key,
                   std::vector<Row>& rows) {
    snapshot_list(obj, key, [&](const Value& v) {
        if (!v.is_object()) throw BadMessage(std::string(row_is) + " is not a record");
        Row& row = rows.emplace_back();
        snapshot_text(v, "name", row.name);
        snapshot_whole(v, number_key, row.*number);
    });
}

SafezoneTransport read_transport(const Value& t) {
    if (!t.is_object()) throw BadMessage("\"transport\" is not a record");
    SafezoneTransport out;
    out.available = snapshot_flag(t, "available");
    snapshot_whole(t, "cost", out.cost);
    out.pending = snapshot_flag(t, "pending");
    snapshot_text(t, "pendingDest", out.pending_dest, Empty::LEFT_OUT);
    snapshot_text(t, "origin", out.origin, Empty::LEFT_OUT);
    snapshot_whole(t, "originDist", out.origin_dist);
    snapshot_rows(t, "dests", "a destination", &SafezoneDestination::dist, "dist", out.dests);
    return out;
}

}  // namespace

SafezoneSnapshot read_safezone_snapshot(const Value& data) {
    if (!data.is_object()) throw BadMessage("the snapshot is not a record");
    SafezoneSnapshot s;
    snapshot_text(data, "name", s.name, Empty::LEFT_OUT);
    snapshot_whole(data, "homeCount", s.home_count);
    snapshot_whole(data, "health", s.health);
    snapshot_whole(data, "maxHealth", s.max_health);
    snapshot_whole(data, "deployedGuards", s.deployed_guards);
    snapshot_whole(data, "reserveGuards", s.reserve_guards);
    snapshot_list(data, "cooldownSecs",
                  [&](const Value& v) { s.cooldown_secs.push_back(snapshot_number(v, "a cooldown")); });
    snapshot_whole(data, "crates", s.crates);
    snapshot_whole(data, "totalCrates", s.total_crates);
    if (const Value t = data["transport"]; given(t)) s.transport = read_transport(t);
    snapshot_text(data, "voteOptionA", s.vote_option_a);
    snapshot_text(data, "voteOptionB", s.vote_option_b);
    snapshot_whole(data, "votesA", s.votes_a);
    snapshot_whole(data, "votesB", s.votes_b);
    snapshot_whole(data, "myVote", s.my_vote);
    snapshot_rows(data, "weapons", "a weapon", &SafezoneWeapon::turned_in, "turnedIn", s.weapons);
    snapshot_whole(data, "food", s.food);
    snapshot_whole(data, "totalFood", s.total_food);
    snapshot_list(data, "bonuses", [&](const Value& v) {
        if (!v.is_string()) throw BadMessage("a bonus is not a text");
        s.bonuses.emplace_back(v.str());
    });
    return s;
}

}  // namespace network

namespace network::detail {

namespace {

// The attacker type of fire damage, and how long one fire damage message holds the burning loop.
constexpr int FIRE_ZTYPE = -2;
constexpr double FIRE_LOOP_HOLD_S = 0.4;
// The tentacle's strike sweeps from where it struck to the player over this long.
constexpr int ZTYPE_TENTACLE = 15;
constexpr double TENTACLE_SWEEP_S = 0.35;
// A crate pickup holds the player still this long.
constexpr double CRATE_LOCK_S = 1.0;
// The health at or under which every damage message says the critical line.
constexpr double CRITICAL_HEALTH = 25.0;

// A JSON value of the server's "args" as Python's str() writes it.
std::string arg_text(const Value& v) {
    if (v.is_string()) return std::string(v.str());
    if (v.is_bool()) return v.boolean() ? "True" : "False";
    if (v.is_null()) return "None";
    if (v.is_number()) {
        const std::string raw = v.json();
        // Whole numbers as the frame wrote them; others as Python's repr of the float.
        if (raw.find_first_of(".eE") == std::string::npos) return raw;
        return text::repr(v.num());
    }
    return v.json();
}

text::Params arg_params(const Value& args) {
    text::Params params;
    if (!args.present() || args.is_null()) return params;
    args.for_each_field([&](std::string_view name, const Value& value) {
        params.push_back({std::string(name), arg_text(value)});
    });
    return params;
}

// `tmpl` as a template that fills to `tmpl` itself: every brace doubled.
std::string literal_template(std::string_view tmpl) {
    std::string out;
    out.reserve(tmpl.size() + tmpl.size() / 8);
    for (const char c : tmpl) {
        out += c;
        if (c == '{' || c == '}') out += c;
    }
    return out;
}

// `t` of one server text, or none when its English template cannot be filled with its arguments.
// The English template is filled once, here; `t` gets the filled text as its source, braces doubled,
// so without a translation it gives that text back, and a translation that cannot be filled falls
// back to it, as to the English template itself.
// `cut` is set when the English text was cut at text::MAX_FORMATTED_BYTES.
std::optional<std::string> localise(const std::string& key, const std::string& tmpl, const text::Params& params,
                                    bool& cut) {
    std::string english;
    try {
        bool english_cut = false;
        english = text::format(tmpl, params, &english_cut);
        cut = cut || english_cut;
    } catch (const text::FormatError&) {
        return std::nullopt;
    }
    return i18n::t(key, literal_template(english), params);
}

// Appends `piece` to `joined`, which is held within text::MAX_FORMATTED_BYTES as one template's text is;
// false when `piece` did not fit whole.
bool append_within_bound(std::string& joined, std::string_view piece) {
    const std::size_t room = text::MAX_FORMATTED_BYTES - joined.size();
    const bool fits = piece.size() <= room;
    joined.append(fits ? piece : piece.substr(0, text::whole_prefix(piece, room)));
    return fits;
}

// The player's pack sound `folder`/`file` centred at full volume, when the pack has it.
void play_centred(const std::string& folder, const std::string& file) {
    const std::string path = sound::find_sound(sound_names::join(config::SOUND_PATH, folder + "/" + file));
    if (path.empty()) return;
    sound::play_at({.file = path, .pan = sound::MIXER_CENTRE});
}

double finite_or_refuse(const Value& v, double fallback, const char* what) {
    const double d = v.num_or(fallback);
    if (!std::isfinite(d)) throw BadMessage(std::string(what) + " is not a finite number");
    return d;
}

int whole_or_keep(const Value& v, int current) {
    if (!v.present() || v.is_null()) return current;
    const std::int64_t n = v.integer();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw BadMessage(v.where() + " is out of range");
    return static_cast<int>(n);
}

}  // namespace

std::string loc_server(const Message& m) {
    std::string fallback;
    bool cut = false;
    // Once a text is cut, the console says so; the player hears what was kept.
    const auto said_cut = [&](std::string text) {
        if (cut)
            console::line("[Net] " + std::string(m.type()) + " text cut to its first " +
                          std::to_string(text::MAX_FORMATTED_BYTES) + " bytes");
        return text;
    };
    try {
        const Value text = m["text"];
        if (text.is_string()) fallback = std::string(text.str());
        const Value parts = m["parts"];
        if (parts.is_array() && parts.size() > 0) {
            std::string joined;
            bool failed = false;
            parts.for_each([&](const Value& part) {
                if (failed || cut) return;
                const auto out =
                    localise(part["key"].str_or(""), part["tmpl"].str_or(""), arg_params(part["args"]), cut);
                if (!out) {
                    failed = true;
                    return;
                }
                if (out->empty()) return;
                if (!joined.empty() && !append_within_bound(joined, "  ")) cut = true;
                if (!append_within_bound(joined, *out)) cut = true;
            });
            if (failed) cut = false;  // the server's own text is spoken as it came
            return said_cut(failed ? fallback : joined);
        }
        const std::string key = m["key"].str_or("");
        if (key.empty()) return fallback;
        std::optional<std::string> out = localise(key, m["tmpl"].str_or(fallback), arg_params(m["args"]), cut);
        if (!out) {
            cut = false;
            return fallback;
        }
        return said_cut(std::move(*out));
    } catch (...) {
        return fallback;
    }
}

int whole_amount(const Value& v, int fallback) {
    if (!v.present() || v.is_null()) return fallback;
    const double d = v.num();
    if (!std::isfinite(d) || d != std::trunc(d)) throw BadMessage(v.where() + " is not a whole number");
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw BadMessage(v.where() + " is out of range");
    return static_cast<int>(d);
}

void handle_notice(Session&, const Message& m) {
    const std::string text = loc_server(m);
    if (!text.empty()) speech::sayit(text, true, true);
}

void handle_resupply(Session&, const Message& m) {
    struct Change {
        std::string name;
        int amount;
    };
    // Every amount is checked before any is applied: a bad row refuses the whole message.
    std::vector<Change> changes;
    const Value items = m["items"];
    if (items.present() && !items.is_null())
        items.for_each([&](const Value& row) {
            Change c{row["name"].str_or(""), whole_amount(row["amount"], 0)};
            if (!c.name.empty() && c.amount != 0) changes.push_back(std::move(c));
        });

    const bool carried_crate = gs->myweapon > 0 && gs->myweapon < ITEM_SLOTS && gs->item[gs->myweapon] == "Crate";
    for (const Change& c : changes) {
        if (c.amount > 0) {
            inventory::add_item(c.name, c.amount);
            continue;
        }
        long long left = -static_cast<long long>(c.amount);
        while (left > 0) {
            const int slot = inventory::find_item(c.name);
            if (slot == 0) break;  // what remains is dropped silently
            const int take = static_cast<int>(std::min<long long>(left, gs->amount[slot]));
            if (take <= 0 || !inventory::remove_item(slot, take)) break;
            left -= take;
        }
    }
    weapons::resync_thrown_ammo();
    if (carried_crate && inventory::find_item("Crate") == 0) weapons::unequip_weapon();
}

// The zone's snapshot for the safe-zone menu: the game's menu-request step refreshes the open menu
// with it, else opens it. One that cannot be read is refused whole with the menu's own console line,
// and queues nothing: an open menu keeps its rows, a closed one stays closed.
void handle_safezone_menu(Session&, const Message& m) {
    SafezoneSnapshot snapshot;
    try {
        snapshot = read_safezone_snapshot(m.root());
    } catch (const BadMessage& e) {
        console::line(std::string("[SafeZone] menu failed: ") + e.what());
        return;
    }
    gs->server_menu_requests.emplace_back(std::move(snapshot));
}

void handle_item_added(Session&, const Message& m) {
    const std::string name = m["name"].str_or("");
    if (name.empty()) return;
    const int amount = whole_amount(m["amount"], 1);
    if (amount < 0) throw BadMessage("\"amount\" is negative");
    const bool silent = m["silent"].boolean_or(false);
    inventory::add_item(name, amount);
    weapons::resync_thrown_ammo();
    if (silent) return;
    if (const auto snd = item_sound_for(name)) play_centred(snd->first, snd->second + ".ogg");
    if (name != "Biomass") speech::sayit(name + ".", true, true);
}

void handle_item_removed(Session&, const Message& m) {
    const int slot = whole_amount(m["slot"], 0);
    const int amount = whole_amount(m["amount"], 1);
    if (slot == 0) return;
    if (slot < 0 || slot > inventory::MAX_SLOTS) throw BadMessage("\"slot\" is outside the inventory");
    if (amount < 0) throw BadMessage("\"amount\" is negative");
    inventory::remove_item(slot, amount);  // refused by the inventory when the slot holds less
}

void handle_damage(Session& s, const Message& m) {
    const double hp = finite_or_refuse(m["hp"], gs->health, "\"hp\"");
    const std::int64_t ztype = m["ztype"].integer_or(0);
    const double zx = finite_or_refuse(m["zx"], gs->mya, "\"zx\"");
    const double zy = finite_or_refuse(m["zy"], gs->myb, "\"zy\"");
    gs->health = std::max(hp, 0.0);
    if (ztype == FIRE_ZTYPE) {
        gs->burning_until = s.now() + FIRE_LOOP_HOLD_S;
        return;
    }
    if (ztype == ZTYPE_TENTACLE) {
        const sound::ChannelId ch = play_zombie_sound_at(ZTYPE_TENTACLE, "Attack", zx, zy);
        if (ch > 0) sound::sweep_sound(ch, zx, zy, gs->mya, gs->myb, TENTACLE_SWEEP_S);
    } else if (ztype > 0 && ztype <= std::numeric_limits<int>::max()) {
        play_zombie_sound_at(static_cast<int>(ztype), "Attack", gs->mya, gs->myb, 4, 1.0, false, true);
    }
    if (gs->health <= 0.0) return;
    if (gs->is_zombie)
        play_zombie_sound_at(1, "Bullet", gs->mya, gs->myb, 4, 1.0, false, true);
    else
        play_centred("Player", "Hurt" + std::to_string(world_random::uniform(1, 3)) + ".ogg");
    if (gs->health <= CRITICAL_HEALTH)
        speech::sayit(i18n::t("net.health_critical", "Health critical: {hp}.",
                              {{"hp", static_cast<long long>(std::trunc(gs->health))}}),
                      false);
}

void handle_transport_result(Session&, const Message& m) {
    if (!m["ok"].boolean_or(false)) {
        const std::string reason = m["reason"].str_or("");
        speech::sayit(reason.empty() ? i18n::t("net.truck_hire_failed", "The truck couldn't be hired.") : reason,
                      true);
        return;
    }
    const int charge = whole_amount(m["charge"], 0);
    const std::string dest = m["dest"].str_or("its destination");
    if (charge > 0) {
        const int slot = inventory::find_item("Diesel fuel");
        if (slot > 0) inventory::remove_item(slot, charge);  // refused, nothing taken, when it holds less
    }
    speech::sayit(i18n::t("net.truck_hired",
                          "You hire a truck to {dest}. It leaves in 15 seconds \u2014 stay close, and tell others "
                          "to type slash ride to come along.",
                          {{"dest", dest}}),
                  true);
}

void handle_crate(Session& s, const Message& m) {
    if (m["action"].str_or("") != "pickup") return;
    inventory::add_item("Crate", 1);
    if (const int slot = inventory::find_item("Crate"); slot > 0) weapons::equip_weapon(slot);
    gs->move_locked_until = s.now() + CRATE_LOCK_S;
    if (auto path = sound_names::exact_file(sound_names::join(config::SOUND_PATH, "Items/CrateUp.ogg"))) {
        sound::play_at({.file = *path, .pan = sound::MIXER_CENTRE});
    }
}

void handle_death_msg(Session&, const Message& m) {
    const int secs = whole_or_keep(m["respawnSecs"], 5);
    const std::string killer = m["killedBy"].str_or("");
    gs->isdead = true;
    gs->health = 0.0;
    truck_sounds::stop_all_truck_engines();
    gs->riding_truck = 0;
    play_centred("Player", "Death" + std::to_string(world_random::uniform(1, 3)) + ".ogg");
    if (!killer.empty())
        speech::sayit(i18n::t("net.death_killed_by", "You were killed by a {killer}. Respawning in {secs} seconds.",
                              {{"killer", killer}, {"secs", static_cast<long long>(secs)}}),
                      true);
    else
        speech::sayit(i18n::t("net.death_generic", "You died. Respawning in {secs} seconds.",
                              {{"secs", static_cast<long long>(secs)}}),
                      true);
}

void handle_respawn(Session&, const Message& m) {
    const double x = finite_or_refuse(m["x"], gs->mya, "\"x\"");
    const double y = finite_or_refuse(m["y"], gs->myb, "\"y\"");
    const int floor = floor_or(m["floor"]);
    const double hp = finite_or_refuse(m["hp"], static_cast<double>(gs->get_max_health()), "\"hp\"");
    const double speed = finite_or_refuse(m["spawnSpeedPct"], 0.0, "\"spawnSpeedPct\"");
    const double stamina_bonus = finite_or_refuse(m["spawnStaminaBonus"], 0.0, "\"spawnStaminaBonus\"");
    const double facing = finite_or_refuse(m["facing"], -1.0, "\"facing\"");
    gs->riding_truck = 0;
    gs->mya = x;
    gs->myb = y;
    gs->floor = floor;
    gs->health = hp;
    gs->maxhealth = hp;
    gs->isdead = false;
    gs->spawn_speed_pct = speed;
    gs->spawn_stamina_bonus = stamina_bonus;
    if (facing >= 0.0) {
        gs->mytheda = math::floor_mod(facing, 360.0);
        gs->mytheda2 = gs->mytheda;
    }
    stamina::reset();
    if (gs->is_zombie)
        speech::sayit(i18n::t("net.respawn_zombie", "You rise again."), true);
    else
        speech::sayit(i18n::t("net.respawn_human", "You wake up in the safe zone."), true);
}

void handle_xp(Session&, const Message& m) {
    const int xp = whole_or_keep(m["xp"], gs->myxp);
    const int kills = whole_or_keep(m["kills"], gs->mykills);
    const int rep = whole_or_keep(m["reputation"], gs->myrep);
    const int pxp = whole_or_keep(m["pendingXp"], gs->pendingxp);
    const int prep = whole_or_keep(m["pendingReputation"], gs->pendingrep);
    const int level = whole_or_keep(m["level"], gs->mylevel);
    const bool level_up = m["levelUp"].boolean_or(false);
    gs->myxp = xp;
    gs->mykills = kills;
    gs->myrep = rep;
    gs->pendingxp = pxp;
    gs->pendingrep = prep;
    const int old_level = gs->mylevel;
    gs->mylevel = level;
    if (level <= old_level) return;
    play_centred("Player", "Level" + std::to_string(world_random::uniform(1, 5)) + ".ogg");
    if (level_up)
        speech::sayit(i18n::t("net.level_up", "Level up! You are now level {level}.",
                              {{"level", static_cast<long long>(level)}}),
                      true);
}

void handle_healed(Session&, const Message& m) {
    const double amount = finite_or_refuse(m["amount"], 0.0, "\"amount\"");
    gs->health = std::min(static_cast<double>(gs->get_max_health()), gs->health + amount);
}

}  // namespace network::detail
