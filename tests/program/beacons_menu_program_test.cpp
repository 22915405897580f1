// On the bundled map, offline, with the built libraries loaded from the program folder and the demo
// sound pack made into it: the settings menu's "Beacons menu" row opens the beacons menu at the next
// primary tick, which speaks its intro and the nearest of the map's beacons in the real radar's
// direction names; Escape goes back to the settings menu. The chat line "/beacons" opens it from play,
// and Enter there tracks the beacon and returns to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/offline_game.h"
#include "systems/commands.h"
#include "systems/radar/radar.h"
#include "ui/beacons_menu.h"
#include "ui/game_menu.h"
#include "utils/math.h"

namespace {

// The real game offline (tests/support/offline_game.h).
class BeaconsMenuProgramTest : public tbtest::OfflineGameTest {
protected:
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
};

TEST_F(BeaconsMenuProgramTest, TheSettingsRowAndTheSlashCommandOpenItAndItSpeaks) {
    quiet_start();
    Game g(nullptr);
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
    const bool taken = commands::handle_local_command("/beacons", g.session.get());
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
