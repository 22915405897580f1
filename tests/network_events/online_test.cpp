// The server's events arriving over a real WebSocket from the scripted server, applied by the pump:
// hostile values are reported and skipped while the game goes on.
#include "events_fixture.h"
#include "inventory/inventory.h"
#include "support/ws_server.h"

namespace {

using namespace eventtest;
using tbtest::ScriptedServer;

// Logs a session in to a scripted server over a real WebSocket, pushes a batch of mostly hostile
// frames, and lets one `process_messages` call apply them. Arrival and handling are separate
// steps: frames first gather in the connection's queue, and the test waits for all of them before
// pumping. The checks then compare the printed lines with the state, to show that refused frames
// changed nothing and valid ones after them still worked.
class OnlineEventsTest : public EventsTest {
protected:
    // Returns the session even when login fails, since a fatal assertion cannot be used in a
    // function that returns a value; the caller checks the state. The wait callback keeps `this`,
    // so the session must not outlive the fixture.
    std::unique_ptr<network::Session> online(ScriptedServer& server) {
        auto s = std::make_unique<network::Session>(network::SessionOptions{
            .wait = {.take = [this](network::Connection& c, double seconds) {
                // Waits only 20 ms of real time. If nothing came, the whole requested wait is
                // added to the test clock, so timeouts pass without the test sitting through them.
                auto m = c.recv_wait(0.02);
                if (!m) now_ += seconds;
                return m;
            }}});
        ::testing::internal::CaptureStdout();
        const bool in = s->connect_and_login("alice", server.url()) && s->select_character("Ann");
        ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(in);
        return s;
    }
};

TEST_F(OnlineEventsTest, HostileValuesAreRefusedWithALineAndTheGameGoesOn) {
    put("Get/Pistol.ogg");
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})")
        .expect("select")
        .send(R"({"type":"game_start"})");
    server.start();
    auto s = online(server);
    ASSERT_EQ(s->state(), STATE_IN_GAME);
    // Gives the removals something to spoil: subtracting an amount of -50 from a stack of 4 would
    // make it 54.
    inventory::add_item("Food", 4);
    gs->health = 100.0;
    const std::vector<std::string> frames = {
        R"({"type":"item_removed","slot":-3,"amount":1})",
        R"({"type":"item_removed","slot":1,"amount":-50})",
        R"({"type":"lob_impact","weapon":"Grenade","sound":"Boom","delayMs":"soon"})",
        R"({"type":"world_sound","folder":"..","file":"passwd"})",
        R"({"type":"xp","level":99999999999})",
        R"({"type":"item_added","name":"Glock 17"})",
        R"({"type":"damage","hp":20})",
    };
    // Counts what login may have left in the queue, so the wait below is for seven further frames.
    const std::size_t before = s->connection().qsize();
    for (const auto& f : frames) server.push(f);
    ASSERT_TRUE(server.wait_until([&] { return s->connection().qsize() >= before + frames.size(); }));
    ::testing::internal::CaptureStdout();
    s->process_messages();
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(l);

    std::vector<std::string> net_lines, said;
    for (const auto& l : lines) {
        if (l.starts_with("[Net] ")) net_lines.push_back(l);
        if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
    }
    // Five frames are hostile but four lines are expected, so at least one is dropped without a
    // report.
    EXPECT_EQ(net_lines.size(), 4u);
    EXPECT_TRUE(net_lines.size() > 0 && net_lines[0].starts_with("[Net] bad item_removed message"));
    EXPECT_EQ(said, (std::vector<std::string>{"Glock 17.", "Health critical: 20."}));
    EXPECT_EQ(inventory::count_item("Food"), 4);
    // 99999999999 does not fit a 32-bit integer; the level stays at 1 and is not wrapped or cut.
    EXPECT_EQ(gs->mylevel, 1);
    EXPECT_TRUE(gs->delayed_sounds.empty());
    EXPECT_EQ(inventory::count_item("Glock 17"), 1);
    EXPECT_EQ(gs->health, 20.0);
    EXPECT_EQ(played().front(), "Get/Pistol.ogg");
    EXPECT_EQ(s->state(), STATE_IN_GAME);
}

}  // namespace
