// Linked into every binary but the `player` library: its functions, called through its table.
#include "entities/player/player.h"
#include "registry.h"

namespace player {
namespace {
const Api& t() { return registry::table<Api>("player"); }
}  // namespace

void init_player() { return t().init_player(); }
void process_turning(double mouse_dx) { return t().process_turning(mouse_dx); }
void process_movement() { return t().process_movement(); }
void snap_turn(int degrees) { return t().snap_turn(degrees); }

}  // namespace player
