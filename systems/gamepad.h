#pragma once
// Game controllers: opening them, the held buttons, the stick deflections, rumble.
#include <optional>
#include <set>

namespace gamepad {

// Brings up the controller interface and opens every connected controller; never fails.
void init();
// A copy of the held buttons (SDL_GameControllerButton values and the trigger pseudo buttons).
std::set<int> pressed();
// The axis' dead-zoned deflection -1..1 (SDL_GameControllerAxis); 0 for none or an axis not yet moved.
double axis_value(std::optional<int> axis);

}  // namespace gamepad
