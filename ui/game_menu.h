#pragma once
// The in-game settings menu.
#include <cstdint>
#include <SDL.h>

#include "ui/menu_draw.h"

namespace game_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu; nothing when it is already open.
void open_menu();
// Closes the menu with its cue, "Closed." and a save; nothing when closed.
void close_menu();
// True once after the player confirmed Quit, then cleared.
bool take_quit_request();

// The settings menu's opening and quit request, as the game object's routing uses them: the program
// registers this table and the game object calls through it, so that the game object's tests put a logging
// fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&game_menu::take_quit_request) take_quit_request;
    decltype(&game_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&game_menu::is_active) is_active;
    decltype(&game_menu::handle_keydown) handle_keydown;
    decltype(&game_menu::draw) draw;
};
const Api& api();

namespace detail {
// The row under the cursor.
int cursor();
// Closed, cursor on row 0, no quit request, the demo voice off: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace game_menu
