#include "systems/sound/sound.h"

#include "registry.h"

namespace sound {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace sound

TARROWBY_EXTENSION_MODULE("sound", &sound::api())
