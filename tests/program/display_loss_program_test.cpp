// The display lost under the real program (its X server killed) ends the run as a quit does: the line
// that says why is heard, the final inventory report reaches the server before the connection closes,
// the crash log says the display was lost, and the process ends with its own status (3).
#include <gtest/gtest.h>

#include <string>

#include "support/harness.h"
#include "support/online_display.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"
#include "systems/display_watch.h"

namespace {

namespace fs = std::filesystem;

TEST(DisplayLossProgram, EndsAsAQuitDoesInPlayAndWithTheChatEntryOpen) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    struct Case {
        const char* what;
        bool chat_open;  // the Tk chat entry holds the main thread when the display goes
    } cases[] = {{"in play", false}, {"with the chat entry open", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tbtest::ScriptedServer server;
        tbtest::script_login_with_one_character(server);
        server.start();
        tbtest::ProgramFolder folder;
        tbtest::VirtualDisplay display(folder.path());
        ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
        const fs::path said = folder.path() / "said.log";

        const tbtest::DisplayRun run = tbtest::run_online_on_display(folder, display, said, server, [&]() -> std::string {
            if (tbtest::enter_play(display, said, server).empty()) return "entering play";
            if (c.chat_open) {
                display.xdotool("key slash");
                if (!tbtest::await_in_file(said, "Type your message")) return "opening the chat entry";
            }
            display.stop();
            return "";
        });
        const tbtest::RunResult& r = run.result;
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        ASSERT_EQ(run.failed, "") << r.out << r.err;

        EXPECT_EQ(r.status, display_watch::EXIT_DISPLAY_LOST) << r.out << r.err;
        EXPECT_NE(r.out.find("[Display] The display " + display.name() + " was lost; the game closes."),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("[SAY] The game window was lost with its display. Closing the game."), std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.find("X connection to"), std::string::npos) << "Xlib's own ending did not run:\n" << r.err;
        // The final report, then the connection closed.
        ASSERT_TRUE(server.wait_until([&] { return server.client_closed(); })) << "the connection was closed";
        const auto syncs = server.received("inv_sync");
        ASSERT_FALSE(syncs.empty()) << "the final inventory report";
        EXPECT_EQ(syncs.back().dump(),
                  R"({"type":"inv_sync","items":[{"name":"Glock 19","amount":1},{"name":"9mm ammo","amount":30}],)"
                  R"("final":true})");
        const std::string log = tbtest::read_file(folder.path() / "tarrowby2_crash.log");
        EXPECT_NE(log.find("DISPLAY lost: the connection to the X server " + display.name() +
                           " broke; the game ends as a quit does, exit status " +
                           std::to_string(display_watch::EXIT_DISPLAY_LOST)),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("===== CRASH"), std::string::npos) << log;
    }
}

}  // namespace
