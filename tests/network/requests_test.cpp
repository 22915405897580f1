// The client's requests as the server receives them: every frame's keys in order and its values,
// positions rounded to 2 decimals halves to even, empty arguments sending nothing, and nothing at all
// before the world is entered.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game_state.h"
#include "network_fixture.h"
#include "utils/math.h"

namespace {

using tbtest::ScriptedServer;

// One table pairs each request with the exact frame it should produce, or with none, and two tests
// run it: in play, where the server's whole log must match in order, and before a character is
// selected, where none of it may arrive. The frames quote the position, floor, burrow state and
// items written in SetUp, so a change there has to be matched in the table. Two further tests
// cover the rounding of positions and sends after the connection has dropped.
class RequestsTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        // The long fraction makes rounding visible: most frames carry 10.12, while the crate drop
        // carries all of 10.123456.
        gs->mya = 10.123456;
        gs->myb = 5.5;
        gs->floor = 2;
        // The burrow request asks for the opposite of this flag, hence "burrow":false in the
        // table.
        gs->burrowed = true;
        // The repeated name tests the summing: 30 and 12 are reported as one entry of 42.
        const std::vector<std::pair<std::string, int>> slots = {{"9mm ammo", 30}, {"Food", 1}, {"9mm ammo", 12}};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            gs->item[i + 1] = slots[i].first;
            gs->amount[i + 1] = slots[i].second;
        }
        gs->items = 3;
    }

    // The call takes its session as a parameter because the table is built without one; each test
    // passes in its own.
    struct Case {
        const char* what;
        std::function<void(network::Session&)> call;
        std::optional<std::string> frame;  // none: nothing is sent
    };
    // Rows run from top to bottom, and that is also the order of the expected frames. A row that
    // should send nothing is checked through its neighbours: an unwanted frame shifts the ones
    // after it. Keep a row that sends at the end, so that such a shift is seen before the
    // comparison starts.
    static std::vector<Case> cases() {
        using S = network::Session;
        // A loot id keeps its JSON type, 42 as a number and "L7" as a text. A track request always
        // carries an id, 0 when none is given, and has a name key only when a name is passed.
        return {
            {"voice, loudness to 3 decimals", [](S& s) { s.send_voice(0.12345, "QUJD"); },
             R"({"type":"voice","loudness":0.123,"data":"QUJD"})"},
            {"voice without data", [](S& s) { s.send_voice(0.5, ""); }, std::nullopt},
            {"voice prompt", [](S& s) { s.send_voiceprompt(3, "hello"); },
             R"({"type":"voiceprompt","voice":3,"clip":"hello","x":10.12,"y":5.5,"floor":2})"},
            {"voice prompt without a clip", [](S& s) { s.send_voiceprompt(3, ""); }, std::nullopt},
            {"chat, exactly as typed", [](S& s) { s.send_chat("/me waves"); },
             R"({"type":"chat","text":"/me waves","x":10.12,"y":5.5})"},
            {"empty chat", [](S& s) { s.send_chat(""); }, std::nullopt},
            {"voice mute", [](S& s) { s.send_voice_mute("Bob", true); }, R"({"type":"voice_mute","name":"Bob","mute":true})"},
            {"voice mute without a name", [](S& s) { s.send_voice_mute("", true); }, std::nullopt},
            {"text unmute", [](S& s) { s.send_text_mute("Bob", false); }, R"({"type":"text_mute","name":"Bob","mute":false})"},
            {"text mute without a name", [](S& s) { s.send_text_mute("", false); }, std::nullopt},
            {"mute list", [](S& s) { s.send_mute_list(); }, R"({"type":"mute_list"})"},
            {"reload", [](S& s) { s.send_reload(); }, R"({"type":"reload"})"},
            {"pickup of a numbered loot", [](S& s) { s.send_pickup(LootId{std::int64_t{42}}); },
             R"({"type":"pickup","loot_id":42,"x":10.12,"y":5.5})"},
            {"pickup of a named loot", [](S& s) { s.send_pickup(LootId{std::string("L7")}); },
             R"({"type":"pickup","loot_id":"L7","x":10.12,"y":5.5})"},
            {"player count", [](S& s) { s.request_player_count(); }, R"({"type":"playercount"})"},
            {"swarm count", [](S& s) { s.request_swarm_count(); }, R"({"type":"swarmcount"})"},
            {"nest teleport, random", [](S& s) { s.send_nest_teleport(-1); }, R"({"type":"nest_teleport","id":-1})"},
            {"burrow while burrowed asks to surface", [](S& s) { s.send_burrow(); }, R"({"type":"burrow","burrow":false})"},
            {"safe-zone check-in with every item summed by name", [](S& s) { s.send_safezone_interact(); },
             R"({"type":"safezone_interact","ammo":{"9mm ammo":42,"Food":1}})"},
            {"vote", [](S& s) { s.send_vote(2); }, R"({"type":"vote","option":2})"},
            {"transport hire", [](S& s) { s.send_transport_hire("Docks"); }, R"({"type":"transport_hire","dest":"Docks"})"},
            {"transport hire without a destination", [](S& s) { s.send_transport_hire(""); }, std::nullopt},
            {"track: stop", [](S& s) { s.send_track(); }, R"({"type":"track","id":0})"},
            {"track by name", [](S& s) { s.send_track(0, "Bob"); }, R"({"type":"track","id":0,"name":"Bob"})"},
            {"track by id", [](S& s) { s.send_track(7); }, R"({"type":"track","id":7})"},
            {"radio", [](S& s) { s.send_radio_listen(true); }, R"({"type":"radio_listen","on":true})"},
            {"crate drop, position not rounded", [](S& s) { s.send_drop_crate(); },
             R"({"type":"drop_crate","x":10.123456,"y":5.5})"},
        };
    }
};

TEST_F(RequestsTest, EveryRequestsFrameInPlay) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    std::vector<std::string> expected = server.frames();  // the login and the select
    for (const Case& c : cases()) {
        c.call(*s);
        if (c.frame) expected.push_back(*c.frame);
    }
    // The wait accepts a surplus so that it cannot hang on one; the exact count is asserted next,
    // which also keeps the loop within both lists.
    ASSERT_TRUE(server.wait_until([&] { return server.frames().size() >= expected.size(); }));
    const auto frames = server.frames();
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
}

// The connection is open and logged in here, so it is the session's state, not the socket, that
// holds the requests back.
TEST_F(RequestsTest, NothingIsSentBeforeTheWorldIsEntered) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = new_session();
    output_of([&] { ASSERT_TRUE(s->connect_and_login("alice", server.url())); });
    ASSERT_EQ(s->state(), STATE_CHAR_SELECT);
    for (const Case& c : cases()) c.call(*s);
    // Five calls go past the third, on which a position would be sent in play.
    for (int i = 0; i < 5; ++i) s->send_move();
    output_of([&] { ASSERT_TRUE(s->select_character("Ann")); });
    // The request serves as a marker: anything sent or held back earlier would stand before it in
    // the log, which must contain just the login, the select and this frame.
    s->send_reload();  // the first request in play
    ASSERT_TRUE(server.wait_for_type("reload"));
    EXPECT_EQ(server.frames(), (std::vector<std::string>{R"({"type":"login","account":"alice","version":1})",
                                                         R"({"type":"select","character":"Ann"})",
                                                         R"({"type":"reload"})"}));
}

TEST_F(RequestsTest, PositionsRoundToTwoDecimalsWithExactHalvesToEven) {
    struct Case {
        double x;
        std::string sent;
    };
    // 0.125 and 0.375 are exact in binary, so they are true ties: 12.5 hundredths go down to 12
    // and 37.5 go up to 38. The sign makes no difference to a tie, and 99.999 carries over into
    // 100.0. Whole results keep one decimal, as in 12.0.
    const std::vector<Case> cases = {
        {0.125, "0.12"},       // an exact half: to the even digit
        {0.375, "0.38"},       // an exact half: to the even digit
        {2.675, "2.67"},       // stored just below the half
        {1.005, "1.0"},        // stored just below the half
        {-0.125, "-0.12"},
        {12.0, "12.0"},
        {99.999, "100.0"},
        {10.123456, "10.12"},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    for (const Case& c : cases) {
        // Each chat frame carries the x of the moment it was sent, so one session can run through
        // all the values and the frames match the cases by index.
        gs->mya = c.x;
        s->send_chat("at");
    }
    ASSERT_TRUE(server.wait_for_type("chat", cases.size()));
    const auto chats = server.received("chat");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_EQ(chats[i]["x"].dump(), cases[i].sent);
        // The shared rounding helper must give the same number as the frame, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(math::round_decimals(cases[i].x, 2), std::stod(cases[i].sent));
    }
}

TEST_F(RequestsTest, SendsOnADroppedConnectionDoNothing) {
    ScriptedServer server;
    nettest::script_into_game(server).close();
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    // The server closes right after the game start; waiting for the drop makes sure that both
    // sends meet a dead connection.
    ASSERT_TRUE(server.wait_until([&] { return !s->conn().is_connected(); }));
    const auto out = output_of([&] {
        s->send_chat("anyone?");
        s->send_reload();
    });
    EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
    // The two frames are the login and the select, sent before the close.
    EXPECT_EQ(server.frames().size(), 2u);
}

}  // namespace
