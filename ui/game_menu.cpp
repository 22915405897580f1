#include "ui/game_menu.h"

namespace game_menu {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&) {}
void draw(SDL_Surface*) {}
void open_menu() {}
bool take_quit_request() { return false; }

}  // namespace game_menu
