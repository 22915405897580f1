// The world snapshot mirror: "tick".
//
// A tick lists everything of its kinds near the player: records it names are updated in place (the
// sound processors keep their channels and counters in them), records it does not name are removed.
// The whole tick is read and checked first and applied only then, so a tick refused as malformed
// changes nothing. Records are found through their map's index and dropped in one pass, so a crowded
// tick costs linear time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/world.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/world_random.h"
#include "utils/console.h"

namespace network {

namespace {

bool listed(const Value& v) { return v.present() && !v.is_null(); }

enum ZombieKey { Z_IDX, Z_TYPE, Z_STATE, Z_X, Z_Y, Z_FLOOR, Z_BURNING, Z_KEYS };
constexpr std::array<Value::Key, Z_KEYS> ZOMBIE_KEYS = {"idx", "type", "state", "x", "y", "floor", "burning"};

enum PlayerKey {
    P_ID, P_NAME, P_X, P_Y, P_FLOOR, P_NOISE, P_BOT, P_GOAL, P_VOICE, P_BREATH, P_TIRED, P_PITCH, P_MINE,
    P_GUARD, P_BEHFLEE, P_ZOMBIE, P_BURROWED, P_BURNING, P_KEYS
};
constexpr std::array<Value::Key, P_KEYS> PLAYER_KEYS = {
    "id",    "name",  "x",    "y",     "floor",   "noise",  "bot",      "goal",   "voice",
    "breath", "tired", "pitch", "mine", "guard", "behFlee", "zombie", "burrowed", "burning"};

enum TruckKey { T_ID, T_X, T_Y, T_HEADING, T_SPEED, T_KEYS };
constexpr std::array<Value::Key, T_KEYS> TRUCK_KEYS = {"id", "x", "y", "heading", "speed"};

enum FireKey { F_IDX, F_X, F_Y, F_FLOOR, F_KEYS };
constexpr std::array<Value::Key, F_KEYS> FIRE_KEYS = {"idx", "x", "y", "floor"};

enum BehemothKey { B_X, B_Y, B_HEADING, B_STATE, B_HP, B_MAXHP, B_FLOOR, B_KEYS };
constexpr std::array<Value::Key, B_KEYS> BEHEMOTH_KEYS = {"x", "y", "heading", "state", "hp", "maxHp", "floor"};

enum NestKey { N_ID, N_X, N_Y, N_FLOOR, N_R, N_KEYS };
constexpr std::array<Value::Key, N_KEYS> NEST_KEYS = {"id", "x", "y", "floor", "r"};

enum BaseKey { S_NAME, S_X, S_Y, S_FLOOR, S_COND, S_KEYS };
constexpr std::array<Value::Key, S_KEYS> BASE_KEYS = {"name", "x", "y", "floor", "cond"};

enum LootKey { L_ID, L_X, L_Y, L_FLOOR, L_NAME, L_FILE, L_TYPE, L_KEYS };
constexpr std::array<Value::Key, L_KEYS> LOOT_KEYS = {"id", "x", "y", "floor", "name", "file", "type"};

// Merges one kind of record with the rows a message brought, in their order: `add` makes a record for
// a new key, `update` refreshes a known one in place; records no row names are dropped in one pass,
// `on_remove` called on each first. The rows were read and checked before, so nothing here refuses.
template <class K, class V, class Row, class KeyOf, class Add, class Update, class Remove>
void merge_records(OrderedMap<K, V>& records, const std::vector<Row>& rows, KeyOf key_of, Add add, Update update,
                   Remove on_remove) {
    // Without erased places, an entry's place is its rank, which the pass below counts: the loop only
    // finds and appends.
    records.compact();
    std::vector<char> seen(records.size(), 0);
    seen.reserve(records.size() + rows.size());
    records.reserve(records.size() + rows.size());
    for (const Row& row : rows) {
        const K& key = key_of(row);
        const auto found = records.find(key);
        if (found == records.end()) {
            records[key] = add(row);  // a new key is appended
            seen.push_back(1);
            continue;
        }
        seen[records.place(found)] = 1;
        update(found->second, row);
    }
    std::size_t i = 0;
    records.erase_if([&](std::pair<K, V>& record) {
        if (seen[i++]) return false;
        on_remove(record);
        return true;
    });
}

// Reads the objects of one of the tick's lists: each object's members `keys` are picked and `read`
// makes a row of them, or none to skip the object; elements that are not objects are skipped. An
// absent or null list has no rows.
template <class Row, std::size_t N, class Read>
std::vector<Row> read_rows(const Value& list, const std::array<Value::Key, N>& keys, Read read) {
    std::vector<Row> rows;
    if (!listed(list)) return rows;
    if (list.is_array()) rows.reserve(list.size());
    list.for_each([&](const Value& object) {
        if (!object.is_object()) return;
        if (std::optional<Row> row = read(object.pick(keys))) rows.push_back(std::move(*row));
    });
    return rows;
}

std::optional<bool> flag(const Value& v) {
    if (!listed(v)) return std::nullopt;
    return v.boolean();
}

// A record named by its "id", which is never 0.
std::optional<int> nonzero_id(const Value& id) {
    const int n = id.int_or(0);
    if (n == 0) return std::nullopt;
    return n;
}

struct ZombieRow {
    int idx = 0;
    std::optional<int> type, state;
    std::optional<double> x, y;
    int floor = 0;
    bool burning = false;
};

struct PlayerRow {
    int id = 0;
    std::optional<std::string> name;
    std::optional<double> x, y, pitch;
    int floor = 0, noise = 0, goal = 0;
    std::optional<bool> bot;
    std::optional<int> voice, breath;
    double tired = 0.0;
    bool mine = false, guard = false, behflee = false, zombie = false, burrowed = false, burning = false;
};

struct TruckRow {
    int id = 0;
    double x = 0.0, y = 0.0;
    std::optional<double> heading, speed;
};

// A whole tick, read and checked before any of it is applied.
struct Tick {
    std::vector<ZombieRow> zombies;
    std::map<int, MapFire> fires;
    std::optional<LootRows> loot;  // none: the tick leaves the loot alone
    std::vector<PlayerRow> players;
    std::optional<TrackTarget> tracked;
    std::optional<Behemoth> behemoth;  // its previous position is filled in when applied
    std::vector<TruckRow> trucks;
    std::optional<std::map<int, Nest>> nests;  // none: the nests stay
    std::size_t nests_left_out = 0;            // entries past MAX_NESTS ids
    std::optional<std::vector<Base>> bases;    // none: the bases stay
};

std::vector<ZombieRow> read_zombies(const Value& list) {
    using Fields = std::array<Value, Z_KEYS>;
    return read_rows<ZombieRow>(list, ZOMBIE_KEYS, [](const Fields& z) -> std::optional<ZombieRow> {
        if (!listed(z[Z_IDX])) return std::nullopt;
        return ZombieRow{z[Z_IDX].int_or(0), read_whole(z[Z_TYPE]),         read_whole(z[Z_STATE]),
                         read_finite(z[Z_X]),     read_finite(z[Z_Y]),           floor_or(z[Z_FLOOR]),
                         z[Z_BURNING].boolean_or(false)};
    });
}

std::vector<PlayerRow> read_players(const Value& list) {
    using Fields = std::array<Value, P_KEYS>;
    return read_rows<PlayerRow>(list, PLAYER_KEYS, [](const Fields& p) -> std::optional<PlayerRow> {
        const auto id = nonzero_id(p[P_ID]);
        if (!id) return std::nullopt;
        PlayerRow r;
        r.id = *id;
        if (listed(p[P_NAME])) r.name = std::string(p[P_NAME].str());
        r.x = read_finite(p[P_X]);
        r.y = read_finite(p[P_Y]);
        r.floor = floor_or(p[P_FLOOR]);
        r.noise = p[P_NOISE].int_or(0);
        r.bot = flag(p[P_BOT]);
        r.goal = p[P_GOAL].int_or(0);
        r.voice = read_whole(p[P_VOICE]);
        r.breath = read_whole(p[P_BREATH]);
        r.tired = finite_or(p[P_TIRED], 0.0);
        r.pitch = read_finite(p[P_PITCH]);
        r.mine = p[P_MINE].boolean_or(false);
        r.guard = p[P_GUARD].boolean_or(false);
        r.behflee = p[P_BEHFLEE].boolean_or(false);
        r.zombie = p[P_ZOMBIE].boolean_or(false);
        r.burrowed = p[P_BURROWED].boolean_or(false);
        r.burning = p[P_BURNING].boolean_or(false);
        return r;
    });
}

std::vector<TruckRow> read_trucks(const Value& list) {
    using Fields = std::array<Value, T_KEYS>;
    return read_rows<TruckRow>(list, TRUCK_KEYS, [](const Fields& t) -> std::optional<TruckRow> {
        const auto id = nonzero_id(t[T_ID]);
        if (!id) return std::nullopt;
        // A truck's position is read afresh on every tick: a missing coordinate is 0.
        return TruckRow{*id, finite_or(t[T_X], 0.0), finite_or(t[T_Y], 0.0), read_finite(t[T_HEADING]),
                        read_finite(t[T_SPEED])};
    });
}

std::map<int, MapFire> read_fires(const Value& list) {
    std::map<int, MapFire> fires;
    if (!listed(list)) return fires;
    list.for_each([&](const Value& f) {
        if (!f.is_object()) return;
        const auto v = f.pick(FIRE_KEYS);
        if (!listed(v[F_IDX])) return;
        fires[v[F_IDX].int_or(0)] = MapFire{finite_or(v[F_X], 0.0), finite_or(v[F_Y], 0.0), floor_or(v[F_FLOOR])};
    });
    return fires;
}

// The behemoth: none when the tick has none (not an object, or an empty one).
std::optional<Behemoth> read_behemoth(const Value& b) {
    if (!b.is_object() || b.size() == 0) return std::nullopt;
    const auto v = b.pick(BEHEMOTH_KEYS);
    Behemoth r;
    r.x = finite_or(v[B_X], 0.0);
    r.y = finite_or(v[B_Y], 0.0);
    r.heading = finite_or(v[B_HEADING], 0.0);
    r.state = v[B_STATE].int_or(0);
    r.hp = finite_or(v[B_HP], 0.0);
    r.maxHp = finite_or(v[B_MAXHP], 0.0);
    r.floor = floor_or(v[B_FLOOR]);
    return r;
}

// The nests of a tick's list, at most MAX_NESTS ids: an entry of a further id is read (a malformed one
// still refuses the tick) and counted in `left_out`.
std::map<int, Nest> read_nests(const Value& list, std::size_t& left_out) {
    std::map<int, Nest> nests;
    list.for_each([&](const Value& n) {
        if (!n.is_object()) return;
        const auto v = n.pick(NEST_KEYS);
        const int id = v[N_ID].int_or(0);
        if (id == 0) return;
        const Nest nest{finite_or(v[N_X], 0.0), finite_or(v[N_Y], 0.0), floor_or(v[N_FLOOR]), v[N_R].int_or(0)};
        // A heart that can be no tile refuses the tick: the flood would step past the ends of int.
        if (!(std::abs(nest.x) <= MAX_NEST_COORD && std::abs(nest.y) <= MAX_NEST_COORD))
            throw BadMessage("nest " + std::to_string(id) + " lies outside any map");
        if (nests.size() >= MAX_NESTS && !nests.contains(id)) {
            ++left_out;
            return;
        }
        nests[id] = nest;
    });
    return nests;
}

std::vector<Base> read_bases(const Value& list) {
    std::vector<Base> bases;
    list.for_each([&](const Value& b) {
        if (!b.is_object()) return;
        const auto v = b.pick(BASE_KEYS);
        bases.push_back(Base{v[S_NAME].str_or("Safe zone"), finite_or(v[S_X], 0.0), finite_or(v[S_Y], 0.0),
                             floor_or(v[S_FLOOR]), v[S_COND].int_or(-1)});
    });
    return bases;
}

Tick read_tick(const Message& m) {
    Tick t;
    t.zombies = read_zombies(m["zombies"]);
    t.fires = read_fires(m["fires"]);
    if (const Value loot = m["loot"]; listed(loot)) t.loot = read_loot(loot);
    t.players = read_players(m["players"]);
    if (const Value tracked = m["tracked"]; listed(tracked)) t.tracked = read_track_target(tracked);
    t.behemoth = read_behemoth(m["behemoth"]);
    t.trucks = read_trucks(m["trucks"]);
    if (const Value n = m["nests"]; listed(n)) t.nests = read_nests(n, t.nests_left_out);
    if (const Value b = m["bases"]; listed(b)) t.bases = read_bases(b);
    return t;
}

void merge_zombies(const std::vector<ZombieRow>& rows) {
    merge_records(
        gs->mp_zombies, rows, [](const ZombieRow& z) -> const int& { return z.idx; },
        [](const ZombieRow& z) {
            MpZombie r;
            r.type = z.type.value_or(1);
            r.state = z.state.value_or(0);
            r.x = z.x.value_or(0.0);
            r.y = z.y.value_or(0.0);
            r.floor = z.floor;
            r.px = r.x;
            r.py = r.y;
            r.zcry = 0;
            r.zstep = world_random::uniform(0, 7);
            r.zfreq = 0.8 + 0.4 * world_random::unit();
            r.burning = z.burning;
            return r;
        },
        [](MpZombie& r, const ZombieRow& z) {
            r.px = r.x;
            r.py = r.y;
            r.type = z.type.value_or(r.type);
            r.state = z.state.value_or(r.state);
            r.x = z.x.value_or(r.x);
            r.y = z.y.value_or(r.y);
            r.floor = z.floor;
            r.burning = z.burning;
        },
        [](std::pair<int, MpZombie>& z) { silence_zombie_growl(&z.second); });
}

double pitch_or_one(double p) { return p == 0.0 ? 1.0 : p; }

// What a player's record takes from every tick, given or not.
void apply_per_tick_fields(MpPlayer& r, const PlayerRow& p) {
    r.tired = p.tired;
    r.mine = p.mine;
    r.guard = p.guard;
    r.behflee = p.behflee;
    r.zombie = p.zombie;
    r.burrowed = p.burrowed;
    r.burning = p.burning;
}

void merge_players(const std::vector<PlayerRow>& rows) {
    merge_records(
        gs->mp_players, rows, [](const PlayerRow& p) -> const int& { return p.id; },
        [](const PlayerRow& p) {
            MpPlayer r;
            r.name = p.name.value_or("");
            r.x = p.x.value_or(0.0);
            r.y = p.y.value_or(0.0);
            r.floor = p.floor;
            r.px = r.foot_px = r.x;
            r.py = r.foot_py = r.y;
            r.noise = p.noise;
            r.step_delay = 0.0;
            r.next_foot = 1;
            r.bot = p.bot.value_or(false);
            r.goal = r.prev_goal = p.goal;
            r.voice = p.voice.value_or(0);
            r.breath = p.breath.value_or(0);
            r.pitch = pitch_or_one(p.pitch.value_or(0.0));
            apply_per_tick_fields(r, p);
            return r;
        },
        [](MpPlayer& r, const PlayerRow& p) {
            if (p.name) r.name = *p.name;
            r.px = r.x;
            r.py = r.y;
            r.noise = p.noise;
            r.x = p.x.value_or(r.x);
            r.y = p.y.value_or(r.y);
            r.floor = p.floor;
            r.bot = p.bot.value_or(r.bot);
            r.prev_goal = r.goal;
            r.goal = p.goal;
            r.voice = p.voice.value_or(r.voice);
            r.breath = p.breath.value_or(r.breath);
            r.pitch = pitch_or_one(p.pitch.value_or(r.pitch));
            apply_per_tick_fields(r, p);
        },
        // A departing player's breathing loop is stopped; its voice line and crackle end by themselves.
        [](std::pair<int, MpPlayer>& record) {
            MpPlayer& p = record.second;
            stop_sound_quietly(p.breath_ch);
            p.breath_ch = 0;
        });
}

void replace_behemoth(std::optional<Behemoth> b) {
    auto& g = *gs;
    if (b) {
        b->px = g.behemoth ? g.behemoth->x : b->x;
        b->py = g.behemoth ? g.behemoth->y : b->y;
    }
    g.behemoth = b;
}

void merge_trucks(const std::vector<TruckRow>& rows) {
    merge_records(
        gs->mp_trucks, rows, [](const TruckRow& t) -> const int& { return t.id; },
        [](const TruckRow& t) {
            MpTruck r;
            r.x = r.px = t.x;
            r.y = r.py = t.y;
            r.heading = t.heading.value_or(0.0);
            r.speed = t.speed.value_or(0.0);
            return r;
        },
        [](MpTruck& r, const TruckRow& t) {
            r.px = r.x;
            r.py = r.y;
            r.x = t.x;
            r.y = t.y;
            r.heading = t.heading.value_or(r.heading);
            r.speed = t.speed.value_or(r.speed);
        },
        [](std::pair<int, MpTruck>& t) { silence_truck_engine(&t.second); });
}

void replace_nests(std::map<int, Nest> nests, std::size_t left_out) {
    auto& g = *gs;
    std::vector<std::tuple<int, int, int>> sig;
    sig.reserve(nests.size());
    for (const auto& [id, n] : nests) sig.emplace_back(id, n.floor, n.r);
    std::sort(sig.begin(), sig.end());
    g.nests = std::move(nests);
    if (g.nest_sig != sig) {
        g.nest_sig = std::move(sig);
        if (left_out > 0)
            console::line("[Net] Nests left out: " + std::to_string(left_out) + " past the limit of " +
                         std::to_string(MAX_NESTS));
        recompute_nest_tiles();
    }
}

// ---- Loot ---------------------------------------------------------------------------------------------

void update_loot(MapLoot& r, const LootRow& o) {
    r.x = o.x.value_or(r.x);
    r.y = o.y.value_or(r.y);
    r.floor = o.floor.value_or(r.floor);
    if (o.name) r.name = *o.name;
    if (o.file) r.file = *o.file;
    r.type = o.type.value_or(r.type);
}

// A loot item's "type". A "loot_update" carries the item's fields at its own top level, where "type"
// is the message's type: a type that is not a number is no loot type and reads as missing.
std::optional<int> loot_type(const Value& v) {
    if (!v.is_number()) return std::nullopt;
    return v.int_or(0);
}

}  // namespace

std::optional<double> read_finite(const Value& v) {
    if (!listed(v)) return std::nullopt;
    const double d = v.num();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<int> read_whole(const Value& v) {
    if (!listed(v)) return std::nullopt;
    return v.int_or(0);
}

std::optional<int> read_floor(const Value& v) {
    if (!listed(v)) return std::nullopt;
    const std::int64_t floor = v.integer();
    if (floor < -MAX_SERVER_FLOOR || floor > MAX_SERVER_FLOOR) throw BadMessage(v.where() + " is out of range");
    return static_cast<int>(floor);
}

int floor_or(const Value& v, int fallback) { return read_floor(v).value_or(fallback); }

void stop_sound_quietly(int channel, int fade_ms) {
    if (channel == 0) return;
    // The manager reports a sound its back-end would not stop; what is caught here is a sound engine
    // that could not be reached at all.
    try {
        sound::SoundManager& manager = sound::get_sound_manager();
        if (fade_ms > 0)
            manager.fadeout(channel, fade_ms);
        else
            manager.stop(channel);
    } catch (const std::exception& e) {
        console::line("[Net] sound " + std::to_string(channel) + " not stopped: " + e.what());
    }
}

std::optional<LootRow> read_loot_row(const Value& o) {
    const auto v = o.pick(LOOT_KEYS);
    auto id = read_loot_id(v[L_ID]);
    if (!id) return std::nullopt;
    LootRow r;
    r.id = std::move(*id);
    r.x = read_finite(v[L_X]);
    r.y = read_finite(v[L_Y]);
    r.floor = read_floor(v[L_FLOOR]);
    if (listed(v[L_NAME])) r.name = std::string(v[L_NAME].str());
    if (listed(v[L_FILE])) r.file = std::string(v[L_FILE].str());
    r.type = loot_type(v[L_TYPE]);
    return r;
}

LootRows read_loot(const Value& list) {
    LootRows rows;
    if (!listed(list)) return rows;
    if (list.is_array()) rows.reserve(list.size());
    list.for_each([&](const Value& o) {
        if (!o.is_object()) return;
        if (auto row = read_loot_row(o)) rows.push_back(std::move(*row));
    });
    return rows;
}

MapLoot new_loot(const LootRow& o) {
    MapLoot r;
    r.x = o.x.value_or(0.0);
    r.y = o.y.value_or(0.0);
    r.floor = o.floor.value_or(0);
    r.name = o.name.value_or("");
    r.file = o.file.value_or("Corpse");
    r.type = o.type.value_or(1);
    r.channel = 0;
    return r;
}

void merge_loot(const LootRows& rows) {
    GameState& g = *gs;
    merge_records(
        g.map_loot, rows, [](const LootRow& o) -> const LootId& { return o.id; }, new_loot, update_loot,
        [&](std::pair<LootId, MapLoot>& record) {
            stop_sound_quietly(record.second.channel);
            g.los_cache.erase(record.first);
        });
    g.los_cache_tile = {-1, -1};
}

void silence_zombie_growl(MpZombie* entry) {
    if (!entry) return;
    stop_sound_quietly(entry->zcry, ZOMBIE_GROWL_FADE_MS);
    entry->zcry = 0;
}

void silence_truck_engine(MpTruck* entry) {
    if (!entry) return;
    for (int* ch : {&entry->ch_lo, &entry->ch_hi}) {
        stop_sound_quietly(*ch, TRUCK_ENGINE_FADE_MS);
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
    Tick t = read_tick(m);
    merge_zombies(t.zombies);
    gs->map_fires = std::move(t.fires);
    if (t.loot) merge_loot(*t.loot);
    merge_players(t.players);
    gs->track_target = std::move(t.tracked);
    replace_behemoth(t.behemoth);
    merge_trucks(t.trucks);
    if (t.nests) replace_nests(std::move(*t.nests), t.nests_left_out);
    if (t.bases) gs->bases = std::move(*t.bases);
    gs->last_tick_time = s.now();
}

}  // namespace detail

}  // namespace network
