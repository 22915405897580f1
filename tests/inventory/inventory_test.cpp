/*
 * Exercises the inventory operations against the shared game state `gs`, in which held items sit
 * in slots numbered from 1 and 0 stands for no slot. Tests fill slots through `add_item`, or write
 * the arrays directly for states it would not produce, then check both the return values and the
 * raw fields. The weapon data comes from a small table registered under "weapons" before each
 * test, so the spoken lines rest on known entries. Speech is checked by capturing stdout while a
 * call runs and picking out its "[SAY]" lines.
 */
#include "inventory/inventory.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "support/fixtures.h"
#include "support/quiet_tables.h"

namespace {

using inventory::add_item;
using inventory::MAX_SLOTS;
using inventory::remove_item;

// Returns the same table on every call, so the entries `SetUp` inserts are the ones read later
// through the `weapon_data` function pointer.
weapons::WeaponTable& fake_weapon_table() {
    static weapons::WeaponTable t;
    return t;
}

class Inventory : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The table is static and outlives a test, so it is emptied first; otherwise entries left
        // by an earlier test in the same process would remain.
        fake_weapon_table().clear();
        fake_weapon_table().insert_or_assign("Glock 19", {.ammo_type = "9mm", .carry = false});
        // The carry flag selects the wording: this entry is spoken as "You are carrying a crate.",
        // while "Knife", also without an ammo type, is spoken by its name alone.
        fake_weapon_table().insert_or_assign("Crate", {.ammo_type = "", .carry = true});
        fake_weapon_table().insert_or_assign("Knife", {.ammo_type = "", .carry = false});
        // Static because the registry is handed its address, which must stay valid after `SetUp`
        // returns. Building it once is enough: it holds the accessor, not a copy of the entries.
        static const weapons::Api fake = tbtest::quiet_rest(weapons::Api{.weapon_data = &fake_weapon_table});
        registry_.add("weapons", &fake);
    }

    // Slots are given out in list order from 1, so on an empty inventory a test can name a slot by
    // position. A repeated name stacks instead of taking a new slot.
    void fill(const std::vector<std::pair<std::string, int>>& items) {
        for (auto& [name, amount] : items) add_item(name, amount);
    }

    // The lines spoken by `fn`, as echoed after "[SAY]".
    template <class Fn>
    std::vector<std::string> spoken(Fn fn) {
        ::testing::internal::CaptureStdout();
        fn();
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> lines;
        size_t pos = 0;
        // The tag with its space is 6 characters, hence the two sixes below: in "[SAY] Knife.\n"
        // the newline is at 12, so 6 characters from 6 give "Knife.". If the last line has no
        // newline, `end` is npos, the text runs to the end of the output and the next search ends
        // the loop.
        while ((pos = out.find("[SAY] ", pos)) != std::string::npos) {
            const size_t end = out.find('\n', pos);
            lines.push_back(out.substr(pos + 6, end - pos - 6));
            pos = end;
        }
        return lines;
    }
};

TEST_F(Inventory, AddingStacksByExactName) {
    EXPECT_EQ(add_item("Glock 19", 1), 1);
    // The result is the slot, not the new amount: this returns 1 again although the slot now holds
    // 3.
    EXPECT_EQ(add_item("Glock 19", 2), 1);
    EXPECT_EQ(add_item("glock 19"), 2) << "names compare with case";
    EXPECT_EQ(add_item(""), 0);
    EXPECT_EQ(gs->items, 2);
    EXPECT_EQ(gs->amount[1], 3);
    EXPECT_EQ(inventory::find_item("glock 19"), 2);
    EXPECT_EQ(inventory::find_item("Rope"), 0);
    EXPECT_EQ(inventory::count_item("Glock 19"), 3);
}

TEST_F(Inventory, ANegativeAmountIsRefused) {
    ASSERT_EQ(add_item("9mm ammo", 30), 1);
    // The refusal is whole: the stack stays at 30 rather than dropping to 25, and a new name takes
    // no slot.
    EXPECT_EQ(add_item("9mm ammo", -5), 0);
    EXPECT_EQ(add_item("Rope", -1), 0);
    EXPECT_EQ(gs->items, 1);
    EXPECT_EQ(gs->amount[1], 30);
}

TEST_F(Inventory, AFullInventoryStillStacksButTakesNoNewName) {
    // Each name is added with the default amount of 1, which is why adding 5 to "item70" below
    // gives 6. The array has 71 entries because index 0 comes before slots 1 to 70.
    for (int i = 1; i <= MAX_SLOTS; ++i) ASSERT_EQ(add_item("item" + std::to_string(i)), i);
    EXPECT_EQ(add_item("one too many"), 0);
    EXPECT_EQ(gs->items, MAX_SLOTS);
    EXPECT_EQ(add_item("item70", 5), 70);
    EXPECT_EQ(gs->amount[70], 6);
    EXPECT_EQ(gs->item.size(), 71u);
}

TEST_F(Inventory, RemovingMoreThanASlotHoldsIsRefused) {
    fill({{"Rope", 1}});
    EXPECT_FALSE(remove_item(1, 2));
    EXPECT_EQ(gs->amount[1], 1);
    // Slot 0 and the slot just past the last one held are both refused.
    EXPECT_FALSE(remove_item(0));
    EXPECT_FALSE(remove_item(2));
    EXPECT_TRUE(remove_item(1, 1));
    EXPECT_EQ(gs->items, 0);
    EXPECT_EQ(gs->item[1], "");
    EXPECT_EQ(gs->selecteditem, 0);
}

// A stack holds at most the largest int: whatever is added, and however a negative removal is
// asked for, the amount stops there rather than wrapping round to a debt; counts stop there too.
TEST_F(Inventory, AmountsStopAtTheLargestIntInsteadOfWrapping) {
    constexpr int MAX = std::numeric_limits<int>::max();
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> adds;  // each (name, amount) added in turn
        int remove_from_slot_1;                         // then removed from slot 1 (0: nothing)
        int amount;                                     // slot 1 holds then
        int count;                                      // count_item of slot 1's name
    };
    // In "a negative removal past the largest", 10 less -MAX would be MAX + 10, so the slot stops
    // at MAX. In the last case the 9 added on top of MAX is lost, not remembered: removing MAX - 1
    // leaves 1.
    const std::vector<Case> cases = {
        {"the largest onto one held", {{"Food", 1}, {"Food", MAX}}, 0, MAX, MAX},
        {"the largest twice", {{"Food", MAX}, {"Food", MAX}}, 0, MAX, MAX},
        {"one onto the largest", {{"Food", MAX}, {"Food", 1}}, 0, MAX, MAX},
        {"just up to the largest", {{"Food", MAX - 2}, {"Food", 2}}, 0, MAX, MAX},
        {"a negative removal from the largest", {{"Food", MAX}}, -5, MAX, MAX},
        {"a negative removal past the largest", {{"Food", 10}}, -MAX, MAX, MAX},
        {"a removal from the largest", {{"Food", MAX}, {"Food", 9}}, MAX - 1, 1, 1},
    };
    for (const Case& c : cases) {
        // The cases share one state, so it is wiped by hand; "Food" then lands in slot 1 each
        // time.
        gs->items = 0;
        gs->item.fill("");
        gs->amount.fill(0);
        fill(c.adds);
        if (c.remove_from_slot_1 != 0) {
            EXPECT_TRUE(remove_item(1, c.remove_from_slot_1)) << c.what;
        }
        EXPECT_EQ(gs->items, 1) << c.what;
        EXPECT_EQ(gs->amount[1], c.amount) << c.what;
        EXPECT_EQ(inventory::count_item(gs->item[1]), c.count) << c.what;
    }
    // Two slots of one name (written directly: the operations stack a name in one slot) count up to
    // the largest int, not past it.
    gs->items = 2;
    gs->item[1] = gs->item[2] = "Food";
    gs->amount[1] = gs->amount[2] = MAX;
    EXPECT_EQ(inventory::count_item("Food"), MAX);
}

TEST_F(Inventory, ClosingASlotMovesTheWeaponAndAmmunitionSlots) {
    // The slots are a 1, 9mm 2, c 3, Glock 19 4, e 5. Closing slot 3 must move the weapon to 3 and
    // the selection to 4 but leave the ammunition at 2.
    fill({{"a", 1}, {"9mm", 30}, {"c", 1}, {"Glock 19", 1}, {"e", 1}});
    gs->myweapon = 4;
    gs->myammo = 2;
    gs->ammo = 12;
    gs->ammo2 = 15;
    gs->selecteditem = 5;

    ASSERT_TRUE(remove_item(3));  // below the weapon, above the ammunition
    EXPECT_EQ(gs->myweapon, 3);
    EXPECT_EQ(gs->myammo, 2);
    EXPECT_EQ(gs->selecteditem, 4);
    EXPECT_EQ(gs->item[3], "Glock 19");
    EXPECT_EQ(gs->item[5], "");

    ASSERT_TRUE(remove_item(2, 30));  // the ammunition slot itself
    // The pistol slides down into slot 2 here, so an ammunition slot left at 2 would point at the
    // weapon.
    EXPECT_EQ(gs->myammo, 0);
    EXPECT_EQ(gs->myweapon, 2);

    ASSERT_TRUE(remove_item(2));  // the weapon's own slot unequips it
    EXPECT_EQ(gs->myweapon, 0);
    EXPECT_EQ(gs->ammo, 0);
    EXPECT_EQ(gs->ammo2, 0);
    EXPECT_EQ(gs->items, 2);

    ASSERT_TRUE(remove_item(2));  // above everything held: nothing follows
    EXPECT_EQ(gs->items, 1);
    // The selection falls back to the last item still held, not to 0.
    EXPECT_EQ(gs->selecteditem, 1);
}

TEST_F(Inventory, WeaponStatusLines) {
    struct Case {
        std::vector<std::pair<std::string, int>> items;
        // `weapon` and `ammo_slot` are positions in `items` counted from 1, with 0 for none.
        int weapon, ammo_slot, loaded, cap;
        std::string line;
    };
    // With nothing loaded and no capacity the ammunition is "on hand"; with 7 and 15 it becomes "7
    // of 15" and the slot's 20 are the reserve. "Sling" is not in the weapon table, yet its line
    // still names the item in the ammunition slot.
    const Case cases[] = {
        {{{"Glock 19", 1}}, 0, 0, 0, 0, "No weapon."},
        {{{"Crate", 1}}, 1, 0, 0, 0, "You are carrying a crate."},
        {{{"Glock 19", 1}, {"9mm", 20}}, 1, 2, 0, 0, "Glock 19, 20 9mm on hand."},
        {{{"Knife", 1}}, 1, 0, 0, 0, "Knife."},
        {{{"Glock 19", 1}, {"9mm", 20}}, 1, 2, 7, 15, "Glock 19, 7 of 15, and 20 9mm in reserve."},
        {{{"Sling", 1}, {"Pebble", 4}}, 1, 2, 1, 1, "Sling, 1 of 1, and 4 Pebble in reserve."},
        {{{"Knife", 1}}, 1, 0, 3, 5, "Knife, 3 of 5."},
    };
    for (const auto& c : cases) {
        // A new state for each case, so the slots count from 1 again and no equipped weapon
        // carries over.
        state_ = GameState{};
        fill(c.items);
        gs->myweapon = c.weapon;
        gs->myammo = c.ammo_slot;
        gs->ammo = c.loaded;
        gs->ammo2 = c.cap;
        EXPECT_EQ(spoken([] { inventory::announce_weapon_status(); }), std::vector<std::string>{c.line});
    }
}

TEST_F(Inventory, BrowsingWrapsAndAnnouncesTheSelection) {
    EXPECT_EQ(spoken([] { inventory::cycle_inventory(); }), std::vector<std::string>{"Inventory is empty."});
    fill({{"Glock 19", 1}, {"9mm", 20}});
    gs->myweapon = 1;
    gs->ammo = 3;
    gs->ammo2 = 15;
    // The equipped weapon is spoken with its loaded count and capacity; other items are spoken
    // with their amount.
    EXPECT_EQ(spoken([] { inventory::open_inventory(); }), std::vector<std::string>{"Glock 19, 3 of 15, equipped."});
    EXPECT_EQ(spoken([] { inventory::cycle_inventory(1); }), std::vector<std::string>{"9mm, 20."});
    // With two items held, a step forward from slot 2 wraps to 1, and a step back from 1 wraps to
    // 2.
    EXPECT_EQ(spoken([] { inventory::cycle_inventory(1); }), std::vector<std::string>{"Glock 19, 3 of 15, equipped."});
    EXPECT_EQ(spoken([] { inventory::cycle_inventory(-1); }), std::vector<std::string>{"9mm, 20."});
    gs->selecteditem = 0;
    EXPECT_EQ(spoken([] { inventory::announce_selected(); }), std::vector<std::string>{"No item selected."});
    EXPECT_FALSE(inventory::get_item(3).has_value());
    EXPECT_EQ(inventory::get_item(2)->amount, 20);
}

}  // namespace
