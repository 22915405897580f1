#pragma once
// The input box: a small modal prompt in the game window for a short text (the name of a placed
// beacon, for one). While it is open the game hands it every key press first, its global actions
// included, ignores mouse buttons and counts it as an open menu. Main thread only.
#include <cstdint>
#include <SDL.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/menu_draw.h"

namespace inputbox {

// The longest text typing may reach unless the caller gives another.
inline constexpr int DEFAULT_MAX_LEN = 64;

// The box is open.
bool is_active();
// One key press while the box is open, with the character it typed; ignored while it is closed.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the box over the whole window while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the box with `default_text`, plays the "Menu" cue and speaks the prompt (and then the
// default, without cutting the prompt off). Opening over an open box replaces it; the earlier
// `on_done` is never called. `on_done` runs once, after the box has closed: the text trimmed on
// Enter (possibly empty), none on Escape; it may open the box again.
void open_input(const std::string& prompt, const std::string& default_text,
                std::function<void(std::optional<std::string>)> on_done, int max_len = DEFAULT_MAX_LEN);

// The text typed so far, for tests.
std::string text();

// The opening the game object's beacon key calls: the program registers this table and the game object
// calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&inputbox::open_input) open_input;
    // Its window, as the game object's window table reads it.
    decltype(&inputbox::is_active) is_active;
    decltype(&inputbox::handle_keydown) handle_keydown;
    decltype(&inputbox::draw) draw;
};
const Api& api();

}  // namespace inputbox
