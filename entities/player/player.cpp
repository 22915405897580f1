#include "entities/player/player.h"

#include "game_state.h"
#include "registry.h"

namespace player {

void init_player() {
    gs->movespeed = 3;
    gs->maxspeed = 0.2;
    gs->myspeed = 0;
    gs->stepdelay = 0;
    gs->nextfoot = 1;
    gs->collider = 0;
    gs->goingforward = gs->backingup = gs->stepleft = gs->stepright = 0;
    gs->turningleft = gs->turningright = 0;
    gs->walklock = false;
}

// Not built yet: turning, walking and snap turns do nothing until movement is built.
void process_turning(double) {}
void process_movement() {}
void snap_turn(int) {}

const Api& api() {
    static const Api table{
        .init_player = &init_player,
        .process_turning = &process_turning,
        .process_movement = &process_movement,
        .snap_turn = &snap_turn,
    };
    return table;
}

}  // namespace player

TARROWBY_EXTENSION_MODULE("player", &player::api())
