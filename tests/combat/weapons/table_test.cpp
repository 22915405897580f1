// The offline weapon table and its fixed tables.
#include <gtest/gtest.h>

#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::WeaponsTest;

// Pins the contents of the built-in weapon table and the constants beside it, so an edit to a row
// fails here by name. Most tests read rows through the fixture's row() helper or walk
// WEAPON_DATA() directly, compare them with literals written out in the test, and leave the table
// unchanged. The remaining checks cover what is derived from a row: equipping by item name, the
// rumble chosen for a weapon, and the order of categories.
TEST_F(WeaponsTest, TheOfflineTableHoldsTheLocalRowsInOrderThenTheCrate) {
    const std::vector<std::string> expected = {
        "Axe", "Riot Shield", "Ballistic Shield", "Machete", "Sledgehammer", "Claws", "Direct", "Howl",
        "Summoner", "Glock 19", "Glock 17", "Detonics Combat Master", "Desert Eagle", "Ruger Blackhawk",
        "Ruger GP100", "MK23", "Steyr TMP", "AA12", "Benelli", "Browning Citori", "SPAS12", "Armsel Striker",
        "Winchester", "Marlin", "Remington", "MP5", "Uzi", "UMP45", "Vector", "M-1928", "MAC-10", "AR15", "AK47",
        "ACR", "Steyr AUG", "M4A1", "SCAR-H", "M16", "M60", "M240", "HK23E", "MG4", "Barrett M82", "Anzio 20mm",
        "M40", "WA2000", "Longbow", "Crossbow", "Chainsaw", "Flamethrower", "M79", "Field kit", "Bottles", "Crate"};
    // Names are collected in the table's own iteration order, and comparing whole vectors catches
    // a missing, extra, renamed or moved row. The order is neither alphabetical nor by class:
    // Summoner is CLS_LEVER yet stands before the pistols, far from Winchester.
    std::vector<std::string> names;
    for (const auto& [name, row] : WEAPON_DATA()) names.push_back(name);
    EXPECT_EQ(names, expected);
}

TEST_F(WeaponsTest, RowsCarryTheirFieldsAsListed) {
    struct Case {
        std::string name, folder;
        int cls, clip, cooldown, reload_ticks;
        std::string ammo_type;
        double damage;
        std::string hit_type;
        double noise;
        bool lob, thrown, carry;
    };
    // The sample includes rows whose fields do not follow from one another. Summoner has a lever
    // class but no clip or ammunition, M79 is lobbed but not thrown, Bottles are both, and Crate
    // alone is carried.
    const Case cases[] = {
        {.name = "Axe", .folder = "Axe", .cls = CLS_MELEE, .clip = 0, .cooldown = 6, .reload_ticks = 25, .ammo_type = "",
         .damage = 25, .hit_type = "Axe", .noise = 3, .lob = false, .thrown = false, .carry = false},
        {.name = "Claws", .folder = "Claws", .cls = CLS_MELEE, .clip = 0, .cooldown = 5, .reload_ticks = 25,
         .ammo_type = "", .damage = 20, .hit_type = "Axe", .noise = 3, .lob = false, .thrown = false, .carry = false},
        {.name = "Summoner", .folder = "Summoner", .cls = CLS_LEVER, .clip = 0, .cooldown = 71, .reload_ticks = 0,
         .ammo_type = "", .damage = 0, .hit_type = "Howl", .noise = 8, .lob = false, .thrown = false, .carry = false},
        {.name = "Glock 19", .folder = "G19", .cls = CLS_PISTOL, .clip = 15, .cooldown = 3, .reload_ticks = 22,
         .ammo_type = "9mm ammo", .damage = 20, .hit_type = "Bullet", .noise = 8, .lob = false, .thrown = false,
         .carry = false},
        {.name = "M-1928", .folder = "M1928", .cls = CLS_SMG, .clip = 50, .cooldown = 2, .reload_ticks = 25,
         .ammo_type = ".45 ACP ammo", .damage = 15, .hit_type = "Bullet", .noise = 8, .lob = false, .thrown = false,
         .carry = false},
        {.name = "Winchester", .folder = "Winchester", .cls = CLS_LEVER, .clip = 5, .cooldown = 4,
         .reload_ticks = 25, .ammo_type = ".30 calibur", .damage = 35, .hit_type = "Bullet", .noise = 10,
         .lob = false, .thrown = false, .carry = false},
        {.name = "Anzio 20mm", .folder = "Anzio", .cls = CLS_SNIPER, .clip = 5, .cooldown = 0, .reload_ticks = 25,
         .ammo_type = "7.62mm ammo", .damage = 150, .hit_type = "Sniper", .noise = 30, .lob = false,
         .thrown = false, .carry = false},
        {.name = "M79", .folder = "M79", .cls = CLS_EXPLOSIVE, .clip = 1, .cooldown = 0, .reload_ticks = 20,
         .ammo_type = "Grenade", .damage = 100, .hit_type = "Explosive", .noise = 30, .lob = true, .thrown = false,
         .carry = false},
        {.name = "Bottles", .folder = "Bottles", .cls = CLS_FIELDKIT, .clip = 1, .cooldown = 6, .reload_ticks = 18,
         .ammo_type = "Bottles", .damage = 0, .hit_type = "Bottle", .noise = 1, .lob = true, .thrown = true,
         .carry = false},
        {.name = "Crate", .folder = "Items", .cls = CLS_SPECIAL, .clip = 0, .cooldown = 0, .reload_ticks = 0,
         .ammo_type = "", .damage = 0, .hit_type = "Bullet", .noise = 1, .lob = false, .thrown = false, .carry = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WeaponDefinition& d = row(c.name);
        EXPECT_EQ(d.folder, c.folder);
        EXPECT_EQ(d.cls, c.cls);
        EXPECT_EQ(d.clip, c.clip);
        EXPECT_EQ(d.cooldown, c.cooldown);
        EXPECT_EQ(d.reload_ticks, c.reload_ticks);
        EXPECT_EQ(d.ammo_type, c.ammo_type);
        // Exact comparison of doubles works because the listed damage and noise values are whole
        // numbers, which a double holds without rounding.
        EXPECT_EQ(d.damage, c.damage);
        EXPECT_EQ(d.hit_type, c.hit_type);
        EXPECT_EQ(d.noise, c.noise);
        EXPECT_EQ(d.lob, c.lob);
        EXPECT_EQ(d.thrown, c.thrown);
        EXPECT_EQ(d.carry, c.carry);
        // None of the sampled rows sets a trigger or a rumble of its own, so weapon_rumble() has
        // to take theirs from elsewhere.
        EXPECT_TRUE(d.trigger.empty());
        EXPECT_FALSE(d.rumble.has_value());
    }
}

TEST_F(WeaponsTest, SoundFoldersAreNotAlwaysTheWeaponsNames) {
    struct Case {
        std::string name, folder;
    };
    // No single rule turns a name into its folder: MAC-10 loses a hyphen, Steyr AUG loses a word
    // and changes case, and Ballistic Shield is shortened to BShield. The folder therefore has to
    // be stored in each row.
    const Case cases[] = {
        {.name = "Steyr AUG", .folder = "Aug"},          {.name = "SCAR-H", .folder = "SCARH"},
        {.name = "MAC-10", .folder = "MAC10"},           {.name = "Sledgehammer", .folder = "Hammer"},
        {.name = "Ballistic Shield", .folder = "BShield"}, {.name = "Desert Eagle", .folder = "Eagle"},
        {.name = "Field kit", .folder = "Fieldkit"},     {.name = "Browning Citori", .folder = "Citori"},
        {.name = "Steyr TMP", .folder = "TMP"},          {.name = "Barrett M82", .folder = "Barrett"},
    };
    for (const Case& c : cases) EXPECT_EQ(row(c.name).folder, c.folder) << c.name;
}

TEST_F(WeaponsTest, AbilitiesAndMeleeWeaponsTakeNoAmmunition) {
    for (const auto& [name, d] : WEAPON_DATA()) {
        // Abilities are picked by name because class alone would miss them: Summoner is CLS_LEVER,
        // a class it shares with Winchester, which does take ammunition. A new melee row is
        // covered automatically, while a new ability must be added to this condition.
        if (d.cls != CLS_MELEE && name != "Direct" && name != "Howl" && name != "Summoner") continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(d.clip, 0);
        EXPECT_EQ(d.ammo_type, "");
    }
}

TEST_F(WeaponsTest, LookupsAreExact) {
    // Each entry differs from a real key only in letter case or in a space, so any folding or
    // trimming in the lookup would fail.
    for (const char* near_miss : {"glock 19", "Glock19", "GLOCK 19", " Glock 19", "crate"}) {
        SCOPED_TRACE(near_miss);
        EXPECT_FALSE(WEAPON_DATA().contains(near_miss));
    }
    // Repeats the check through equipping, where the name comes from an inventory item instead of
    // a direct table lookup.
    inventory::add_item("glock 19", 1);
    EXPECT_FALSE(equip_weapon(1)) << "a name that differs in case is no weapon";
}

TEST_F(WeaponsTest, RumbleFollowsTheClassWithTheDefaultForTheFieldKit) {
    struct Case {
        std::string name;
        Rumble rumble;
    };
    const Case cases[] = {
        {.name = "Field kit", .rumble = {0.5, 0.4, 90}}, {.name = "Benelli", .rumble = {1.0, 0.3, 180}},
        {.name = "M40", .rumble = {1.0, 0.2, 250}},      {.name = "M60", .rumble = {0.6, 0.55, 70}},
        {.name = "Axe", .rumble = {0.55, 0.2, 90}},      {.name = "M79", .rumble = {1.0, 0.4, 220}},
        {.name = "Uzi", .rumble = {0.2, 0.6, 50}},       {.name = "Longbow", .rumble = {0.15, 0.1, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::weapon_rumble(row(c.name)), c.rumble);
    }
    // A copy is changed here, so the shared table keeps its row for later tests.
    WeaponDefinition own = row("Benelli");
    own.rumble = Rumble{0.1, 0.2, 30};
    EXPECT_EQ(detail::weapon_rumble(own), (Rumble{0.1, 0.2, 30})) << "a record's own rumble replaces the class's";
    own.cls = 42;
    // The own rumble must be cleared first; otherwise {0.1, 0.2, 30} would still win and class 42
    // would never reach the default.
    own.rumble.reset();
    EXPECT_EQ(detail::weapon_rumble(own), (Rumble{0.5, 0.4, 90})) << "a class without an entry";
}

TEST_F(WeaponsTest, CategoryOrderStartsWithTheFieldKitAndEndsWithExplosives) {
    // Copying into a vector makes the comparison cover length as well as order. The expected list
    // holds 0 to 11 once each, with 0 placed next to last, so a dropped or repeated category fails
    // too.
    const std::vector<int> order(std::begin(CATEGORY_ORDER), std::end(CATEGORY_ORDER));
    EXPECT_EQ(order, (std::vector<int>{11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10}));
}

}  // namespace
