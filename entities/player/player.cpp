#include "entities/player/player.h"

#include "registry.h"

namespace player {

const Api& api() {
    static const Api table{};
    return table;
}

}  // namespace player

TARROWBY_EXTENSION_MODULE("player", &player::api())
