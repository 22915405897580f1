#pragma once
// The beacons menu.
#include <SDL.h>
#include <optional>
#include <string>

namespace beacons_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu; a return target "menu" reopens the settings menu when it closes.
void open_menu(const std::optional<std::string>& return_to);
// The Fire action inside the menu.
void handle_fire();

}  // namespace beacons_menu
