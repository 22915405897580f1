#include "systems/volume_overrides.h"

namespace volume_overrides {

double volume_percent(const std::string&) { return 100.0; }

const Api& api() {
    static const Api table{.volume_percent = &volume_percent};
    return table;
}

}  // namespace volume_overrides
