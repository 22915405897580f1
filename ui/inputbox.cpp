#include "ui/inputbox.h"

namespace inputbox {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&) {}
void draw(SDL_Surface*) {}
void open_input(const std::string&, const std::string&, std::function<void(std::optional<std::string>)>, int) {}

}  // namespace inputbox
