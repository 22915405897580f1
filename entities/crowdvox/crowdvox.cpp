#include "entities/crowdvox/crowdvox.h"

#include "game_state.h"
#include "registry.h"

namespace crowdvox {

// Not built yet: these do nothing until this module's own parts are built.
void process_crowdvox() {}
void process_player_breathing() {}
void process_player_fire() {}

const Api& api() {
    static const Api table{
        .process_crowdvox = &process_crowdvox,
        .process_player_breathing = &process_player_breathing,
        .process_player_fire = &process_player_fire,
    };
    return table;
}

}  // namespace crowdvox

TARROWBY_EXTENSION_MODULE("crowdvox", &crowdvox::api())
