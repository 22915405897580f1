// The world snapshot mirror: "tick".
//
// A tick lists everything of its kinds near the player: records it names are updated in place (the
// sound processors keep their channels and counters in them), records it does not name are removed.
// Records are found through an index built once per tick, so a crowded tick costs linear time.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <exception>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/world.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/world_random.h"

namespace network {

namespace {

bool listed(const Value& v) { return v.present() && !v.is_null(); }

// The members `keys` of an object, found in one walk over its fields (a crowded tick holds hundreds of
// objects, and looking each key up walks the object again). The first member of a name counts, as
// with `Value::operator[]`. The search for a field's key starts after the previous match, so fields in
// the order of `keys` cost one comparison each.
template <std::size_t N>
std::array<Value, N> pick(const Value& object, const std::array<std::string_view, N>& keys) {
    std::array<Value, N> out{};
    std::size_t next = 0;
    object.for_each_field([&](std::string_view key, const Value& v) {
        for (std::size_t k = 0; k < N; ++k) {
            const std::size_t i = (next + k) % N;
            if (keys[i] != key) continue;
            if (!out[i].present()) out[i] = v;
            next = i + 1;
            return;
        }
    });
    return out;
}

enum ZombieKey { Z_IDX, Z_TYPE, Z_STATE, Z_X, Z_Y, Z_FLOOR, Z_BURNING, Z_KEYS };
constexpr std::array<std::string_view, Z_KEYS> ZOMBIE_KEYS = {"idx", "type", "state", "x", "y", "floor", "burning"};

enum PlayerKey {
    P_ID, P_NAME, P_X, P_Y, P_FLOOR, P_NOISE, P_BOT, P_GOAL, P_VOICE, P_BREATH, P_TIRED, P_PITCH, P_MINE,
    P_GUARD, P_BEHFLEE, P_ZOMBIE, P_BURROWED, P_BURNING, P_KEYS
};
constexpr std::array<std::string_view, P_KEYS> PLAYER_KEYS = {
    "id",    "name",  "x",    "y",     "floor",   "noise",  "bot",      "goal",   "voice",
    "breath", "tired", "pitch", "mine", "guard", "behFlee", "zombie", "burrowed", "burning"};

enum TruckKey { T_ID, T_X, T_Y, T_HEADING, T_SPEED, T_KEYS };
constexpr std::array<std::string_view, T_KEYS> TRUCK_KEYS = {"id", "x", "y", "heading", "speed"};

template <class K, class V>
std::unordered_map<K, std::size_t> index_of(const OrderedMap<K, V>& records) {
    std::unordered_map<K, std::size_t> index;
    index.reserve(records.size() * 2 + 8);
    std::size_t i = 0;
    for (const auto& [key, value] : records) index.emplace(key, i++);
    return index;
}

// Removes every record whose `seen` flag is not set, calling `on_remove` on it first. Walks from the
// back, so a tick that empties a crowded kind moves nothing.
template <class K, class V, class F>
void drop_unseen(OrderedMap<K, V>& records, const std::vector<char>& seen, F on_remove) {
    for (std::size_t i = records.size(); i-- > 0;) {
        if (seen[i]) continue;
        const auto it = records.begin() + static_cast<std::ptrdiff_t>(i);
        on_remove(it->second);
        records.erase(it);
    }
}

// Merges one kind of record with the tick's `list`: each object's members `keys` are picked, `key_of`
// reads its record's key from the first of them (nothing skips the object), `add` makes a record for a new key, `update`
// refreshes a known one in place; records the list does not name are dropped through `on_remove`.
template <class K, class V, std::size_t N, class KeyOf, class Add, class Update, class Remove>
void merge_records(OrderedMap<K, V>& records, const Value& list, const std::array<std::string_view, N>& keys,
                   KeyOf key_of, Add add, Update update, Remove on_remove) {
    auto index = index_of(records);
    std::vector<char> seen(records.size(), 0);
    if (listed(list)) {
        list.for_each([&](const Value& object) {
            if (!object.is_object()) return;
            const std::array<Value, N> fields = pick(object, keys);
            const std::optional<K> key = key_of(fields[0]);
            if (!key) return;
            const auto found = index.find(*key);
            if (found == index.end()) {
                index.emplace(*key, records.size());
                records[*key] = add(fields);  // a new key is appended
                seen.push_back(1);
                return;
            }
            seen[found->second] = 1;
            update((records.begin() + static_cast<std::ptrdiff_t>(found->second))->second, fields);
        });
    }
    drop_unseen(records, seen, on_remove);
}

// A record named by its "id", which is never 0.
std::optional<int> nonzero_id(const Value& id) {
    const int n = id.int_or(0);
    if (n == 0) return std::nullopt;
    return n;
}

void merge_zombies(const Value& list) {
    using Fields = std::array<Value, Z_KEYS>;
    merge_records(
        gs->mp_zombies, list, ZOMBIE_KEYS,
        [](const Value& idx) -> std::optional<int> {
            if (!listed(idx)) return std::nullopt;
            return idx.int_or(0);
        },
        [](const Fields& z) {
            MpZombie r;
            r.type = z[Z_TYPE].int_or(1);
            r.state = z[Z_STATE].int_or(0);
            r.x = finite_or(z[Z_X], 0.0);
            r.y = finite_or(z[Z_Y], 0.0);
            r.floor = z[Z_FLOOR].int_or(0);
            r.px = r.x;
            r.py = r.y;
            r.zcry = 0;
            r.zstep = world_random::uniform(0, 7);
            r.zfreq = 0.8 + 0.4 * std::uniform_real_distribution<double>(0.0, 1.0)(world_random::generator());
            r.burning = z[Z_BURNING].boolean_or(false);
            return r;
        },
        [](MpZombie& r, const Fields& z) {
            r.px = r.x;
            r.py = r.y;
            r.type = z[Z_TYPE].int_or(r.type);
            r.state = z[Z_STATE].int_or(r.state);
            r.x = finite_or(z[Z_X], r.x);
            r.y = finite_or(z[Z_Y], r.y);
            r.floor = z[Z_FLOOR].int_or(0);
            r.burning = z[Z_BURNING].boolean_or(false);
        },
        [](MpZombie& z) { silence_zombie_growl(&z); });
}

void replace_fires(const Value& list) {
    std::map<int, MapFire> fires;
    if (listed(list)) {
        list.for_each([&](const Value& f) {
            if (!f.is_object()) return;
            const Value idx = f["idx"];
            if (!listed(idx)) return;
            fires[idx.int_or(0)] = MapFire{finite_or(f["x"], 0.0), finite_or(f["y"], 0.0), f["floor"].int_or(0)};
        });
    }
    gs->map_fires = std::move(fires);
}

double pitch_or_one(double p) { return p == 0.0 ? 1.0 : p; }

void merge_players(const Value& list) {
    using Fields = std::array<Value, P_KEYS>;
    merge_records(
        gs->mp_players, list, PLAYER_KEYS,
        nonzero_id,
        [](const Fields& p) {
            MpPlayer r;
            r.name = p[P_NAME].str_or("");
            r.x = finite_or(p[P_X], 0.0);
            r.y = finite_or(p[P_Y], 0.0);
            r.floor = p[P_FLOOR].int_or(0);
            r.px = r.foot_px = r.x;
            r.py = r.foot_py = r.y;
            r.noise = p[P_NOISE].int_or(0);
            r.step_delay = 0.0;
            r.next_foot = 1;
            r.bot = p[P_BOT].boolean_or(false);
            r.goal = r.prev_goal = p[P_GOAL].int_or(0);
            r.voice = p[P_VOICE].int_or(0);
            r.breath = p[P_BREATH].int_or(0);
            r.tired = finite_or(p[P_TIRED], 0.0);
            r.pitch = pitch_or_one(finite_or(p[P_PITCH], 0.0));
            r.mine = p[P_MINE].boolean_or(false);
            r.guard = p[P_GUARD].boolean_or(false);
            r.behflee = p[P_BEHFLEE].boolean_or(false);
            r.zombie = p[P_ZOMBIE].boolean_or(false);
            r.burrowed = p[P_BURROWED].boolean_or(false);
            r.burning = p[P_BURNING].boolean_or(false);
            return r;
        },
        [](MpPlayer& r, const Fields& p) {
            if (const Value n = p[P_NAME]; listed(n)) r.name = std::string(n.str());
            r.px = r.x;
            r.py = r.y;
            r.noise = p[P_NOISE].int_or(0);
            r.x = finite_or(p[P_X], r.x);
            r.y = finite_or(p[P_Y], r.y);
            r.floor = p[P_FLOOR].int_or(0);
            r.bot = p[P_BOT].boolean_or(r.bot);
            r.prev_goal = r.goal;
            r.goal = p[P_GOAL].int_or(0);
            r.voice = p[P_VOICE].int_or(r.voice);
            r.breath = p[P_BREATH].int_or(r.breath);
            r.tired = finite_or(p[P_TIRED], 0.0);
            r.pitch = pitch_or_one(finite_or(p[P_PITCH], r.pitch));
            r.mine = p[P_MINE].boolean_or(false);
            r.guard = p[P_GUARD].boolean_or(false);
            r.behflee = p[P_BEHFLEE].boolean_or(false);
            r.zombie = p[P_ZOMBIE].boolean_or(false);
            r.burrowed = p[P_BURROWED].boolean_or(false);
            r.burning = p[P_BURNING].boolean_or(false);
        },
        // A departing player's breathing loop is stopped; its voice line and crackle end by themselves.
        [](MpPlayer& p) {
            if (p.breath_ch == 0) return;
            try {
                sound::get_sound_manager().stop(p.breath_ch);
            } catch (const std::exception&) {
            }
            p.breath_ch = 0;
        });
}

void replace_behemoth(const Value& b) {
    auto& g = *gs;
    if (!b.is_object() || b.size() == 0) {
        g.behemoth.reset();
        return;
    }
    Behemoth r;
    r.x = finite_or(b["x"], 0.0);
    r.y = finite_or(b["y"], 0.0);
    r.px = g.behemoth ? g.behemoth->x : r.x;
    r.py = g.behemoth ? g.behemoth->y : r.y;
    r.heading = finite_or(b["heading"], 0.0);
    r.state = b["state"].int_or(0);
    r.hp = finite_or(b["hp"], 0.0);
    r.maxHp = finite_or(b["maxHp"], 0.0);
    r.floor = b["floor"].int_or(0);
    g.behemoth = r;
}

void merge_trucks(const Value& list) {
    using Fields = std::array<Value, T_KEYS>;
    merge_records(
        gs->mp_trucks, list, TRUCK_KEYS,
        nonzero_id,
        // A truck's position is read afresh on every tick: a missing coordinate is 0.
        [](const Fields& t) {
            MpTruck r;
            r.x = r.px = finite_or(t[T_X], 0.0);
            r.y = r.py = finite_or(t[T_Y], 0.0);
            r.heading = finite_or(t[T_HEADING], 0.0);
            r.speed = finite_or(t[T_SPEED], 0.0);
            return r;
        },
        [](MpTruck& r, const Fields& t) {
            r.px = r.x;
            r.py = r.y;
            r.x = finite_or(t[T_X], 0.0);
            r.y = finite_or(t[T_Y], 0.0);
            r.heading = finite_or(t[T_HEADING], r.heading);
            r.speed = finite_or(t[T_SPEED], r.speed);
        },
        [](MpTruck& t) { silence_truck_engine(&t); });
}

void replace_nests(const Value& list) {
    auto& g = *gs;
    std::map<int, Nest> nests;
    list.for_each([&](const Value& n) {
        if (!n.is_object()) return;
        const int id = n["id"].int_or(0);
        if (id == 0) return;
        nests[id] = Nest{finite_or(n["x"], 0.0), finite_or(n["y"], 0.0), n["floor"].int_or(0), n["r"].int_or(0)};
    });
    std::vector<std::tuple<int, int, int>> sig;
    sig.reserve(nests.size());
    for (const auto& [id, n] : nests) sig.emplace_back(id, n.floor, n.r);
    std::sort(sig.begin(), sig.end());
    g.nests = std::move(nests);
    if (g.nest_sig != sig) {
        g.nest_sig = std::move(sig);
        recompute_nest_tiles();
    }
}

void replace_bases(const Value& list) {
    std::vector<Base> bases;
    list.for_each([&](const Value& b) {
        if (!b.is_object()) return;
        bases.push_back(Base{b["name"].str_or("Safe zone"), finite_or(b["x"], 0.0), finite_or(b["y"], 0.0),
                             b["floor"].int_or(0), b["cond"].int_or(-1)});
    });
    gs->bases = std::move(bases);
}

}  // namespace

void silence_zombie_growl(MpZombie* entry) {
    if (!entry || entry->zcry == 0) return;
    try {
        sound::get_sound_manager().fadeout(entry->zcry, ZOMBIE_GROWL_FADE_MS);
    } catch (const std::exception&) {
    }
    entry->zcry = 0;
}

void silence_truck_engine(MpTruck* entry) {
    if (!entry) return;
    for (int* ch : {&entry->ch_lo, &entry->ch_hi}) {
        if (*ch == 0) continue;
        try {
            sound::get_sound_manager().fadeout(*ch, TRUCK_ENGINE_FADE_MS);
        } catch (const std::exception&) {
        }
        *ch = 0;
    }
    entry->eng_lo.reset();
    entry->eng_mono.reset();
}

void recompute_nest_tiles() {
    std::map<int, std::set<std::pair<int, int>>> tiles;
    struct Step {
        int f, x, y, d;
    };
    for (const auto& [id, nest] : gs->nests) {
        const int f0 = nest.floor;
        const int hx = map::world_tile(nest.x);
        const int hy = map::world_tile(nest.y);
        const int radius = nest.r;
        std::set<std::tuple<int, int, int>> visited{{f0, hx, hy}};
        tiles[f0].emplace(hx, hy);
        int count = 1;
        std::deque<Step> queue{{f0, hx, hy, 0}};
        bool full = false;
        while (!queue.empty() && count < NEST_MAX_TILES && !full) {
            const Step s = queue.front();
            queue.pop_front();
            if (s.d >= radius) continue;
            const int around[4][2] = {{s.x + 1, s.y}, {s.x - 1, s.y}, {s.x, s.y + 1}, {s.x, s.y - 1}};
            for (const auto& [nx, ny] : around) {
                const map::FloorMove move = map::resolve_floor_move(s.f, nx, ny);
                if (move.ok) {
                    if (!visited.emplace(move.to_floor, nx, ny).second) continue;
                    tiles[move.to_floor].emplace(nx, ny);
                    if (++count >= NEST_MAX_TILES) {
                        full = true;
                        break;
                    }
                    queue.push_back({move.to_floor, nx, ny, s.d + 1});
                } else if (map::floor_passability(s.f, nx, ny) == map::PASS_WALL) {
                    tiles[s.f].emplace(nx, ny);
                }
            }
        }
    }
    gs->nest_tiles = std::move(tiles);
}

namespace detail {

void handle_tick(Session& s, const Message& m) {
    merge_zombies(m["zombies"]);
    replace_fires(m["fires"]);
    if (const Value loot = m["loot"]; listed(loot)) merge_loot(loot);
    merge_players(m["players"]);
    if (const Value t = m["tracked"]; listed(t)) gs->track_target = read_track_target(t);
    else gs->track_target.reset();
    replace_behemoth(m["behemoth"]);
    merge_trucks(m["trucks"]);
    if (const Value n = m["nests"]; listed(n)) replace_nests(n);
    if (const Value b = m["bases"]; listed(b)) replace_bases(b);
    gs->last_tick_time = s.now();
}

}  // namespace detail

}  // namespace network
