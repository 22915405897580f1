// Linked into every binary but the `crowdvox` library: its functions, called through its table.
#include "entities/crowdvox/crowdvox.h"
#include "registry.h"

namespace crowdvox {
namespace {
const Api& t() { return registry::table<Api>("crowdvox"); }
}  // namespace

void process_crowdvox() { return t().process_crowdvox(); }
void process_player_breathing() { return t().process_player_breathing(); }
void process_player_fire() { return t().process_player_fire(); }

}  // namespace crowdvox
