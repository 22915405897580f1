// The game object's key actions and the services the primary tick calls.
#include "game.h"

// Not built yet: these do nothing until the key actions and tick services are built.
void Game::service_menu_requests() {}
void Game::try_auto_pickup() {}
void Game::tick_beacon_beep() {}
