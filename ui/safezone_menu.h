#pragma once
// The safe-zone menu and its radio.
#include <SDL.h>

namespace safezone_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// One primary tick of the safe-zone radio while it is on.
void update_radio();

}  // namespace safezone_menu
