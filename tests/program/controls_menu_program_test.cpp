// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: the settings menu's Controls row opens the controls menu at the next
// primary tick, which speaks its opening; Enter waits for a binding and the game's routing hands the
// next key, Escape, to the menu, which cancels; Escape then leaves to the settings menu and to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/offline_game.h"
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
    Game g(nullptr, quiet_startup_links());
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
