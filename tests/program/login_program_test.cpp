// The real program started with "--account NAME" against the scripted WebSocket server (its address
// given through TARROWBY_WS_URL): the login frame it sends, the console lines, speech and exit status
// of a login that succeeds (the character screen's window is then closed, so it backs out), is refused,
// is refused as out of date, or finds no server.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/ws_server.h"

namespace {

using tbtest::ProgramFolder;
using tbtest::ScriptedServer;

const std::string DASH = "\xE2\x80\x94";
const std::string FAILED = "[Auth] Authentication failed. Exiting.";

using tbtest::lines_of;

bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

struct Login {
    tbtest::RunResult result;
    std::vector<std::string> lines;
    std::vector<std::string> said;
    std::chrono::steady_clock::duration took{};
};

Login log_in(const ProgramFolder& folder, const std::string& url, const std::string& account = "alice",
             const std::string& close_when = "") {
    auto env = tbtest::headless_env();
    env["TARROWBY_SAPI_RECORD"] = (folder.path() / "sapi.txt").string();
    env["TARROWBY_WS_URL"] = url;
    const auto start = std::chrono::steady_clock::now();
    Login l;
    l.result = tbtest::run(folder.program(), {.args = {"--account", account}, .env = env,
                                              .timeout = tbtest::RUN_BOUND, .close_when = close_when});
    l.took = std::chrono::steady_clock::now() - start;
    l.lines = lines_of(l.result.out);
    for (const auto& line : l.lines)
        if (line.starts_with("[SAY] ")) l.said.push_back(line.substr(6));
    return l;
}

TEST(LoginProgram, AnAccountLogsInAndClosingTheCharacterScreenEndsTheProgram) {
    ScriptedServer server;
    server.expect("login").send(R"({"type":"auth_ok","characters":["Ann","Bob"],"characterDetails":[{"name":"Ann","slot":1},{"name":"Bob","slot":2}]})");
    server.start();
    ProgramFolder folder;
    const Login l = log_in(folder, server.url(), "alice", "[SAY] Character select.");
    ASSERT_FALSE(l.result.timed_out) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.status, 0) << l.result.out << l.result.err;
    EXPECT_EQ(server.frames(), (std::vector<std::string>{R"({"type":"login","account":"alice","version":1})"}));
    const std::vector<std::string> expected = {
        "[Net] Connecting to " + server.url() + " ...",
        "[Net] Sent login as 'alice' (client build 1)",
        "[gamepad] no controllers detected",
        "[SAY] Character select. You have 2 characters. Up and down, Enter to choose. Play Ann, human.",
        FAILED,
    };
    EXPECT_EQ(l.lines, expected) << l.result.out;
    // The session it leaves behind is closed, not dropped with its socket open.
    EXPECT_TRUE(server.wait_until([&] { return server.client_closed(); }));
    EXPECT_GE(l.took, std::chrono::seconds(3)) << "the player hears why before the program ends";
    // The crash log names the WebSocket library among the start lines.
    EXPECT_NE(tbtest::read_file(folder.path() / "tarrowby2_crash.log").find("ENV Boost.Beast=300"), std::string::npos);
}

TEST(LoginProgram, ARefusedLoginEndsWithTheConsoleLinesAndStatus0) {
    ScriptedServer server;
    server.expect("login").send(R"({"type":"error","code":"banned","detail":"Go away"})");
    server.start();
    ProgramFolder folder;
    const Login l = log_in(folder, server.url(), "mallory");
    ASSERT_FALSE(l.result.timed_out) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.status, 0);
    EXPECT_TRUE(has(l.lines, "[Net] Login rejected: banned " + DASH + " Go away")) << l.result.out;
    EXPECT_EQ(l.lines.back(), FAILED);
    EXPECT_TRUE(l.said.empty()) << "only an out-of-date build is spoken";
    EXPECT_EQ(server.received("login").at(0).dump(), R"({"type":"login","account":"mallory","version":1})");
}

TEST(LoginProgram, AnOutOfDateBuildSpeaksTheServersWordOnly) {
    ScriptedServer server;
    server.expect("login").send(R"({"type":"error","code":"update_required","detail":"Build 2 is out."})");
    server.start();
    ProgramFolder folder;
    const Login l = log_in(folder, server.url());
    ASSERT_FALSE(l.result.timed_out) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.status, 0);
    EXPECT_EQ(l.said, (std::vector<std::string>{"Build 2 is out."}));
    EXPECT_EQ(l.lines.back(), FAILED);
}

TEST(LoginProgram, NoServerSaysSoAndEndsWithStatus0) {
    int port = 0;
    {
        boost::asio::io_context ioc;
        boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = a.local_endpoint().port();
    }
    ProgramFolder folder;
    const Login l = log_in(folder, "ws://127.0.0.1:" + std::to_string(port));
    ASSERT_FALSE(l.result.timed_out) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.status, 0);
    EXPECT_TRUE(has(l.lines, "[Net] Could not connect to server.")) << l.result.out;
    EXPECT_EQ(l.said, (std::vector<std::string>{"Could not reach the server. Check your connection and try again."}));
    EXPECT_EQ(l.lines.back(), FAILED);
    // A refused connection fails at once, well inside the 8-second connect time-out; then the 3-second
    // wait, and the program ends.
    const auto failed_at = l.result.seen_at("[Net] Could not connect to server.");
    EXPECT_LT(failed_at - l.result.seen_at("[Net] Connecting to "), std::chrono::seconds(8)) << l.result.out;
    EXPECT_LT(l.result.ended_at - failed_at, std::chrono::seconds(8)) << l.result.out;
}

// The connection's library is loaded at the first connection: a folder without it starts, and its
// login fails as against a server that cannot be reached, saying which file it missed.
TEST(LoginProgram, WithoutTheConnectionsLibraryTheLoginFailsAsWithoutAServer) {
    ScriptedServer server;
    server.start();
    ProgramFolder folder;
    std::filesystem::remove(folder.path() / "_internal" / "websocket.so");
    const Login l = log_in(folder, server.url());
    ASSERT_FALSE(l.result.timed_out) << l.result.out << l.result.err;
    EXPECT_EQ(l.result.status, 0);
    const std::string missing = "[Net] error: extension module 'websocket' (" +
                                (folder.path() / "_internal" / "websocket.so").string() + "): file not found";
    EXPECT_TRUE(has(l.lines, missing)) << l.result.out;
    EXPECT_EQ(l.said, (std::vector<std::string>{"Could not reach the server. Check your connection and try again."}));
    EXPECT_EQ(l.lines.back(), FAILED);
    EXPECT_TRUE(server.frames().empty());
}

}  // namespace
