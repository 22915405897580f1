#include "systems/radar/radar.h"

#include "registry.h"

namespace radar {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace radar

TARROWBY_EXTENSION_MODULE("radar", &radar::api())
