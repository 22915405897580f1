#include "ui/controls_menu.h"

namespace controls_menu {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&) {}
void draw(SDL_Surface*) {}
void open_menu(const std::optional<std::string>&) {}
bool is_capturing() { return false; }
void capture_event(const SDL_Event&) {}

}  // namespace controls_menu
