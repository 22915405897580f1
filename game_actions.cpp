// The game object's action map: what each bindable action does.
#include "game.h"

// Not built yet: the action map stays empty until the action dispatcher is built.
void Game::init_action_map() { action_map.clear(); }
