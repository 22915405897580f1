// A misbehaving server: a message refused as malformed changes nothing (every type of server message,
// in variants whose fault lies past fields that would already have been applied, leaves the game as it
// was and prints only its "[Net] bad {type} message" line, the safe-zone snapshot its menu's
// "[SafeZone] menu failed" line), the nests of a tick and the ambient
// emitters are kept up to their bounds, and a flood of server lines keeps only the newest waiting for
// speech.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include "game_state.h"
#include "network/world.h"
#include "network_fixture.h"
#include "platform/sapi.h"
#include "support/fake_sound.h"
#include "support/world_digest.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/sound/sound.h"

namespace {

using nettest::stamina_seeds;
using nettest::test_weapons;
using nettest::weapon_calls;
using nettest::weapons_with_equip;

using nettest::recorder;
using nettest::recorder_table;

// Everything a server message may change, written out so two states compare as text: the world, and
// what the handlers asked of the fakes.
std::string digest(const network::Session& s) {
    std::ostringstream o;
    o << tbtest::world_digest(s) << "\nseeds " << stamina_seeds().size() << " definitions "
      << weapon_calls().definitions.size() << " sounds " << recorder().stopped.size() << '/' << recorder().faded.size();
    return o.str();
}

// `n` nests with the ids from `first`, each a heart alone on open ground, as members of a list.
std::string nests(int first, int n) {
    std::string out;
    for (int id = first; id < first + n; ++id)
        out += (out.empty() ? "" : ",") + (R"({"id":)" + std::to_string(id) + R"(,"x":2,"y":2,"r":0})");
    return out;
}

// `n` ambient emitters at (first, 3) .. (first + n - 1, 3), as members of a list.
std::string emitters(int first, int n) {
    std::string out;
    for (int x = first; x < first + n; ++x)
        out += (out.empty() ? "" : ",") + (R"({"x":)" + std::to_string(x) + R"(,"y":3,"file":"Ambience/hum.ogg"})");
    return out;
}

std::size_t server_emitters() {
    return static_cast<std::size_t>(
        std::count_if(gs->loot.begin(), gs->loot.end(), [](const LootEntry& e) { return e.name == "safezone_deco"; }));
}

class HostileServerTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        recorder().stopped.clear();
        recorder().faded.clear();
        weapon_calls() = {};
        registry_.add("sound", &recorder_table());
        registry_.add("weapons", &weapons_with_equip());
        test_weapons().insert_or_assign("Glock 19", {});
        session_ = new_session();
        // A world with something of every kind, so a message applied in part would show.
        output_of([&] {
            dispatch(R"({"type":"game_start","character":{"x":10,"y":12,"facing":90,"hp":80,"maxHp":100,
                "level":3,"xp":50,"name":"Ann","lastGun":"Glock 19","stamCur":5,"stamMax":10,
                "inventory":[{"name":"Glock 19"},{"name":"9mm ammo","amount":30},{"name":"Food","amount":2}]},
                "safeZones":["Camp"],"voiceMutes":["Bob"],"weapons":[{"name":"Glock 19"}],
                "loot":[{"id":1,"x":3,"y":4,"name":"Food","file":"Food"},{"id":"k2","x":5,"y":6}],
                "ambients":[{"x":1,"y":1,"file":"Ambience/hum.ogg"}]})");
            dispatch(R"({"type":"tick","zombies":[{"idx":1,"x":5,"y":5},{"idx":2,"x":6,"y":6}],
                "players":[{"id":7,"name":"Cy","x":8,"y":8,"noise":2}],"trucks":[{"id":3,"x":20,"y":20}],
                "fires":[{"idx":1,"x":2,"y":2}],"nests":[{"id":4,"x":30,"y":30,"r":0}],
                "bases":[{"name":"Camp","x":1,"y":1}],"behemoth":{"x":40,"y":40},
                "tracked":{"id":7,"name":"Cy","x":8,"y":8}})");
        });
        gs->riding_truck = 3;  // so "truck_unboard" reads its message
        session_->set_state(STATE_CHAR_SELECT);  // so a game start applied in part would show
    }
    void TearDown() override {
        music::detail::reset();
        NetworkTest::TearDown();
    }

    void dispatch(const std::string& json) { session_->dispatch(network::Message::from(json)); }

    std::unique_ptr<network::Session> session_;
};

TEST_F(HostileServerTest, EveryMessageTypeRefusedAsMalformedLeavesTheGameAsItWas) {
    // ("notice" is never refused: a text it cannot fill falls back to its own.)
    struct Case {
        const char* type;
        std::string body;  // the message's members after its "type"
        std::string line;  // how its one line starts; "": "[Net] bad {type} message: "
    };
    const std::string safezone_refused = "[SafeZone] menu failed: ";
    const int nest_limit = static_cast<int>(network::MAX_NESTS);
    const int emitter_limit = static_cast<int>(network::MAX_AMBIENT_EMITTERS);
    const std::vector<Case> cases = {
        {"tick", R"("zombies":[{"idx":1,"x":50}],"players":[],"nests":[{"id":"four"}])"},
        {"tick", R"("zombies":[],"players":[{"id":7,"x":1},{"id":8,"x":"far"}])"},
        {"tick", R"("zombies":[{"idx":9}],"loot":[],"trucks":[],"bases":5)"},
        {"tick", R"("loot":[{"id":1,"x":9},{"id":5,"floor":"up"}])"},
        {"tick", R"("fires":[],"tracked":{"id":1,"x":"a"})"},
        {"tick", R"("nests":[)" + nests(1, nest_limit + 2) + R"(,{"id":900,"x":"a"}])"},
        {"game_start", R"("character":{"x":1,"hp":5,"inventory":[]},"safeZones":["A"],"loot":5)"},
        {"game_start", R"("character":{"x":1,"inventory":[{"name":"Axe"},{"name":3}]})"},
        {"game_start", R"("safeZones":[],"voiceMutes":["A",1])"},
        {"game_start", R"("weapons":[],"loot":[],"ambients":[{"file":"a.ogg"},{"file":"b.ogg","x":"1"}])"},
        {"game_start", R"("character":{"x":1,"level":1e12})"},
        {"auth_ok", R"("characters":["A",2])"},
        {"error", R"("code":5)"},
        {"loot_list", R"("loot":[{"id":50,"x":1},{"id":51,"x":"a"}])"},
        {"loot_update", R"("id":9,"action":"add","x":"a")"},
        {"loot_update", R"("id":1,"action":5)"},
        {"inventory", R"("items":[{"name":"Food","amount":2},{"name":3}])"},
        {"item_added", R"("name":"Food","amount":1.5)"},
        {"item_removed", R"("slot":1,"amount":"x")"},
        {"damage", R"("hp":10,"zx":"a")"},
        {"zombie_hit", R"("idx":1,"hitType":5)"},
        {"zombie_killed", R"("idx":1,"floor":99999)"},
        {"bullet_miss", R"("x":1,"wall":5)"},
        {"player_sound", R"("weapon":"Glock","sound":"Fire","loud":"yes")"},
        {"voiceprompt", R"("clip":"hi","floor":"a")"},
        {"world_sound", R"("file":"Step","floor":"a")"},
        {"lob_impact", R"("weapon":"G","sound":"S","delayMs":"a")"},
        {"behemoth_sound", R"("folder":"B","file":"Roar","range":-1)"},
        {"truck_sound", R"("folder":"T","file":"Horn","floor":2000)"},
        {"truck_board", R"("truckId":3,"x":1,"dest":5)"},
        {"truck_unboard", R"("x":1,"y":"a")"},
        {"transport_result", R"("ok":true,"charge":1,"dest":5)"},
        {"crate", R"("action":5)"},
        {"voice", R"("id":2,"x":1,"loudness":"a")"},
        {"chat", R"("text":"hi","kind":"say","x":"a")"},
        {"body_sound", R"("x":1,"voice":"a")"},
        {"death", R"("respawnSecs":5,"killedBy":3)"},
        {"respawn", R"("x":1,"y":2,"facing":"a")"},
        {"resupply", R"("items":[{"name":"Food","amount":2},{"name":"Water","amount":1.5}])"},
        {"player_count", R"("nearPlayers":"a")"},
        {"swarm", R"("count":"a")"},
        {"nest_menu", R"("nests":5)"},
        {"teleport", R"("x":1,"floor":5000)"},
        {"yank", R"("x":1,"y":"a")"},
        {"burrow", R"("burrowed":true,"forced":"a")"},
        {"xp", R"("xp":5,"levelUp":"a")"},
        {"healed", R"("amount":"a")"},
        {"ambient", R"("items":[{"file":"a.ogg"},{"file":"b.ogg","x":"a"}])"},
        {"ambient", R"("action":"remove","items":[{"file":"Ambience/hum.ogg","x":1,"y":1},{"x":"a"}])"},
        {"ambient", R"("items":[)" + emitters(10, emitter_limit + 2) + R"(,{"file":"b.ogg","x":"a"}])"},
        {"mute_list", R"("text":["a"],"voice":[1])"},
        {"tracked", R"("id":1,"x":"a")"},
        {"safezone_menu", R"("name":"Camp","health":50,"weapons":[{"name":"Axe"}],"bonuses":["Fast",3])",
         safezone_refused},
        {"safezone_menu", R"("name":"Camp","transport":{"available":true,"dests":[{"name":"Farm"},{"dist":"far"}]})",
         safezone_refused},
        {"safezone_menu", R"("name":"Camp","cooldownSecs":[30],"food":1e300)", safezone_refused},
        // Floors beyond the server's bound, wherever a floor is read; nests whose heart is no tile.
        {"respawn", R"("x":1,"y":2,"floor":2147483647)"},
        {"respawn", R"("x":1,"y":2,"floor":-2147483648)"},
        {"game_start", R"("character":{"x":1,"y":2,"floor":1001})"},
        {"voiceprompt", R"("clip":"hi","floor":-2147483648)"},
        {"teleport", R"("x":1,"floor":-1001)"},
        {"world_sound", R"("file":"Step","floor":1001)"},
        {"tick", R"("zombies":[{"idx":1,"x":50,"floor":1001}])"},
        {"tick", R"("zombies":[],"players":[{"id":7,"x":1,"floor":-2147483648}])"},
        {"tick", R"("zombies":[],"fires":[{"idx":1,"floor":2147483647}])"},
        {"tick", R"("zombies":[],"behemoth":{"x":1,"floor":1001})"},
        {"tick", R"("zombies":[],"bases":[{"name":"B","floor":-1001}])"},
        {"tick", R"("zombies":[],"loot":[{"id":1,"floor":1001}])"},
        {"tick", R"("zombies":[],"tracked":{"id":7,"floor":1001})"},
        {"tick", R"("zombies":[],"nests":[{"id":5,"x":2,"y":2,"floor":1001}])"},
        {"tick", R"("zombies":[],"nests":[{"id":5,"x":1e300,"y":2,"r":3}])"},
        {"tick", R"("zombies":[],"nests":[{"id":5,"x":2,"y":-2e9,"r":3}])"},
        {"loot_list", R"("loot":[{"id":50,"x":1,"floor":1001}])"},
        {"loot_update", R"("id":9,"action":"add","floor":-1001)"},
        {"ambient", R"("items":[{"file":"a.ogg","floor":1001}])"},
        {"ambient", R"("action":"remove","items":[{"file":"Ambience/hum.ogg","x":1,"y":1,"floor":-1001}])"},
        {"tracked", R"("id":1,"floor":2147483647)"},
    };
    for (const Case& c : cases) {
        const std::string before = digest(*session_);
        const auto out = output_of([&] { dispatch(std::string(R"({"type":")") + c.type + "\"," + c.body + "}"); });
        SCOPED_TRACE(std::string(c.type) + " " + c.body.substr(0, 200));
        ASSERT_EQ(out.size(), 1u) << (out.empty() ? "no line" : out.back());
        const std::string line = c.line.empty() ? "[Net] bad " + std::string(c.type) + " message: " : c.line;
        EXPECT_TRUE(out[0].starts_with(line)) << out[0];
        EXPECT_EQ(digest(*session_), before);
    }
}

// The floors at the ends of the server's bound are taken, and a nest as far out as a heart may lie
// floods its tiles without stepping past the ends of int.
TEST_F(HostileServerTest, FloorsAndNestsAtTheEndsOfTheirBoundsAreTaken) {
    const int top = network::MAX_SERVER_FLOOR;
    const std::string far = std::to_string(static_cast<long long>(network::MAX_NEST_COORD));
    output_of([&] {
        dispatch(R"({"type":"game_start","character":{"x":1,"y":2,"floor":)" + std::to_string(-top) + "}}");
        EXPECT_EQ(gs->floor, -top);
        dispatch(R"({"type":"teleport","x":1,"y":2,"floor":)" + std::to_string(top) + "}");
        EXPECT_EQ(gs->floor, top);
        dispatch(R"({"type":"tick","zombies":[{"idx":1,"floor":)" + std::to_string(top) + R"(}],
            "nests":[{"id":5,"x":)" + far + R"(,"y":-)" + far + R"(,"floor":)" + std::to_string(-top) + R"(,"r":3}]})");
    });
    ASSERT_EQ(gs->mp_zombies.size(), 1u);
    EXPECT_EQ(gs->mp_zombies.begin()->second.floor, top);
    ASSERT_EQ(gs->nests.size(), 1u);
    ASSERT_EQ(gs->nest_tiles.size(), 1u);
    EXPECT_EQ(gs->nest_tiles.begin()->first, -top);
    EXPECT_EQ(gs->nest_tiles.begin()->second,
              (std::set<std::pair<int, int>>{{map::world_tile(network::MAX_NEST_COORD), map::world_tile(-network::MAX_NEST_COORD)}}))
        << "a heart on no map floods nothing further";
}

TEST_F(HostileServerTest, NestsAndAmbientEmittersAreKeptUpToTheirBoundsWithALineWhenLeftOut) {
    const int nest_limit = static_cast<int>(network::MAX_NESTS);
    const int emitter_limit = static_cast<int>(network::MAX_AMBIENT_EMITTERS);
    const std::string nests_past = std::to_string(nest_limit);
    const std::string emitters_past = std::to_string(emitter_limit);
    struct Case {
        const char* what;
        std::string frame;
        std::vector<std::string> lines;  // the console's, in order
        std::size_t nests, emitters;      // held after the frame
        std::optional<int> nest_id;       // a nest that must be held, with its heart's x
        double nest_x = 0.0;
        std::optional<int> left_out_id = std::nullopt;  // a nest that must not be held
    };
    // In order: each case starts from the state the one before left.
    const std::vector<Case> cases = {
        {"a tick past the nest limit keeps the first ids",
         R"({"type":"tick","nests":[)" + nests(1, nest_limit + 5) + "]}",
         {"[Net] Nests left out: 5 past the limit of " + nests_past},
         network::MAX_NESTS, 1, nest_limit, 2.0, nest_limit + 1},
        {"the same nests again: no line",
         R"({"type":"tick","nests":[)" + nests(1, nest_limit + 5) + "]}", {}, network::MAX_NESTS, 1, 1, 2.0},
        {"a later entry of a kept id still replaces it",
         R"({"type":"tick","nests":[)" + nests(1, nest_limit + 1) + R"(,{"id":1,"x":9,"y":2,"r":0}]})", {},
         network::MAX_NESTS, 1, 1, 9.0},
        {"a different set past the limit says so again",
         R"({"type":"tick","nests":[)" + nests(100, nest_limit + 1) + "]}",
         {"[Net] Nests left out: 1 past the limit of " + nests_past}, network::MAX_NESTS, 1, 100, 2.0, 100 + nest_limit},
        {"under the limit: every nest, no line", R"({"type":"tick","nests":[)" + nests(1, 3) + "]}", {}, 3, 1, 3, 2.0},
        {"emitters up to the limit (the game start's one counts)",
         R"({"type":"ambient","items":[)" + emitters(10, emitter_limit) + "]}",
         {"[Net] Ambient emitters skipped: 1 past the limit of " + emitters_past}, 3, network::MAX_AMBIENT_EMITTERS},
        {"a present emitter is no new one", R"({"type":"ambient","items":[)" + emitters(10, 1) + "]}", {}, 3,
         network::MAX_AMBIENT_EMITTERS},
        {"further emitters are skipped",
         R"({"type":"ambient","items":[)" + emitters(5000, 3) + "]}",
         {"[Net] Ambient emitters skipped: 3 past the limit of " + emitters_past}, 3, network::MAX_AMBIENT_EMITTERS},
        {"a removed emitter makes room for one",
         R"({"type":"ambient","action":"remove","items":[{"x":10,"y":3,"file":"Ambience/hum.ogg"}]})", {}, 3,
         network::MAX_AMBIENT_EMITTERS - 1},
        {"the room is taken by the first of the next",
         R"({"type":"ambient","items":[)" + emitters(6000, 2) + "]}",
         {"[Net] Ambient emitters skipped: 1 past the limit of " + emitters_past}, 3, network::MAX_AMBIENT_EMITTERS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = output_of([&] { dispatch(c.frame); });
        EXPECT_EQ(out, c.lines);
        EXPECT_EQ(gs->nests.size(), c.nests);
        EXPECT_EQ(server_emitters(), c.emitters);
        if (c.nest_id) {
            ASSERT_TRUE(gs->nests.contains(*c.nest_id));
            EXPECT_EQ(gs->nests.at(*c.nest_id).x, c.nest_x);
        }
        if (c.left_out_id) {
            EXPECT_FALSE(gs->nests.contains(*c.left_out_id));
        }
    }
    EXPECT_TRUE(std::any_of(gs->loot.begin(), gs->loot.end(), [](const LootEntry& e) { return e.x == 6000; }));
    EXPECT_FALSE(std::any_of(gs->loot.begin(), gs->loot.end(), [](const LootEntry& e) { return e.x == 6001; }));
}

// The "speak" lines the recording voice writes into the FIFO `fd`, read until `want` have come and no
// more come for a moment, or a generous time-out.
std::vector<std::string> read_speaks(int fd, std::size_t want) {
    using namespace std::chrono_literals;
    std::vector<std::string> speaks;
    std::string pending;
    auto quiet_since = std::chrono::steady_clock::now();
    const auto deadline = quiet_since + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
                if (pending.starts_with("speak ")) speaks.push_back(pending.substr(0, nl));
            quiet_since = std::chrono::steady_clock::now();
            continue;
        }
        if (speaks.size() >= want && std::chrono::steady_clock::now() - quiet_since > 300ms) break;
        std::this_thread::sleep_for(5ms);
    }
    return speaks;
}

TEST_F(HostileServerTest, AFloodOfNoticesKeepsOnlyTheNewestLinesWaitingForSpeechWithOneLine) {
    using Manager = speech::ScreenReaderManager;
    struct Case {
        const char* what;
        std::size_t lines, padding;  // notices sent, and the characters each carries after its number
        std::size_t kept;            // the newest lines still spoken after the one the worker holds
    };
    const std::vector<Case> cases = {
        {"many short lines", 3 * Manager::max_queued_texts, 0, Manager::max_queued_texts},
        {"a few long lines", 6, Manager::max_queued_bytes / 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recording voice writes into a FIFO that nobody reads yet: the speech worker takes the
        // first line and then waits, so every later line has to wait in its queue.
        const auto fifo = dir_.path() / (std::string("sapi-") + std::to_string(c.lines) + ".fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ::setenv(platform::sapi::RECORD_ENV, fifo.c_str(), 1);
        speech::detail::reset_unit();
        const std::string padding(c.padding, 'x');
        const auto out = output_of([&] {
            for (std::size_t i = 1; i <= c.lines; ++i)
                dispatch(R"({"type":"notice","text":"Line )" + std::to_string(i) + " " + padding + R"("})");
        });
        int behind = 0;
        for (const auto& l : out) behind += l == "[SPEECH] Speech is behind: the oldest waiting lines are dropped";
        EXPECT_EQ(behind, 1) << "one console line for the whole flood";

        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a reader that never sees the end
        ASSERT_GE(fd, 0);
        const auto speaks = read_speaks(fd, c.kept);
        ::close(fd);
        // The line the worker held when the flood began (when it had taken one), then the newest.
        ASSERT_GE(speaks.size(), c.kept);
        EXPECT_LE(speaks.size(), c.kept + 1);
        for (std::size_t k = 0; k < c.kept; ++k) {
            const std::string expected = "speak 3 'Line " + std::to_string(c.lines - c.kept + 1 + k) + " ";
            const std::string& got = speaks[speaks.size() - c.kept + k];
            EXPECT_EQ(got.substr(0, expected.size()), expected);
        }
    }
}

}  // namespace
