/*
 * Keeps the player's items in the shared game state as a gapless run of slots from 1 to `items`,
 * and speaks them. Adding stacks onto a matching name or appends after the last filled slot;
 * removing down to zero closes the gap and moves the slot numbers of the equipped weapon and its
 * ammunition along. The browsing functions move or repair the selection, then leave the speaking
 * to announce_selected. Other modules reach the functions that change, find and count items
 * through the table api() returns.
 */
#include "inventory/inventory.h"

#include <algorithm>
#include <limits>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "utils/math.h"
#include "systems/i18n.h"
#include "systems/speech.h"

namespace inventory {
namespace {

using i18n::t;
using speech::sayit;

bool in_filled_range(int slot) { return slot >= 1 && slot <= gs->items; }

// An amount held within the slot's type: a stack that would pass the largest `int` stays at it rather
// than wrapping round to a debt (the server can send any amount, and adds them up over messages).
int held_amount(long long amount) {
    // The clamp works in 64 bits, before the cast: a stack of 2147483647 plus 5 arrives as
    // 2147483652 and leaves as 2147483647.
    return static_cast<int>(std::clamp<long long>(amount, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// Closes slot `s`: the slots above move down and the slot numbers held elsewhere follow their items.
void collapse_slot(int s) {
    // With 4 items and `s` = 2, slot 3 is copied to 2 and slot 4 to 3; slot 4 is then emptied and
    // `items` drops to 3. The loop must go upward, so that each slot is read before it is
    // overwritten.
    for (int i = s; i < gs->items; ++i) {
        gs->item[i] = gs->item[i + 1];
        gs->amount[i] = gs->amount[i + 1];
    }
    gs->item[gs->items] = "";
    gs->amount[gs->items] = 0;
    gs->items -= 1;
    if (gs->selecteditem > gs->items) gs->selecteditem = gs->items;
    // Losing the equipped weapon also clears its ammunition slot and both ammunition counts; a
    // weapon further up only shifts, 3 becoming 2 when slot 2 closes.
    if (gs->myweapon == s) {
        gs->myweapon = 0;
        gs->myammo = 0;
        gs->ammo = 0;
        gs->ammo2 = 0;
    } else if (gs->myweapon > s) {
        gs->myweapon -= 1;
    }
    if (gs->myammo == s)
        gs->myammo = 0;
    else if (gs->myammo > s)
        gs->myammo -= 1;
}

long long sum_over_all_slots(const std::string& name) {
    long long total = 0;
    for (int i = 1; i <= MAX_SLOTS; ++i)
        if (gs->item[i] == name) total += gs->amount[i];
    return total;
}

}  // namespace

int add_item(const std::string& name, int amount) {
    if (name.empty() || amount < 0) return 0;  // a negative amount would take items away unseen
    // The search comes before the full check, so a full inventory still takes more of a name it
    // holds.
    for (int i = 1; i <= gs->items; ++i) {
        if (gs->item[i] == name) {
            gs->amount[i] = held_amount(static_cast<long long>(gs->amount[i]) + amount);
            return i;
        }
    }
    if (gs->items >= MAX_SLOTS) return 0;
    const int slot = gs->items + 1;
    gs->item[slot] = name;
    gs->amount[slot] = amount;
    gs->items = slot;
    return slot;
}

bool remove_item(int slot, int amount) {
    if (!in_filled_range(slot)) return false;
    if (amount > gs->amount[slot]) return false;
    gs->amount[slot] = held_amount(static_cast<long long>(gs->amount[slot]) - amount);
    // Another item may now stand at this slot number, so a caller taking from several stacks must
    // look the name up again, as the resupply handler does.
    if (gs->amount[slot] <= 0) collapse_slot(slot);
    return true;
}

int find_item(const std::string& name) {
    for (int i = 1; i <= gs->items; ++i)
        if (gs->item[i] == name) return i;
    return 0;
}

int count_item(const std::string& name) {
    long long total = 0;
    for (int i = 1; i <= gs->items; ++i)
        if (gs->item[i] == name) total += gs->amount[i];
    return held_amount(total);
}

void announce_weapon_status() {
    if (gs->myweapon == 0) {
        sayit(t("inventory.no_weapon", "No weapon."));
        return;
    }
    const std::string name = (gs->myweapon >= 1 && gs->myweapon <= MAX_SLOTS) ? gs->item[gs->myweapon] : "";
    const auto& table = weapons::WEAPON_DATA();
    const auto row = table.find(name);
    if (row != table.end() && row->second.carry) {
        sayit(t("inventory.carrying_crate", "You are carrying a crate."));
        return;
    }
    // The table's ammunition name wins; without one, the item in the `myammo` slot gives it.
    std::string ammo_type = row != table.end() ? row->second.ammo_type : "";
    if (ammo_type.empty() && gs->myammo >= 1 && gs->myammo <= MAX_SLOTS) ammo_type = gs->item[gs->myammo];
    const long long reserve = ammo_type.empty() ? 0 : sum_over_all_slots(ammo_type);

    // With no capacity to report, the reserve is spoken as on hand. Otherwise `ammo` 7, `ammo2` 30
    // and stacks of 20 and 12 give "7 of 30, and 32" in reserve.
    if (gs->ammo2 == 0) {
        if (!ammo_type.empty())
            sayit(t("inventory.weapon_on_hand", "{name}, {count} {ammo} on hand.",
                    {{"name", name}, {"count", reserve}, {"ammo", ammo_type}}));
        else
            sayit(t("weapon.equipped", "{name}.", {{"name", name}}));
        return;
    }
    const long long loaded = gs->ammo, cap = gs->ammo2;
    if (!ammo_type.empty())
        sayit(t("inventory.weapon_full", "{name}, {loaded} of {cap}, and {reserve} {ammo} in reserve.",
                {{"name", name}, {"loaded", loaded}, {"cap", cap}, {"reserve", reserve}, {"ammo", ammo_type}}));
    else
        sayit(t("inventory.weapon_ammo", "{name}, {loaded} of {cap}.",
                {{"name", name}, {"loaded", loaded}, {"cap", cap}}));
}

std::optional<Item> get_item(int slot) {
    if (!in_filled_range(slot)) return std::nullopt;
    return Item{gs->item[slot], gs->amount[slot]};
}

void cycle_inventory(int direction) {
    if (gs->items == 0) {
        sayit(t("inventory.empty", "Inventory is empty."));
        return;
    }
    // Wraps at both ends by counting from 0: with 5 items, slot 5 plus 1 gives 5 mod 5 = 0, so
    // slot 1; slot 1 minus 1 gives -1, floored to 4, so slot 5. A plain % would leave -1 there and
    // select slot 0. The empty check above keeps the divisor from being 0.
    gs->selecteditem = static_cast<int>(math::floor_mod(static_cast<long long>(gs->selecteditem) - 1 + direction, static_cast<long long>(gs->items))) + 1;
    announce_selected();
}

void open_inventory() {
    if (gs->items == 0) {
        sayit(t("inventory.empty", "Inventory is empty."));
        return;
    }
    if (!in_filled_range(gs->selecteditem)) gs->selecteditem = 1;
    announce_selected();
}

void announce_selected() {
    const int s = gs->selecteditem;
    if (!in_filled_range(s)) {
        sayit(t("inventory.none_selected", "No item selected."));
        return;
    }
    std::string line = gs->item[s];
    // A single item is spoken without its amount.
    if (gs->amount[s] > 1) line += ", " + std::to_string(gs->amount[s]);
    if (s == gs->myweapon) {
        if (gs->ammo2 != 0)
            line += ", " + t("inventory.x_of_y", "{loaded} of {cap}",
                             {{"loaded", static_cast<long long>(gs->ammo)}, {"cap", static_cast<long long>(gs->ammo2)}});
        line += ", " + t("inventory.equipped", "equipped");
    }
    sayit(line + ".");
}

const Api& api() {
    static const Api table{
        .add_item = &add_item,
        .remove_item = &remove_item,
        .find_item = &find_item,
        .count_item = &count_item,
        .announce_weapon_status = &announce_weapon_status,
    };
    return table;
}

}  // namespace inventory
