#include "systems/tracker.h"

namespace tracker {

// Not built yet: does nothing until this module's own parts are built.
void tick(GameSession*) {}
bool auto_walk_step() { return false; }
bool cancel_auto_walk() { return false; }

}  // namespace tracker
