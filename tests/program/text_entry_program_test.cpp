// Text entry in the real program: its window on a virtual display, keys typed by xdotool as a
// player types them. The chat key opens the Tk entry, heard as it is typed; the beacon key's input box
// names a beacon.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/online_display.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace {

namespace fs = std::filesystem;
using tbtest::VirtualDisplay;

// Waits until `done` holds.
template <class F>
bool wait_for(F done) {
    return tbtest::wait_until(done, tbtest::WAIT_BOUND, std::chrono::milliseconds(20));
}

TEST(TextEntryInTheProgram, AChatLineThroughTheTkEntryAndABeaconNamedThroughTheInputBox) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path said = folder.path() / "said.log";
    tbtest::RunOptions o = display.offline_window(said);
    // The beacon key has no default binding: the player binds one. The first start writes the
    // bindings file; the beacon key is then bound to B.
    {
        tbtest::RunOptions first = o;
        const fs::path keyconfig = folder.path() / "keyconfig.ini";
        first.close_once = [&] { return tbtest::read_file(keyconfig).find("Place beacon:") != std::string::npos; };
        const tbtest::RunResult written = tbtest::run(folder.program(), first);
        ASSERT_FALSE(written.timed_out) << "the first start wrote no bindings file\n" << written.out << written.err;
        std::string bindings = tbtest::read_file(keyconfig);
        const std::string unbound = "Place beacon:\n";
        const auto at = bindings.find(unbound);
        ASSERT_NE(at, std::string::npos) << bindings;
        bindings.replace(at, unbound.size(), "Place beacon:B\n");
        std::FILE* f = std::fopen((folder.path() / "keyconfig.ini").c_str(), "wb");
        std::fwrite(bindings.data(), 1, bindings.size(), f);
        std::fclose(f);
        fs::remove(said);
    }

    bool chat_opened = false, chat_closed = false, prompt_spoken = false;
    std::thread player([&] {
        const std::string found = display.xdotool("search --sync --name '^Tarrowby 2$'");
        const std::string window = found.substr(0, found.find('\n'));
        // In play once the starting zone has been spoken.
        wait_for([&] { return !tbtest::read_file(said).empty(); });

        // The chat key opens the native entry when it is released; Enter sends the line.
        display.xdotool("key slash");
        chat_opened = wait_for([&] { return !display.xdotool("search --name '^Tarrowby 2 .* Chat$'").empty(); });
        wait_for([&] { return display.xdotool("getwindowfocus") != window + "\n"; });
        display.xdotool("type --delay 30 'hello everyone'");
        display.xdotool("key Return");
        chat_closed = wait_for([&] { return display.xdotool("search --name '^Tarrowby 2 .* Chat$'").empty(); });

        // The beacon key's input box: its default is cleared, a name typed, Enter places it.
        // On a display without a window manager, the focus does not go back to the game's window by itself.
        display.xdotool("windowfocus --sync " + window);
        display.xdotool("key b");
        prompt_spoken = wait_for([&] { return tbtest::read_file(said).find("Type a name") != std::string::npos; });
        for (int i = 0; i < 12; ++i) display.xdotool("key BackSpace");
        display.xdotool("type --delay 30 Gate");
        display.xdotool("key Return");
        wait_for([&] { return tbtest::read_file(folder.path() / "beacons.json").find("Gate") != std::string::npos; });

        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(chat_opened) << "the chat key opened the Tk entry\n" << r.out.substr(0, 4000);
    EXPECT_TRUE(chat_closed) << "Enter closed it";
    EXPECT_TRUE(prompt_spoken) << tbtest::read_file(said);
    const std::string beacons = tbtest::read_file(folder.path() / "beacons.json");
    EXPECT_NE(beacons.find("\"Gate\""), std::string::npos) << beacons;
    EXPECT_NE(r.out.find("[SAY] Beacon placed, Gate."), std::string::npos) << r.out;
}

// Online, with "Echo typed characters" on: a chat line typed by ear is heard as it goes (the prompt, each
// character, the line read back on Up) and said to be sent, and the server receives it; a second line
// given up with Escape is said to be cancelled, and nothing more reaches the server.
TEST(TextEntryInTheProgram, AChatLineTypedByEarIsHeardAndSentAndAnotherCancelled) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ScriptedServer server;
    tbtest::script_login_with_one_character(server);
    server.start();
    tbtest::ProgramFolder folder;
    folder.write("progress.ini", "Echo typed characters: 1\n");
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path said = folder.path() / "said.log";
    const std::string prompt = "Chat. Type your message. Enter to send, Escape to cancel.";

    const tbtest::DisplayRun run = tbtest::run_online_on_display(folder, display, said, server, [&]() -> std::string {
        const std::string window = tbtest::enter_play(display, said, server);
        if (window.empty()) return "entering play";
        const auto chat_open = [&] { return !display.xdotool("search --name '^Tarrowby 2 .* Chat$'").empty(); };
        // The entry takes the keys once it speaks its prompt: the game window no longer has them.
        const auto entry_has_keys = [&] { return display.xdotool("getwindowfocus") != window + "\n"; };
        // The chat key opens the entry on its release.
        display.xdotool("key slash");
        if (!tbtest::wait_until(chat_open) || !tbtest::await_in_file(said, prompt) || !tbtest::wait_until(entry_has_keys))
            return "opening the entry";
        display.xdotool("type --delay 40 'hi all'");
        display.xdotool("key Up");
        display.xdotool("key Return");
        if (!server.wait_for_type("chat") || !tbtest::await_in_file(said, "'Sent.'")) return "sending the line";
        if (!tbtest::wait_until([&] { return !chat_open(); })) return "closing the entry";

        display.xdotool("windowfocus --sync " + window);
        display.xdotool("key slash");
        if (!tbtest::wait_until(chat_open) || !tbtest::await_in_file(said, prompt, 2) ||
            !tbtest::wait_until(entry_has_keys))
            return "opening the entry again";
        display.xdotool("type --delay 40 no");
        display.xdotool("key Escape");
        if (!tbtest::await_in_file(said, "'Cancelled.'")) return "cancelling";
        if (!tbtest::wait_until([&] { return !chat_open(); })) return "closing the entry again";

        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends
        return "";
    });
    const tbtest::RunResult& r = run.result;
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(run.failed, "") << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;

    // What was heard from each prompt on, in order.
    std::vector<std::vector<std::string>> heard;
    for (const std::string& line : tbtest::lines_of(r.out)) {
        if (!line.starts_with("[SAY] ")) continue;
        const std::string text = line.substr(6);
        if (text == prompt) heard.emplace_back();
        if (!heard.empty()) heard.back().push_back(text);
    }
    ASSERT_EQ(heard.size(), 2u) << r.out;
    EXPECT_EQ(heard[0], (std::vector<std::string>{prompt, "h", "i", " ", "a", "l", "l", "hi all", "Sent."})) << r.out;
    EXPECT_EQ(heard[1], (std::vector<std::string>{prompt, "n", "o", "Cancelled."})) << r.out;
    const auto chats = server.received("chat");
    ASSERT_EQ(chats.size(), 1u) << "only the line sent reaches the server";
    EXPECT_EQ(chats[0]["text"], "hi all");
}

}  // namespace
