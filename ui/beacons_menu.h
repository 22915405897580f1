#pragma once
// The beacons menu: every place the player can head for (the map's beacons, the beacons the player
// placed, and the bases of the player's side), sorted and filtered in five views. Fire marks and
// unmarks favourites and deletes placed beacons (each removal asks twice); Enter starts or stops
// tracking the row's beacon and returns straight to play. Everything comes from the game state and
// the beacon store; nothing is asked of the server.
#include <cstdint>
#include <SDL.h>
#include <optional>
#include <string>
#include <vector>

#include "ui/menu_draw.h"

namespace beacons_menu {

// The views, in the order Left and Right step through them (wrapping over all five).
inline constexpr int DISTANCE = 0;   // map and placed beacons, nearest first
inline constexpr int ALPHA = 1;      // the same, by name in lower case
inline constexpr int FAVORITES = 2;  // the favourites among them, nearest first
inline constexpr int CUSTOM = 3;     // placed beacons only, nearest first
inline constexpr int BASES = 4;      // safe zones (human) or nests (zombie player), nearest first
inline constexpr int VIEW_COUNT = 5;

// One row of a view. A beacon's identity is (name, x, y); favourites and placed beacons match by it.
struct Row {
    std::string name;
    long long x = 0;  // whole tiles
    long long y = 0;
    bool custom = false;               // placed by the player
    std::optional<std::string> extra;  // a spoken detail; empty or absent: none
    std::optional<int> floor;          // absent: the ground floor
};

// The menu is open.
bool is_active();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// Opens the menu in the Distance view at its first row; a return target "menu" reopens the settings
// menu when Escape closes it (Enter on a row always returns to play).
void open_menu(const std::optional<std::string>& return_to);
// Closes as Escape does: the Back cue, then the settings menu or "Closed."; nothing when closed.
void close_menu();
// The Fire action inside the menu.
void handle_fire();

// The opening the game object's key action and menu requests call: the program registers this table and the
// game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&beacons_menu::open_menu) open_menu;
    // Its window, as the game object's window table reads it.
    decltype(&beacons_menu::is_active) is_active;
    decltype(&beacons_menu::handle_keydown) handle_keydown;
    decltype(&beacons_menu::handle_fire) handle_fire;
    decltype(&beacons_menu::draw) draw;
};
const Api& api();

namespace detail {
int mode();
int index();
// The rows of the current view, in their order.
const std::vector<Row>& rows();
// The spoken line of a row in the current view.
std::string describe(const Row& row);
// Closed, Distance view, no rows, no pending question, back to play: a fresh run, for tests.
void reset();
}  // namespace detail

}  // namespace beacons_menu
