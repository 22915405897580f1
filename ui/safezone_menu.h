#pragma once
// The safe-zone menu and its radio.
//
// The server sends a snapshot of the zone ("safezone_menu"), which the session reads into its record
// (`SafezoneSnapshot`, game_state.h); the menu reads it out row by row, each row one or more facets
// that Left and Right browse. From it the player hires a truck, votes on the
// next crate and switches the zone's radio. The menu sends nothing itself: its requests wait in the
// game state (`transport_hire_pending`, `vote_pending`, `radio_pending`) for the primary tick.
//
// The radio outlives the menu: once on it plays broadcast clips one after another, never the same
// clip twice in a row, until the player switches it off or leaves the safe zones. Main thread only.
#include <cstdint>
#include <SDL.h>

#include <string>
#include <utility>
#include <vector>

#include "game_state.h"
#include "ui/menu_draw.h"

namespace safezone_menu {

// The menu is open.
bool is_active();
// Builds the rows from a snapshot and opens the menu on the first row.
void open_menu(const SafezoneSnapshot& snapshot);
// Rebuilds the rows of the open menu from a fresh snapshot, keeping the cursor where it can; opens the
// menu when it is closed.
void refresh_menu(const SafezoneSnapshot& snapshot);
// Closes the menu as Escape does; nothing when closed. The radio goes on playing.
void close_menu();
// Handles one key press while the menu is open.
void handle_keydown(const menu_draw::KeyPress& press);
// Draws the menu while it is open; nothing otherwise.
void draw(SDL_Surface* screen);
// One primary tick of the radio (in play, alive): stops it outside the safe zones, else starts the
// next clip once the current one has ended. Nothing while the radio is off.
void update_radio();

// The snapshot the game object's menu requests hand over: the program registers this table and the
// game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&safezone_menu::refresh_menu) refresh_menu;
    // Its window, as the game object's window table reads it.
    decltype(&safezone_menu::is_active) is_active;
    decltype(&safezone_menu::handle_keydown) handle_keydown;
    decltype(&safezone_menu::draw) draw;
    decltype(&safezone_menu::update_radio) update_radio;
};
const Api& api();

namespace detail {
// The broadcast clips: stems of files in the pack's "Ambience" folder (".ogg").
inline constexpr const char* RADIO_FILES[] = {
    "CB1",   "CB2",   "CB3",     "CB4",     "CB5",     "CB6",     "CB7",     "EBS1",
    "EBS2",  "EBS3",  "News1",   "News2",   "News3",   "Radio",   "Radio2",  "Radio3",
    "ZRadio1", "ZRadio2", "ZRadio3", "ZRadio4", "ZRadio5", "PA3",   "SOS",     "TV",
};

// What the menu holds, for tests.
std::vector<std::string> titles();
std::vector<std::vector<std::string>> rows();
int row();
int facet();
bool in_transport();
int destination();
std::vector<std::pair<std::string, int>> destinations();
bool radio_on();
std::string radio_last();
// Closed, radio off and silent: a fresh run.
void reset();
}  // namespace detail

}  // namespace safezone_menu
