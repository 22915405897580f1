// The volumes menu in the real program, offline, on a virtual display with keys typed into its window
// as a player types them: Escape opens the settings menu, its Volumes row opens the volumes menu at
// the next primary tick, a Right arrow raises the zombie growls and writes "volumes.txt" beside the
// program, and Escape goes back to the settings menu and then to play.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "support/harness.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

using tbtest::VirtualDisplay;

// Waits until `file` holds `text` at least `times` times, while the program runs.
bool await_text(const fs::path& file, const std::string& text, const tbtest::LiveOutput& program,
                std::size_t times = 1) {
    return tbtest::await_in_file(file, text, times, tbtest::WAIT_BOUND, &program);
}

TEST(VolumesMenuProgram, TheSettingsMenusVolumesRowOpensItAndARightArrowWritesTheFile) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path said = folder.path() / "said.log";
    const fs::path volumes = folder.path() / "volumes.txt";
    fs::remove(volumes);
    tbtest::RunOptions o;
    o.args = {"--offline"};
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.timeout = tbtest::RUN_BOUND;
    tbtest::LiveOutput program;
    o.live = &program;

    bool settings = false, opened = false, written = false, back = false;
    std::thread player([&] {
        const std::string found = display.xdotool("search --sync --name '^Tarrowby 2$'");
        const std::string window = found.substr(0, found.find('\n'));
        // In play once the starting zone has been spoken.
        tbtest::wait_until([&] { return !tbtest::read_file(said).empty() || program.ended(); });
        display.xdotool("key Escape");
        settings = await_text(said, "Settings. Up and Down to move", program);
        display.xdotool("key Down Down Down");  // Mute menu, Controls, Volumes
        if (settings && await_text(said, "Volumes. Press Enter to adjust", program)) display.xdotool("key Return");
        opened = await_text(said, "Zombie growls, 100 percent.", program);
        if (opened) display.xdotool("key Right");
        written = await_text(volumes, "// === end volume menu ===", program);
        display.xdotool("key Escape");
        back = await_text(said, "Settings. Up and Down to move", program, 2);  // the settings menu again
        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(settings) << tbtest::read_file(said);
    EXPECT_TRUE(opened) << tbtest::read_file(said);
    EXPECT_TRUE(written) << r.out;
    EXPECT_TRUE(back) << tbtest::read_file(said);
    EXPECT_EQ(tbtest::read_file(volumes),
              "// === Tarrowby volume menu (managed \xE2\x80\x94 adjust these in-game under Volumes) ===\n"
              "growl = 110\n"
              "// === end volume menu ===\n");
    for (const char* line : {"[SAY] Volumes. Up and down to browse, left and right to adjust, Escape to close.",
                             "[SAY] Zombie growls, 100 percent.", "[SAY] 110 percent.",
                             "[SAY] Settings. Up and Down to move, Left and Right to change, Escape to close."})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out.substr(0, 6000);
}

}  // namespace
