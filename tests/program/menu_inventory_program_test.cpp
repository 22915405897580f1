// The inventory browser in the offline game on the bundled map, with the built libraries loaded from
// the program folder: the I key opens it, its keys reach it through the game's routing, and Escape
// closes it with the Back cue from the pack without opening the settings menu.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/offline_game.h"
#include "ui/game_menu.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The real game offline (tests/support/offline_game.h); its keys type their letters.
class InventoryProgramTest : public tbtest::OfflineGameTest {
protected:
    // The browser's one cue, as a short file under its name in the pack.
    void make_sounds() override {
        fs::create_directories(folder_.path() / "sounds" / "Menu");
        const std::string make = "sox -q -n -r 22050 -c 2 '" + (folder_.path() / "sounds/Menu/Back.ogg").string() +
                                 "' synth 0.2 sine 660";
        ASSERT_EQ(std::system(make.c_str()), 0) << "needs sox";
    }
};

TEST_F(InventoryProgramTest, TheIKeyOpensTheBrowserAndEscapeClosesIt) {
    quiet_start();
    Game g(nullptr);
    ASSERT_EQ(gs->mymap, "multi1");
    gs->cycletype = 0;
    gs->speakzones = 0;
    gs->debug_mode = true;  // the sound manager names every file it plays

    ::testing::internal::CaptureStdout();
    tap_typing(g, SDLK_i);
    const int open_cycle = gs->cycletype;
    tap_typing(g, SDLK_DOWN);
    tap_typing(g, SDLK_RIGHT);
    tap_typing(g, SDLK_ESCAPE);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(open_cycle, 22);
    EXPECT_EQ(gs->cycletype, 0);
    EXPECT_FALSE(game_menu::is_active()) << "Escape only closes the browser";
    EXPECT_EQ(said(out), (Lines{"Inventory is empty.", "No items in this category.", "Only weapons", "No items."})) << out;
    EXPECT_NE(out.find("[SND] " + (folder_.path() / "sounds/Menu/Back.ogg").string()), std::string::npos) << out;
}

}  // namespace
