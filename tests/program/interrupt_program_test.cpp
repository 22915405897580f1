// Ctrl+C in the terminal (SIGINT) ends the real program the same way on the start-up screens as in
// play: through the fatal path, with the crash block and status 1.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "game_local.h"
#include "support/harness.h"
#include "support/ws_server.h"

namespace {

TEST(InterruptProgram, CtrlCEndsTheStartUpScreensAsItEndsPlay) {
    tbtest::ScriptedServer server;
    server.expect("login").send(R"({"type":"auth_ok","characters":["Ann"]})");
    server.start();
    struct Case {
        const char* screen;
        std::vector<std::string> args;
        std::string shown;  // once this is out, the screen runs its loop
    };
    const std::vector<Case> cases = {
        {"the start menu", {}, "[SAY] Tarrowby 2 main menu."},
        {"the character screen", {"--account", "alice"}, "[SAY] Character select."},
        {"play", {"--offline"}, std::string(std::end(KEY_SUMMARY)[-1]) + "\n"},  // the banner's last line
    };
    for (const Case& c : cases) {
        tbtest::ProgramFolder folder;
        auto env = tbtest::headless_env();
        env["TARROWBY_SAPI_RECORD"] = (folder.path() / "sapi.txt").string();
        env["TARROWBY_WS_URL"] = server.url();
        const auto r = tbtest::run(folder.program(), {.args = c.args,
                                                      .env = env,
                                                      .timeout = tbtest::RUN_BOUND,
                                                      .close_when = c.shown,
                                                      .close_signal = SIGINT});
        ASSERT_FALSE(r.timed_out) << c.screen << " did not end on Ctrl+C:\n" << r.out << r.err;
        EXPECT_EQ(r.status, 1) << c.screen << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("[Crash] Logged (main thread)"), std::string::npos) << c.screen << "\n" << r.out;
        EXPECT_NE(tbtest::read_file(folder.path() / "tarrowby2_crash.log").find("interrupted from the keyboard"),
                  std::string::npos)
            << c.screen;
    }
}

}  // namespace
