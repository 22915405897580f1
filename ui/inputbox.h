#pragma once
// The input box.
#include <SDL.h>
#include <functional>
#include <optional>
#include <string>

namespace inputbox {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the box and speaks the prompt; `on_done` gets the text on Enter and none on Escape.
void open_input(const std::string& prompt, const std::string& default_text, std::function<void(std::optional<std::string>)> on_done, int max_len = 64);

}  // namespace inputbox
