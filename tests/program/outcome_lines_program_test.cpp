// Lines that tell the player what happened, in the real program: each is heard whole. The speech
// engine's record shows it: the line after an outcome or a warning is queued behind it (flags 1), not
// spoken with the purge of an interrupting line (flags 3). Keys are typed into the program's window on
// a virtual display, as a player types them; the game server is the scripted one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;

using tbtest::ScriptedServer;
using tbtest::VirtualDisplay;

const std::string START_INTRO = "Tarrowby 2 main menu. Use up and down arrows, then Enter to choose. Multiplayer.";
const std::string ONE_INTRO =
    "Character select. You have 1 character. Up and down, Enter to choose. Play Ann, human.";
const std::string NONE_INTRO =
    "Character select. You have no characters yet. Up and down, Enter to choose. Create a new character.";
const std::string LOST = "Connection to the server was lost.";
const char* ONE = R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})";
const char* EMPTY = R"({"type":"auth_ok","characters":[]})";

// The texts the speech engine was asked to speak, in order, each with its flags: 3 purges what is
// being spoken, 1 queues behind it. Lines ("speak") and single characters ("char") alike.
struct Spoken {
    int flags;
    std::string text;
};

std::vector<Spoken> spoken_in(const fs::path& record) {
    std::vector<Spoken> out;
    for (const std::string& line : tbtest::lines_of(tbtest::read_file(record))) {
        if (!line.starts_with("speak ") && !line.starts_with("char ")) continue;
        const std::size_t flags = line.find(' ') + 1;
        const std::size_t gap = line.find(' ', flags);
        out.push_back({std::stoi(line.substr(flags, gap - flags)), line.substr(gap + 1)});
    }
    return out;
}

// Where `lines` were spoken one right after the other (the first line's last showing that starts such
// a run), or none.
std::optional<std::size_t> run_of(const std::vector<Spoken>& spoken, const std::vector<std::string>& lines) {
    for (std::size_t at = spoken.size(); at-- > 0;) {
        if (at + lines.size() > spoken.size()) continue;
        bool all = true;
        for (std::size_t i = 0; all && i < lines.size(); ++i) all = spoken[at + i].text == text::repr(lines[i]);
        if (all) return at;
    }
    return std::nullopt;
}

std::string listing(const std::vector<Spoken>& spoken) {
    std::string out;
    for (const Spoken& s : spoken) out += "  speak " + std::to_string(s.flags) + " " + s.text + "\n";
    return out;
}

// What the player does: once the record holds `heard`, the keys (xdotool commands), in order.
struct Step {
    std::string heard;
    std::vector<std::string> keys;
};

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::function<void(ScriptedServer&)>> server;  // its script; none: no server listens
    std::vector<Step> player;
    // The outcome or warning lines, then the line that follows them: each spoken right after the one
    // before it, and each after the first queued behind it.
    std::vector<std::string> in_turn;
    std::function<void(const tbtest::ProgramFolder&, tbtest::RunOptions&)> prepare = {};
};

// The program started as a player starts it: on the virtual display when the player types, else
// headless; speaking into a record. Ended as a window close once `in_turn` has been spoken.
std::vector<Spoken> play(const Case& c, std::string& console) {
    tbtest::ProgramFolder folder;
    const fs::path record = folder.path() / "said.log";
    tbtest::RunOptions o;
    o.args = c.args;
    o.env = tbtest::headless_env();
    o.env["TARROWBY_SAPI_RECORD"] = record.string();
    o.timeout = std::chrono::seconds(60);
    o.close_once = [&] { return run_of(spoken_in(record), c.in_turn).has_value(); };
    std::optional<VirtualDisplay> display;
    if (!c.player.empty()) {
        display.emplace(folder.path());
        if (display->name().empty()) {
            ADD_FAILURE() << "the virtual display did not start";
            return {};
        }
        o.unset = {"SDL_VIDEODRIVER"};
        o.env["DISPLAY"] = display->name();
    }
    std::optional<ScriptedServer> server;
    if (c.server) {
        server.emplace();
        (*c.server)(*server);
        server->start();
        o.env["TARROWBY_WS_URL"] = server->url();
    } else {
        o.env["TARROWBY_WS_URL"] = "ws://127.0.0.1:9";  // nothing listens on the discard port
    }
    if (c.prepare) c.prepare(folder, o);

    std::string stuck;
    std::thread player([&] {
        for (const Step& step : c.player) {
            if (!tbtest::await_in_file(record, step.heard)) {
                stuck = step.heard;
                return;
            }
            for (const std::string& keys : step.keys) display->xdotool(keys);
        }
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    console = "(ended with status " + std::to_string(r.status) + ")\n" + r.out + r.err;
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(stuck, "") << "the player waited in vain for this line:\n" << tbtest::read_file(record) << console;
    return spoken_in(record);
}

// The bindings file as written on a first start, with two keys bound twice.
void two_key_conflicts(const tbtest::ProgramFolder& folder, tbtest::RunOptions& o) {
    std::string bindings = tbtest::read_file(tbtest::source_dir() / "tests/systems/keyconfig_default.ini");
    for (const auto& [unbound, bound] : {std::pair{"Place beacon:\n", "Place beacon:S\n"},
                                         {"Rotate 15 degrees left:\n", "Rotate 15 degrees left:D\n"}}) {
        const std::size_t at = bindings.find(unbound);
        ASSERT_NE(at, std::string::npos) << unbound;
        bindings.replace(at, std::string(unbound).size(), bound);
    }
    folder.write("keyconfig.ini", bindings);
    o.env["SDL_AUDIODRIVER"] = "no-such-driver";  // and no audio device
}

// 3-D audio switched on, and OpenAL Soft's only device a wave file in a folder that does not exist.
void no_openal_device(const tbtest::ProgramFolder& folder, tbtest::RunOptions& o) {
    ASSERT_TRUE(tbtest::copy_demo_sound_pack(folder.path() / "sounds")) << "the build made no demo sound pack";
    folder.write("progress.ini", "HRTF 3D audio: on\n");
    const fs::path conf = folder.write("alsoft-test.conf", "[general]\ndrivers = wave\n[wave]\nfile = " +
                                                               (folder.path() / "no" / "such" / "out.wav").string() +
                                                               "\n");
    o.env["ALSOFT_CONF"] = conf.string();
    o.env.erase("ALSOFT_DRIVERS");
}

TEST(OutcomeLinesProgram, EachOutcomeIsHeardWholeBeforeWhatFollows) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    const std::vector<Case> cases = {
        {"a login that finds no server, then the start menu",
         {},
         std::nullopt,
         {{"main menu", {"key Return"}}, {"Enter the account name", {"type --delay 30 bob", "key Return"}}},
         {"Could not reach the server. Check your connection and try again.", START_INTRO}},
        {"a character the server does not let in, then the character screen",
         {"--account", "alice"},
         [](ScriptedServer& s) {
             s.expect("login").send(ONE).expect("select").send(R"({"type":"error","code":"busy","detail":""})");
         },
         {{"Character select.", {"key Return"}}},
         {"Could not enter that character. Please try again.", ONE_INTRO}},
        {"a name already taken, then the character screen",
         {"--account", "alice"},
         [](ScriptedServer& s) {
             s.expect("login").send(EMPTY).expect("new_character").send(R"({"type":"error","code":"name_taken"})");
         },
         {{"Character select.", {"key Return"}},
          {"Type a name for your new character", {"type --delay 30 Zed", "key Return"}},
          {"Choose how Zed will play", {"key Return"}}},
         {"The name Zed is already taken. Please choose another.", NONE_INTRO}},
        {"the language chosen, then the character screen",
         {"--account", "alice"},
         [](ScriptedServer& s) { s.expect("login").send(ONE); },
         {{"Character select.", {"key l"}}, {"'Language'", {"key Return"}}, {"Language. Up and down", {"key Return"}}},
         {"Language set to English.", ONE_INTRO}},
        {"the server gone on the character screen, then the start menu",
         {},
         [](ScriptedServer& s) { s.expect("login").send(ONE).close(); },
         {{"main menu", {"key Return"}}, {"Enter the account name", {"type --delay 30 alice", "key Return"}}},
         {LOST, START_INTRO}},
        {"the start-up warnings, then the first zone",
         {"--offline"},
         std::nullopt,
         {},
         {"Key conflict detected. Move backward, and, Place beacon.",
          "Key conflict detected. Side step right, and, Rotate 15 degrees left.",
          "Warning. No audio device was found, so game sounds are off. In the desktop's sound settings, set a "
          "playback device as the default, then restart the game.",
          "Front lawn"},  // the bundled map's first zone
         two_key_conflicts},
        {"3-D audio unavailable: a warning of its own, cutting off the zone line no more than it is cut off",
         {"--offline"},
         std::nullopt,
         {},
         {"Front lawn", "3D audio is unavailable, so sounds use classic stereo panning."},
         no_openal_device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string console;
        const std::vector<Spoken> spoken = play(c, console);
        const std::optional<std::size_t> at = run_of(spoken, c.in_turn);
        ASSERT_TRUE(at.has_value()) << "not spoken one right after the other:\n" << listing(spoken) << console;
        for (std::size_t i = 1; i < c.in_turn.size(); ++i)
            EXPECT_EQ(spoken[*at + i].flags, 1) << c.in_turn[i] << " cut off " << c.in_turn[i - 1] << ":\n"
                                                << listing(spoken);
    }
}

// 3-D audio that cannot be had is said once, and the console says why.
TEST(OutcomeLinesProgram, UnavailableThreeDAudioIsSaidOnceAndTheConsoleSaysWhy) {
    const std::string warning = "3D audio is unavailable, so sounds use classic stereo panning.";
    std::string console;
    const std::vector<Spoken> spoken = play({"3-D audio unavailable", {"--offline"}, std::nullopt, {},
                                             {warning}, no_openal_device},
                                            console);
    std::size_t said = 0;
    for (const Spoken& s : spoken) said += s.text == text::repr(warning);
    EXPECT_EQ(said, 1u) << listing(spoken);
    std::size_t printed = 0;
    for (const std::string& line : tbtest::lines_of(console))
        printed += line == "[HRTF] HRTF unavailable: no audio device; positional sounds use stereo panning";
    EXPECT_EQ(printed, 1u) << console;
}

// With "--account" the lost connection is said, and the program ends as after a refused login.
TEST(OutcomeLinesProgram, TheServerGoneOnTheCharacterScreenEndsAnAccountLogin) {
    ScriptedServer server;
    server.expect("login").send(ONE).close();
    server.start();
    tbtest::ProgramFolder folder;
    auto env = tbtest::headless_env();
    env["TARROWBY_SAPI_RECORD"] = (folder.path() / "said.log").string();
    env["TARROWBY_WS_URL"] = server.url();
    const tbtest::RunResult r =
        tbtest::run(folder.program(), {.args = {"--account", "alice"}, .env = env, .timeout = std::chrono::seconds(40)});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = tbtest::lines_of(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[lines.size() - 2], "[SAY] " + LOST) << r.out;
    EXPECT_EQ(lines.back(), "[Auth] Authentication failed. Exiting.") << r.out;
    // Heard: the program waits before it ends.
    EXPECT_GE(r.ended_at - r.seen_at("[SAY] " + LOST), std::chrono::seconds(3)) << r.out;
}

}  // namespace
