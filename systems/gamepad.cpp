#include "systems/gamepad.h"

namespace gamepad {

// Not built yet: does nothing until this module's own parts are built.
void init() {}
std::set<int> pressed() { return {}; }
double axis_value(std::optional<int>) { return 0.0; }

}  // namespace gamepad
