// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: the settings menu's Controls row opens the controls menu at the next
// primary tick, which speaks its opening; Enter waits for a binding and the game's routing hands the
// next key, Escape, to the menu, which cancels; Escape then leaves to the settings menu and to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "support/harness.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"

namespace {

namespace fs = std::filesystem;

// As in the other offline menu test, the libraries bind the program's own game state when they load,
// so this test plays on it (fresh at the start and the end).
class OfflineControlsMenuTest : public ::testing::Test {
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
        for (const char* name : {"sound", "radar", "stamina", "weapons", "player", "hordevox", "crowdvox"})
            registry::load_extension(registry_, internal, name);
    }
    void TearDown() override {
        controls_menu::close_menu();
        game_menu::detail::reset();
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        *gs = GameState{};
    }

    // A key press, its release, as the player makes them, and one frame of the loop.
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

TEST_F(OfflineControlsMenuTest, TheSettingsMenusControlsRowOpensTheMenuWhichSpeaksAndCapturesThroughTheRouting) {
    GameLinks links = GameLinks::real();
    for (GameStep& step : links.startup) {
        // Speech stays the test's; the movement fields are not needed here.
        if (step.name == "speech::init_speech" || step.name == "player::init_player") step.run = [](Game&) {};
    }
    Game g(nullptr, links);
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
    std::vector<std::string> said;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
    EXPECT_EQ(said, expected) << out;
    for (const char* cue : {"Menu.ogg", "Select.ogg", "Back.ogg"})
        EXPECT_NE(out.find("[SND] " + (folder_.path() / "sounds" / "Menu" / cue).string()), std::string::npos)
            << cue << "\n" << out;
    EXPECT_TRUE(fs::exists(folder_.path() / "keyconfig.ini"));
}

}  // namespace
