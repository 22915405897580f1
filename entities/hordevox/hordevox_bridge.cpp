// Linked into every binary but the `hordevox` library: its functions, called through its table.
#include "entities/hordevox/hordevox.h"
#include "registry.h"

namespace hordevox {
namespace {
const Api& t() { return registry::table<Api>("hordevox"); }
}  // namespace

void process_hordevox() { return t().process_hordevox(); }
void process_zombie_player_growls() { return t().process_zombie_player_growls(); }

}  // namespace hordevox
