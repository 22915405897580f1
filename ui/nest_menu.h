#pragma once
// The nest menu: a zombie player's travel to one of the world's nests, or to a random respawn point
// the server picks. The server offers it with a "nest_menu" message; the choice goes back through the
// session as a travel request. Unlike the other menus it plays no cues and has no Fire action.
#include <cstdint>
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "game_state.h"
#include "ui/menu_draw.h"

class GameSession;

namespace nest_menu {

// The entry that asks the server for a random respawn point, last in every menu.
inline constexpr int RANDOM_ID = NEST_RANDOM_ID;

// One entry: the nest's id and the server's label ("?" is spoken and drawn when it gave none).
using Entry = NestEntry;

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens (or opens afresh) the menu with the server's nests (a "nest_menu" message, as the session read
// it) and the "Random" entry. `session` sends the choice; without one Enter only closes.
void open_menu(const std::vector<Entry>& nests, GameSession* session);
// Closes as Escape does, saying "Closed."; nothing when closed.
void close_menu();

// The opening the game object's menu requests call: the program registers this table and the game
// object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&nest_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&nest_menu::is_active) is_active;
    decltype(&nest_menu::handle_keydown) handle_keydown;
    decltype(&nest_menu::draw) draw;
};
const Api& api();

namespace detail {
int index();
const std::vector<Entry>& entries();
// Closed, no entries, no session: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace nest_menu
