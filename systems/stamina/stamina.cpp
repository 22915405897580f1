#include "systems/stamina/stamina.h"

#include "registry.h"

namespace stamina {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace stamina

TARROWBY_EXTENSION_MODULE("stamina", &stamina::api())
