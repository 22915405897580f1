// The real program offline in a temporary program folder, headless: the banner, the choice of the
// offline map, the spoken zone, a close request ending with status 0, and a start without
// "--offline" or an account while the start menu is not built.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "game_local.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using tbtest::ProgramFolder;

// The last line of the banner: once it is out, the game loop is running.
const std::string BANNER_END = std::string(std::end(KEY_SUMMARY)[-1]) + "\n";

// Options for an offline run that is asked to close once close_when shows up in its output. Sound
// and speech go to files in the program folder, so a test can read what was spoken after the run.
tbtest::RunOptions offline(const ProgramFolder& f, const std::string& close_when = BANNER_END) {
    auto env = tbtest::headless_env();
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = (f.path() / "audio.raw").string();
    env["TARROWBY_SAPI_RECORD"] = (f.path() / "sapi.txt").string();
    return {.args = {"--offline"}, .env = env, .timeout = tbtest::RUN_BOUND, .close_when = close_when};
}

using tbtest::lines_of;
using tbtest::contains;

TEST(GameProgram, OfflineTheBannerComesAndACloseRequestEndsWithStatus0) {
    ProgramFolder folder;
    const auto r = tbtest::run(folder.program(), offline(folder));
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = lines_of(r.out);
    // The banner is searched for, not expected at the top, since other lines such as the map's
    // come out before it.
    auto at = std::find(lines.begin(), lines.end(), "Tarrowby 2 \xE2\x80\x94 Walking Prototype");
    ASSERT_NE(at, lines.end()) << r.out;
    const std::vector<std::string> banner(at, std::min(lines.end(), at + 12));
    std::vector<std::string> expected = {
        "Tarrowby 2 \xE2\x80\x94 Walking Prototype",
        "Mode   : offline",
        "Map    : multi1",
        "Pos    : (8.0, 14.0)  facing 270\xC2\xB0",
    };
    // Then the key lines (checked against the default bindings in tests/setup/readme_test.cpp).
    for (const std::string_view line : KEY_SUMMARY) expected.emplace_back(line);
    // Cut to the shorter length, so a banner that breaks off early shows as a mismatch and not as
    // a read past its end.
    EXPECT_EQ(std::vector<std::string>(banner.begin(), banner.begin() + std::min(banner.size(), expected.size())),
              expected);
    // The map line comes before the banner.
    EXPECT_TRUE(contains(r.out, "[Map] Loaded multi1  start=(8,14)  facing=270\xC2\xB0\n")) << r.out;
    EXPECT_LT(r.out.find("[Map] Loaded"), r.out.find("Tarrowby 2 "));
}

TEST(GameProgram, TheStartingZoneIsSpokenThroughTheSpeechEngine) {
    ProgramFolder folder;
    // Closes on the zone line instead of the banner's end: the banner alone does not show that the
    // zone has been spoken yet.
    const auto r = tbtest::run(folder.program(), offline(folder, "[SAY] Front lawn\n"));
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The output line shows only that the text was announced; the record shows that it reached the
    // speech engine.
    EXPECT_TRUE(contains(tbtest::read_file(folder.path() / "sapi.txt"), "speak 3 'Front lawn'"))
        << tbtest::read_file(folder.path() / "sapi.txt");
    EXPECT_TRUE(contains(tbtest::read_file(folder.path() / "tarrowby2_crash.log"), "===== SESSION START"));
}

// Each case shapes the maps folder, then names the one "[Map] " line and the banner's map line
// that must come of it.
TEST(GameProgram, TheOfflineMapChoice) {
    // Starts with the two bytes that mark gzip, but no valid stream follows, so a start that picks
    // this file fails visibly.
    const std::string gzip_junk = std::string("\x1f\x8b", 2) + "this is not a gzip stream";
    struct Case {
        const char* name;
        std::function<void(const ProgramFolder&)> prepare;
        std::string map_line;
        std::string banner_map;
    };
    auto maps = [](const ProgramFolder& f) { return f.path() / "maps"; };
    auto only = [&](const ProgramFolder& f, const std::vector<std::string>& copies_of_multi1) {
        // Read before the folder is emptied, as the copies are made from it.
        const std::string multi1 = tbtest::read_file(maps(f) / "multi1");
        fs::remove_all(maps(f));
        fs::create_directories(maps(f));
        for (const auto& name : copies_of_multi1) f.write(fs::path("maps") / name, multi1);
    };
    const std::vector<Case> cases = {
        {"multi1 wins whatever else is there",
         [&](const ProgramFolder& f) {
             // Aardvark sorts before multi1, so plain name order would pick it; the map line shows
             // that multi1 goes first.
             f.write("maps/Aardvark", tbtest::read_file(maps(f) / "multi1"));
             f.write("maps/.aaa", gzip_junk);
         },
         "[Map] Loaded multi1  start=(8,14)  facing=270\xC2\xB0", "Map    : multi1"},
        {"capitals sort before small letters; dot files and folders are skipped",
         [&](const ProgramFolder& f) {
             // By byte value "C" (0x43) comes before "b" (0x62), so Charlie is taken. The Alpha
             // folder and the .Alpha file would come earlier still if they counted.
             only(f, {"bravo", "Charlie"});
             f.write("maps/.Alpha", gzip_junk);
             fs::create_directories(maps(f) / "Alpha");
         },
         "[Map] Loaded Charlie  start=(8,14)  facing=270\xC2\xB0", "Map    : Charlie"},
        {"a map that fails: play starts without one",
         [&](const ProgramFolder& f) {
             // Alpha comes first and cannot be loaded. The good bravo beside it is not tried in
             // its place: the start goes on with no map.
             only(f, {"bravo"});
             f.write("maps/Alpha", gzip_junk);
         },
         "[Map] Failed to load Alpha", "Map    : (none)"},
        {"no maps folder",
         [&](const ProgramFolder& f) { fs::remove_all(maps(f)); },
         "[Map] Maps directory not found: ", "Map    : (none)"},
        {"an empty maps folder", [&](const ProgramFolder& f) { only(f, {}); },
         "[Map] No map files in maps/ \xE2\x80\x94 starting in void.", "Map    : (none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since prepare deletes and adds maps.
        ProgramFolder folder;
        c.prepare(folder);
        const auto r = tbtest::run(folder.program(), offline(folder));
        ASSERT_FALSE(r.timed_out) << r.out << r.err;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const auto lines = lines_of(r.out);
        std::vector<std::string> map_lines;
        for (const auto& l : lines)
            if (l.rfind("[Map] ", 0) == 0) map_lines.push_back(l);
        // Exactly one map line: a second would mean that another file was tried or reported as
        // well.
        ASSERT_EQ(map_lines.size(), 1u) << r.out;
        // This message ends in the folder's path, which is not known until the case runs, so it is
        // added here and the whole line is still compared.
        if (c.map_line == "[Map] Maps directory not found: ")
            EXPECT_EQ(map_lines[0], c.map_line + (folder.path() / "maps").string());
        else
            EXPECT_EQ(map_lines[0], c.map_line);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.banner_map), lines.end()) << r.out;
        // Without a map the player stands at the origin facing 0, not at multi1's start of (8, 14)
        // facing 270.
        if (c.banner_map == "Map    : (none)") {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Pos    : (0.0, 0.0)  facing 0\xC2\xB0"), lines.end())
                << r.out;
        }
    }
}

// A display that refuses the window leaves SDL its off-screen driver, where no key reaches the game:
// without a driver asked for, that is a window that cannot open.
TEST(GameProgram, WithoutADisplayTheWindowCannotOpenInsteadOfPlayingOffScreen) {
    ProgramFolder folder;
    tbtest::RunOptions o = offline(folder);
    // The headless settings would ask for a driver by name; with the variable gone SDL chooses for
    // itself, which is the case under test. Both display names below lead nowhere, so neither X11
    // nor Wayland can open.
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = ":65000";  // no X server there
    o.env["WAYLAND_DISPLAY"] = "tarrowby-test-no-such-display";
    o.timeout = tbtest::RUN_BOUND;
    const auto r = tbtest::run(folder.program(), o);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    // The failure must end the program by itself with status 1, leave its reason in the crash log
    // and never reach the banner.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_FALSE(contains(r.out, BANNER_END)) << "played where nobody sees it:\n" << r.out;
    EXPECT_TRUE(contains(r.out, "[Crash] Logged (main thread)")) << r.out;
    EXPECT_TRUE(contains(tbtest::read_file(folder.path() / "tarrowby2_crash.log"), "the game window cannot open"));
}

// "--account NAME" logs in (tests/program/login_program_test.cpp).
TEST(GameProgram, WithoutOfflineOrAnAccountTheStartMenuRunsAndClosingItEndsWithStatus0) {
    // No arguments at all, and "--account" with no name after it: both must lead to the start
    // menu.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--account"}}) {
        ProgramFolder folder;
        auto env = tbtest::headless_env();
        env["TARROWBY_SAPI_RECORD"] = (folder.path() / "sapi.txt").string();
        const auto r = tbtest::run(folder.program(),
                                   {.args = args, .env = env, .close_when = "[SAY] Tarrowby 2 main menu."});
        ASSERT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // The whole output is compared, so a map line or a banner printed before the menu would
        // fail the test too.
        EXPECT_EQ(r.out, "[gamepad] no controllers detected\n[SAY] Tarrowby 2 main menu. Use up and down arrows, then Enter to choose. Multiplayer.\n");
    }
}

}  // namespace
