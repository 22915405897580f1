// The inventory browser: opening on an empty and a filled inventory, stepping through a category and
// over its Close position, the six categories and the rules that sort items into them (the weapon
// table as it is now), the announcements with amounts and the equipped weapon's clip, the keys that
// jump by first letter whatever the modifiers, and which lines enter the message history. The sound
// engine and the weapon table are fake tables in the test registry; speech records what it says.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "support/fake_sound.h"
#include "support/quiet_tables.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "ui/menu_inventory.h"
#include "ui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string PACK = "pack";
const std::string BACK = "pack/Menu/Back.ogg";

struct InventoryEngine {
    static inline std::set<std::string> present;
    // Names the pack answers with a file of the same stem elsewhere.
    static inline std::map<std::string, std::string> same_stem;
    static inline tbtest::RecordingSoundManager* manager = nullptr;
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .get_sound_manager = []() -> sound::SoundManager& { return *manager; },
            .find_sound = [](const std::string& p) {
                if (present.count(p)) return p;
                const auto it = same_stem.find(p);
                return it != same_stem.end() ? it->second : std::string();
            },
            .menu_scale = [] { return 0.4; },
        });
        return t;
    }
};

struct Weapons {
    static inline weapons::WeaponTable table;
    static const weapons::Api& api() {
        static const weapons::Api t =
            tbtest::quiet_rest(weapons::Api{.weapon_data = []() -> weapons::WeaponTable& { return table; }});
        return t;
    }
};

class InventoryBrowserTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        InventoryEngine::manager = &manager_;
        InventoryEngine::present = {BACK};
        InventoryEngine::same_stem.clear();
        registry_.add("sound", &InventoryEngine::table());
        Weapons::table.clear();
        for (const char* w : {"Glock 19", "Throwing knife", "Ammo Crusher"}) Weapons::table[w];
        registry_.add("weapons", &Weapons::api());
        i18n::detail::reset();
        sound_names::forget();
        gs->cycletype = 0;
    }
    void TearDown() override {
        sound_names::forget();
        Weapons::table.clear();
        UiTest::TearDown();
    }

    static void fill(const std::vector<std::pair<std::string, int>>& items) {
        for (const auto& [name, amount] : items) inventory::add_item(name, amount);
    }
    static Lines open() { return said(uitest::console_of([] { menu_inventory::open_inventory_menu(); })); }
    static Lines press(SDL_Keycode k, bool shift = false) {
        return said(uitest::console_of([&] { menu_inventory::handle_keydown(k, shift, PACK); }));
    }
};

TEST_F(InventoryBrowserTest, AnEmptyInventory) {
    EXPECT_EQ(open(), Lines{"Inventory is empty."});
    EXPECT_EQ(gs->cycletype, 22);
    EXPECT_EQ(gs->cyclechoice, 0);
    EXPECT_EQ(gs->inventoryselected, 0);
    EXPECT_TRUE(cues().empty()) << "opening plays no cue";
    EXPECT_EQ(press(SDLK_UP), Lines{"No items in this category."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"No items in this category."});
    EXPECT_EQ(gs->cyclechoice, 0);
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Only weapons", "No items."}));
    EXPECT_EQ(gs->inventoryselected, 1);
    EXPECT_EQ(gs->cyclechoice, -1);
    EXPECT_EQ(press(SDLK_a), Lines{}) << "no slots: the jump does nothing";
    EXPECT_TRUE(cues().empty());
    // Enter on Close closes with the Back cue, saying nothing.
    EXPECT_EQ(press(SDLK_RETURN), Lines{});
    EXPECT_EQ(gs->cycletype, 0);
    EXPECT_EQ(gs->cyclechoice, 0);
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, BACK);
    EXPECT_EQ(manager_.played[0].volume, 0.4);
    EXPECT_EQ(manager_.played[0].pan, 0.0);
    // The category names and "No items." stay out of the history.
    EXPECT_EQ(history(), (Lines{"Inventory is empty.", "No items in this category.", "No items in this category."}));
}

TEST_F(InventoryBrowserTest, SteppingGoesOverTheClosePosition) {
    fill({{"Axe", 1}, {"9mm ammo", 30}, {"Bandages", 3}});
    EXPECT_EQ(open(), Lines{"Axe."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"9mm ammo, 30."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Bandages, 3."});
    EXPECT_TRUE(cues().empty());
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Close."});
    EXPECT_EQ(gs->cyclechoice, -1);
    EXPECT_EQ(cues(), Lines{BACK});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Axe."});
    EXPECT_EQ(press(SDLK_UP), Lines{"Close."});
    EXPECT_EQ(press(SDLK_UP), Lines{"Bandages, 3."});
    EXPECT_EQ(cues(), (Lines{BACK, BACK}));
    EXPECT_EQ(gs->cycletype, 22) << "the Close position is not closing";
    EXPECT_EQ(history(), (Lines{"Axe.", "9mm ammo, 30.", "Bandages, 3.", "Close.", "Axe.", "Close.", "Bandages, 3."}));
    // Escape closes from anywhere.
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{});
    EXPECT_EQ(gs->cycletype, 0);
}

TEST_F(InventoryBrowserTest, TheBackCueIsOnlyTheExactFile) {
    struct Case {
        const char* name;
        std::set<std::string> present;
        std::map<std::string, std::string> same_stem;
        Lines cues;
    };
    const Case cases[] = {
        {"the file", {BACK}, {}, {BACK}},
        {"none", {}, {}, {}},
        {"only a file of the same stem elsewhere", {}, {{BACK, "pack/Other/Back.ogg"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InventoryEngine::present = c.present;
        InventoryEngine::same_stem = c.same_stem;
        sound_names::forget();
        manager_.played.clear();
        open();
        menu_inventory::close_inventory_menu(PACK);
        EXPECT_EQ(cues(), c.cues);
        EXPECT_EQ(gs->cycletype, 0);
    }
}

TEST_F(InventoryBrowserTest, ItemsSortIntoCategoriesByTheFirstRuleThatMatches) {
    struct Case {
        const char* item;
        int category;
    };
    const Case cases[] = {
        {"Glock 19", 1},        {"Ammo Crusher", 1},  // a weapon-table key, "ammo" or not
        {"ammo belt", 2},       {"9MM AMMO", 2},      {"Diesel fuel", 2}, {"Bandages", 2},
        {"12 gauge shells", 2}, {"Crossbow bolts", 2}, {"Kevlar vest", 3}, {"Riot shield", 3},
        {"Backpack", 4},        {"Leather belt", 4},   {"Canned beans", 5}, {"", 5},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_inventory::detail::category_of(c.item), c.category) << c.item;
    // The table as it is now: the server's definitions refill it in place.
    EXPECT_EQ(menu_inventory::detail::category_of("Rusty pipe"), 5);
    Weapons::table["Rusty pipe"];
    EXPECT_EQ(menu_inventory::detail::category_of("Rusty pipe"), 1);
}

TEST_F(InventoryBrowserTest, CategoriesWrapAndStartAtTheirFirstItem) {
    fill({{"Canned beans", 2}, {"Glock 19", 1}, {"9mm ammo", 30}, {"Kevlar vest", 1}, {"Glock 19 ammo", 5}});
    open();
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Only weapons", "Glock 19."}));
    EXPECT_EQ(gs->cyclechoice, 2);
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Only ammo", "9mm ammo, 30."}));
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Glock 19 ammo, 5."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Close."});
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Only armor", "Kevlar vest."}));
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Only accessories", "No items."}));
    EXPECT_EQ(gs->cyclechoice, -1);
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Miscellaneous items", "Canned beans, 2."}));
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"All items", "Canned beans, 2."}));
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Miscellaneous items", "Canned beans, 2."}));
    EXPECT_EQ(gs->inventoryselected, 5);
    // A selection that is not one of the category's slots steps to its first.
    gs->cyclechoice = 3;
    EXPECT_EQ(press(SDLK_UP), Lines{"Canned beans, 2."});
    // The category's name stays out of the history; the item after it enters.
    const Lines h = history();
    EXPECT_EQ(std::count(h.begin(), h.end(), "Only weapons"), 0);
    EXPECT_EQ(std::count(h.begin(), h.end(), "No items."), 0);
    EXPECT_EQ(std::count(h.begin(), h.end(), "Kevlar vest."), 1);
    // Reopened: back on All items, the first slot.
    press(SDLK_ESCAPE);
    EXPECT_EQ(open(), Lines{"Canned beans, 2."});
    EXPECT_EQ(gs->inventoryselected, 0);
}

TEST_F(InventoryBrowserTest, TheEquippedWeaponIsAnnouncedWithItsClip) {
    struct Case {
        const char* name;
        int amount, ammo, capacity;
        std::string line;
    };
    const Case cases[] = {
        {"Glock 19", 1, 7, 12, "Glock 19, 7 of 12, equipped."},
        {"Glock 19", 1, 0, 12, "Glock 19, 0 of 12, equipped."},
        {"Throwing knife", 3, 3, 0, "Throwing knife, 3, equipped."},
        {"Throwing knife", 1, 0, 0, "Throwing knife, equipped."},
    };
    for (const Case& c : cases) {
        *gs = GameState{};
        gs->cycletype = 0;
        fill({{c.name, c.amount}});
        gs->myweapon = 1;
        gs->ammo = c.ammo;
        gs->ammo2 = c.capacity;
        EXPECT_EQ(open(), Lines{c.line}) << c.name;
        EXPECT_EQ(press(SDLK_RETURN), Lines{c.line}) << "Enter says it again";
    }
}

TEST_F(InventoryBrowserTest, LettersAndDigitsJumpWhateverTheModifiers) {
    fill({{"Axe", 1}, {"Apple", 4}, {"9mm ammo", 30}, {"Bandages", 3}, {"Antidote", 1}});
    open();
    EXPECT_EQ(press(SDLK_a), Lines{"Apple, 4."});
    EXPECT_EQ(press(SDLK_a, true), Lines{"Antidote."}) << "Shift held";
    EXPECT_EQ(press(SDLK_a), Lines{"Axe."}) << "wrapping";
    EXPECT_EQ(press(SDLK_9), Lines{"9mm ammo, 30."});
    EXPECT_EQ(press(SDLK_9), Lines{}) << "the only one: silent";
    EXPECT_EQ(press(SDLK_z), Lines{});
    // Ctrl or Alt held reaches the browser as the same key code: still a jump.
    const SDL_Keymod saved = SDL_GetModState();
    SDL_SetModState(KMOD_LCTRL);
    EXPECT_EQ(press(SDLK_b), Lines{"Bandages, 3."});
    SDL_SetModState(saved);
    // From Close the search runs from the first item.
    press(SDLK_UP);
    press(SDLK_UP);
    press(SDLK_UP);
    press(SDLK_UP);
    EXPECT_EQ(gs->cyclechoice, -1);
    EXPECT_EQ(press(SDLK_a), Lines{"Apple, 4."});
    EXPECT_TRUE(cues().size() == 1u) << "the jump plays no cue, only Close did";
    // Keys that are not the browser's do nothing, the keypad's Enter among them.
    gs->cyclechoice = -1;
    for (SDL_Keycode k : {SDLK_KP_ENTER, SDLK_SPACE, SDLK_TAB, SDLK_F1, SDLK_PERIOD}) {
        EXPECT_EQ(press(k), Lines{}) << SDL_GetKeyName(k);
        EXPECT_EQ(gs->cycletype, 22) << SDL_GetKeyName(k);
        EXPECT_EQ(gs->cyclechoice, -1) << SDL_GetKeyName(k);
    }
}

TEST_F(InventoryBrowserTest, TheSelectionIsASlotNumberAndNotAdjusted) {
    fill({{"Axe", 1}, {"Apple", 4}, {"Bandages", 3}});
    open();
    press(SDLK_DOWN);
    press(SDLK_DOWN);
    ASSERT_EQ(gs->cyclechoice, 3);
    // The server takes the apples: the selection stays slot 3, now beyond the filled slots, and is silent.
    inventory::remove_item(2, 4);
    EXPECT_EQ(press(SDLK_RETURN), Lines{});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Axe."}) << "not one of the slots: the first";
    // Nothing the browser does changes the inventory.
    EXPECT_EQ(gs->items, 2);
    EXPECT_EQ(gs->item[1], "Axe");
    EXPECT_EQ(gs->myweapon, 0);
}

}  // namespace
