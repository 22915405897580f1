// What the start's first spoken lines wait for, on the real program started online with "--account" on a
// virtual display: the speech daemon (a fake of the test's own, which answers nothing until the test
// lets it) is reached while the start goes on, before its first line, and neither the character screen
// nor play waits for it to answer; once it answers, what play said reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_speechd.h"
#include "support/harness.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace {

namespace fs = std::filesystem;

// The game's first lines: its banner, then what it says once play runs.
const std::string BANNER = "Tarrowby 2 \xE2\x80\x94 Walking Prototype";

// The lines spoken after `from` in the program's output, in order.
std::vector<std::string> said_after(const std::string& out, const std::string& from) {
    std::vector<std::string> said;
    const auto at = out.find(from);
    if (at == std::string::npos) return said;
    for (const std::string& line : tbtest::lines_of(out.substr(at)))
        if (line.starts_with("[SAY] ")) said.push_back(line.substr(6));
    return said;
}

TEST(StartSpeechProgram, TheDaemonIsReachedDuringTheLoginAndNeitherScreenNorPlayWaitsForItsAnswer) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    tbtest::VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path socket = folder.path() / "speechd.sock";
    tbtest::FakeSpeechd daemon(socket.string(), /*held=*/true);  // as one still loading its speech module
    // The server lets the login in only when the test says so (below); the character's entry is scripted.
    tbtest::ScriptedServer server;
    // The character screen and its Enter come between the login and the choice: several waits.
    server.expect_timeout(3 * tbtest::WAIT_BOUND)
        .expect("login")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.TRB"},
                  "character":{"x":9.5,"y":14,"facing":0,"hp":80,"level":3,"inventory":[]}})");
    server.start();

    tbtest::RunOptions o;
    o.args = {"--account", "alice"};
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.env["TARROWBY_WS_URL"] = server.url();
    o.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket.string();
    o.timeout = 4 * tbtest::WAIT_BOUND;
    tbtest::LiveOutput live;
    o.live = &live;
    std::atomic<bool> done{false};
    o.close_once = [&] { return done.load(); };

    bool reached_during_login = false;
    std::string failed;  // the step that could not be taken
    std::vector<std::string> play_said;
    std::thread player([&] {
        const auto step = [&]() -> std::string {
            if (!tbtest::wait_until([&] { return !server.received("login").empty() || live.ended(); }) ||
                server.received("login").empty())
                return "the login never came";
            // The start's first line is the character screen's, after the login's answer: the daemon is
            // reached before it, or (before the program gives the login up) not at all.
            reached_during_login = tbtest::wait_until([&] {
                return daemon.clients() >= 1 || tbtest::contains(live.text(), "[Net] Login timed out.") || live.ended();
            }) && daemon.clients() >= 1;
            if (!reached_during_login) return "the speech daemon was not reached while the login was under way";
            server.push(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})");
            if (!live.await("[SAY] Character select.")) return "the character screen never spoke";
            const std::string screen = display.xdotool("search --name '^Tarrowby 2 .* Characters$'");
            if (screen.empty()) return "no character screen window";
            display.xdotool("windowfocus --sync " + screen.substr(0, screen.find('\n')));
            display.xdotool("key Return");  // Play Ann
            if (!live.await("[SAY] Entering the world as Ann.")) return "Enter did not choose Ann";
            if (!tbtest::wait_until([&] { return !said_after(live.text(), BANNER).empty() || live.ended(); }) ||
                said_after(live.text(), BANNER).empty())
                return "play never spoke";
            daemon.release();
            // What play said and was not replaced by a later line reaches the daemon now.
            if (!tbtest::wait_until([&] {
                    play_said = said_after(live.text(), BANNER);
                    for (const std::string& text : tbtest::spoken(daemon))
                        for (const std::string& line : play_said)
                            if (text == line) return true;
                    return false;
                }))
                return "nothing play said reached the daemon once it answered";
            return "";
        };
        failed = step();
        done = true;
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    done = true;
    player.join();

    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_TRUE(reached_during_login) << "the start's first line waited for the speech daemon to be reached:\n" << r.out;
    EXPECT_EQ(failed, "") << "daemon received: " << ::testing::PrintToString(daemon.received()) << "\n" << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
