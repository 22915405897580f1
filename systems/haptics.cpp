#include "systems/haptics.h"

namespace haptics {

// Not built yet: no rumble until the rumble policy is built.
void rumble(double, double, int) {}
void stop() {}

}  // namespace haptics
