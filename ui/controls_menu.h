#pragma once
// The controls (bindings) menu.
#include <SDL.h>
#include <optional>
#include <string>

namespace controls_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu.
void open_menu(const std::optional<std::string>& return_to);
// The menu waits for a new binding: every event goes to `capture_event`.
bool is_capturing();
// Takes one event while capturing.
void capture_event(const SDL_Event& event);

}  // namespace controls_menu
