/*
 * Gives the walking and turning fields of the shared game state their start values, holds small
 * helpers for angles and sound names, and publishes the module's four entry points in one static
 * table.
 */
#include "entities/player/player.h"

#include "entities/player/player_internal.h"
#include "game_state.h"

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

namespace detail {

double radians(double degrees) { return degrees * 3.14 / 180.0; }

// The length test comes first because the subtraction is unsigned and would wrap for a tail longer
// than `s`.
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

}  // namespace detail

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
