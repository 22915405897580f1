#pragma once
// The in-game settings menu.
#include <SDL.h>

namespace game_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu; nothing when it is already open.
void open_menu();
// True once after the player confirmed Quit, then cleared.
bool take_quit_request();

}  // namespace game_menu
