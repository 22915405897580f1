#pragma once
// The nest menu.
#include <SDL.h>

namespace nest_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);

}  // namespace nest_menu
