// On the bundled map, offline, with the built sound and weapons libraries loaded from the program
// folder as the program loads them and the demo sound pack made into it: a pistol given through the
// inventory is drawn by its class key, its draw sound plays from the pack, the weapon readout key
// speaks it, and the trigger and mode keys answer for it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "modules.h"
#include "registry.h"
#include "support/harness.h"
#include "systems/sound/sound.h"

namespace {

namespace fs = std::filesystem;

// The libraries bind the program's own game state when they load, so this test plays on it (fresh
// at the start and the end) rather than on a state of its own.
class OfflineWeaponsTest : public ::testing::Test {
protected:
    void SetUp() override {
        *gs = GameState{};
        saved_registry_ = registry::current();
        registry::bind(&registry_);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
        const std::string tool = (tbtest::source_dir() / "tools" / "make_sound_pack").string();
        const std::string command =
            "bash '" + tool + "' '" + (folder_.path() / "sounds").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        modules::register_program_tables(registry_);
        const std::string internal = (folder_.path() / "_internal").string();
        // A frame slowed by a busy machine owes a primary tick, whose steps call every library.
        for (const char* name : {"sound", "radar", "stamina", "weapons", "player", "hordevox", "crowdvox"})
            registry::load_extension(registry_, internal, name);
    }
    void TearDown() override {
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        *gs = GameState{};
    }

    // A key press and its release, as the player makes them, and one frame of the loop.
    static void tap(Game& g, SDL_Keycode key) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = key;
            e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            SDL_PushEvent(&e);
        }
        g.frame();
    }

    GameState& state_ = *gs;
    registry::Store registry_;
    tbtest::ProgramFolder folder_;
    std::string saved_app_path_;
    registry::Registry* saved_registry_ = nullptr;
};

TEST_F(OfflineWeaponsTest, TheClassKeyDrawsAGivenPistolWithItsSoundAndTheReadoutSpeaksIt) {
    GameLinks links = GameLinks::real();
    for (GameStep& step : links.startup) {
        // Speech stays the test's; the movement fields are not needed here.
        if (step.name == "speech::init_speech" || step.name == "player::init_player") step.run = [](Game&) {};
    }
    Game g(nullptr, links);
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
