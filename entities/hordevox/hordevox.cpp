#include "entities/hordevox/hordevox.h"

#include "game_state.h"
#include "registry.h"

namespace hordevox {

// Not built yet: these do nothing until this module's own parts are built.
void process_hordevox() {}
void process_zombie_player_growls() {}

const Api& api() {
    static const Api table{
        .process_hordevox = &process_hordevox,
        .process_zombie_player_growls = &process_zombie_player_growls,
    };
    return table;
}

}  // namespace hordevox

TARROWBY_EXTENSION_MODULE("hordevox", &hordevox::api())
