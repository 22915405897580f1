#include "entities/crowdvox/crowdvox.h"

#include "registry.h"

namespace crowdvox {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace crowdvox

TARROWBY_EXTENSION_MODULE("crowdvox", &crowdvox::api())
