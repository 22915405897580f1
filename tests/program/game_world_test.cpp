// The game object entering the online world: a session that logged in and chose a character on the
// scripted server is handed to the game, which stands in the world the game start described, and
// its primary tick applies the server's ticks to the mirror the view and the sounds read; its
// secondary tick reports the position and the inventory with what the weapons library answers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "network/session_local.h"
#include "platform/sapi.h"
#include "support/offline_game.h"
#include "support/ws_server.h"

namespace {

// The real game (tests/support/offline_game.h), handed a session on the scripted server; speech is
// recorded into the program folder, and no sounds are made.
class OnlineWorldTest : public tbtest::OfflineGameTest {
protected:
    void prepare_folder() override {
        env_.set(platform::sapi::RECORD_ENV, (folder_.path() / "sapi.log").string());
    }
    void make_sounds() override {}
};

TEST_F(OnlineWorldTest, TheGameStandsInTheServersWorldAndItsTickMovesTheMirror) {
    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.TRB"},
                  "character":{"x":9.5,"y":14,"facing":0,"hp":80,"level":3,"stamCur":200,"stamMax":300,
                               "inventory":[{"name":"Glock 19"},{"name":"9mm ammo","amount":30}]},
                  "ambients":[{"x":10,"y":12,"file":"Ambience/wind","loop":4}]})");
    server.start();
    auto session = std::make_unique<network::Session>();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(session->connect_and_login("alice", server.url()));
    ASSERT_TRUE(session->select_character("Ann"));
    const std::string entered = ::testing::internal::GetCapturedStdout();
    network::Session& s = *session;

    Game g(std::move(session));
    EXPECT_EQ(gs->mymap, "Multi1") << "the map folder is searched without regard to case";
    EXPECT_EQ(gs->mya, 9.5);
    EXPECT_EQ(gs->myb, 14.0);
    EXPECT_EQ(gs->mylevel, 3);
    EXPECT_EQ(gs->item[gs->myweapon], "Glock 19") << "the automatic equip";
    EXPECT_EQ(gs->loot.back().name, "safezone_deco");
    EXPECT_NE(entered.find("[Net] In world \xE2\x80\x94 map=Multi1  pos=(9.5,14.0)  facing=0\xC2\xB0  hp=80  level=3"),
              std::string::npos)
        << entered;

    server.push(R"({"type":"tick","zombies":[{"idx":4,"type":1,"state":4,"x":12,"y":14}],
                    "players":[{"id":2,"name":"Bob","x":8,"y":13}],"trucks":[{"id":1,"x":20,"y":20,"speed":1.2}],
                    "loot":[{"id":"a1","x":10,"y":14,"name":"Bandage"}]})");
    ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= 1; }));
    ::testing::internal::CaptureStdout();
    g.timer2_tick();
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(gs->mp_zombies.size(), 1u);
    EXPECT_EQ(gs->mp_zombies.at(4).x, 12.0);
    ASSERT_EQ(gs->mp_players.size(), 1u);
    EXPECT_EQ(gs->mp_players.at(2).name, "Bob");
    EXPECT_EQ(gs->mp_trucks.size(), 1u);
    EXPECT_EQ(gs->map_loot.size(), 1u);
    EXPECT_GT(gs->last_tick_time, 0.0);

    server.push(R"({"type":"tick","zombies":[{"idx":4,"x":11.5,"y":14}]})");
    ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= 1; }));
    ::testing::internal::CaptureStdout();
    g.timer2_tick();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(gs->mp_zombies.at(4).px, 12.0);
    EXPECT_EQ(gs->mp_zombies.at(4).x, 11.5);
    EXPECT_TRUE(gs->mp_players.empty());
    EXPECT_TRUE(gs->mp_trucks.empty());
    EXPECT_EQ(gs->map_loot.size(), 1u) << "a tick without loot leaves it";
}

// The position report names the mode chosen for the weapon in hand (asked of the weapons library);
// the inventory report counts an equipped thrown weapon's stack once, while a rifle's loaded rounds go
// back to its ammunition.
TEST_F(OnlineWorldTest, TheMoveFrameCarriesTheRiflesModeAndTheSnapshotCountsBottlesOnce) {
    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.TRB"},
                  "character":{"x":9.5,"y":14,"facing":0,"hp":80,"level":3,
                               "inventory":[{"name":"M40"},{"name":"7.62mm ammo","amount":20},
                                            {"name":"Bottles","amount":4}]}})");
    server.start();
    auto session = std::make_unique<network::Session>();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(session->connect_and_login("alice", server.url()));
    ASSERT_TRUE(session->select_character("Ann"));
    network::Session& s = *session;
    Game g(std::move(session));
    state_.cycletype = 0;

    tap(g, SDLK_9);  // the sniper class: the rifle
    tap(g, SDLK_t);  // its mode: the scope
    const std::string rifle = state_.item[state_.myweapon];
    for (int i = 0; i < 3; ++i) g.timer_secondary_tick();
    const auto rifle_in_scope = [&] {
        for (const auto& m : server.received("move"))
            if (m["weapon"] == "M40" && m["mode"] == "scope") return true;
        return false;
    };
    const bool scoped = server.wait_until(rifle_in_scope);

    tap(g, SDLK_BACKQUOTE);  // the field kit class: the bottles
    const std::string thrown = state_.item[state_.myweapon];
    const int loaded = state_.ammo;
    for (int i = 0; i < 150; ++i) g.timer_secondary_tick();
    const bool synced = server.wait_for_type("inv_sync");
    s.send_reload();  // a marker: every move before it has arrived once it has
    const bool marked = server.wait_for_type("reload");
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(rifle, "M40") << out;
    EXPECT_TRUE(scoped) << "a move frame with the rifle in its scope mode";
    ASSERT_EQ(thrown, "Bottles") << out;
    EXPECT_EQ(loaded, 4) << "a thrown weapon's stack is its ammunition";
    ASSERT_TRUE(synced);
    ASSERT_TRUE(marked);
    // The rifle's loaded rounds are back in its ammunition; the bottles count once.
    EXPECT_EQ(server.received("inv_sync").at(0).dump(),
              R"({"type":"inv_sync","items":[{"name":"M40","amount":1},{"name":"7.62mm ammo","amount":20},)"
              R"({"name":"Bottles","amount":4}],"final":false})");
    // With the bottles in hand the weapon has no mode.
    const auto moves = server.received("move");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back()["weapon"], "Bottles");
    EXPECT_EQ(moves.back()["mode"], "");
}

}  // namespace
