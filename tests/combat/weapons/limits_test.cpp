// Clip capacity and the clip change, the movement factor, the scope, the firing and summoning gates,
// the remembered clip and setting the crate down.
#include <gtest/gtest.h>

#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::WeaponsTest;

// Fixture for weapon limits: hold() installs a changed record in the live weapon table and equips
// it, so a test drives cycle_mode(), tick_weapons() and the gates against values it chose itself.
// Slots count from 1, and gs->myweapon 0 means empty hands.
class Limits : public WeaponsTest {
protected:
    // A record of "Glock 19" with its own values, equipped from slot 1 with `loaded` rounds.
    void hold(const WeaponDefinition& d, int loaded) {
        // The record and the remembered clip go in before equipping, because equip_weapon() takes
        // the capacity from the one and the rounds from the other.
        WEAPON_DATA().insert_or_assign("Glock 19", d);
        gs->gunclip["Glock 19"] = loaded;
        give({{"Glock 19", 1}});
        ASSERT_TRUE(equip_weapon(1));
        // Equipping caps the remembered rounds at the capacity. An ASSERT in a helper leaves just
        // the helper, so the test itself would run on after a failure here.
        ASSERT_EQ(gs->ammo, std::min(loaded, gs->ammo2));
        // Drops whatever equipping said, so that a later spoken() holds the lines of the tested
        // step alone.
        spoken();
    }
    // Returns a changed copy of the current record; the weapon table keeps its old one until
    // hold() stores the copy.
    WeaponDefinition glock(int clip, const char* modes) {
        WeaponDefinition d = row("Glock 19");
        d.clip = clip;
        d.modes = tbtest::server_modes(modes);
        return d;
    }
};

TEST_F(Limits, ClipSizeReadsTheModeOrTheRecord) {
    // Covers the forms a mode's clip can take: 12.9 is cut to 12, the text "8" is read as 8, and a
    // mode without a clip falls back to the record's 30, as does the base mode "".
    const WeaponDefinition d = glock(30, R"({"short": {"clip": 10}, "odd": {"clip": 12.9}, "text": {"clip": "8"}, "none": {}})");
    struct Case {
        std::string mode;
        int clip;
    };
    for (const Case& c : {Case{"", 30}, Case{"short", 10}, Case{"odd", 12}, Case{"text", 8}, Case{"none", 30}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(clip_size("Glock 19", d, c.mode), c.clip);
    }
}

TEST_F(Limits, ASmallerClipSendsTheSpareRoundsBackAndALargerOneLeavesTheRounds) {
    // With 25 rounds loaded, the switch to a clip of 10 frees 25 - 10 = 15 rounds, which join the
    // 5 already carried and make 20.
    hold(glock(30, R"({"short": {"clip": 10}})"), 25);
    give({{"9mm ammo", 5}});
    cycle_mode();
    EXPECT_EQ(gs->ammo2, 10);
    EXPECT_EQ(gs->ammo, 10);
    EXPECT_EQ(inventory::count_item("9mm ammo"), 20);
    // The remembered clip has to shrink with the loaded rounds; a stale 25 would bring back rounds
    // that are already in the inventory.
    EXPECT_EQ(gs->gunclip["Glock 19"], 10);
    // Back in the base mode the capacity is 30 again, but the switch does not reload: the 10
    // rounds stay and the inventory keeps its 20.
    cycle_mode();
    EXPECT_EQ(gs->ammo2, 30);
    EXPECT_EQ(gs->ammo, 10);
    EXPECT_EQ(inventory::count_item("9mm ammo"), 20);
}

TEST_F(Limits, ASwitchBetweenEqualClipsWritesNothing) {
    // Mode "b" names no clip and so takes the record's 30, which makes both switches run between
    // equal capacities.
    hold(glock(30, R"({"a": {"clip": 30}, "b": {}})"), 25);
    // The 99 matches neither the rounds nor the capacity, so a store of the 25 loaded rounds would
    // show at once.
    gs->gunclip["Glock 19"] = 99;  // would be overwritten by a store
    cycle_mode();
    cycle_mode();
    EXPECT_EQ(gs->ammo, 25);
    EXPECT_EQ(gs->ammo2, 30);
    EXPECT_EQ(gs->gunclip["Glock 19"], 99);
}

TEST_F(Limits, SpareRoundsWithNowhereToGoRefuseTheSwitch) {
    hold(glock(30, R"({"short": {"clip": 10}})"), 25);
    // Differently named items fill the slots from 2 up beside the pistol in slot 1, leaving
    // neither a free slot nor a stack for the 15 spare rounds.
    for (int i = 2; i <= inventory::MAX_SLOTS; ++i) inventory::add_item("Stone " + std::to_string(i), 1);
    ASSERT_EQ(gs->items, inventory::MAX_SLOTS);
    cycle_mode();
    EXPECT_EQ(spoken(), std::vector<std::string>{"No room in the inventory for the spare rounds."});
    // A refusal has to leave mode, rounds and capacity as they were. A switch that went through
    // halfway would leave 25 rounds in a clip of 10.
    EXPECT_EQ(current_mode("Glock 19", row("Glock 19")), "");
    EXPECT_EQ(gs->ammo, 25);
    EXPECT_EQ(gs->ammo2, 30);
    // Once a stack of that ammunition exists the rounds join it.
    inventory::remove_item(inventory::MAX_SLOTS, 1);
    // The freed slot goes to a stack of a single round, so the inventory is full again and the 15
    // spare rounds can only join that stack: 1 + 15 = 16.
    inventory::add_item("9mm ammo", 1);
    cycle_mode();
    EXPECT_EQ(inventory::count_item("9mm ammo"), 16);
    EXPECT_EQ(current_mode("Glock 19", row("Glock 19")), "short");
}

TEST_F(Limits, TheSpeedFactorOfTheEquippedWeapon) {
    EXPECT_EQ(speed_mult(), 1.0) << "nothing equipped";
    WeaponDefinition d = glock(15, R"({"heavy": {"speedMult": 0.5}, "light": {}, "still": {"speedMult": 0}})");
    d.speed_mult = 0.8;
    hold(d, 0);
    struct Case {
        int presses;
        double factor;
    };
    // The presses add up from case to case: base 0.8, "heavy" 0.5, "light" without a value back to
    // the record's 0.8, then "still" with its own 0. A 0 given by a mode counts as a real factor.
    for (const Case& c : {Case{0, 0.8}, Case{1, 0.5}, Case{1, 0.8}, Case{1, 0.0}}) {
        for (int i = 0; i < c.presses; ++i) cycle_mode();
        EXPECT_EQ(speed_mult(), c.factor) << current_mode("Glock 19", row("Glock 19"));
    }
    WEAPON_DATA().at("Glock 19").speed_mult = 0.0;
    // One more press leads from "still" back to the base mode, where the record's own 0 is read
    // and counts as not set.
    cycle_mode();
    EXPECT_EQ(speed_mult(), 1.0) << "a record's 0 reads as 1.0";
}

TEST_F(Limits, OnlyTheScopedWeaponsHaveAScopeDistance) {
    give({{"Anzio 20mm", 1}, {"Glock 19", 1}});
    // The pistol gets a mode named "scope", to show that the mode's name alone gives no distance;
    // the weapon must have one too.
    WEAPON_DATA().at("Glock 19").modes = tbtest::server_modes(R"({"scope": {}})");
    ASSERT_TRUE(equip_weapon(1));
    EXPECT_EQ(scope_distance(), 0.0);
    cycle_mode();
    EXPECT_EQ(scope_distance(), 60.0);
    ASSERT_TRUE(equip_weapon(2));
    cycle_mode();
    EXPECT_EQ(current_mode("Glock 19", row("Glock 19")), "scope");
    EXPECT_EQ(scope_distance(), 0.0) << "a server's scope mode on a weapon without a scope distance";
    // Empties the hands directly, without going through equip_weapon().
    gs->myweapon = 0;
    EXPECT_EQ(scope_distance(), 0.0);
}

TEST_F(Limits, TheWeaponTickKeepsTheScopeDistanceAndPingsWhileItIsRaised) {
    pack_file("Weapons/M40/ScopePing.ogg");
    give({{"M40", 1}, {"Glock 19", 1}});
    ASSERT_TRUE(equip_weapon(1));
    cycle_mode();
    // Clears the cues of equipping and raising the scope, since the loop below takes any sound at
    // all for a ping.
    played();
    std::vector<int> pings;
    // 95 ticks cover three full rounds of 30 and stop 5 ticks into the fourth, so the count is
    // left part way when the weapon changes.
    for (int tick = 1; tick <= 95; ++tick) {
        tick_weapons(nullptr);
        if (!played().empty()) pings.push_back(tick);
    }
    EXPECT_EQ(pings, (std::vector<int>{30, 60, 90}));
    EXPECT_EQ(gs->scope_dist, 40.0);
    ASSERT_TRUE(equip_weapon(2));
    played();
    tick_weapons(nullptr);
    EXPECT_EQ(gs->scope_dist, 0.0) << "another weapon in hand: no scope from the next tick";
    // The scope mode is still stored for the M40, so equipping it again raises the scope without a
    // press of the mode key.
    ASSERT_TRUE(equip_weapon(1));
    played();
    for (int tick = 1; tick <= 30; ++tick) {
        tick_weapons(nullptr);
        // The second run is recorded from 100 up to keep it apart from the first. A count carried
        // over from 5 ticks past the last ping would sound at 125 instead of 130.
        if (!played().empty()) pings.push_back(100 + tick);
    }
    EXPECT_EQ(pings.back(), 130) << "the count starts afresh when the scope is raised again";
}

TEST_F(Limits, TheFiringGate) {
    WeaponDefinition braced = glock(15, R"({"brace": {}})");
    braced.require_mode = "brace";
    hold(braced, 0);
    EXPECT_FALSE(can_fire_now("Glock 19", row("Glock 19")));
    cycle_mode();
    EXPECT_TRUE(can_fire_now("Glock 19", row("Glock 19")));
    // The required mode is still active here, so this shows that no_fire overrides a met
    // requirement.
    WEAPON_DATA().at("Glock 19").no_fire = true;
    EXPECT_FALSE(can_fire_now("Glock 19", row("Glock 19")));
    // This copy is passed straight to the gate and not stored, while the equipped pistol stays in
    // "brace", which does not satisfy "crouch".
    WeaponDefinition missing = row("Glock 19");
    missing.no_fire = false;
    missing.require_mode = "crouch";  // not offered: never fires
    EXPECT_FALSE(can_fire_now("Glock 19", missing));
    EXPECT_TRUE(can_fire_now("Axe", row("Axe")));
}

// Each refused case breaks a single condition and meets the other two, so its answer can come from
// that one check alone.
TEST_F(Limits, TheSummoningGate) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, int>> items;
        std::vector<MpZombie> zombies;
        double x, y;
        std::optional<std::string> answer;
    };
    // Type 15 is what the gate counts as a tentacle. The distance limit is inclusive: from (10.5,
    // 7.49) to (13.5, 11.49) is 3 across and 4 down, exactly 5 tiles.
    const auto tentacle = [](double x, double y, int floor) { return MpZombie{.type = 15, .x = x, .y = y, .floor = floor}; };
    const Case cases[] = {
        {.what = "no biomass", .items = {}, .zombies = {}, .x = 10.5, .y = 7.49,
         .answer = "You need 1 biomass to summon a tentacle."},
        {.what = "a tentacle exactly 5 tiles away", .items = {{"Biomass", 1}}, .zombies = {tentacle(13.5, 11.49, 0)},
         .x = 10.5, .y = 7.49, .answer = "A tentacle already exists within 5 tiles."},
        {.what = "a tentacle on another floor", .items = {{"Biomass", 1}}, .zombies = {tentacle(10.5, 10.49, 1)},
         .x = 10.5, .y = 7.49, .answer = std::nullopt},
        {.what = "another zombie type nearby", .items = {{"Biomass", 1}},
         .zombies = {MpZombie{.type = 3, .x = 11.0, .y = 7.5}}, .x = 10.5, .y = 7.49, .answer = std::nullopt},
        {.what = "outside a nest", .items = {{"Biomass", 1}}, .zombies = {}, .x = 9.4, .y = 7.49,
         .answer = "You must be in a nest to summon a tentacle."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh state per case keeps biomass and zombies of the case before from deciding the
        // next answer.
        state_ = GameState{};
        give(c.items);
        for (std::size_t i = 0; i < c.zombies.size(); ++i) gs->mp_zombies[static_cast<int>(i)] = c.zombies[i];
        // Positions are rounded to the nearest tile, halves upwards: 10.5 becomes 11 and 7.49
        // becomes 7. The case at x 9.4 lands on tile 9 and is therefore outside the nest.
        gs->nest_tiles[0] = {{11, 7}};  // (10.5, 7.49) stands on tile (11, 7)
        gs->mya = c.x;
        gs->myb = c.y;
        EXPECT_EQ(detail::summoner_block(), c.answer);
    }
}

TEST_F(Limits, BiomassIsCountedOverEverySlot) {
    give({{"Biomass", 1}, {"Stone", 4}});
    // A second stack of the same item is written by hand into slot 3, with the item count raised
    // to match. The sum must be 1 + 2 = 3, where a lookup that stops at the first stack would give
    // 1.
    gs->items = 3;
    gs->item[3] = "Biomass";
    gs->amount[3] = 2;
    EXPECT_EQ(detail::biomass_held(), 3);
}

TEST_F(Limits, TheClipIsRememberedOnlyForAnEquippedWeapon) {
    weapons::store_clip();
    // With empty hands there is no name to store under, so not even an entry for an empty name may
    // appear.
    EXPECT_TRUE(gs->gunclip.empty());
    give({{"Glock 19", 1}});
    equip_weapon(1);
    gs->ammo = 7;
    weapons::store_clip();
    EXPECT_EQ(gs->gunclip["Glock 19"], 7);
}

TEST_F(Limits, SettingTheCrateDownTakesTheWholeStack) {
    pack_file("Items/CrateDown.ogg");
    give({{"Axe", 1}, {"Crate", 2}, {"Stone", 1}});
    // The crate lies in slot 2 and is put in hand directly, without equip_weapon().
    gs->myweapon = 2;
    detail::drop_crate();
    EXPECT_EQ(played_files(), std::vector<std::string>{"Items/CrateDown.ogg"});
    EXPECT_EQ(gs->items, 2);
    // Both crates leave together, slot 2 closes and the stone moves up from slot 3. The hand must
    // be emptied as well, or myweapon would now point at the stone.
    EXPECT_EQ(gs->item[2], "Stone");
    EXPECT_EQ(gs->myweapon, 0);
    EXPECT_TRUE(gs->crate_drop_pending);
    // Cleared by hand so that the second call, made without a crate, would be caught setting it
    // again.
    gs->crate_drop_pending = false;
    detail::drop_crate();
    EXPECT_FALSE(gs->crate_drop_pending) << "no crate: nothing at all";
    EXPECT_TRUE(played().empty());
}

}  // namespace
