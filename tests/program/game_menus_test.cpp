// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: Escape in play opens the settings menu, its Slash commands row opens the
// slash-command menu at the next primary tick, a command run there changes and saves its setting, and
// Escape brings the player back to the settings menu and then to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/offline_game.h"
#include "systems/sound/sound.h"
#include "ui/game_menu.h"
#include "ui/slash_menu.h"

namespace {

namespace fs = std::filesystem;

// The primary tick runs while the keys are handled: every library is loaded. The real game offline
// (tests/support/offline_game.h); its keys type their letters, as the slash-command menu reads them.
class OfflineMenusTest : public tbtest::OfflineGameTest {};

TEST_F(OfflineMenusTest, SettingsAndSlashMenusFromPlayAndBack) {
    quiet_start();
    Game g(nullptr);
    ASSERT_EQ(state_.mymap, "multi1");
    state_.cycletype = 0;
    state_.lootsize = 1;
    state_.speakzones = 0;  // no zone names between the menus' lines
    state_.debug_mode = true;  // the sound manager names every file it plays

    ::testing::internal::CaptureStdout();
    tap_typing(g, SDLK_ESCAPE);      // the settings menu
    const bool settings_open = game_menu::is_active();
    tap_typing(g, SDLK_DOWN);        // Mute menu
    tap_typing(g, SDLK_UP);          // Beacons menu
    tap_typing(g, SDLK_UP);          // Quit game, wrapping
    tap_typing(g, SDLK_RETURN);      // without Shift: refused
    tap_typing(g, SDLK_UP);          // Slash commands
    tap_typing(g, SDLK_RETURN);      // asks for the slash-command menu and closes
    const bool settings_closed = !game_menu::is_active();
    g.timer2_tick();          // the request is served
    const bool slash_open = slash_menu::is_active();
    tap_typing(g, SDLK_l);           // /loot
    tap_typing(g, SDLK_RETURN);      // one step of the loot size
    tap_typing(g, SDLK_ESCAPE);      // back to the settings menu
    const bool back_in_settings = game_menu::is_active() && !slash_menu::is_active();
    tap_typing(g, SDLK_ESCAPE);      // back to play
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(settings_open);
    EXPECT_TRUE(settings_closed);
    EXPECT_TRUE(slash_open);
    EXPECT_TRUE(back_in_settings);
    EXPECT_FALSE(game_menu::is_active());
    EXPECT_FALSE(game_menu::take_quit_request());
    EXPECT_EQ(state_.lootsize, 2);

    const std::vector<std::string> expected = {
        "Settings. Up and Down to move, Left and Right to change, Escape to close.",
        "Beacons menu. Press Enter to open.",
        "Mute menu. Press Enter to open.",
        "Beacons menu. Press Enter to open.",
        "Quit game. Hold Shift and press Enter to confirm.",
        "Hold Shift and press Enter to confirm.",
        "Slash commands. Press Enter to open.",
        "Closed.",
        "Slash commands. Up and down to browse, Fire to run, Escape to close.",
        "/alarm. Hear nest and safe-zone alerts; on or off.",
        "/loot. Cycle the on-screen loot size.",
        "Loot large.",
        "Settings. Up and Down to move, Left and Right to change, Escape to close.",
        "Beacons menu. Press Enter to open.",
        "Closed.",
    };
    EXPECT_EQ(said(out), expected) << out;
    const std::string cue = (folder_.path() / "sounds" / "Menu" / "Menu.ogg").string();
    EXPECT_NE(out.find("[SND] " + cue), std::string::npos) << out;

    // Saved at once, to the file beside the program.
    std::ifstream settings(folder_.path() / "progress.ini");
    std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Loot size: 2\n"), std::string::npos) << text;
}

}  // namespace
