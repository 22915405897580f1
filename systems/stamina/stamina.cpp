#include "systems/stamina/stamina.h"

#include "game_state.h"
#include "registry.h"

namespace stamina {

// Not built yet: these do nothing until this module's own parts are built.
void tick() {}
std::tuple<double, double, double> status() { return {1.0, 0.0, 0.0}; }
std::pair<double, double> bars() { return {0.0, 0.0}; }
double factor() { return 1.0; }

const Api& api() {
    static const Api table{
        .tick = &tick,
        .status = &status,
        .bars = &bars,
        .factor = &factor,
    };
    return table;
}

}  // namespace stamina

TARROWBY_EXTENSION_MODULE("stamina", &stamina::api())
