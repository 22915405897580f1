#include "ui/menu_inventory.h"

namespace menu_inventory {

// Not built yet: does nothing until this module's own parts are built.
void open_inventory_menu() {}
void close_inventory_menu(const std::string&) {}
void handle_keydown(SDL_Keycode, bool, const std::string&) {}

}  // namespace menu_inventory
