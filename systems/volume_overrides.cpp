#include "systems/volume_overrides.h"

namespace volume_overrides {

double volume_percent(const std::string&) { return 100.0; }

}  // namespace volume_overrides
