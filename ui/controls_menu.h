#pragma once
// The controls menu: edits the bindings file "keyconfig.ini" from inside the game. One row per binding
// line of the file, in file order, and a last row that saves. Enter on a row waits for the next key,
// mouse button, wheel step, controller button, two-button chord or trigger and makes it the row's
// binding; Delete clears a row. Edits stay in a working copy until the save row writes the file and
// makes the bindings live. Main thread only.
#include <cstdint>
#include <SDL.h>
#include <optional>
#include <string>

#include "ui/menu_draw.h"

namespace controls_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open and not capturing.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu over the whole window while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu on its first row, reading the bindings file afresh. `return_to` "menu": closing
// reopens the settings menu; nothing: closing says "Closed.".
void open_menu(const std::optional<std::string>& return_to);
// Closes the menu with its cue, dropping unsaved edits; nothing when closed.
void close_menu();
// The menu waits for a new binding: every event but the window's quit goes to `capture_event`.
bool is_capturing();
// Takes one event while capturing (key and mouse presses, wheel steps, controller buttons and
// triggers); every other event is ignored.
void capture_event(const SDL_Event& event);

// The controls menu's capture and opening, as the game object's routing and menu requests use them: the
// program registers this table and the game object calls through it, so that the game object's tests put a
// logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&controls_menu::is_capturing) is_capturing;
    decltype(&controls_menu::capture_event) capture_event;
    decltype(&controls_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&controls_menu::is_active) is_active;
    decltype(&controls_menu::handle_keydown) handle_keydown;
    decltype(&controls_menu::draw) draw;
};
const Api& api();

namespace detail {
// The row under the cursor (the save row is the last).
int cursor();
// Closed, nothing loaded: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace controls_menu
