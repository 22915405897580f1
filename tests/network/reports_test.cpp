// The position and inventory reports: cadence, the "move" frame's fields, the inventory's
// aggregation with loaded rounds, the skips, and the final report leaving before the socket closes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game_state.h"
#include "network_fixture.h"

namespace {

using tbtest::ScriptedServer;

// Every test starts in play: SetUp logs a session in, the test writes gs directly, calls a report
// function and compares what the server received. Sending and receiving are not in step, so a test
// waits for the frame it expects. To show that a frame was not sent, it sends a later one, or
// closes the connection, and waits for that, since frames on one connection arrive in order.
// next() takes a zero-based index per message type, so a test that loops over cases counts its own
// frames.
class ReportsTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        // The base set-up goes first because it installs the weapon table and the virtual clock
        // that the new session works with.
        NetworkTest::SetUp();
        server_ = std::make_unique<ScriptedServer>();
        nettest::script_into_game(*server_);
        server_->start();
        output_of([&] { s_ = in_game(*server_); });
    }
    void TearDown() override {
        // The session is destroyed while its server and the game state still exist.
        s_.reset();
        server_.reset();
        NetworkTest::TearDown();
    }
    void set_slots(const std::vector<std::pair<std::string, int>>& slots) {
        // Slots count from 1, so slots[0] goes to item[1], and myweapon 0 means that nothing is
        // equipped. Slots beyond the list keep their contents; a caller that reuses the state
        // resets gs first.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            gs->item[i + 1] = slots[i].first;
            gs->amount[i + 1] = slots[i].second;
        }
        gs->items = static_cast<int>(slots.size());
    }
    // The next report of `type` the server receives (after `n` of them already received).
    nlohmann::ordered_json next(const std::string& type, std::size_t n) {
        // Index n needs n + 1 arrivals. If the wait fails, at(n) throws instead of reading past
        // the end.
        EXPECT_TRUE(server_->wait_for_type(type, n + 1));
        return server_->received(type).at(n);
    }

    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<network::Session> s_;
};

TEST_F(ReportsTest, MoveGoesOutOnEveryThirdCall) {
    std::vector<int> sent_on;
    for (int call = 1; call <= 6; ++call) {
        const std::size_t before = server_->received("move").size();
        s_->send_move();
        s_->send_reload();  // a marker: everything before it has arrived once it has
        // The markers add up over the loop, so round 4 waits for the fourth; waiting for just one
        // would return at once from round 2 on.
        ASSERT_TRUE(server_->wait_for_type("reload", static_cast<std::size_t>(call)));
        if (server_->received("move").size() > before) sent_on.push_back(call);
    }
    EXPECT_EQ(sent_on, (std::vector<int>{3, 6}));
}

TEST_F(ReportsTest, TheMoveFrame) {
    nettest::test_weapons()["Pistol"] = {.ammo_type = "9mm ammo"};
    struct Case {
        const char* what;
        std::function<void(GameState&)> set;
        std::string frame;
    };
    // x and y are rounded to 2 decimals and the angle to 1: 2.005 is stored just below the half
    // and gives 2.0, while 0.25 is an exact half and goes to the even 0.2. noiseState is movespeed
    // while a movement field is set and 0 otherwise, so speed 3 with no movement reports 0.
    const std::vector<Case> cases = {
        {"standing still, no weapon",
         [](GameState& g) {
             g.mya = 3.14159;
             g.myb = 2.005;
             g.mytheda = 270.0;
         },
         R"({"type":"move","x":3.14,"y":2.0,"floor":0,"noiseState":0,"angle":270.0,"weapon":"","mode":""})"},
        {"walking", [](GameState& g) { g.goingforward = 1, g.movespeed = 2; },
         R"({"type":"move","x":0.0,"y":0.0,"floor":0,"noiseState":2,"angle":0.0,"weapon":"","mode":""})"},
        {"sneaking sideways upstairs, facing an exact half", [](GameState& g) { g.stepleft = 1, g.movespeed = 1, g.floor = 2, g.mytheda = 0.25; },
         R"({"type":"move","x":0.0,"y":0.0,"floor":2,"noiseState":1,"angle":0.2,"weapon":"","mode":""})"},
        {"a speed held without a movement key is still", [](GameState& g) { g.movespeed = 3; },
         R"({"type":"move","x":0.0,"y":0.0,"floor":0,"noiseState":0,"angle":0.0,"weapon":"","mode":""})"},
        {"a weapon in hand", [](GameState& g) {
             g.item[1] = "Pistol", g.amount[1] = 1, g.items = 1, g.myweapon = 1;
         },
         R"({"type":"move","x":0.0,"y":0.0,"floor":0,"noiseState":0,"angle":0.0,"weapon":"Pistol","mode":""})"},
        {"a rifle in a mode of its own", [](GameState& g) {
             g.item[1] = "M40", g.amount[1] = 1, g.items = 1, g.myweapon = 1;
         },
         R"({"type":"move","x":0.0,"y":0.0,"floor":0,"noiseState":0,"angle":0.0,"weapon":"M40","mode":"scope"})"},
        {"a mode chosen for a weapon the table does not know", [](GameState& g) {
             g.item[1] = "Oddity", g.amount[1] = 1, g.items = 1, g.myweapon = 1;
         },
         R"({"type":"move","x":0.0,"y":0.0,"floor":0,"noiseState":0,"angle":0.0,"weapon":"Oddity","mode":""})"},
    };
    nettest::test_weapons()["M40"] = {.ammo_type = "7.62mm ammo"};
    nettest::test_modes()["M40"] = "scope";
    // The fake would answer "scope" for Oddity too. The empty mode in its frame therefore shows
    // that a weapon missing from the table gets no mode.
    nettest::test_modes()["Oddity"] = "scope";
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *gs = GameState{};
        c.set(*gs);
        // Only every third call sends, so three calls make exactly one frame per case and n stays
        // the index of that case's frame.
        for (int i = 0; i < 3; ++i) s_->send_move();
        // Comparing the dumped text also checks the order of the keys and the number format, such
        // as 2.0 rather than 2.
        EXPECT_EQ(next("move", n++).dump(), c.frame);
    }
}

TEST_F(ReportsTest, TheInventoryIsAggregatedWithLoadedRoundsAddedBack) {
    nettest::test_weapons()["Pistol"] = {.ammo_type = "9mm ammo"};
    nettest::test_weapons()["Rifle"] = {.ammo_type = "Rifle rounds"};
    nettest::test_weapons()["Knife"] = {};
    nettest::test_weapons()["Bottles"] = {.ammo_type = "Bottles", .thrown = true};
    nettest::test_weapons()["Glock 19"] = {.ammo_type = "9mm ammo"};
    nettest::test_weapons()["AK47"] = {.ammo_type = "7.62mm ammo"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> slots;
        std::vector<std::pair<std::string, int>> gunclip;  // in the order the guns were first drawn
        int myweapon = 0;
        int ammo = 0;
        std::string items;
    };
    // Slots are summed by name in order of first appearance, then remembered rounds are added to
    // the gun's ammunition. For the equipped Pistol, store_clip first overwrites the remembered 2
    // with the 6 in gs->ammo, so 10 becomes 16 and not 12. The equipped Bottles are remembered as
    // 4 as well, but are their own ammunition and stay at 4 instead of 8. With AK47 and Glock 19,
    // both slot order and alphabetical order would put the 7.62mm rounds first; the order of
    // gunclip puts 9mm first.
    const std::vector<Case> cases = {
        {"two slots of a name are summed; an empty amount is left out",
         {{"Food", 2}, {"Bandage", 0}, {"Food", 3}}, {}, 0, 0, R"([{"name":"Food","amount":5}])"},
        {"a loaded gun's rounds join its carried ammunition",
         {{"Pistol", 1}, {"9mm ammo", 30}}, {{"Pistol", 7}}, 0, 0,
         R"([{"name":"Pistol","amount":1},{"name":"9mm ammo","amount":37}])"},
        {"ammunition carried nowhere comes last with the loaded rounds",
         {{"Rifle", 1}, {"Food", 1}}, {{"Rifle", 4}}, 0, 0,
         R"([{"name":"Rifle","amount":1},{"name":"Food","amount":1},{"name":"Rifle rounds","amount":4}])"},
        {"rounds remembered for a gun no longer held, or for a weapon without ammunition, go nowhere",
         {{"Knife", 1}}, {{"Pistol", 9}, {"Knife", 3}}, 0, 0, R"([{"name":"Knife","amount":1}])"},
        {"the equipped gun's rounds are remembered first",
         {{"Pistol", 1}, {"9mm ammo", 10}}, {{"Pistol", 2}}, 1, 6,
         R"([{"name":"Pistol","amount":1},{"name":"9mm ammo","amount":16}])"},
        {"loaded rounds are added in the order the guns were first drawn",
         {{"AK47", 1}, {"Glock 19", 1}}, {{"Glock 19", 5}, {"AK47", 12}}, 0, 0,
         R"([{"name":"AK47","amount":1},{"name":"Glock 19","amount":1},{"name":"9mm ammo","amount":5},)"
         R"({"name":"7.62mm ammo","amount":12}])"},
        {"an equipped thrown weapon is its own ammunition: its rounds are not added again",
         {{"Bottles", 4}, {"Food", 1}}, {}, 1, 4, R"([{"name":"Bottles","amount":4},{"name":"Food","amount":1}])"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *gs = GameState{};
        set_slots(c.slots);
        // Entries are inserted in the order listed, because that order decides where ammunition
        // not carried in a slot is appended.
        for (const auto& [weapon, rounds] : c.gunclip) gs->gunclip[weapon] = rounds;
        gs->myweapon = c.myweapon;
        gs->ammo = c.ammo;
        s_->send_inventory_sync(false);
        EXPECT_EQ(next("inv_sync", n++).dump(), R"({"type":"inv_sync","items":)" + c.items + R"(,"final":false})");
    }
}

TEST_F(ReportsTest, TheSnapshotGoesOutEvery150thCallAndTheCountRestartsWhenSkipped) {
    set_slots({{"Food", 1}});
    gs->health = 0;  // dead: the 150th call skips, yet restarts the count
    for (int i = 0; i < 150; ++i) s_->maybe_sync_inventory();
    gs->health = 100;
    // If the skipped call had left the count standing, the first of these calls would already
    // send. After 149 of them nothing may have gone out, and the one after the marker is the 150th
    // of the new count.
    for (int i = 0; i < 149; ++i) s_->maybe_sync_inventory();
    s_->send_reload();
    ASSERT_TRUE(server_->wait_for_type("reload"));
    EXPECT_TRUE(server_->received("inv_sync").empty());
    s_->maybe_sync_inventory();
    EXPECT_EQ(next("inv_sync", 0).dump(), R"({"type":"inv_sync","items":[{"name":"Food","amount":1}],"final":false})");
}

TEST_F(ReportsTest, TheFinalReportLeavesBeforeTheSocketClosesAndTheSessionGoesOffline) {
    set_slots({{"Food", 2}});
    s_->disconnect();
    EXPECT_EQ(s_->state(), STATE_OFFLINE);
    // Once the server has seen the close, whatever was sent before it has arrived, so the last
    // frame can be checked without a further wait.
    ASSERT_TRUE(server_->wait_until([&] { return server_->client_closed(); }));
    const auto frames = server_->frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), R"({"type":"inv_sync","items":[{"name":"Food","amount":2}],"final":true})");
    // Nothing is sent afterwards.
    s_->send_reload();
    // Three calls, so that a position would be due by the cadence if the session could still send.
    for (int i = 0; i < 3; ++i) s_->send_move();
    EXPECT_EQ(server_->frames(), frames);
}

TEST_F(ReportsTest, ADeadPlayerSendsNoFinalReportButPositionsGoOn) {
    set_slots({{"Food", 2}});
    gs->health = 0;
    for (int i = 0; i < 3; ++i) s_->send_move();
    ASSERT_TRUE(server_->wait_for_type("move"));
    s_->disconnect();
    // The missing report is checked only after the close, when a late one would already have
    // arrived.
    ASSERT_TRUE(server_->wait_until([&] { return server_->client_closed(); }));
    EXPECT_TRUE(server_->received("inv_sync").empty());
}

}  // namespace
