#pragma once
// The nest menu: a zombie player's travel to one of the world's nests, or to a random respawn point
// the server picks. The server offers it with a "nest_menu" message; the choice goes back through the
// session as a travel request. Unlike the other menus it plays no cues and has no Fire action.
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

class GameSession;
namespace network {
class Message;
}

namespace nest_menu {

// The entry that asks the server for a random respawn point, last in every menu.
inline constexpr int RANDOM_ID = -1;

// One entry: the nest's id and the server's label ("?" is spoken and drawn when it gave none).
struct Entry {
    int id = RANDOM_ID;
    std::optional<std::string> label;
};

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const SDL_Event& event);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens (or opens afresh) the menu from a "nest_menu" message: its "nests" (each an "id" and a
// "label"; missing or null means none) and the "Random" entry. `session` sends the choice; without
// one Enter only closes. A message whose list or entries have the wrong types throws
// `network::BadMessage` before anything changes.
void open_menu(const network::Message& data, GameSession* session);
// Closes as Escape does, saying "Closed."; nothing when closed.
void close_menu();

namespace detail {
int index();
const std::vector<Entry>& entries();
// Closed, no entries, no session: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace nest_menu
