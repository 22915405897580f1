// The inventory browser in the offline game on the bundled map, with the built libraries loaded from
// the program folder: the I key opens it, its keys reach it through the game's routing, and Escape
// closes it with the Back cue from the pack without opening the settings menu.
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
#include "ui/game_menu.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The libraries bind the program's own game state when they load, so this test plays on it.
class InventoryProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        *gs = GameState{};
        saved_registry_ = registry::current();
        registry::bind(&registry_);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
        // The browser's one cue, as a short file under its name in the pack.
        fs::create_directories(folder_.path() / "sounds" / "Menu");
        const std::string make = "sox -q -n -r 22050 -c 2 '" + (folder_.path() / "sounds/Menu/Back.ogg").string() +
                                 "' synth 0.2 sine 660";
        ASSERT_EQ(std::system(make.c_str()), 0) << "needs sox";
        modules::register_program_tables(registry_);
        const std::string internal = (folder_.path() / "_internal").string();
        for (const char* name : {"sound", "radar", "stamina", "weapons", "player", "hordevox", "crowdvox"})
            registry::load_extension(registry_, internal, name);
    }
    void TearDown() override {
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        *gs = GameState{};
    }

    // A key press, the letter it types, its release, and one frame of the loop.
    static void tap(Game& g, SDL_Keycode key) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            if (type == SDL_TEXTINPUT) {
                if (key < 'a' || key > 'z') continue;
                e.text.text[0] = static_cast<char>(key);
            } else {
                e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.sym = key;
                e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            }
            SDL_PushEvent(&e);
        }
        g.frame();
    }

    registry::Store registry_;
    tbtest::ProgramFolder folder_;
    std::string saved_app_path_;
    registry::Registry* saved_registry_ = nullptr;
};

TEST_F(InventoryProgramTest, TheIKeyOpensTheBrowserAndEscapeClosesIt) {
    GameLinks links = GameLinks::real();
    for (GameStep& step : links.startup)
        if (step.name == "speech::init_speech" || step.name == "player::init_player") step.run = [](Game&) {};
    Game g(nullptr, links);
    ASSERT_EQ(gs->mymap, "multi1");
    gs->cycletype = 0;
    gs->speakzones = 0;
    gs->debug_mode = true;  // the sound manager names every file it plays

    ::testing::internal::CaptureStdout();
    tap(g, SDLK_i);
    const int open_cycle = gs->cycletype;
    tap(g, SDLK_DOWN);
    tap(g, SDLK_RIGHT);
    tap(g, SDLK_ESCAPE);
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(open_cycle, 22);
    EXPECT_EQ(gs->cycletype, 0);
    EXPECT_FALSE(game_menu::is_active()) << "Escape only closes the browser";
    Lines said;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
    EXPECT_EQ(said, (Lines{"Inventory is empty.", "No items in this category.", "Only weapons", "No items."})) << out;
    EXPECT_NE(out.find("[SND] " + (folder_.path() / "sounds/Menu/Back.ogg").string()), std::string::npos) << out;
}

}  // namespace
