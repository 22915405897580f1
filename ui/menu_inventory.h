#pragma once
// The inventory browser (`cycletype` 22 while open): walks the inventory by ear, item by item, in six
// categories, and announces each item with its amount and, for the equipped weapon, its clip. It only
// reads: nothing in the inventory changes. Its state is the game state's (`cycletype`,
// `inventoryselected` the category, `cyclechoice` the slot, 0 for none, -1 for the Close position
// beyond both ends). It draws nothing. Main thread only.
#include <cstdint>
#include <SDL.h>

#include <string>
#include <vector>

namespace menu_inventory {

// Opens the browser on "All items" and speaks the first item (or that the inventory is empty).
void open_inventory_menu();
// Back to play with the "Back" cue of `sound_path`.
void close_inventory_menu(const std::string& sound_path);
// One key press in the browser; `shift` is not used.
void handle_keydown(SDL_Keycode key, bool shift, const std::string& sound_path);

// The inventory browser, as the game object's action map and routing use it: the program registers this
// table and the game object calls through it, so that the game object's tests put a logging fake in its
// place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&menu_inventory::open_inventory_menu) open_inventory_menu;
    decltype(&menu_inventory::close_inventory_menu) close_inventory_menu;
    decltype(&menu_inventory::handle_keydown) handle_keydown;
};
const Api& api();

namespace detail {
// `cyclechoice` of the Close position.
inline constexpr int PREV_MENU_SENTINEL = -1;
inline constexpr int CATEGORY_COUNT = 6;
// The category (0..5) an item name belongs to, by the first rule that matches: 1 a key of the weapon
// table, 2 ammunition, 3 armour, 4 accessories by keyword; else 5.
int category_of(const std::string& name);
// The slots 1..items of `category`, in slot order (every slot for 0).
std::vector<int> slots_of(int category);
}  // namespace detail

}  // namespace menu_inventory
