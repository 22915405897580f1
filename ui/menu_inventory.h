#pragma once
// The inventory browser (`cycletype` 22 while open).
#include <SDL.h>
#include <string>

namespace menu_inventory {

// Opens the browser and speaks the first item.
void open_inventory_menu();
// Back to play with the "Back" cue.
void close_inventory_menu(const std::string& sound_path);
// One key press in the browser.
void handle_keydown(SDL_Keycode key, bool shift, const std::string& sound_path);

}  // namespace menu_inventory
