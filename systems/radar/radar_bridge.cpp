// Linked into every binary but the `radar` library: its functions, called through its table.
#include "systems/radar/radar.h"
#include "registry.h"

namespace radar {
namespace {
const Api& t() { return registry::table<Api>("radar"); }
}  // namespace

void radarstuff() { return t().radarstuff(); }
void toggle_ring_radar() { return t().toggle_ring_radar(); }
void toggle_front_radar() { return t().toggle_front_radar(); }
void toggle_long_range_radar() { return t().toggle_long_range_radar(); }
double scan_direction(int dir_index, double max_range, double step_size) {
    return t().scan_direction(dir_index, max_range, step_size);
}
std::pair<std::string, std::string> get_direction_names(int angle) { return t().get_direction_names(angle); }
namespace detail {
std::map<std::string, std::string> localized_directions() { return t().localized_directions(); }
}  // namespace detail
std::pair<std::string, double> scan_for_zone(int dir_index) { return t().scan_for_zone(dir_index); }
void zoneradar(std::optional<int> selectedd_override) { return t().zoneradar(selectedd_override); }

}  // namespace radar
