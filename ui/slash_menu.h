#pragma once
// The slash-command menu.
#include <cstdint>
#include <SDL.h>
#include <optional>
#include <string>
#include <vector>

#include "ui/menu_draw.h"

class GameSession;

namespace slash_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu on its first row; a command runs through `session` (the game's, or nullptr offline).
// Closing returns to the settings menu when `return_to` is "menu", else to play.
void open_menu(GameSession* session, const std::optional<std::string>& return_to);
// Closes with its cue, then reopens the settings menu or says "Closed."; nothing when closed.
void close_menu();
// Runs the row under the cursor (the Fire action inside the menu).
void handle_fire();

// The opening the game object's menu requests call: the program registers this table and the game object
// calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&slash_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&slash_menu::is_active) is_active;
    decltype(&slash_menu::handle_keydown) handle_keydown;
    decltype(&slash_menu::handle_fire) handle_fire;
    decltype(&slash_menu::draw) draw;
};
const Api& api();

namespace detail {
int cursor();
// The rows' tokens, in the menu's order.
std::vector<std::string> tokens();
// Closed and empty: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace slash_menu
