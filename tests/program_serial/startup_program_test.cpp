// The real program started without arguments, as a player starts it, on a virtual display with keys
// typed into its window: the start menu, the account entry, the login on the scripted server, the
// character screen's creation of a character, and play.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace {

namespace fs = std::filesystem;

using tbtest::VirtualDisplay;

bool have(const char* tool) { return tbtest::have_tool(tool); }

// Waits until the spoken record holds `text` at least `times` times, while the program runs.
bool await_said(const fs::path& record, const std::string& text, const tbtest::LiveOutput& program,
                std::size_t times = 1) {
    return tbtest::await_in_file(record, text, times, tbtest::WAIT_BOUND, &program);
}

// The program started as a player starts it, on the virtual display, speaking into a record.
tbtest::RunOptions on_display(const VirtualDisplay& display, const fs::path& said, const std::string& ws_url,
                              tbtest::LiveOutput& program) {
    tbtest::RunOptions o;
    o.live = &program;
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.env["TARROWBY_WS_URL"] = ws_url;
    o.timeout = tbtest::RUN_BOUND;
    return o;
}

// From the start menu through the account entry to the character screen, as a player types.
bool reach_character_screen(const VirtualDisplay& display, const fs::path& said, const std::string& account,
                            const tbtest::LiveOutput& program) {
    if (!await_said(said, "main menu", program)) return false;
    display.xdotool("key Return");  // Multiplayer
    if (!await_said(said, "Enter the account name", program)) return false;
    display.xdotool("type --delay 30 " + account);
    display.xdotool("key Return");
    return await_said(said, "Character select.", program);
}

// Each test: a program folder, a virtual display of its own, and the record of what was spoken.
class StartupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        display_.emplace(folder.path());
        ASSERT_FALSE(display_->name().empty()) << "the virtual display did not start";
    }
    const VirtualDisplay& display() const { return *display_; }

    tbtest::ProgramFolder folder;
    const fs::path said = folder.path() / "said.log";
    tbtest::LiveOutput program;  // the program's output while it runs

private:
    std::optional<VirtualDisplay> display_;
};

TEST_F(StartupProgram, APlayerLogsInCreatesACharacterAndPlaysByKeyboardAlone) {

    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":[]})")
        .expect("new_character")
        .send(R"({"type":"game_start"})");
    server.start();

    const tbtest::RunOptions o = on_display(display(), said, server.url(), program);

    bool in_play = false;
    std::thread player([&] {
        display().xdotool("search --sync --name '^Tarrowby 2$'");
        if (!reach_character_screen(display(), said, "alice", program)) return;
        display().xdotool("key Return");  // Create a new character
        if (!await_said(said, "Type a name for your new character", program)) return;
        display().xdotool("type --delay 30 Zed");
        display().xdotool("key Return");
        if (!await_said(said, "Choose how Zed will play.", program)) return;
        display().xdotool("key Down");
        display().xdotool("key Return");  // Zombie
        in_play = server.wait_for_type("move");
        const std::string game_window = display().xdotool("search --sync --name '^Tarrowby 2$'");
        const int pid = std::atoi(display().xdotool("getwindowpid " + game_window.substr(0, game_window.find('\n'))).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close ends play
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(in_play) << r.out;
    ASSERT_EQ(server.received("login").size(), 1u) << r.out;
    EXPECT_EQ(server.received("login").at(0).at("account"), "alice");
    ASSERT_EQ(server.received("new_character").size(), 1u) << r.out;
    EXPECT_EQ(server.received("new_character").at(0).dump(),
              R"({"type":"new_character","name":"Zed","slot":1,"playstyle":"zombie"})");
    const std::string out = r.out;
    EXPECT_NE(out.find("[SAY] Logging in as alice."), std::string::npos) << out;
    EXPECT_NE(out.find("[SAY] Creating zombie character Zed."), std::string::npos) << out;
}

TEST_F(StartupProgram, AnOutOfDateBuildSaysSoAndTheStartMenuComesBackAndEscapeLeaves) {
    tbtest::ScriptedServer server;
    server.expect("login").send(R"({"type":"error","code":"update_required","detail":"Build 2 is out."})");
    server.start();

    const tbtest::RunOptions o = on_display(display(), said, server.url(), program);

    bool menu_again = false;
    std::thread player([&] {
        display().xdotool("search --sync --name '^Tarrowby 2$'");
        if (!await_said(said, "main menu", program)) return;
        display().xdotool("key Return");
        if (!await_said(said, "Enter the account name", program)) return;
        display().xdotool("type --delay 30 bob");
        display().xdotool("key Return");
        menu_again = await_said(said, "Tarrowby 2 main menu", program, 2);
        display().xdotool("key Escape");
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(menu_again) << r.out;
    const std::string out = r.out;
    const std::size_t detail = out.find("[SAY] Build 2 is out.");
    const std::size_t stale = out.find("[SAY] Your game is out of date. Go back and choose Check for Updates.");
    ASSERT_NE(detail, std::string::npos) << out;
    ASSERT_NE(stale, std::string::npos) << out;
    EXPECT_LT(detail, stale) << "the server's word first, then start-up's";
    EXPECT_EQ(out.find("[Auth]"), std::string::npos) << "no console line from the start menu's login";
}

TEST_F(StartupProgram, TheEnterThatChoosesTheCharacterDoesNothingInPlay) {
    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})")
        .expect("select")
        .send(R"({"type":"game_start","character":{"zombie":true}})");
    server.start();

    bool in_play = false, barrier = false;
    std::thread player([&] {
        display().xdotool("search --sync --name '^Tarrowby 2$'");
        if (!reach_character_screen(display(), said, "alice", program)) return;
        // "Play Ann", held as a player may hold it while the server starts the game: long enough for the
        // keyboard's own repeat to begin.
        display().xdotool("keydown Return");
        // (Held for a span of time, not waiting for an event: the repeat is what must do nothing.)
        if (server.wait_for_type("select")) std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        display().xdotool("keyup Return");
        in_play = server.wait_for_type("move");
        const std::string found = display().xdotool("search --sync --name '^Tarrowby 2$'");
        const std::string game_window = found.substr(0, found.find('\n'));
        // Keys go to the window with the focus, which on a display without a window manager a new window
        // does not always get by itself.
        display().xdotool("windowfocus --sync " + game_window);
        // The first key in the world, then a second whose frame marks that the first has been handled
        // (keys without Shift: a burst of presses read at once leaves no Shift held for its key).
        display().xdotool("key Return");
        display().xdotool("key y");  // a zombie burrows
        barrier = server.wait_for_type("burrow");
        const int pid = std::atoi(display().xdotool("getwindowpid " + game_window).c_str());
        if (pid > 0) kill(pid, SIGTERM);
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), on_display(display(), said, server.url(), program));
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(in_play) << r.out;
    ASSERT_TRUE(barrier) << r.out;
    EXPECT_EQ(server.received("safezone_interact").size(), 1u) << "only the Enter pressed in the world acts:\n"
                                                                 << r.out;
}

TEST_F(StartupProgram, TheUpdateCheckOutcomeIsHeardBeforeTheStartMenuSpeaksAgain) {
    const std::string outcome = "\"Couldn't reach the update server. Check your internet connection.\"";
    const std::string intro = "'Tarrowby 2 main menu. Use up and down arrows, then Enter to choose. Multiplayer.'";

    bool back = false;
    std::thread player([&] {
        display().xdotool("search --sync --name '^Tarrowby 2$'");
        if (!await_said(said, "main menu", program)) return;
        display().xdotool("key Down");
        display().xdotool("key Return");  // Check for updates: the update server's name does not resolve
        back = await_said(said, "Tarrowby 2 main menu", program, 2);
        display().xdotool("key Escape");
    });
    // No game server: the update check is all this run does.
    const tbtest::RunResult r = tbtest::run(folder.program(), on_display(display(), said, "ws://127.0.0.1:9", program));
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(back) << r.out;
    // The speech engine's calls after the outcome: the menu's introduction follows it without purging it.
    const std::string record = tbtest::read_file(said);
    const std::size_t at = record.find(" " + outcome + "\n");
    ASSERT_NE(at, std::string::npos) << "the outcome never reached the speech engine:\n" << record;
    const std::size_t next = record.find("speak ", at);
    ASSERT_NE(next, std::string::npos) << record;
    EXPECT_EQ(record.substr(next, record.find('\n', next) - next), "speak 1 " + intro) << record;
}

}  // namespace
