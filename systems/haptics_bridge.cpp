// Linked into extension libraries: the rumble policy, called through the program's table.
#include "registry.h"
#include "systems/haptics.h"

namespace haptics {

void rumble(double low, double high, double ms) { registry::table<Api>("haptics").rumble(low, high, ms); }
void weapon_fire(double low, double high, double ms) { registry::table<Api>("haptics").weapon_fire(low, high, ms); }
void footstep_sprint() { registry::table<Api>("haptics").footstep_sprint(); }
void feedback(double low, double high, double ms) { registry::table<Api>("haptics").feedback(low, high, ms); }
void stop() { registry::table<Api>("haptics").stop(); }

}  // namespace haptics
