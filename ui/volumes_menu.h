#pragma once
// The volumes menu: one slider per kind of sound, 0 to 200 percent in steps of 10, under six headers.
// Each slider owns path fragments of the volume rules; every change rewrites the menu's block at the
// end of "volumes.txt" (the player's own lines stay) and reloads the rules, so it is heard at once.
#include <cstdint>
#include <SDL.h>
#include <optional>
#include <string>

#include "ui/menu_draw.h"

namespace volumes_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise. The rows follow the cursor when they do not
// all fit in the window.
void draw(SDL_Surface* screen);
// Opens the menu on its first slider, with the values read afresh from the file; closing returns to
// the settings menu when `return_to` is "menu", else to play.
void open_menu(const std::optional<std::string>& return_to);
// Closes with its cue, then reopens the settings menu or says "Closed."; nothing when closed.
void close_menu();

// The opening the game object's menu requests call: the program registers this table and the game object
// calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&volumes_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&volumes_menu::is_active) is_active;
    decltype(&volumes_menu::handle_keydown) handle_keydown;
    decltype(&volumes_menu::draw) draw;
};
const Api& api();

namespace detail {
// The row under the cursor.
int cursor();
// The number of rows, headers included.
int row_count();
// Closed, cursor on the first slider, every slider at 100: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace volumes_menu
