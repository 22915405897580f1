// Linked into every binary but the `radar` library: its functions, called through its table.
#include "systems/radar/radar.h"
#include "registry.h"

namespace radar {
namespace {
const Api& t() { return registry::table<Api>("radar"); }
}  // namespace

void radarstuff() { return t().radarstuff(); }
void toggle_ring_radar() { return t().toggle_ring_radar(); }
void toggle_long_range_radar() { return t().toggle_long_range_radar(); }
std::pair<std::string, std::string> get_direction_names(int angle) { return t().get_direction_names(angle); }

}  // namespace radar
