#include "ui/nest_menu.h"

namespace nest_menu {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&) {}
void draw(SDL_Surface*) {}

}  // namespace nest_menu
