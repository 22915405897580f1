// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: the settings menu's "Beacons menu" row opens the beacons menu at the next
// primary tick, which speaks its intro and the nearest of the map's beacons in the real radar's
// direction names; Escape goes back to the settings menu. The chat line "/beacons" opens it from play,
// and Enter there tracks the beacon and returns to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "systems/commands.h"
#include "systems/radar/radar.h"
#include "ui/beacons_menu.h"
#include "ui/game_menu.h"
#include "utils/math.h"

namespace {

// As in the other offline menu test: the libraries bind the program's own game state when they load,
// so the test plays on it (fresh at the start and the end).
class BeaconsMenuProgramTest : public ::testing::Test {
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

    // The line the menu speaks for the nearest of the map's beacons, worked out from the map.
    std::string nearest_line() const {
        const GameState& s = *gs;
        std::vector<Marker> m = s.all_markers;
        std::stable_sort(m.begin(), m.end(), [&s](const Marker& a, const Marker& b) {
            return std::hypot(a.x - s.mya, a.y - s.myb) < std::hypot(b.x - s.mya, b.y - s.myb);
        });
        const Marker& n = m.front();
        const int bearing = static_cast<int>(math::whole_part(math::gettheda(s.mya, s.myb, n.x, n.y)));
        return n.name + ", " + radar::get_direction_names(bearing).first + ", " +
               std::to_string(math::round_half_even_int(std::hypot(n.x - s.mya, n.y - s.myb))) + " tiles";
    }

    static std::vector<std::string> said(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.starts_with("[SAY] ")) lines.push_back(l.substr(6));
        return lines;
    }

    GameState& state_ = *gs;
    registry::Store registry_;
    tbtest::ProgramFolder folder_;
    std::string saved_app_path_;
    registry::Registry* saved_registry_ = nullptr;
};

TEST_F(BeaconsMenuProgramTest, TheSettingsRowAndTheSlashCommandOpenItAndItSpeaks) {
    GameLinks links = GameLinks::real();
    for (GameStep& step : links.startup) {
        // Speech stays the test's; the movement fields are not needed here.
        if (step.name == "speech::init_speech" || step.name == "player::init_player") step.run = [](Game&) {};
    }
    Game g(nullptr, links);
    ASSERT_EQ(state_.mymap, "multi1");
    ASSERT_FALSE(state_.all_markers.empty()) << "the bundled map has beacons";
    state_.cycletype = 0;
    state_.speakzones = 0;     // no zone names between the menus' lines
    state_.debug_mode = true;  // the sound manager names every file it plays
    const std::string intro =
        "Beacons. Up and down to browse, left and right to sort, Enter to track, Escape to close.";
    const std::string first = nearest_line();

    ::testing::internal::CaptureStdout();
    tap(g, SDLK_ESCAPE);  // the settings menu, on its "Beacons menu" row
    tap(g, SDLK_RETURN);  // asks for the beacons menu and closes
    g.timer2_tick();      // the request is served
    const bool opened_from_settings = beacons_menu::is_active();
    tap(g, SDLK_ESCAPE);  // back to the settings menu
    const bool back_in_settings = game_menu::is_active() && !beacons_menu::is_active();
    tap(g, SDLK_ESCAPE);  // back to play
    const std::string from_settings = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(opened_from_settings);
    EXPECT_TRUE(back_in_settings);
    const std::string settings_intro = "Settings. Up and Down to move, Left and Right to change, Escape to close.";
    EXPECT_EQ(said(from_settings),
              (std::vector<std::string>{settings_intro, "Beacons menu. Press Enter to open.", "Closed.", intro, first,
                                        settings_intro, "Beacons menu. Press Enter to open.", "Closed."}))
        << from_settings;
    const std::string cue = (folder_.path() / "sounds" / "Menu" / "Menu.ogg").string();
    EXPECT_NE(from_settings.find("[SND] " + cue), std::string::npos) << from_settings;

    ::testing::internal::CaptureStdout();
    const bool taken = commands::handle_local_command("/beacons", g);
    g.timer2_tick();
    const bool opened_by_command = beacons_menu::is_active();
    tap(g, SDLK_RETURN);  // tracks the nearest beacon and returns to play
    const std::string from_command = ::testing::internal::GetCapturedStdout();

    EXPECT_TRUE(taken);
    EXPECT_TRUE(opened_by_command);
    EXPECT_FALSE(beacons_menu::is_active());
    EXPECT_FALSE(game_menu::is_active());
    const auto lines = said(from_command);
    ASSERT_EQ(lines.size(), 3u) << from_command;
    EXPECT_EQ(lines[0], intro);
    EXPECT_EQ(lines[1], first);
    EXPECT_TRUE(lines[2].starts_with("Tracking ")) << lines[2];
    ASSERT_TRUE(state_.tracked_beacon.has_value());
}

}  // namespace
