// Server text on the console: every line that carries it shows its control characters escaped, so a
// notice or a name holding terminal commands and line ends neither clears the player's terminal nor
// forges a console line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/world.h"
#include "network_fixture.h"
#include "support/fake_sound.h"
#include "systems/music.h"

namespace {

// The server's text in every case: a screen clear, a line end and a forged line.
constexpr const char* HOSTILE_JSON = R"(\u001b[2J\r\n[Net] fake \u009b31m)";
// ... as the console shows it.
constexpr const char* SHOWN = R"(\x1b[2J\x0d\x0a[Net] fake \xc2\x9b31m)";

class ConsoleLinesTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        nettest::recorder().stopped.clear();
        nettest::recorder().faded.clear();
        nettest::weapon_calls() = {};
        registry_.add("sound", &nettest::recorder_table());
        registry_.add("weapons", &nettest::weapons_with_equip());
        session_ = new_session();
    }
    void TearDown() override {
        music::detail::reset();
        NetworkTest::TearDown();
    }

    std::unique_ptr<network::Session> session_;
};

TEST_F(ConsoleLinesTest, ServerTextIsEscapedAndEachLineStaysOneLine) {
    const std::string hostile = HOSTILE_JSON;
    const std::string shown = SHOWN;
    struct Case {
        const char* what;
        std::string frame;
        std::vector<std::string> lines;  // the console's, whole and in order
    };
    const std::vector<Case> cases = {
        {"a notice spoken", R"({"type":"notice","text":")" + hostile + R"("})", {"[SAY] " + shown}},
        {"a server error, spoken when another login took the account",
         R"({"type":"error","code":"account_elsewhere","detail":")" + hostile + R"("})",
         {"[Net] Server error: account_elsewhere \xE2\x80\x94 " + shown, "[SAY] " + shown}},
        {"a server error's code", R"({"type":"error","code":")" + hostile + R"(","detail":"d"})",
         {"[Net] Server error: " + shown + " \xE2\x80\x94 d"}},
        {"a game start naming a map that is not here", R"({"type":"game_start","map":{"name":")" + hostile + R"("}})",
         {"[Net] Map not found locally: " + shown,
          "[Net] In world \xE2\x80\x94 map=" + shown + "  pos=(0.0,0.0)  facing=0\xC2\xB0  hp=100  level=1",
          "[SAY] The map " + shown + " is missing; you are in an empty world."}},
        {"an ambient emitter that is not a sound of the pack",
         R"({"type":"ambient","items":[{"x":1,"y":1,"file":")" + hostile + R"("}]})",
         {"[Net] Ambient emitter skipped: not a sound of the pack: " + shown}},
        {"a weapon's trigger word left out",
         R"({"type":"game_start","weapons":[{"name":")" + hostile + R"(","trigger":["semi","burst)" + hostile + R"("]}]})",
         {"[Net] Weapon \"" + shown + "\": trigger \"burst" + shown + "\" has no round count; left out",
          "[Net] In world \xE2\x80\x94 map=  pos=(0.0,0.0)  facing=0\xC2\xB0  hp=100  level=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = output_of([&] { session_->dispatch(network::Message::from(c.frame)); });
        EXPECT_EQ(out, c.lines);
    }
}

}  // namespace
