// Text from the server in the real program online: a notice or a chat line whose template would make
// far more text than its frame holds is cut, so the game goes on at once and its memory grows with the
// frame, not with what the template would have made; and a name made to drive the terminal reaches the
// console escaped, in the start banner as everywhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/online_display.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace {

namespace fs = std::filesystem;

// The character's name in the game start: a screen clear, a line end, a forged line and a C1 command.
const std::string HOSTILE_CHARACTER = R"(\u001b[2J\r\n[Net] forged name\u009b)";
// ... as the console shows it.
const std::string SHOWN_CHARACTER = R"(\x1b[2J\x0d\x0a[Net] forged name\xc2\x9b)";
// The most bytes a template's text keeps (text::MAX_FORMATTED_BYTES).
constexpr std::size_t KEPT = 64 * 1024;

std::string repeated_text(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The peak resident memory of process `pid` so far, in kibibytes; -1 when it cannot be read.
long peak_memory_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

struct FloodCase {
    const char* what;
    std::string type;      // "notice" or "chat"
    std::string tmpl;      // the template, whose one argument "a" is `arg`
    std::string arg;
    std::string made;      // the first bytes of what the template makes: what is heard
};

TEST(ServerTextProgram, TextsThatWouldGrowFarPastTheirFramesAreCutAndANameNeverDrivesTheTerminal) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::string wide = std::string(9999, ' ') + "x";
    // Each shape at two sizes: uncut, the larger would make twice the text of the smaller.
    const std::vector<FloodCase> cases = {
        {"a notice repeating a half-megabyte argument 400 times", "notice", repeated_text("{a}", 400),
         std::string(512 * 1024, 'x'), std::string(KEPT, 'x')},
        {"a notice repeating a megabyte argument 400 times", "notice", repeated_text("{a}", 400),
         std::string(1024 * 1024, 'x'), std::string(KEPT, 'x')},
        {"a notice repeating a field 10,000 wide 4,000 times", "notice", repeated_text("{a:>10000}", 4000), "x",
         repeated_text(wide, 7).substr(0, KEPT)},
        {"a notice repeating a field 10,000 wide 8,000 times", "notice", repeated_text("{a:>10000}", 8000), "x",
         repeated_text(wide, 7).substr(0, KEPT)},
        {"a server's chat line repeating a megabyte argument 400 times", "chat", repeated_text("{a}", 400),
         std::string(1024 * 1024, 'x'), std::string(KEPT, 'x')},
    };

    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.TRB"},
                  "character":{"name":")" + HOSTILE_CHARACTER + R"(","x":9.5,"y":14,"facing":0,"hp":80,"level":3,
                               "inventory":[]}})");
    server.start();
    tbtest::ProgramFolder folder;
    tbtest::VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    const fs::path said = folder.path() / "said.log";

    struct Measured {
        std::size_t frame_bytes;
        long peak_kib;
        double heard_after_s;
    };
    std::vector<Measured> measured;
    long peak_at_start = -1;
    const tbtest::DisplayRun run = tbtest::run_online_on_display(folder, display, said, server, [&]() -> std::string {
        const std::string window = tbtest::enter_play(display, said, server);
        if (window.empty()) return "entering play";
        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid <= 0) return "finding the program";
        peak_at_start = peak_memory_kib(pid);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const FloodCase& c = cases[i];
            const std::string kind = c.type == "chat" ? R"(,"kind":"server")" : "";
            const std::string frame = R"({"type":")" + c.type + R"(","key":"srv.flood","tmpl":")" + c.tmpl +
                                      R"(","args":{"a":")" + c.arg + R"("},"text":"fallback")" + kind + "}";
            // A plain notice after each: once it is heard, the game has taken the one before.
            const std::string heard = "Case " + std::to_string(i + 1) + " taken.";
            const auto pushed = std::chrono::steady_clock::now();
            server.push(frame);
            server.push(R"({"type":"notice","text":")" + heard + R"("})");
            if (!tbtest::await_in_file(said, heard)) return std::string("hearing ") + c.what;
            measured.push_back({frame.size(), peak_memory_kib(pid),
                                std::chrono::duration<double>(std::chrono::steady_clock::now() - pushed).count()});
        }
        kill(pid, SIGTERM);  // a window close: the program ends
        return "";
    });
    const tbtest::RunResult& r = run.result;
    ASSERT_FALSE(r.timed_out) << r.out.substr(0, 4000) << r.err;
    ASSERT_EQ(run.failed, "") << r.out.substr(0, 4000) << r.err;
    EXPECT_EQ(r.status, 0) << r.err;

    // Each text heard is what its template makes, cut at the bound, and the console says it was cut.
    const std::vector<std::string> lines = tbtest::lines_of(r.out);
    std::vector<std::string> spoken;
    for (const std::string& line : lines)
        if (line.starts_with("[SAY] ") && line.size() > 1000) spoken.push_back(line.substr(6));
    ASSERT_EQ(spoken.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(spoken[i], cases[i].made) << cases[i].what;
    std::size_t cut_lines[2] = {0, 0};
    for (const std::string& line : lines) {
        if (line == "[Net] notice text cut to its first 65536 bytes") ++cut_lines[0];
        if (line == "[Net] chat text cut to its first 65536 bytes") ++cut_lines[1];
    }
    EXPECT_EQ(cut_lines[0], 4u);
    EXPECT_EQ(cut_lines[1], 1u);

    // Memory grows with the frames, never with the text they would have made (uncut, the first case
    // alone makes 200 MB, and each larger case twice its smaller one).
    ASSERT_EQ(measured.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::printf("[ measured ] %s: frame %zu bytes, peak memory %ld KiB (%+ld KiB since play began), heard %.3f s "
                    "after it was sent\n",
                    cases[i].what, measured[i].frame_bytes, measured[i].peak_kib, measured[i].peak_kib - peak_at_start,
                    measured[i].heard_after_s);
        EXPECT_LT(measured[i].peak_kib - peak_at_start, 64 * 1024) << cases[i].what;
    }

    // The name reaches the banner escaped, and nothing the server sent drives the terminal.
    EXPECT_TRUE(tbtest::contains(r.out, "\nMode   : online (" + SHOWN_CHARACTER + ")\n")) << r.out.substr(0, 4000);
    EXPECT_FALSE(tbtest::contains(r.out, "\x1b")) << "a raw escape character reached the console";
    EXPECT_FALSE(tbtest::contains(r.out, "\xc2\x9b")) << "a raw C1 command reached the console";
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("[Net] forged name")) << line;
}

}  // namespace
