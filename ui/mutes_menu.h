#pragma once
// The mutes menu: the players this player muted, by text and by voice, as the server keeps them (most
// recent first), in four views (each kind as received or alphabetical), with a confirmed un-mute.
// The lists are asked for at every opening and arrive through `populate`.
#include <cstdint>
#include <SDL.h>
#include <optional>
#include <string>
#include <vector>

#include "ui/menu_draw.h"

class GameSession;

namespace mutes_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu in its first view, waiting for the lists: with a session they are asked for; without
// one none can come. Closing returns to the settings menu when `return_to` is "menu", else to play.
// The session is kept until the next opening.
void open_menu(GameSession* session, const std::optional<std::string>& return_to);
// The server's lists of muted names, most recent first. Stored whether or not the menu is open; an
// open menu goes to its first row and speaks it.
void populate(const std::vector<std::string>& text, const std::vector<std::string>& voice);
// Closes with its cue, then reopens the settings menu or says "Closed."; nothing when closed.
void close_menu();
// The Fire action inside the menu: asks to un-mute the name under the cursor, and un-mutes it on a
// second Fire on the same name.
void handle_fire();

// The opening the game object's key action and menu requests call, and the lists its menu requests
// hand over: the program registers this table and the game object calls through it, so that the game
// object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&mutes_menu::open_menu) open_menu;
    decltype(&mutes_menu::populate) populate;
    // Its window, as the game object's window table reads it.
    decltype(&mutes_menu::is_active) is_active;
    decltype(&mutes_menu::handle_keydown) handle_keydown;
    decltype(&mutes_menu::handle_fire) handle_fire;
    decltype(&mutes_menu::draw) draw;
};
const Api& api();

namespace detail {
// The current view (0..3) and row.
int view();
int cursor();
// Closed, empty, nothing loaded or pending: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace mutes_menu
