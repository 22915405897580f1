#pragma once
// The volumes menu.
#include <SDL.h>
#include <optional>
#include <string>

namespace volumes_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu.
void open_menu(const std::optional<std::string>& return_to);

}  // namespace volumes_menu
