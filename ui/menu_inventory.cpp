/*
 * Lets the player browse the carried items by ear, with all its state in `gs`: `cycletype` tells
 * whether the browser is open, `inventoryselected` is the category, and `cyclechoice` is the
 * selected slot or the sentinel for the Close position. Key presses enter at `handle_keydown`,
 * which ignores them unless the browser is open. The movers take the category's slots from
 * `detail::slots_of` and store a new `cyclechoice` before calling `announce`, which reads the
 * selection back from `gs`. Nothing here is drawn.
 */
#include "ui/menu_inventory.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/speech.h"
#include "ui/menu_draw.h"
#include "utils/math.h"
#include "utils/text.h"

namespace menu_inventory {
namespace {

using detail::CATEGORY_COUNT;
using detail::PREV_MENU_SENTINEL;

// `cycletype` in play and while the browser is open (the game object's own names for them are private
// to it).
constexpr int CYCLE_PLAY = 0;
constexpr int CYCLE_INVENTORY = 22;

// `change_category` steps through these values by arithmetic, so they must run from 0 without gaps
// and agree with `CATEGORY_COUNT`.
enum Category { ALL = 0, WEAPONS = 1, AMMO = 2, ARMOR = 3, ACCESSORIES = 4, MISC = 5 };

constexpr std::array<std::string_view, 9> AMMO_KEYWORDS = {"ammo",   "shells",  "bolts",  "arrows",    "fuel",
                                                           "bandages", "grenades", "rounds", "cartridges"};
constexpr std::array<std::string_view, 8> ARMOR_KEYWORDS = {"armor", "vest",  "helmet", "plate",
                                                            "suit",  "jacket", "shield", "kevlar"};
constexpr std::array<std::string_view, 7> ACCESSORY_KEYWORDS = {"backpack", "bag",  "holster", "sling",
                                                                "strap",    "belt", "pouch"};

// A word counts wherever it stands in the name, so "plate" also matches "plates". The caller
// passes the name in lower case, so the tables must be lower case too.
template <std::size_t N>
bool has_keyword(const std::string& lower, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

std::string category_name(int category) {
    switch (category) {
        case ALL: return i18n::t("menuinv.cat_all", "All items");
        case WEAPONS: return i18n::t("menuinv.cat_weapons", "Only weapons");
        case AMMO: return i18n::t("menuinv.cat_ammo", "Only ammo");
        case ARMOR: return i18n::t("menuinv.cat_armor", "Only armor");
        case ACCESSORIES: return i18n::t("menuinv.cat_accessories", "Only accessories");
        default: return i18n::t("menuinv.cat_misc", "Miscellaneous items");
    }
}

// Slots count from 1, so slot 0 is never filled; the `ITEM_SLOTS` test keeps the index inside the
// arrays whatever `items` says.
bool filled(int slot) { return slot >= 1 && slot <= gs->items && slot < ITEM_SLOTS; }

// The announcement of the selection; "" for a selection outside the filled slots.
std::string selection_line(int slot) {
    if (!filled(slot)) return {};
    std::string line = gs->item[static_cast<std::size_t>(slot)];
    const int amount = gs->amount[static_cast<std::size_t>(slot)];
    // A single item is read without its number: three of "bandages" give "bandages, 3.". The
    // equipped slot adds its rounds unless `ammo2` is 0, as in "pistol, 12 of 90, equipped.".
    if (amount > 1) line += ", " + std::to_string(amount);
    if (slot == gs->myweapon) {
        // "of" is fixed English, as the rounds are always read.
        if (gs->ammo2 != 0) line += ", " + std::to_string(gs->ammo) + " of " + std::to_string(gs->ammo2);
        line += ", " + i18n::t("menuinv.equipped", "equipped");
    }
    return line + ".";
}

// Speaks the selection into the history: interrupting, or queued behind a category's name.
void announce(bool interrupt = true) {
    const std::string line = selection_line(gs->cyclechoice);
    if (!line.empty()) speech::sayit(line, interrupt, true);
}

void play_back(const std::string& sound_path) {
    // Only the exact file: a stand-in of the same stem elsewhere in the pack is not this cue.
    const std::string cue = "Menu/" + menu_draw::cue_file(menu_draw::Cue::Back);
    const auto path = sound_names::exact_file(sound_names::join(sound_path, cue));
    if (!path) return;
    constexpr double CENTRED = 0.0;
    sound::get_sound_manager().play(*path, sound::menu_scale(), CENTRED);
}

void step(int direction, const std::string& sound_path) {
    // Built afresh at each press, so a slot that has since left the category is simply not found
    // below.
    const std::vector<int> slots = detail::slots_of(gs->inventoryselected);
    if (slots.empty()) {
        speech::sayit(i18n::t("menuinv.no_items_in_category", "No items in this category."));
        return;
    }
    const int sel = gs->cyclechoice;
    const auto at = std::find(slots.begin(), slots.end(), sel);
    // Close stands between the last slot and the first. With slots 2, 5 and 9, Down from 9 reaches
    // Close and Down again reaches 2; Up goes the same way round backwards.
    if (sel == PREV_MENU_SENTINEL) {
        gs->cyclechoice = direction < 0 ? slots.back() : slots.front();
    } else if (at != slots.end()) {
        // Signed, so that Up from the first slot gives -1 and is caught by the range test.
        const long pos = (at - slots.begin()) + direction;
        if (pos < 0 || pos >= static_cast<long>(slots.size())) {
            // Only selects Close; the browser stays open until Enter or Escape, and another arrow
            // press returns to the items.
            gs->cyclechoice = PREV_MENU_SENTINEL;
            play_back(sound_path);
            speech::sayit(i18n::t("menuinv.close", "Close."));
            return;
        }
        gs->cyclechoice = slots[static_cast<std::size_t>(pos)];
    } else {
        // The selection is neither Close nor in this category, so there is no position to step
        // from and either direction starts at the first slot.
        gs->cyclechoice = slots.front();
    }
    announce();
}

void change_category(int direction) {
    gs->inventoryselected = static_cast<int>(math::floor_mod(static_cast<long long>(gs->inventoryselected) + direction,
                                                             static_cast<long long>(CATEGORY_COUNT)));
    // The name interrupts and stays out of the history; what follows is queued, since a second
    // interrupting line would cut the name off.
    speech::sayit(category_name(gs->inventoryselected), true, false);
    const std::vector<int> slots = detail::slots_of(gs->inventoryselected);
    if (slots.empty()) {
        // With no slot to select, the cursor rests on Close, so Enter closes the browser from
        // here.
        gs->cyclechoice = PREV_MENU_SENTINEL;
        speech::sayit(i18n::t("menuinv.no_items", "No items."), false, false);
        return;
    }
    gs->cyclechoice = slots.front();
    announce(false);
}

void jump(char ch) {
    const std::vector<int> slots = detail::slots_of(gs->inventoryselected);
    if (slots.empty()) return;
    std::vector<std::string> labels;
    // Labels are in the same order as `slots`, so the index found among them is also the index of
    // the slot.
    for (int s : slots) labels.push_back(gs->item[static_cast<std::size_t>(s)]);
    const auto at = std::find(slots.begin(), slots.end(), gs->cyclechoice);
    const int from = at != slots.end() ? static_cast<int>(at - slots.begin()) : 0;
    const int to = menu_draw::first_letter_index(labels, from, std::string(1, ch));
    const int slot = slots[static_cast<std::size_t>(to)];
    // The search can come back to the selected slot, for instance when it holds the only match;
    // the item is then not spoken again.
    if (slot == gs->cyclechoice) return;
    gs->cyclechoice = slot;
    announce();
}

}  // namespace

void open_inventory_menu() {
    // Set before the empty test, so the browser opens even with nothing to show and takes keys
    // until it is closed.
    gs->cycletype = CYCLE_INVENTORY;
    gs->inventoryselected = ALL;
    if (gs->items <= 0) {
        // Not a filled slot, so `selection_line` gives "" and Enter says nothing.
        gs->cyclechoice = 0;
        speech::sayit(i18n::t("menuinv.empty", "Inventory is empty."));
        return;
    }
    gs->cyclechoice = 1;
    announce();
}

void close_inventory_menu(const std::string& sound_path) {
    // Guards against a close while another mode owns `cycletype`; without it that mode would be
    // reset and the cue played.
    if (gs->cycletype != CYCLE_INVENTORY) return;
    gs->cycletype = CYCLE_PLAY;
    gs->cyclechoice = 0;
    play_back(sound_path);
}

void handle_keydown(SDL_Keycode key, bool /*shift*/, const std::string& sound_path) {
    if (gs->cycletype != CYCLE_INVENTORY) return;
    switch (key) {
        case SDLK_ESCAPE: close_inventory_menu(sound_path); return;
        case SDLK_UP: step(-1, sound_path); return;
        case SDLK_DOWN: step(1, sound_path); return;
        case SDLK_LEFT: change_category(-1); return;
        case SDLK_RIGHT: change_category(1); return;
        case SDLK_RETURN:  // the main Enter only
            // On Close this does the same as Escape; on an item it only repeats the announcement.
            if (gs->cyclechoice == PREV_MENU_SENTINEL) close_inventory_menu(sound_path);
            else announce();
            return;
        // Keys not handled above go on to the letter test. SDL's codes for letters and digits are
        // their ASCII values, so the cast there gives the character itself.
        default: break;
    }
    // The key's own letter or digit, whatever the modifiers held.
    if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) jump(static_cast<char>(key));
}

namespace detail {

int category_of(const std::string& name) {
    // The exact name is looked up first, so a weapon stays a weapon even if its name contains a
    // keyword. Among the keyword tables the first match wins: "Ammo Pouch" is ammo, not an
    // accessory.
    if (weapons::WEAPON_DATA().contains(name)) return WEAPONS;
    const std::string lower = text::lower(name);
    if (has_keyword(lower, AMMO_KEYWORDS)) return AMMO;
    if (has_keyword(lower, ARMOR_KEYWORDS)) return ARMOR;
    if (has_keyword(lower, ACCESSORY_KEYWORDS)) return ACCESSORIES;
    return MISC;
}

std::vector<int> slots_of(int category) {
    std::vector<int> out;
    // Ends at the first unfilled slot, and the result is in ascending order, which is why callers
    // can take `front` as the first item and `back` as the last.
    for (int slot = 1; filled(slot); ++slot)
        if (category == ALL || category_of(gs->item[static_cast<std::size_t>(slot)]) == category) out.push_back(slot);
    return out;
}

}  // namespace detail

const Api& api() {
    // Built at the first call and kept until the program ends, so the reference stays valid for
    // callers that hold it.
    static const Api table{.open_inventory_menu = open_inventory_menu,
                           .close_inventory_menu = close_inventory_menu,
                           .handle_keydown = handle_keydown};
    return table;
}

}  // namespace menu_inventory
