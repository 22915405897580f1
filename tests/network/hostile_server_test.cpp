// A misbehaving server: a message refused as malformed changes nothing (every type of server message,
// in variants whose fault lies past fields that would already have been applied, leaves the game as it
// was and prints only its "[Net] bad {type} message" line), the nests of a tick and the ambient
// emitters are kept up to their bounds, and a flood of server lines keeps only the newest waiting for
// speech.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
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
#include "systems/music.h"
#include "systems/sound/sound.h"

namespace {

using nettest::stamina_seeds;
using nettest::test_weapons;
using nettest::weapon_calls;
using nettest::weapons_with_equip;

using nettest::recorder;
using nettest::recorder_table;

// Everything a server message may change, written out so two states compare as text.
std::string digest(const network::Session& s) {
    const GameState& g = *gs;
    std::ostringstream o;
    o << "state " << s.state() << " chat " << s.deferred_chat_count() << "\ncharacters";
    for (const auto& c : s.characters()) o << ' ' << c;
    o << "\nme " << g.mya << ',' << g.myb << ',' << g.floor << " facing " << g.mytheda << '/' << g.mytheda2
      << " hp " << g.health << '/' << g.maxhealth << " dead " << g.isdead << " zombie " << g.is_zombie
      << " burrowed " << g.burrowed << " stun " << g.burrow_stun_until << " burning " << g.burning_until
      << " locked " << g.move_locked_until << " truck " << g.riding_truck << " level " << g.mylevel << " xp "
      << g.myxp << " kills " << g.mykills << " rep " << g.myrep << " pending " << g.pendingxp << '/' << g.pendingrep
      << " spawn " << g.spawn_speed_pct << '/' << g.spawn_stamina_bonus << " name " << g.mp_character_name
      << " lastgun " << g.lastgun << "\ninventory " << g.items << " weapon " << g.myweapon << " ammo " << g.myammo
      << ':' << g.ammo << '/' << g.ammo2;
    for (int i = 1; i <= g.items; ++i) o << " [" << g.item[static_cast<std::size_t>(i)] << ' ' << g.amount[static_cast<std::size_t>(i)] << ']';
    o << "\nzones";
    for (const auto& z : g.safe_zone_names) o << ' ' << z;
    o << " mutes";
    for (const auto& m : g.voice_muted) o << ' ' << m;
    o << "\nzombies";
    for (const auto& [k, z] : g.mp_zombies) o << ' ' << k << ':' << z.type << ',' << z.x << ',' << z.y << ',' << z.floor;
    o << "\nplayers";
    for (const auto& [k, p] : g.mp_players) o << ' ' << k << ':' << p.name << ',' << p.x << ',' << p.y << ',' << p.noise;
    o << "\ntrucks";
    for (const auto& [k, t] : g.mp_trucks) o << ' ' << k << ':' << t.x << ',' << t.y;
    o << "\nloot";
    for (const auto& [k, l] : g.map_loot)
        o << ' ' << (std::holds_alternative<std::string>(k) ? std::get<std::string>(k) : std::to_string(std::get<std::int64_t>(k)))
          << ':' << l.name << ',' << l.x << ',' << l.y;
    o << "\nemitters";
    for (const auto& e : g.loot) o << ' ' << e.file << '@' << e.x << ',' << e.y;
    o << "\nfires " << g.map_fires.size() << " nests " << g.nests.size() << " bases " << g.bases.size() << " behemoth "
      << g.behemoth.has_value() << " tracked " << (g.track_target ? g.track_target->name : "-") << " delayed "
      << g.delayed_sounds.size() << " tick " << g.last_tick_time << " menu requests " << g.server_menu_requests.size();
    o << "\nseeds " << stamina_seeds().size() << " definitions " << weapon_calls().definitions.size() << " sounds "
      << recorder().stopped.size() << '/' << recorder().faded.size();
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
    // ("notice" is never refused: a text it cannot fill falls back to its own; "safezone_menu" queues
    // the snapshot whole for the menu, which reports its own refusal.)
    struct Case {
        const char* type;
        std::string body;  // the message's members after its "type"
    };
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
    };
    for (const Case& c : cases) {
        const std::string before = digest(*session_);
        const auto out = output_of([&] { dispatch(std::string(R"({"type":")") + c.type + "\"," + c.body + "}"); });
        SCOPED_TRACE(std::string(c.type) + " " + c.body.substr(0, 200));
        ASSERT_EQ(out.size(), 1u) << (out.empty() ? "no line" : out.back());
        EXPECT_TRUE(out[0].starts_with("[Net] bad " + std::string(c.type) + " message: ")) << out[0];
        EXPECT_EQ(digest(*session_), before);
    }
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
