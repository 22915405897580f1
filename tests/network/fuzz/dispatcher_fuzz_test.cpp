// The dispatcher under a hostile server: a valid message of every type the dispatcher routes, mutated
// at random (values of every kind and size, members dropped and added, lists grown, the type swapped),
// alone and in short sequences from one world, through the real handlers and the real sound engine.
// The oracle: a message refused as malformed prints only its "[Net] bad {type} message" line (the
// safe-zone snapshot its menu's "[SafeZone] menu failed" line) and changes nothing; a message of no
// routed type prints nothing and changes nothing; every message is handled within a bound. The
// generator is seeded, so a failure names the seed and the round that replay it.
//
// TARROWBY_FUZZ_ROUNDS runs the plain budget (a few seconds) that many times over; the sanitizer
// build (scripts/sanitize.sh) runs it longer. TARROWBY_FUZZ_SEED starts from another seed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "network_events/events_fixture.h"
#include "support/quiet_tables.h"
#include "support/world_digest.h"
#include "systems/music.h"
#include "systems/voice.h"

namespace {

using Json = nlohmann::ordered_json;

// Each message is handled well within this, however hostile; only a runaway (a loop that does not
// end, work that grows with the square of the input) comes near it.
constexpr auto MESSAGE_BOUND = std::chrono::seconds(2);
// The plain budget: rounds, each a fresh world and a sequence of up to this many messages.
constexpr int ROUNDS = 1000;
constexpr int MAX_SEQUENCE = 8;
// The most copies a grown list gets: enough for work that grows badly to show, small enough for the
// budget.
constexpr std::size_t MAX_GROWTH = 2000;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end && *end == '\0' && n > 0 && n < (1L << 30) ? static_cast<int>(n) : fallback;
}

std::string voice_frame() {
    std::vector<float> s(voice::FRAME, 0.1f);
    std::vector<std::uint8_t> b(voice::FRAME_BYTES);
    voice::encode_frame(s.data(), s.size(), b.data());
    return voice::base64_encode(b.data(), b.size());
}

// A valid message of every type the dispatcher routes, with the members its handler reads.
std::vector<Json> seed_messages() {
    const char* texts[] = {
        R"({"type":"tick","zombies":[{"idx":1,"x":5,"y":5,"type":2,"state":3,"floor":0},{"idx":2,"x":6.5,"y":7}],
            "players":[{"id":7,"name":"Cy","x":8,"y":8,"noise":2,"floor":0},{"id":9,"name":"Bot","x":9,"y":9,"bot":true,"voice":3}],
            "trucks":[{"id":3,"x":20,"y":20,"heading":90,"speed":1.2}],"fires":[{"idx":1,"x":2,"y":2}],
            "nests":[{"id":4,"x":30,"y":30,"r":1,"floor":0}],"bases":[{"name":"Camp","x":1,"y":1,"cond":50}],
            "behemoth":{"x":40,"y":40,"hp":5,"maxHp":9},"tracked":{"id":7,"name":"Cy","x":8,"y":8},
            "loot":[{"id":1,"x":3,"y":4,"name":"Food"}]})",
        R"({"type":"game_start","character":{"x":10,"y":12,"facing":90,"hp":80,"maxHp":100,"level":3,"xp":50,
            "name":"Ann","lastGun":"Glock 19","stamCur":5,"stamMax":10,"floor":0,
            "inventory":[{"name":"Glock 19"},{"name":"9mm ammo","amount":30},{"name":"Food","amount":2}]},
            "safeZones":["Camp"],"voiceMutes":["Bob"],"weapons":[{"name":"Glock 19","trigger":["semi","burst3"],"damage":5}],
            "loot":[{"id":1,"x":3,"y":4,"name":"Food","file":"Food"},{"id":"k2","x":5,"y":6}],
            "ambients":[{"x":1,"y":1,"file":"Ambience/hum.ogg"}]})",
        R"({"type":"auth_ok","characters":["Ann","Bo"]})",
        R"({"type":"error","code":"account_elsewhere","detail":"Signed in elsewhere."})",
        R"({"type":"loot_list","loot":[{"id":50,"x":1,"y":2,"name":"Food"},{"id":"s","x":2,"y":2,"floor":1}]})",
        R"({"type":"loot_update","id":9,"action":"add","x":1,"y":2,"name":"Crate"})",
        R"({"type":"loot_update","id":1,"action":"remove"})",
        R"({"type":"inventory","items":[{"name":"Food","amount":2},{"name":"Glock 19"}]})",
        R"({"type":"item_added","name":"Food","amount":1})",
        R"({"type":"item_removed","slot":1,"amount":1})",
        R"({"type":"damage","hp":10,"zx":3,"zy":4})",
        R"({"type":"zombie_hit","idx":1,"hitType":"flesh","x":5,"y":5})",
        R"({"type":"zombie_killed","idx":1,"x":5,"y":5,"floor":0})",
        R"({"type":"bullet_miss","x":1,"y":2,"wall":true})",
        R"({"type":"player_sound","weapon":"Glock 19","sound":"Fire","x":3,"y":3,"loud":true})",
        R"({"type":"voiceprompt","clip":"hi","x":2,"y":2,"floor":0,"voice":1})",
        R"({"type":"world_sound","file":"Step","x":2,"y":2,"floor":0})",
        R"({"type":"lob_impact","weapon":"Grenade","sound":"Boom","x":4,"y":4,"delayMs":100})",
        R"({"type":"behemoth_sound","folder":"Behemoth","file":"Roar","x":40,"y":40,"range":50})",
        R"({"type":"truck_sound","folder":"Truck","file":"Horn","x":20,"y":20,"floor":0})",
        R"({"type":"truck_board","truckId":3,"x":20,"y":20,"dest":"Camp"})",
        R"({"type":"truck_unboard","x":21,"y":20})",
        R"({"type":"transport_result","ok":true,"charge":1,"dest":"Camp"})",
        R"({"type":"crate","action":"drop","x":3,"y":3})",
        R"({"type":"voice","id":2,"x":1,"y":1,"loudness":0.5,"data":"FRAME"})",
        R"({"type":"chat","text":"hi","kind":"say","x":1,"y":1,"name":"Cy"})",
        R"({"type":"body_sound","x":1,"y":1,"voice":1,"sound":"hurt"})",
        R"({"type":"death","respawnSecs":5,"killedBy":"Zed"})",
        R"({"type":"respawn","x":1,"y":2,"facing":90,"floor":0})",
        R"({"type":"resupply","items":[{"name":"Food","amount":2},{"name":"9mm ammo","amount":-5}]})",
        R"({"type":"safezone_menu","name":"Camp","cond":50,"weapons":[{"name":"Glock 19","price":5}]})",
        R"({"type":"player_count","nearPlayers":2,"total":5})",
        R"({"type":"swarm","count":3})",
        R"({"type":"nest_menu","nests":[{"id":4,"label":"North"}]})",
        R"({"type":"teleport","x":1,"y":1,"floor":0})",
        R"({"type":"yank","x":1,"y":2})",
        R"({"type":"burrow","burrowed":true,"forced":false})",
        R"({"type":"notice","text":"Hello.","key":"net.hello","tmpl":"Hello {who}.","args":{"who":"Ann"}})",
        R"({"type":"notice","parts":[{"key":"a","tmpl":"{n} left","args":{"n":3}},{"key":"b","tmpl":"ok"}]})",
        R"({"type":"xp","xp":5,"levelUp":false})",
        R"({"type":"healed","amount":5})",
        R"({"type":"ambient","items":[{"x":1,"y":1,"file":"Ambience/hum.ogg"}]})",
        R"({"type":"ambient","action":"remove","items":[{"x":1,"y":1,"file":"Ambience/hum.ogg"}]})",
        R"({"type":"mute_list","text":["a"],"voice":["b"]})",
        R"({"type":"tracked","id":1,"name":"Cy","x":1,"y":1,"floor":0})",
    };
    std::vector<Json> out;
    const std::string frame = voice_frame();
    for (const char* t : texts) {
        Json j = Json::parse(t);
        if (j.contains("data")) j["data"] = frame;
        out.push_back(std::move(j));
    }
    return out;
}

// The types the dispatcher routes, as the server's protocol lists them.
const std::set<std::string> ROUTED_TYPES = {
    "tick", "game_start", "auth_ok", "error", "loot_list", "loot_update", "inventory", "item_added",
    "item_removed", "damage", "zombie_hit", "zombie_killed", "bullet_miss", "player_sound", "voiceprompt",
    "world_sound", "lob_impact", "behemoth_sound", "truck_sound", "truck_board", "truck_unboard",
    "transport_result", "crate", "voice", "chat", "body_sound", "death", "respawn", "resupply",
    "safezone_menu", "player_count", "swarm", "nest_menu", "teleport", "yank", "burrow", "notice", "xp",
    "healed", "ambient", "mute_list", "tracked"};

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<Json>& seeds) : rng_(seed) {
        for (const Json& s : seeds) collect_keys(s);
    }

    // A seed with one to three mutations.
    Json mutate(Json msg) {
        const int n = 1 + pick(3);
        for (int i = 0; i < n; ++i) mutate_once(msg);
        return msg;
    }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    int pick(int n) { return static_cast<int>(pick(static_cast<std::size_t>(n))); }

private:
    void collect_keys(const Json& j) {
        if (j.is_object())
            for (const auto& [k, v] : j.items()) {
                keys_.push_back(k);
                collect_keys(v);
            }
        if (j.is_array())
            for (const auto& v : j) collect_keys(v);
    }

    Json hostile_value() {
        static const double numbers[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2147483647.0, -2147483648.0, 2147483648.0,
                                         -2147483649.0, 4294967296.0, 9007199254740993.0, 9.3e18, -9.3e18, 1e300,
                                         -1e300, 1e-300, 5e-324, 1e15, 99999, -99999, 1000, -1000, 1001};
        switch (pick(12)) {
            case 0: return nullptr;
            case 1: return pick(2) == 0;
            case 2: return numbers[pick(std::size(numbers))];
            case 3: return static_cast<std::int64_t>(pick(std::size_t{200})) - 100;
            case 4: return std::numeric_limits<std::int64_t>::min();
            case 5: return std::numeric_limits<std::uint64_t>::max();
            case 6: return "";
            case 7: {
                static const char* texts[] = {"x", "Glock 19", "Food", "Crate", "Ambience/hum.ogg", "../../etc/passwd",
                                              "\x1b[2J\r\n[Net] fake", "{", "{x}", "{0}", "{n:>9999}", "}}{{",
                                              "burst", "burst99999999999", "remove", "add", "say", "radio",
                                              "C:\\Windows\\x.ogg", "\xE2\x80\x94", "nan", "1e999"};
                return texts[pick(std::size(texts))];
            }
            case 8: return std::string(1 + pick(std::size_t{20000}), "aZ{}/."[pick(6)]);
            case 9: return Json::array();
            case 10: return Json::object();
            default: return Json::array({hostile_scalar(), hostile_scalar()});
        }
    }
    Json hostile_scalar() {
        Json v = hostile_value();
        return v.is_structured() ? Json(1) : v;
    }

    // A random node of the document: the root, or any value inside it.
    Json* node(Json& root) {
        std::vector<Json*> all;
        gather(root, all);
        return all[pick(all.size())];
    }
    static void gather(Json& j, std::vector<Json*>& all) {
        all.push_back(&j);
        if (j.is_object())
            for (auto& [k, v] : j.items()) gather(v, all);
        if (j.is_array())
            for (auto& v : j) gather(v, all);
    }

    void mutate_once(Json& msg) {
        Json* n = node(msg);
        switch (pick(8)) {
            case 0:  // a value of another kind or out of range
                if (n != &msg) *n = hostile_value();
                break;
            case 1:  // a member or an element dropped
                if (n->is_object() && !n->empty()) {
                    auto it = n->begin();
                    std::advance(it, static_cast<long>(pick(n->size())));
                    if (it.key() != "type" || pick(8) == 0) n->erase(it);
                } else if (n->is_array() && !n->empty()) {
                    n->erase(n->begin() + static_cast<long>(pick(n->size())));
                }
                break;
            case 2:  // a member some other message has, with a hostile value
                if (n->is_object()) (*n)[keys_[pick(keys_.size())]] = hostile_value();
                break;
            case 3: {  // a list grown by copies of one of its elements, or a value made a long list of itself
                const std::size_t copies = std::size_t{1} << pick(std::size_t{12});
                if (n->is_array() && !n->empty()) {
                    const Json first = (*n)[pick(n->size())];
                    for (std::size_t i = 0; i < std::min(copies, MAX_GROWTH); ++i) n->push_back(first);
                } else if (n != &msg) {
                    *n = Json::array();
                    for (std::size_t i = 0; i < std::min(copies, std::size_t{64}); ++i) n->push_back(hostile_scalar());
                }
                break;
            }
            case 4:  // another message's type: its handler reads these members
                msg["type"] = *std::next(ROUTED_TYPES.begin(), static_cast<long>(pick(ROUTED_TYPES.size())));
                break;
            case 5:  // a type that is no type (now and then; most mutations keep the type)
                if (pick(4) == 0) msg["type"] = pick(2) == 0 ? Json("Tick") : hostile_value();
                break;
            case 6:  // a value wrapped in a list or an object
                if (n != &msg) *n = pick(2) == 0 ? Json::array({*n}) : Json{{"value", *n}};
                break;
            default:  // a number nudged to a neighbour or a boundary
                if (n->is_number()) {
                    const double d = n->get<double>();
                    static const double nudges[] = {1.0, -1.0, 0.5, 1e6, -1e6};
                    *n = pick(2) == 0 ? d + nudges[pick(std::size(nudges))] : d * -1e12;
                }
                break;
        }
    }

    std::mt19937_64 rng_;
    std::vector<std::string> keys_;
};

class DispatcherFuzzTest : public eventtest::EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        registry_.add("weapons", &weapons_table());
        registry_.add("stamina", &stamina_table());
        // Relayed voice frames reach the speakers as they do in play, without audio streams.
        voice::get_voice_engine().make_available_for_test();
        put("Ambience/hum.ogg");
        put("Zombies/Walker/growl.ogg");
        put("Weapons/Glock 19/Fire.ogg");
    }
    void TearDown() override {
        voice::get_voice_engine().shutdown();
        music::detail::reset();
        EventsTest::TearDown();
    }

    // The weapons' and the stamina model's calls a message can reach, each noted.
    static const weapons::Api& weapons_table() {
        static const weapons::Api t = tbtest::quiet_rest(weapons::Api{
            .weapon_data = []() -> weapons::WeaponTable& { return eventtest::test_weapons(); },
            .equip_weapon =
                [](int slot) {
                    eventtest::calls().push_back("equip " + std::to_string(slot));
                    gs->myweapon = slot;
                    return true;
                },
            .unequip_weapon = [] { eventtest::calls().push_back("unequip"); },
            .resync_thrown_ammo = [] { eventtest::calls().push_back("resync"); },
            .apply_server_definitions =
                [](weapons::WeaponTable defs) {
                    eventtest::calls().push_back("definitions " + std::to_string(defs.size()));
                },
            .current_mode = [](const std::string&, const weapons::WeaponDefinition&) { return std::string(); },
            .store_clip = [] { eventtest::calls().push_back("store clip"); },
        });
        return t;
    }
    static const stamina::Api& stamina_table() {
        static const stamina::Api t = tbtest::quiet_rest(stamina::Api{
            .reset = [] { eventtest::calls().push_back("stamina reset"); },
            .seed = [](double, double) { eventtest::calls().push_back("stamina seed"); },
        });
        return t;
    }

    // The world a sequence starts from: something of every kind, so a message applied in part shows.
    void fresh_world(const std::vector<Json>& seeds) {
        state_ = GameState{};
        soundtest::make_map(100, 100, [](int, int) { return soundtest::OPEN; });
        eventtest::test_weapons().clear();
        eventtest::test_weapons()["Glock 19"] = {};
        session_ = std::make_unique<network::Session>(network::SessionOptions{.wait = {}});
        for (const Json& s : seeds)
            if (s["type"] == "game_start" || s["type"] == "tick") send(s.dump());
        session_->set_state(STATE_IN_GAME);
    }

    // Everything a message may change: the world, what the handlers asked of their neighbours.
    std::string digest() const {
        std::string d = tbtest::world_digest(*session_);
        d += "\ncalls " + std::to_string(eventtest::calls().size()) + " plays " + std::to_string(manager_.plays.size()) +
             " updates " + std::to_string(manager_.updates.size()) + " stops " + std::to_string(manager_.stops.size()) +
             "\nspeakers";
        for (const auto& sp : voice::get_voice_engine().speakers()) d += " " + std::to_string(sp.id);
        return d;
    }
};

TEST_F(DispatcherFuzzTest, RefusedMessagesChangeNothingAndEveryMessageIsHandledInTime) {
    const std::vector<Json> seeds = seed_messages();
    std::set<std::string> seeded;
    for (const Json& s : seeds) seeded.insert(s["type"].get<std::string>());
    ASSERT_EQ(seeded, ROUTED_TYPES) << "a valid message of every routed type";
    ASSERT_EQ(ROUTED_TYPES.size(), 42u);

    const auto seed = static_cast<std::uint64_t>(env_int("TARROWBY_FUZZ_SEED", 20240613));
    const int rounds = ROUNDS * env_int("TARROWBY_FUZZ_ROUNDS", 1);
    Mutator mutator(seed, seeds);
    std::size_t handled = 0, refused = 0, ignored = 0;
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        fresh_world(seeds);
        const int length = 1 + mutator.pick(MAX_SEQUENCE);
        for (int step = 0; step < length && !HasFailure(); ++step) {
            // Every type in turn first, then any; now and then a valid message between the mutated ones.
            const Json& base = seeds[(round * MAX_SEQUENCE + step) % seeds.size()];
            const Json msg = mutator.pick(5) == 0 ? base : mutator.mutate(base);
            const std::string text = msg.dump(-1, ' ', false, Json::error_handler_t::replace);
            // A frame the connection would not pass on (too large, nested too deep) never reaches the dispatcher.
            std::optional<network::Message> parsed = network::Message::parse(text);
            if (!parsed) continue;
            const network::Message& message = *parsed;
            const std::string type(message.type());
            SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + " step " +
                         std::to_string(step) + ": " + text.substr(0, 600));

            const std::string before = digest();
            ::testing::internal::CaptureStdout();
            const auto start = std::chrono::steady_clock::now();
            session_->dispatch(message);
            const auto took = std::chrono::steady_clock::now() - start;
            const std::string out = ::testing::internal::GetCapturedStdout();
            ++handled;

            EXPECT_LT(took, MESSAGE_BOUND) << "took "
                                           << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
            // (The safe-zone snapshot is refused with its menu's own line.)
            const std::string bad =
                type == "safezone_menu" ? "[SafeZone] menu failed: " : "[Net] bad " + type + " message: ";
            if (!ROUTED_TYPES.contains(type)) {
                ++ignored;
                EXPECT_EQ(out, "") << "a message of no routed type is ignored without a line";
                EXPECT_EQ(digest(), before);
            } else if (out.find(bad) != std::string::npos) {
                ++refused;
                EXPECT_TRUE(out.starts_with(bad) && out.find('\n') == out.size() - 1) << "only its line: " << out;
                EXPECT_EQ(digest(), before) << "a refused message changed the world";
            }
        }
    }
    std::printf("[fuzz] seed %llu: %zu messages, %zu refused, %zu of no routed type\n",
                static_cast<unsigned long long>(seed), handled, refused, ignored);
    EXPECT_GT(refused, handled / 20) << "the mutations reach the handlers' checks";
}

}  // namespace
