#pragma once
// Inventory slots: the player's items in the game state's numbered slot arrays (slots 1..MAX_SLOTS,
// index 0 left empty). Every writer but the session's full replacement goes through these.
#include <cstdint>
#include <optional>
#include <string>

namespace inventory {

inline constexpr int MAX_SLOTS = 70;

struct Item {
    std::string name;
    int amount = 0;
};

// Stacks onto the slot already holding `name`, else fills the next free slot. Returns the slot,
// or 0 when nothing was added (empty name, a negative amount, or a new name with every slot filled).
// A stack holds at most the largest `int`: more is added as far as that and no further.
int add_item(const std::string& name, int amount = 1);
// Takes `amount` from `slot`; a slot that reaches 0 closes up and the slot numbers held elsewhere
// (selection, equipped weapon, its ammunition) follow. False, with nothing changed, for a slot outside
// 1..items or an amount larger than the slot holds.
bool remove_item(int slot, int amount = 1);
// The first slot holding exactly `name`, 0 if none.
int find_item(const std::string& name);
// The sum of the amounts of every filled slot holding `name`, at most the largest `int`.
int count_item(const std::string& name);
// Speaks the equipped weapon's state.
void announce_weapon_status();

// Browsing by the unit's own selection (`selecteditem`).
std::optional<Item> get_item(int slot);
void cycle_inventory(int direction = 1);
void open_inventory();
void announce_selected();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&inventory::add_item) add_item;
    decltype(&inventory::remove_item) remove_item;
    decltype(&inventory::find_item) find_item;
    decltype(&inventory::count_item) count_item;
    decltype(&inventory::announce_weapon_status) announce_weapon_status;
};
const Api& api();

}  // namespace inventory
