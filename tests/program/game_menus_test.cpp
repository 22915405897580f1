// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: Escape in play opens the settings menu, its Slash commands row opens the
// slash-command menu at the next primary tick, a command run there changes and saves its setting, and
// Escape brings the player back to the settings menu and then to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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
#include "systems/sound/sound.h"
#include "ui/game_menu.h"
#include "ui/slash_menu.h"

namespace {

namespace fs = std::filesystem;

// The primary tick runs while the keys are handled: every library is loaded. As in the weapons program
// test, the libraries bind the program's own game state when they load, so this test plays on it (fresh
// at the start and the end) rather than on a state of its own.
class OfflineMenusTest : public ::testing::Test {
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
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        *gs = GameState{};
    }

    // A key press, the text it types (a letter types itself), its release, as the player makes them,
    // and one frame of the loop.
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

    GameState& state_ = *gs;
    registry::Store registry_;
    tbtest::ProgramFolder folder_;
    std::string saved_app_path_;
    registry::Registry* saved_registry_ = nullptr;
};

TEST_F(OfflineMenusTest, SettingsAndSlashMenusFromPlayAndBack) {
    GameLinks links = GameLinks::real();
    for (GameStep& step : links.startup) {
        // Speech stays the test's; the movement fields are not needed here.
        if (step.name == "speech::init_speech" || step.name == "player::init_player") step.run = [](Game&) {};
    }
    Game g(nullptr, links);
    ASSERT_EQ(state_.mymap, "multi1");
    state_.cycletype = 0;
    state_.lootsize = 1;
    state_.speakzones = 0;  // no zone names between the menus' lines
    state_.debug_mode = true;  // the sound manager names every file it plays

    ::testing::internal::CaptureStdout();
    tap(g, SDLK_ESCAPE);      // the settings menu
    const bool settings_open = game_menu::is_active();
    tap(g, SDLK_DOWN);        // Mute menu
    tap(g, SDLK_UP);          // Beacons menu
    tap(g, SDLK_UP);          // Quit game, wrapping
    tap(g, SDLK_RETURN);      // without Shift: refused
    tap(g, SDLK_UP);          // Slash commands
    tap(g, SDLK_RETURN);      // asks for the slash-command menu and closes
    const bool settings_closed = !game_menu::is_active();
    g.timer2_tick();          // the request is served
    const bool slash_open = slash_menu::is_active();
    tap(g, SDLK_l);           // /loot
    tap(g, SDLK_RETURN);      // one step of the loot size
    tap(g, SDLK_ESCAPE);      // back to the settings menu
    const bool back_in_settings = game_menu::is_active() && !slash_menu::is_active();
    tap(g, SDLK_ESCAPE);      // back to play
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
    std::vector<std::string> said;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);)
        if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
    EXPECT_EQ(said, expected) << out;
    const std::string cue = (folder_.path() / "sounds" / "Menu" / "Menu.ogg").string();
    EXPECT_NE(out.find("[SND] " + cue), std::string::npos) << out;

    // Saved at once, to the file beside the program.
    std::ifstream settings(folder_.path() / "progress.ini");
    std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Loot size: 2\n"), std::string::npos) << text;
}

}  // namespace
