#pragma once
// The voice mutes menu.
#include <SDL.h>
#include <optional>
#include <string>

class GameSession;

namespace mutes_menu {

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu.
void open_menu(GameSession* session, const std::optional<std::string>& return_to);
// The Fire action inside the menu.
void handle_fire();

}  // namespace mutes_menu
