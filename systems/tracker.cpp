#include "systems/tracker.h"

namespace tracker {

// Not built yet: does nothing until this module's own parts are built.
void tick(GameSession*) {}
bool auto_walk_step() { return false; }
bool cancel_auto_walk() { return false; }
void follow_next(GameSession*) {}
void follow_prev(GameSession*) {}
void ping(GameSession*) {}
void toggle_loop(GameSession*) {}
void announce_location(GameSession*) {}
void toggle_auto_walk(GameSession*) {}

}  // namespace tracker
