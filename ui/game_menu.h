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
// Closes the menu with its cue, "Closed." and a save; nothing when closed.
void close_menu();
// True once after the player confirmed Quit, then cleared.
bool take_quit_request();

namespace detail {
// The row under the cursor.
int cursor();
// Closed, cursor on row 0, no quit request, the demo voice off: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace game_menu
