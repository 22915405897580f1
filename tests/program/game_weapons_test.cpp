// On the bundled map, offline, with the built sound and weapons libraries loaded from the program
// folder as the program loads them and the demo sound pack made into it: a pistol given through the
// inventory is drawn by its class key, its draw sound plays from the pack, the weapon readout key
// speaks it, and the trigger and mode keys answer for it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "modules.h"
#include "support/offline_game.h"
#include "systems/sound/sound.h"

namespace {

namespace fs = std::filesystem;

// The real game offline (tests/support/offline_game.h).
class OfflineWeaponsTest : public tbtest::OfflineGameTest {
protected:
    // Every library the game calls: a primary tick that falls due during a slow first frame
    // turns and moves the player.
    void load_libraries() override {
        modules::bind_extensions(registry_, (folder_.path() / "_internal").string());
    }
};

TEST_F(OfflineWeaponsTest, TheClassKeyDrawsAGivenPistolWithItsSoundAndTheReadoutSpeaksIt) {
    quiet_start();
    Game g(nullptr);
    ASSERT_EQ(state_.mymap, "multi1");
    ASSERT_NE(g.sound_manager, nullptr);
    ASSERT_TRUE(g.sound_manager->audio_available());
    state_.cycletype = 0;
    state_.debug_mode = true;  // the sound manager names every file it plays

    ASSERT_NE(inventory::add_item("9mm ammo", 40), 0);
    ASSERT_NE(inventory::add_item("Glock 19", 1), 0);

    ::testing::internal::CaptureStdout();
    tap(g, SDLK_2);  // the pistol class
    tap(g, SDLK_z);  // the weapon readout
    tap(g, SDLK_3);  // the shotgun class: none carried
    tap(g, SDLK_g);  // the trigger
    tap(g, SDLK_t);  // the mode
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(state_.item[state_.myweapon], "Glock 19");
    EXPECT_EQ(state_.ammo, 15);
    EXPECT_EQ(inventory::count_item("9mm ammo"), 25);
    const std::string draw = (fs::path("Weapons") / "G19" / "Draw.ogg").string();
    EXPECT_NE(out.find("[SND] " + (folder_.path() / "sounds" / draw).string()), std::string::npos) << out;
    const auto said = [&out](const std::string& line) { return out.find("[SAY] " + line + "\n") != std::string::npos; };
    EXPECT_TRUE(said("Glock 19.")) << out;
    EXPECT_TRUE(said("Glock 19, 15 of 15, and 25 9mm ammo in reserve.")) << out;
    EXPECT_TRUE(said("No weapon of that type.")) << out;
    EXPECT_TRUE(said("Rapid fire.")) << out;
    EXPECT_TRUE(said("No modes.")) << out;
    EXPECT_LT(out.find("[SAY] Glock 19.\n"), out.find("[SAY] Glock 19, 15 of 15"));
}

}  // namespace
