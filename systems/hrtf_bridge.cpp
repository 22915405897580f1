// Linked into extension libraries: the 3-D audio back-end, called through the program's table.
#include "registry.h"
#include "systems/hrtf.h"

namespace hrtf {
namespace {
const Api& t() { return registry::table<Api>("hrtf"); }
}  // namespace

std::string init() { return t().init(); }
bool ready() { return t().ready(); }
std::optional<int> play(const std::string& filepath, double gain, double angle_deg, bool loop, double pitch,
                        bool no_steal, int muffle) {
    return t().play(filepath, gain, angle_deg, loop, pitch, no_steal, muffle);
}
void update(int source, std::optional<double> gain, std::optional<double> angle_deg) { t().update(source, gain, angle_deg); }
bool is_playing(int source) { return t().is_playing(source); }
void stop(int source) { t().stop(source); }
void stop_all() { t().stop_all(); }
void shutdown() { t().shutdown(); }

}  // namespace hrtf
