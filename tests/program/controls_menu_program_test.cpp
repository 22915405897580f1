// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: the settings menu's Controls row opens the controls menu at the next
// primary tick, which speaks its opening; Enter waits for a binding and the game's routing hands the
// next key, Escape, to the menu, which cancels; Escape then leaves to the settings menu and to play.
// A save is heard as it ended: saved, or failed in a read-only program folder or with a bindings file
// that cannot be read.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/offline_game.h"
#include "support/player_access.h"
#include "systems/file_writer.h"
#include "systems/keyconfig.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"

namespace {

namespace fs = std::filesystem;

// The real game offline (tests/support/offline_game.h); the menus this test opens are closed after it.
class OfflineControlsMenuTest : public tbtest::OfflineGameTest {
protected:
    void reset_test_state() override {
        controls_menu::close_menu();
        game_menu::detail::reset();
    }
};

TEST_F(OfflineControlsMenuTest, TheSettingsMenusControlsRowOpensTheMenuWhichSpeaksAndCapturesThroughTheRouting) {
    quiet_start();
    Game g(nullptr);
    ASSERT_EQ(state_.mymap, "multi1");
    state_.cycletype = 0;
    state_.speakzones = 0;     // no zone names between the menus' lines
    state_.debug_mode = true;  // the sound manager names every file it plays

    ::testing::internal::CaptureStdout();
    tap(g, SDLK_ESCAPE);  // the settings menu
    tap(g, SDLK_DOWN);    // Mute menu
    tap(g, SDLK_DOWN);    // Controls
    tap(g, SDLK_RETURN);  // asks for the controls menu and closes
    const bool settings_closed = !game_menu::is_active();
    g.timer2_tick();      // the request is served
    const bool controls_open = controls_menu::is_active();
    tap(g, SDLK_RETURN);  // waits for a binding of the first row
    const bool capturing = controls_menu::is_capturing();
    tap(g, SDLK_ESCAPE);  // reaches the capture, not the menu: cancelled
    const bool still_open = controls_menu::is_active() && !controls_menu::is_capturing();
    tap(g, SDLK_ESCAPE);  // nothing changed: back to the settings menu
    const bool back_in_settings = game_menu::is_active() && !controls_menu::is_active();
    tap(g, SDLK_ESCAPE);  // back to play
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(settings_closed);
    EXPECT_TRUE(controls_open);
    EXPECT_TRUE(capturing);
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(back_in_settings);
    EXPECT_FALSE(game_menu::is_active());

    const std::vector<std::string> expected = {
        "Settings. Up and Down to move, Left and Right to change, Escape to close.",
        "Beacons menu. Press Enter to open.",
        "Mute menu. Press Enter to open.",
        "Controls. Press Enter to view and change your key bindings.",
        "Closed.",
        "Controls. Up and down to browse, Enter to change a key, Delete to clear it, Escape to leave. The last "
        "item saves your changes.",
        "Fire weapon: left mouse button.",
        "Press a key or combination for Fire weapon. Escape to cancel.",
        "Cancelled.",
        "Fire weapon: left mouse button.",
        "Settings. Up and Down to move, Left and Right to change, Escape to close.",
        "Beacons menu. Press Enter to open.",
        "Closed.",
    };
    EXPECT_EQ(said(out), expected) << out;
    for (const char* cue : {"Menu.ogg", "Select.ogg", "Back.ogg"})
        EXPECT_NE(out.find("[SND] " + (folder_.path() / "sounds" / "Menu" / cue).string()), std::string::npos)
            << cue << "\n" << out;
    EXPECT_TRUE(fs::exists(folder_.path() / "keyconfig.ini"));
}

}  // namespace

namespace {

// The controls menu's save, as the player hears it, when the bindings file can be written, when the
// program folder is read-only (a read-only disk; a full one fails the same way) and when the file is
// there but cannot be read. A failed save is never announced as saved; the binding the player chose
// works for the rest of the run all the same, and the file on disk stays as it was.
TEST_F(OfflineControlsMenuTest, ASaveIsSpokenAsItEndedAndTheChosenBindingWorksEvenWhenTheFileStaysAsItWas) {
    enum class Folder { writable, read_only, unreadable_file };
    struct Case {
        const char* what;
        Folder folder;
        bool rows;            // the menu has the file's rows (an unreadable file gives none)
        std::string outcome;  // the line heard once the save has ended
        std::string console;  // the bindings module's line, "{path}" for the file's path; "" none
        bool file_changes;
    };
    const std::string failed = "Could not save the keyconfig file. Your changes work until you close the game.";
    const Case cases[] = {
        {.what = "a folder that takes the file", .folder = Folder::writable, .rows = true,
         .outcome = "Controls saved and applied.", .console = "", .file_changes = true},
        {.what = "a read-only program folder", .folder = Folder::read_only, .rows = true, .outcome = failed,
         .console = "[keyconfig] could not write {path}: Read-only file system\n", .file_changes = false},
        {.what = "a bindings file that cannot be read", .folder = Folder::unreadable_file, .rows = false,
         .outcome = failed, .console = "[keyconfig] could not write {path}: could not read '{path}'\n",
         .file_changes = false},
    };
    quiet_start();
    Game g(nullptr);
    state_.cycletype = 0;
    state_.speakzones = 0;  // no zone names between the menus' lines
    const fs::path file = folder_.path() / "keyconfig.ini";
    file_writer::flush_all();  // the file the start wrote
    const std::string defaults = tbtest::read_file(file);
    ASSERT_NE(defaults.find("Fire weapon:MOUSE1\n"), std::string::npos) << defaults;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file_writer::flush_all();
        {
            std::ofstream(file, std::ios::binary | std::ios::trunc) << defaults;
        }
        fs::permissions(file, c.folder == Folder::unreadable_file ? fs::perms::owner_write
                                                                  : fs::perms::owner_read | fs::perms::owner_write);
        std::optional<tbtest::ReadOnlyMount> read_only;
        if (c.folder == Folder::read_only) {
            read_only.emplace(folder_.path());
            if (!read_only->mounted()) {
                ADD_FAILURE() << "the folder could not be mounted read-only: the test needs the right to mount";
                continue;
            }
        }
        std::optional<tbtest::PermissionsApply> as_a_player;
        if (c.folder == Folder::unreadable_file) as_a_player.emplace();

        ::testing::internal::CaptureStdout();
        tap(g, SDLK_ESCAPE);  // the settings menu
        tap(g, SDLK_DOWN);    // Mute menu
        tap(g, SDLK_DOWN);    // Controls
        tap(g, SDLK_RETURN);  // asks for the controls menu
        g.timer2_tick();      // which opens, reading the file
        const bool opened = controls_menu::is_active();
        if (c.rows) {
            tap(g, SDLK_RETURN);  // waits for a binding of the first row, "Fire weapon"
            tap(g, SDLK_F9);      // bound to F9
            tap(g, SDLK_UP);      // the save row, above the first
        }
        tap(g, SDLK_RETURN);          // saves
        file_writer::flush_all();     // the writer's thread has written, or failed
        g.frame();                    // and the next frame tells the menu
        tap(g, SDLK_ESCAPE);          // back to the settings menu
        tap(g, SDLK_ESCAPE);          // and to play
        const std::string out = ::testing::internal::GetCapturedStdout();
        as_a_player.reset();
        read_only.reset();

        EXPECT_TRUE(opened);
        const std::vector<std::string> lines = said(out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.outcome), lines.end()) << out;
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Controls saved and applied.") != lines.end(),
                  c.outcome == "Controls saved and applied.")
            << "a failed save is never announced as saved\n" << out;
        std::string console = c.console;
        for (std::size_t at; (at = console.find("{path}")) != std::string::npos;) console.replace(at, 6, file.string());
        if (!console.empty()) {
            EXPECT_NE(out.find(console), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("[keyconfig] could not write") != std::string::npos, !console.empty()) << out;

        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        file_writer::flush_all();
        const std::string on_disk = tbtest::read_file(file);
        if (c.file_changes) {
            EXPECT_NE(on_disk.find("Fire weapon: F9\n"), std::string::npos) << on_disk;
        } else {
            EXPECT_EQ(on_disk, defaults) << "the file on disk stays as it was";
        }
        if (c.rows) {
            EXPECT_EQ(keyconfig::resolve(SDLK_F9, KMOD_NONE), std::optional<std::string_view>("fire"))
                << "the binding chosen works for the rest of the run";
        }
        EXPECT_FALSE(controls_menu::is_active());
    }
}

}  // namespace
