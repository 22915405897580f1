// Equipping a slot's weapon (with the first draw's load and the remembered clips), emptying the hands,
// the thrown weapon's count, selection by class and category, the ammunition lookup and the loot pickup.
#include <algorithm>

#include "combat/weapons/weapons_internal.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/session.h"
#include "systems/speech.h"
#include "utils/math.h"

namespace weapons::detail {

// Scans upward from slot 1, so with several stacks the lowest slot wins. 0 means none, the same
// value `myammo` holds for no ammunition.
int find_ammo_slot(const std::string& ammo_type) {
    for (int slot = 1; slot <= gs->items && slot < ITEM_SLOTS; ++slot)
        if (gs->item[slot] == ammo_type && gs->amount[slot] > 0) return slot;
    return 0;
}

// The result follows the weapon table's order, not slot order, so cycling keeps its sequence when
// items move between slots.
std::vector<int> slots_of_class(int cls) {
    const WeaponTable& table = WEAPON_DATA();
    std::vector<std::pair<std::size_t, int>> kept;  // (place of the name in the table, slot)
    for (int slot = 1; slot <= gs->items && slot < ITEM_SLOTS; ++slot) {
        const auto it = table.find(gs->item[slot]);
        if (it == table.end() || it->second.cls != cls) continue;
        kept.emplace_back(table.place(it), slot);
    }
    // Two slots holding the same weapon have equal places; the stable sort leaves them in
    // ascending slot order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> slots;
    for (const auto& [place, slot] : kept) slots.push_back(slot);
    return slots;
}

std::optional<int> current_class() {
    const auto eq = equipped();
    if (!eq) return std::nullopt;
    return eq->data->cls;
}

}  // namespace weapons::detail

namespace weapons {

using namespace detail;

// A slot out of range or an item missing from the table returns false before anything is changed.
bool equip_weapon(int slot) {
    if (slot < 1 || slot > gs->items || slot >= ITEM_SLOTS) return false;
    // A copy, not a reference: setting the crate down below can move items between slots, and the
    // name is needed afterwards to find the weapon again.
    const std::string name = gs->item[slot];
    const WeaponTable& table = WEAPON_DATA();
    if (!table.contains(name)) return false;

    // A carried item is put down before another weapon is drawn. Its removal may renumber the
    // slots, so the wanted weapon is looked up again by name. Equipping the slot already in hand
    // skips this.
    if (const auto held = equipped(); held && held->data->carry && slot != gs->myweapon) {
        drop_crate();
        slot = inventory::find_item(name);
        if (slot < 1 || slot > gs->items) return false;
    }
    // Setting the crate down does not touch the table, but take the row afresh all the same.
    const auto row = table.find(name);
    if (row == table.end()) return false;
    const WeaponDefinition& data = row->second;

    // Rounds left from the previous weapon's burst would otherwise be fired by the new one in
    // `tick_weapons`.
    state().burst_left = 0;
    gs->myweapon = slot;
    gs->lastgun = name;
    // The capacity has to be known before the clip is filled, since both loading branches below
    // cap against it.
    gs->ammo2 = clip_size(name, data);
    gs->reloading = 0;

    // A thrown weapon is its own ammunition: `myammo` points at the weapon's slot and both
    // counters show the number carried, so four grenades give 4 and 4.
    if (data.thrown) {
        gs->myammo = slot;
        gs->ammo = inventory::count_item(name);
        gs->ammo2 = gs->ammo;
    } else if (!data.ammo_type.empty()) {
        const int found = find_ammo_slot(data.ammo_type);
        gs->myammo = found;
        // A remembered clip takes precedence over a fresh load, so drawing the weapon again takes
        // no rounds from the inventory. It is capped to the present capacity: 30 remembered with
        // room for 20 gives 20.
        if (const auto kept = gs->gunclip.find(name); kept != gs->gunclip.end()) {
            gs->ammo = std::min(kept->second, gs->ammo2);
        } else if (found != 0) {
            // The first draw loads from this one stack only: 12 rounds there and a capacity of 30
            // load 12.
            const int take = std::min(gs->amount[found], gs->ammo2);
            // The ammunition's slot may close up; the inventory moves `myweapon` and `myammo` along.
            if (take > 0) inventory::remove_item(found, take);
            gs->ammo = take;
        } else {
            gs->ammo = 0;
        }
        // Stored even when zero, so the next draw finds an entry and does not count as a first
        // draw.
        gs->gunclip[name] = gs->ammo;
    } else {
        gs->myammo = 0;
        gs->ammo = 0;
    }

    const auto [folder, stem, pitch] = weapon_sound(data, "draw");
    play_weapon_sound(folder, stem, 1.0, pitch);
    speech::sayit(texts::equipped({{"name", name}}));
    return true;
}

// `gunclip` is left alone, so a weapon put away this way still has its clip remembered for the
// next draw.
void unequip_weapon() {
    gs->myweapon = 0;
    gs->myammo = 0;
    gs->ammo = 0;
    gs->ammo2 = 0;
}

void resync_thrown_ammo() {
    const auto eq = equipped();
    if (!eq || !eq->data->thrown) return;
    gs->ammo = inventory::count_item(eq->name);
    gs->ammo2 = gs->ammo;
}

// The result says whether the class has a weapon at all, not whether the draw succeeded.
bool select_weapon_by_class(int cls, GameSession*) {
    const auto slots = slots_of_class(cls);
    if (slots.empty()) return false;
    const auto at = std::find(slots.begin(), slots.end(), gs->myweapon);
    if (at != slots.end()) {
        // Steps to the next slot and wraps: with slots {3, 7} and 7 in hand, (1 + 1) % 2 picks
        // slot 3.
        const int next = slots[static_cast<std::size_t>((at - slots.begin() + 1)) % slots.size()];
        if (next == gs->myweapon)
            inventory::announce_weapon_status();
        else
            equip_weapon(next);
        return true;
    }
    equip_weapon(slots.front());
    return true;
}

void cycle_within_category(int direction, GameSession*) {
    const auto cls = current_class();
    if (!cls) return;
    const auto slots = slots_of_class(*cls);
    if (slots.empty()) return;
    const auto at = std::find(slots.begin(), slots.end(), gs->myweapon);
    if (at == slots.end()) {
        equip_weapon(slots.front());
        return;
    }
    const long long n = static_cast<long long>(slots.size());
    // The floored remainder keeps a backward step in range: from index 0 of three, -1 gives 2,
    // where a plain % would give a negative index.
    const int next = slots[static_cast<std::size_t>(math::floor_mod((at - slots.begin()) + direction, n))];
    if (next == gs->myweapon)
        inventory::announce_weapon_status();
    else
        equip_weapon(next);
}

void cycle_category(int direction, GameSession*) {
    constexpr long long n = std::size(CATEGORY_ORDER);
    const auto cur = current_class();
    const auto* place = cur ? std::find(std::begin(CATEGORY_ORDER), std::end(CATEGORY_ORDER), *cur)
                            : std::end(CATEGORY_ORDER);
    std::vector<long long> candidates;
    if (place != std::end(CATEGORY_ORDER)) {
        const long long p = place - std::begin(CATEGORY_ORDER);
        // Starting at k = 1 leaves the current class out. From place 0 with direction -1 the order
        // is n-1, n-2, down to 1.
        for (long long k = 1; k < n; ++k) candidates.push_back(math::floor_mod(p + direction * k, n));
    } else {
        // With empty hands, or a class not in the list, every category is tried, from the first
        // going forward or from the last going back.
        for (long long k = 0; k < n; ++k) candidates.push_back(direction >= 0 ? k : n - 1 - k);
    }
    for (const long long c : candidates) {
        const auto slots = slots_of_class(CATEGORY_ORDER[c]);
        if (!slots.empty()) {
            equip_weapon(slots.front());
            return;
        }
    }
    inventory::announce_weapon_status();
}

// Picks the nearest loot on the player's floor by squared distance. Loot exactly at the range
// limit is not taken, as the comparison is strict. True means something was in reach, even without
// a session to send the request.
bool try_pickup_loot(GameSession* session) {
    double best = PICKUP_RANGE_SQ;
    const LootId* best_id = nullptr;
    for (const auto& [id, loot] : gs->map_loot) {
        if (loot.floor != gs->floor) continue;
        const double dx = loot.x - gs->mya, dy = loot.y - gs->myb;
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            best_id = &id;
        }
    }
    if (!best_id) return false;
    if (session) session->send_pickup(*best_id);
    return true;
}

}  // namespace weapons
