#include "ui/beacons_menu.h"

namespace beacons_menu {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&) {}
void draw(SDL_Surface*) {}
void open_menu(const std::optional<std::string>&) {}
void handle_fire() {}

}  // namespace beacons_menu
