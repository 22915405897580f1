// Linked into extension libraries: the volume rules, called through the program's table.
#include "registry.h"
#include "systems/volume_overrides.h"

namespace volume_overrides {

double volume_percent(const std::string& path) { return registry::table<Api>("volume_overrides").volume_percent(path); }

}  // namespace volume_overrides
