/*
 * Turns requested effects into motor strengths for the gamepad unit. The named effects go through
 * in_category, which drops them when their category field is 0, and then through rumble, which
 * multiplies both motors by the master scale and passes the duration on unchanged.
 */
#include "systems/haptics.h"

#include <algorithm>

#include "game_state.h"
#include "systems/gamepad.h"

namespace haptics {
namespace {

void in_category(int GameState::*category, double low, double high, double ms) {
    if (!gs || gs->*category == 0) return;
    rumble(low, high, ms);
}

}  // namespace

double master_scale() {
    if (!gs || !gs->rumble_enabled) return 0.0;
    // An intensity of 40 gives 0.4; 250 is held to 100 and gives 1.0.
    return std::clamp(gs->rumble_intensity, 0, 100) / 100.0;
}

void rumble(double low, double high, double ms) {
    const double scale = master_scale();
    // An intensity of 0 ends here too, so no zero-strength rumble replaces one in progress.
    if (scale == 0.0) return;
    gamepad::rumble(low * scale, high * scale, ms);
}

void weapon_fire(double low, double high, double ms) { in_category(&GameState::rumble_weapons, low, high, ms); }

void footstep_sprint() { in_category(&GameState::rumble_movement, SPRINT_LOW, SPRINT_HIGH, SPRINT_MS); }

void feedback(double low, double high, double ms) { in_category(&GameState::rumble_feedback, low, high, ms); }

void stop() { gamepad::stop_rumble(); }

const Api& api() {
    static const Api table{.rumble = rumble,
                           .weapon_fire = weapon_fire,
                           .footstep_sprint = footstep_sprint,
                           .feedback = feedback,
                           .stop = stop};
    return table;
}

}  // namespace haptics
