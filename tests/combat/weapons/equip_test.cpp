// Equipping with the first draw's load and the remembered clips, selection by class and category,
// the ammunition lookup and the loot pickup.
#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_session.h"
#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::WeaponsTest;

// A refused slot must leave the drawn gun as it was. Slots 0 and -1 lie below the first slot, 3
// and 71 lie past the two items carried, and slot 1 exists but holds ammunition, which cannot be
// equipped.
TEST_F(WeaponsTest, RefusedSlotsChangeNothingAndSayNothing) {
    give({{"9mm ammo", 40}, {"Glock 19", 1}});
    ASSERT_TRUE(equip_weapon(2));
    // Reading the recorded speech and sounds also empties them, so what the successful draw left
    // behind does not count against the refusals below.
    spoken();
    played();
    // This is a full copy, taken after the draw moved 15 of the 40 rounds into the clip. The loop
    // never restores the state, so a change made by one refused slot would still show at the next.
    const GameState before = state_;
    for (int slot : {0, -1, 3, 71, 1}) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(equip_weapon(slot));
        EXPECT_EQ(gs->myweapon, before.myweapon);
        EXPECT_EQ(gs->ammo, before.ammo);
        EXPECT_EQ(gs->amount, before.amount);
    }
    EXPECT_TRUE(spoken().empty());
    EXPECT_TRUE(played().empty());
}

// The cases differ in where the clip's content comes from: the ammunition stack on a first draw,
// the remembered clip on a later one, the stack itself for a thrown weapon, and nothing for a
// melee weapon.
TEST_F(WeaponsTest, EquippingLoadsByTheKindOfWeapon) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, int>> items;
        std::vector<std::pair<std::string, int>> gunclip;  // remembered before, in the order drawn
        int slot;
        // myweapon and myammo are slots, with 0 for none. For a gun ammo is the loaded count and
        // ammo2 the capacity, while for a thrown weapon both are the size of the stack.
        int myweapon, myammo, ammo, ammo2;
        std::vector<std::pair<std::string, int>> after;  // the inventory afterwards
        int remembered;                                  // gunclip of the weapon; -1: none
    };
    // The expected slot can differ from the one asked for. With 10 rounds in slot 1 and the Glock
    // in slot 2, loading takes all 10, the emptied stack disappears and the gun moves up, so
    // myweapon is 1 and myammo 0. A remembered clip of 20 is cut to 15 and the surplus 5 do not
    // return to the inventory. A remembered clip of 0 is not refilled, although 30 rounds are
    // carried.
    const Case cases[] = {
        {.what = "first draw with plenty", .items = {{"9mm ammo", 40}, {"Glock 19", 1}}, .gunclip = {}, .slot = 2,
         .myweapon = 2, .myammo = 1, .ammo = 15, .ammo2 = 15, .after = {{"9mm ammo", 25}, {"Glock 19", 1}},
         .remembered = 15},
        {.what = "first draw takes the last rounds", .items = {{"9mm ammo", 10}, {"Glock 19", 1}}, .gunclip = {},
         .slot = 2, .myweapon = 1, .myammo = 0, .ammo = 10, .ammo2 = 15, .after = {{"Glock 19", 1}}, .remembered = 10},
        {.what = "first draw with none", .items = {{"Glock 19", 1}}, .gunclip = {}, .slot = 1, .myweapon = 1,
         .myammo = 0, .ammo = 0, .ammo2 = 15, .after = {{"Glock 19", 1}}, .remembered = 0},
        {.what = "an empty remembered clip stays empty", .items = {{"Glock 19", 1}, {"9mm ammo", 30}},
         .gunclip = {{"Glock 19", 0}}, .slot = 1, .myweapon = 1, .myammo = 2, .ammo = 0, .ammo2 = 15,
         .after = {{"Glock 19", 1}, {"9mm ammo", 30}}, .remembered = 0},
        {.what = "a remembered clip above the capacity", .items = {{"Glock 19", 1}}, .gunclip = {{"Glock 19", 20}},
         .slot = 1, .myweapon = 1, .myammo = 0, .ammo = 15, .ammo2 = 15, .after = {{"Glock 19", 1}}, .remembered = 15},
        {.what = "an empty stack is passed over", .items = {{"Glock 19", 1}, {"9mm ammo", 0}, {"Stone", 1}},
         .gunclip = {}, .slot = 1, .myweapon = 1, .myammo = 0, .ammo = 0, .ammo2 = 15,
         .after = {{"Glock 19", 1}, {"9mm ammo", 0}, {"Stone", 1}}, .remembered = 0},
        {.what = "thrown bottles", .items = {{"Axe", 1}, {"Bottles", 4}}, .gunclip = {}, .slot = 2, .myweapon = 2,
         .myammo = 2, .ammo = 4, .ammo2 = 4, .after = {{"Axe", 1}, {"Bottles", 4}}, .remembered = -1},
        {.what = "a melee weapon", .items = {{"Axe", 1}}, .gunclip = {}, .slot = 1, .myweapon = 1, .myammo = 0,
         .ammo = 0, .ammo2 = 0, .after = {{"Axe", 1}}, .remembered = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The game state is replaced for each case, so neither items nor remembered clips carry
        // over from the one before.
        state_ = GameState{};
        // The reload and the burst start out running, so the zeros expected below can come only
        // from the draw having ended them.
        gs->reloading = 7;
        detail::state().burst_left = 2;
        give(c.items);
        // Indexing a name that is not there yet creates its entry. The clips have to be in place
        // before the draw, which reads them to decide between a first draw and a later one.
        for (const auto& [weapon, rounds] : c.gunclip) gs->gunclip[weapon] = rounds;
        ASSERT_TRUE(equip_weapon(c.slot));
        EXPECT_EQ(gs->myweapon, c.myweapon);
        EXPECT_EQ(gs->myammo, c.myammo);
        EXPECT_EQ(gs->ammo, c.ammo);
        EXPECT_EQ(gs->ammo2, c.ammo2);
        EXPECT_EQ(gs->reloading, 0) << "a running reload ends";
        EXPECT_EQ(detail::state().burst_left, 0);
        std::vector<std::pair<std::string, int>> after;
        // Slots count from 1, and items is both the number of stacks and the last slot in use.
        for (int s = 1; s <= gs->items; ++s) after.emplace_back(gs->item[s], gs->amount[s]);
        EXPECT_EQ(after, c.after);
        // The name is read through myweapon and not through c.slot, because the gun may have moved
        // up when its ammunition stack ran out.
        const std::string name = gs->item[gs->myweapon];
        EXPECT_EQ(gs->lastgun, name);
        // Absence is tested with contains, because indexing would itself add the entry whose
        // absence is being checked.
        if (c.remembered < 0)
            EXPECT_FALSE(gs->gunclip.contains(name));
        else
            EXPECT_EQ(gs->gunclip[name], c.remembered);
    }
}

// The AK47 lies in the first slot but is drawn second, so the expected order cannot come from the
// inventory. Drawing the Glock 19 a second time must not move its entry to the end.
TEST_F(WeaponsTest, TheRememberedClipsKeepTheOrderTheGunsWereFirstDrawn) {
    // The inventory report adds the loaded rounds to their ammunition in this order.
    give({{"AK47", 1}, {"7.62mm ammo", 60}, {"Glock 19", 1}, {"9mm ammo", 40}});
    for (const char* gun : {"Glock 19", "AK47", "Glock 19"}) {
        SCOPED_TRACE(gun);
        // The slot is looked up by name at each draw, since loading can empty a stack and shift
        // the slots behind it.
        ASSERT_TRUE(equip_weapon(inventory::find_item(gun)));
    }
    // store_clip writes the live count into the entry of the gun in hand. The Glock's 15 becomes 3
    // in place, and the AK47 keeps the 40 it took from its 60 rounds.
    gs->ammo = 3;
    store_clip();
    std::vector<std::pair<std::string, int>> remembered(gs->gunclip.begin(), gs->gunclip.end());
    EXPECT_EQ(remembered, (std::vector<std::pair<std::string, int>>{{"Glock 19", 3}, {"AK47", 40}}));
}

// The weapon's own sound entry sets the pitch and the selected mode names another file for the
// same sound. The expected playback has the plain draw file at pitch 1.25, which shows that the
// mode's entry was not consulted.
TEST_F(WeaponsTest, EquippingPlaysTheDrawSoundAndSaysTheName) {
    pack_file("Weapons/G19/Draw.ogg");
    WEAPON_DATA().at("Glock 19").sounds = tbtest::server_sounds(R"({"draw": {"pitch": 1.25}})");
    WEAPON_DATA().at("Glock 19").modes = tbtest::server_modes(R"({"silenced": {"sounds": {"draw": {"file": "Quiet"}}}})");
    give({{"Glock 19", 1}});
    detail::state().mode_sel["Glock 19"] = "silenced";  // the draw is always the weapon's own sound
    ASSERT_TRUE(equip_weapon(1));
    EXPECT_EQ(played(), (std::vector<wtest::Played>{{"Weapons/G19/Draw.ogg", 1.0, 0.0, 1.25}}));
    EXPECT_EQ(spoken(), std::vector<std::string>{"Glock 19."});
    // The name goes into the message history as well as being spoken, unlike some of the refusals
    // in the firing tests.
    EXPECT_EQ(history().front(), "Glock 19.");
}

// Drawing another weapon removes the crate from the inventory and closes the gap. equip_weapon
// receives no session, so the drop shows up here as the crate_drop_pending flag.
TEST_F(WeaponsTest, TheCrateIsSetDownWhenAnotherSlotIsDrawn) {
    give({{"Crate", 1}, {"Axe", 1}});
    ASSERT_TRUE(equip_weapon(1));
    EXPECT_TRUE(equip_weapon(1)) << "drawing the crate's own slot keeps it";
    EXPECT_FALSE(gs->crate_drop_pending);
    // Slot 2 is asked for, but with the crate gone from slot 1 the axe ends up there, and myweapon
    // has to follow it.
    ASSERT_TRUE(equip_weapon(2));
    EXPECT_TRUE(gs->crate_drop_pending);
    EXPECT_EQ(gs->items, 1);
    EXPECT_EQ(gs->myweapon, 1) << "the axe moved up into the crate's slot";
    EXPECT_EQ(gs->item[1], "Axe");
}

TEST_F(WeaponsTest, UnequipAndTheThrownCount) {
    give({{"Glock 19", 1}, {"9mm ammo", 30}, {"Bottles", 3}});
    equip_weapon(1);
    // For a gun the loaded count is independent of the stacks carried, so a resync that copied a
    // stack size here would overwrite the 15 loaded rounds.
    resync_thrown_ammo();
    EXPECT_EQ(gs->ammo, 15) << "a gun is left alone";
    // The bottles are still in slot 3, because loading took 15 of the 30 rounds and left the
    // ammunition stack in slot 2.
    equip_weapon(3);
    // The stack grows from 3 to 5 while it is in hand. The resync brings both counters to the new
    // size without another draw.
    inventory::add_item("Bottles", 2);
    resync_thrown_ammo();
    EXPECT_EQ(gs->ammo, 5);
    EXPECT_EQ(gs->ammo2, 5);
    // Unlike a draw, putting the weapon away does not touch the reload counter. lastgun also keeps
    // the name, so the weapon last held is still known with nothing in hand.
    gs->reloading = 4;
    unequip_weapon();
    EXPECT_EQ(gs->myweapon, 0);
    EXPECT_EQ(gs->myammo, 0);
    EXPECT_EQ(gs->ammo, 0);
    EXPECT_EQ(gs->ammo2, 0);
    EXPECT_EQ(gs->reloading, 4);
    EXPECT_EQ(gs->lastgun, "Bottles");
}

TEST_F(WeaponsTest, TheClassKeyStepsThroughTheClassInTableOrder) {
    // Slot 2 holds a Desert Eagle, slot 4 a Glock 19, which stands earlier in the table.
    give({{"Axe", 1}, {"Desert Eagle", 1}, {".45 ACP ammo", 50}, {"Glock 19", 1}});
    // Of the 50 rounds some stay behind, so the ammunition stack keeps its slot and the Glock 19
    // remains in slot 4.
    ASSERT_TRUE(equip_weapon(2));
    spoken();
    EXPECT_TRUE(select_weapon_by_class(CLS_PISTOL, nullptr));
    EXPECT_EQ(gs->item[gs->myweapon], "Glock 19");
    EXPECT_TRUE(select_weapon_by_class(CLS_PISTOL, nullptr));
    EXPECT_EQ(gs->item[gs->myweapon], "Desert Eagle");
    EXPECT_EQ(spoken(), (std::vector<std::string>{"Glock 19.", "Desert Eagle."}));
    // No shotgun is carried, so the answer is false and the gun in hand stays. Telling the player
    // is left to whoever called.
    EXPECT_FALSE(select_weapon_by_class(CLS_SHOTGUN, nullptr));
    EXPECT_TRUE(spoken().empty()) << "the caller speaks the refusal";
}

TEST_F(WeaponsTest, TheClassKeyOnTheOnlyWeaponOfItsClassSpeaksItsStatus) {
    give({{"Glock 19", 1}, {"9mm ammo", 40}});
    ASSERT_TRUE(equip_weapon(1));
    // The reload is set after equip_weapon, which would have cleared it. That it is still 5 at the
    // end shows the gun was not drawn again.
    gs->reloading = 5;
    spoken();
    EXPECT_TRUE(select_weapon_by_class(CLS_PISTOL, nullptr));
    // The reserve is what the first draw left: 40 rounds less the 15 loaded makes 25.
    EXPECT_EQ(spoken(), std::vector<std::string>{"Glock 19, 15 of 15, and 25 9mm ammo in reserve."});
    EXPECT_EQ(gs->reloading, 5) << "only announcing leaves the reload running";
}

TEST_F(WeaponsTest, WithinTheCategory) {
    // The slots run AK47, AR15, M16 while the table runs AR15, AK47, M16, so the steps below tell
    // table order from slot order.
    give({{"AK47", 1}, {"AR15", 1}, {"M16", 1}, {"Axe", 1}});
    cycle_within_category(1, nullptr);
    EXPECT_EQ(gs->myweapon, 0) << "nothing equipped: nothing happens";
    EXPECT_TRUE(spoken().empty());
    ASSERT_TRUE(equip_weapon(2));  // AR15, the first assault rifle of the table
    cycle_within_category(-1, nullptr);
    EXPECT_EQ(gs->item[gs->myweapon], "M16") << "previous from the first wraps to the third";
    cycle_within_category(1, nullptr);
    EXPECT_EQ(gs->item[gs->myweapon], "AR15");
    cycle_within_category(1, nullptr);
    EXPECT_EQ(gs->item[gs->myweapon], "AK47");
    equip_weapon(4);
    spoken();
    cycle_within_category(1, nullptr);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Axe."}) << "the only one of its class: its status";
}

// The search for another class starts at the class in hand, or at an end picked by the direction
// when nothing is equipped. With an M79 and a Field kit carried and empty hands, next draws the
// Field kit and previous draws the M79.
TEST_F(WeaponsTest, CategoryKeys) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, int>> items;
        int equipped;  // slot, 0 for none
        int direction;
        // An empty name selects the other set of checks: the slot in hand must stay the same and
        // the speech must match said.
        std::string drawn;              // "" when nothing new is drawn
        std::vector<std::string> said;  // when nothing is drawn
    };
    const Case cases[] = {
        {.what = "onwards past the melee class", .items = {{"Benelli", 1}, {"Axe", 1}, {"M79", 1}}, .equipped = 1,
         .direction = 1, .drawn = "M79", .said = {}},
        {.what = "backwards", .items = {{"Benelli", 1}, {"Axe", 1}, {"M79", 1}}, .equipped = 1, .direction = -1,
         .drawn = "Axe", .said = {}},
        {.what = "only the class in hand", .items = {{"Benelli", 1}, {"SPAS12", 1}}, .equipped = 1, .direction = 1,
         .drawn = "", .said = {"Benelli, 0 of 8, and 0 Shotgun shells in reserve."}},
        {.what = "nothing equipped, next sweeps from the field kit", .items = {{"M79", 1}}, .equipped = 0,
         .direction = 1, .drawn = "M79", .said = {}},
        {.what = "nothing equipped, previous starts at explosives", .items = {{"M79", 1}, {"Field kit", 1}},
         .equipped = 0, .direction = -1, .drawn = "M79", .said = {}},
        {.what = "nothing equipped, next starts at the field kit", .items = {{"M79", 1}, {"Field kit", 1}},
         .equipped = 0, .direction = 1, .drawn = "Field kit", .said = {}},
        {.what = "no weapon at all", .items = {{"Stone", 1}}, .equipped = 0, .direction = 1, .drawn = "",
         .said = {"No weapon."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_ = GameState{};
        give(c.items);
        if (c.equipped) {
            ASSERT_TRUE(equip_weapon(c.equipped));
        }
        // The draw that prepared the case has already spoken the weapon's name, so it is read away
        // before the key is tried.
        spoken();
        const int before = gs->myweapon;
        cycle_category(c.direction, nullptr);
        if (c.drawn.empty()) {
            EXPECT_EQ(gs->myweapon, before);
            EXPECT_EQ(spoken(), c.said);
        } else {
            EXPECT_EQ(gs->item[gs->myweapon], c.drawn);
            EXPECT_EQ(spoken(), std::vector<std::string>{c.drawn + "."});
        }
    }
}

TEST_F(WeaponsTest, SelectionFollowsTheServersOrder) {
    // The list puts Glock 19 before Alpha, the reverse of both the alphabet and the slots given
    // below, so drawing the Glock first can come only from the order of this list.
    tbtest::apply_server_definitions(R"([{"name": "Glock 19", "class": 2}, {"name": "Alpha", "class": 2}])");
    give({{"Alpha", 1}, {"Glock 19", 1}});
    printed();
    EXPECT_TRUE(select_weapon_by_class(CLS_PISTOL, nullptr));
    EXPECT_EQ(gs->item[gs->myweapon], "Glock 19");
    // The same call fails here and succeeds once a crate is carried, although the list above does
    // not mention the crate.
    EXPECT_TRUE(select_weapon_by_class(CLS_SPECIAL, nullptr) == false);
    inventory::add_item("Crate", 1);
    EXPECT_TRUE(select_weapon_by_class(CLS_SPECIAL, nullptr)) << "a carried crate counts in its class";
}

TEST_F(WeaponsTest, TheAmmunitionLookup) {
    give({{"Axe", 1}, {"9mm ammo", 0}, {"9MM AMMO", 5}, {"Stone", 1}});
    // Adding an item tops up a stack already held, so the second stack of this name is written
    // straight into slot 5 and the item count is raised to cover it.
    gs->item[5] = "9mm ammo";
    gs->amount[5] = 30;
    gs->items = 5;
    // Slot 2 has the right name but no rounds, and slot 3 has rounds but a name in other letter
    // case. Both are passed over in favour of slot 5.
    EXPECT_EQ(detail::find_ammo_slot("9mm ammo"), 5);
    EXPECT_EQ(detail::find_ammo_slot("Arrows"), 0);
    // With slot 5 empty as well the answer is 0, even though the differently cased stack still
    // holds 5.
    gs->amount[5] = 0;
    EXPECT_EQ(detail::find_ammo_slot("9mm ammo"), 0);
}

// The reach is a limit on the squared distance, and the limit itself is outside it. In the tie
// case the squares are 0.5 for far and 0.09 for near and tie, so a later equal distance must not
// replace the first one found.
TEST_F(WeaponsTest, LootPickupTakesTheNearestWithinReachOnThisFloor) {
    struct Case {
        std::string what;
        std::vector<std::pair<LootId, MapLoot>> loot;
        bool found;
        std::vector<std::string> sent;
    };
    const auto at = [](double x, double y, int floor = 0) { return MapLoot{.x = x, .y = y, .floor = floor}; };
    // The player stands at (0, 0): 1.2 * 1.2 comes out as the constant 1.44 exactly there.
    const Case cases[] = {
        {.what = "1.44 is out of reach", .loot = {{LootId{1}, at(1.2, 0.0)}, {LootId{2}, at(0.0, -1.2)}},
         .found = false, .sent = {}},
        {.what = "1.43 is in reach", .loot = {{LootId{1}, at(std::sqrt(1.43), 0.0)}}, .found = true,
         .sent = {"send_pickup 1"}},
        {.what = "another floor at the player's feet", .loot = {{LootId{1}, at(0.0, 0.0, 1)}}, .found = false,
         .sent = {}},
        {.what = "the nearest wins, the first of equals", .loot = {{LootId{std::string("far")}, at(0.5, 0.5)},
                                                              {LootId{std::string("near")}, at(0.3, 0.0)},
                                                              {LootId{std::string("tie")}, at(-0.3, 0.0)}},
         .found = true, .sent = {"send_pickup near"}},
        {.what = "a crate counts", .loot = {{LootId{7}, MapLoot{.x = 0.0, .y = 0.5, .name = "Crate", .file = "Crate"}}},
         .found = true, .sent = {"send_pickup 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state_ = GameState{};
        for (const auto& [id, l] : c.loot) gs->map_loot.insert_or_assign(id, l);
        tbtest::RecordingSession session;
        // This call sends the request but leaves the loot on the map, which is why the second call
        // gives the same answer. The inventory stays empty in both.
        EXPECT_EQ(try_pickup_loot(&session), c.found);
        EXPECT_EQ(session.lines, c.sent);
        EXPECT_EQ(try_pickup_loot(nullptr), c.found) << "offline: the same answer, nothing sent";
        EXPECT_EQ(gs->items, 0);
    }
}

}  // namespace
