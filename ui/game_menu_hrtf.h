#pragma once
// The two 3-D audio rows (on and off, the HRTF dataset) and the demo voice that circles the head on
// a spiral so the player can judge a dataset by ear. The settings menu and the character screen show
// the rows; both save the settings after every change. Main thread only.
#include <cstdint>
#include <string>

namespace game_menu {

// The demo clips, found by name in the sound pack.
inline constexpr const char* DEMO_FILES[] = {"News1.ogg", "News2.ogg", "News3.ogg"};
// The voice's speed around the head, and its nearest and farthest distance (tiles): one revolution
// takes 8 seconds; close loop, corkscrew out, far loop, corkscrew in, a cycle of 32 seconds.
inline constexpr double DEMO_DEG_PER_S = 45.0;
inline constexpr double DEMO_R_NEAR = 2.0;
inline constexpr double DEMO_R_FAR = 25.0;

// The "HRTF 3D audio" row's spoken text, and its change (the sign of `d` plays no part): flips 3-D
// audio and applies it at once.
std::string hrtf_text();
void hrtf_adjust(int d);
// The "HRTF profile" row's spoken text, and its change (`d` -1 or +1): steps through the datasets
// and starts the demo voice when it is not on.
std::string hrtf_profile_text();
void hrtf_profile_adjust(int d);

void start_demo();
void stop_demo();
// Moves the demo voice on by the time since the last call and keeps a clip playing; once a frame.
void pump_demo();
// The voice's distance (tiles) from the angle travelled, and its gain at the menu volume.
double demo_radius();
double demo_volume();

namespace detail {
// The demo's state, for tests.
struct DemoState {
    bool on = false;
    long long channel = 0;
    double angle = 0.0;  // degrees, 0..360, 0 ahead, 90 right
    double total = 0.0;  // degrees travelled since the start
    std::uint64_t last_ms = 0;
    int last_clip = -1;  // index into DEMO_FILES, -1 none yet
};
DemoState& demo_state();
}  // namespace detail

}  // namespace game_menu
