#include "entities/hordevox/hordevox.h"

#include "registry.h"

namespace hordevox {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace hordevox

TARROWBY_EXTENSION_MODULE("hordevox", &hordevox::api())
