// The server's weapon definitions replacing the table.
#include <gtest/gtest.h>

#include <functional>

#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::WeaponsTest;

// Names in the table's own order, so comparing the whole vector checks order as well as
// membership.
std::vector<std::string> names() {
    std::vector<std::string> n;
    for (const auto& [name, row] : WEAPON_DATA()) n.push_back(name);
    return n;
}

// The names expected while no server set has been applied: the local rows, then "Crate", which is
// appended by hand because it comes last.
std::vector<std::string> local_names() {
    std::vector<std::string> n;
    for (const auto& [name, row] : detail::local_rows()) n.push_back(name);
    n.push_back("Crate");
    return n;
}

// Pins the value each field takes when the server leaves it out, several of which are not zero.
TEST_F(WeaponsTest, ANameAloneGivesEveryDefault) {
    // The address is taken before the definitions are applied, so that the comparison below shows
    // that a reference to the table held elsewhere stays good.
    const WeaponTable* before = &WEAPON_DATA();
    tbtest::apply_server_definitions(R"([{"name": "X"}])");
    EXPECT_EQ(&WEAPON_DATA(), before) << "the table is refilled in place";
    // One definition gives two rows, because the local "Crate" is added after the server's
    // weapons. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(names(), (std::vector<std::string>{"X", "Crate"}));
    const WeaponDefinition& x = row("X");
    EXPECT_EQ(x.folder, "");
    EXPECT_EQ(x.cls, 8);
    EXPECT_EQ(x.clip, 0);
    EXPECT_EQ(x.cooldown, 3);
    EXPECT_EQ(x.reload_ticks, 25);
    EXPECT_EQ(x.ammo_type, "");
    EXPECT_EQ(x.damage, 10.0);
    EXPECT_EQ(x.hit_type, "Bullet");
    EXPECT_EQ(x.noise, 8.0);
    EXPECT_EQ(x.range, 0.0);
    EXPECT_EQ(x.heal, 0);
    EXPECT_TRUE(x.sounds.empty());
    EXPECT_EQ(x.trigger, (std::vector<std::string>{"semi"}));
    EXPECT_TRUE(x.modes.empty());
    // No bayonet at all is a different state from a bayonet whose fields are all defaults.
    EXPECT_FALSE(x.bayonet.has_value());
    EXPECT_EQ(x.stamina, 0.0);
    EXPECT_EQ(x.require_mode, "");
    EXPECT_FALSE(x.no_fire);
    EXPECT_EQ(x.speed_mult, 1.0);
    EXPECT_FALSE(x.lob);
    EXPECT_FALSE(x.thrown);
    EXPECT_FALSE(x.carry);
    // The count is of the server's definitions, so the added "Crate" is not in it.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[Net] Using 1 weapon definitions from server"}));
}

// Each case adds members to a weapon that otherwise has just a name, applies it as a whole set and
// checks the resulting row.
TEST_F(WeaponsTest, DefinitionFieldsConvert) {
    struct Case {
        std::string what, def;  // the definition's other keys, as JSON members
        std::function<void(const WeaponDefinition&)> check;
    };
    // Whole-number fields are cut towards zero: 12.9 gives 12 and -2.7 gives -2. Numbers written
    // as text are read too. A speedMult of 0 or null falls back to 1.0, but -0.3 is kept, so the
    // fallback is for zero and null and not for every value below some limit.
    const Case cases[] = {
        {.what = "clip 12.9 is cut", .def = R"("clip": 12.9)", .check = [](auto& d) { EXPECT_EQ(d.clip, 12); }},
        {.what = "clip text", .def = R"("clip": "12")", .check = [](auto& d) { EXPECT_EQ(d.clip, 12); }},
        {.what = "negative class", .def = R"("class": -2.7)", .check = [](auto& d) { EXPECT_EQ(d.cls, -2); }},
        {.what = "damage text", .def = R"("damage": "2.5")", .check = [](auto& d) { EXPECT_EQ(d.damage, 2.5); }},
        {.what = "speedMult 0", .def = R"("speedMult": 0)", .check = [](auto& d) { EXPECT_EQ(d.speed_mult, 1.0); }},
        {.what = "speedMult null", .def = R"("speedMult": null)",
         .check = [](auto& d) { EXPECT_EQ(d.speed_mult, 1.0); }},
        {.what = "speedMult 0.5", .def = R"("speedMult": 0.5)", .check = [](auto& d) { EXPECT_EQ(d.speed_mult, 0.5); }},
        {.what = "speedMult negative", .def = R"("speedMult": -0.3)",
         .check = [](auto& d) { EXPECT_EQ(d.speed_mult, -0.3); }},
        {.what = "empty trigger", .def = R"("trigger": [])",
         .check = [](auto& d) { EXPECT_EQ(d.trigger, std::vector<std::string>{"semi"}); }},
        {.what = "trigger kept", .def = R"("trigger": ["burst", "auto", "burst5"])",
         .check = [](auto& d) { EXPECT_EQ(d.trigger, (std::vector<std::string>{"burst", "auto", "burst5"})); }},
        {.what = "ammo false", .def = R"("ammo": "")", .check = [](auto& d) { EXPECT_EQ(d.ammo_type, ""); }},
        {.what = "ammo", .def = R"("ammo": "9mm ammo")", .check = [](auto& d) { EXPECT_EQ(d.ammo_type, "9mm ammo"); }},
        {.what = "range false", .def = R"("range": false)", .check = [](auto& d) { EXPECT_EQ(d.range, 0.0); }},
        {.what = "heal", .def = R"("heal": 25.9)", .check = [](auto& d) { EXPECT_EQ(d.heal, 25); }},
        {.what = "stamina null", .def = R"("stamina": null)", .check = [](auto& d) { EXPECT_EQ(d.stamina, 0.0); }},
        {.what = "requireMode null", .def = R"("requireMode": null)",
         .check = [](auto& d) { EXPECT_EQ(d.require_mode, ""); }},
        {.what = "flags by truth", .def = R"("noFire": "yes", "lob": 1, "thrown": [0])",
         .check = [](auto& d) {
             // Flags go by whether the value is empty or zero, not by its type: "yes" is a
             // non-empty text, 1 is not zero, and [0] counts as true because the list has an
             // element, whatever that element is.
             EXPECT_TRUE(d.no_fire);
             EXPECT_TRUE(d.lob);
             EXPECT_TRUE(d.thrown);
         }},
        {.what = "false flags", .def = R"("noFire": 0, "lob": "", "thrown": {})",
         .check = [](auto& d) {
             // Zero, an empty text and an empty object all read as false.
             EXPECT_FALSE(d.no_fire);
             EXPECT_FALSE(d.lob);
             EXPECT_FALSE(d.thrown);
         }},
        {.what = "maps kept with the server's keys in order",
         .def = R"("modes": {"silenced": {"noise": 2, "speedMult": 0.9}, "scope": {}}, "bayonet": {"damage": 30})",
         .check = [](auto& d) {
             // "scope" has no fields of its own but must still be there as a mode, after
             // "silenced" as the server wrote them.
             EXPECT_EQ(d.modes, (std::vector<ModeVariant>{{.key = "silenced", .speed_mult = 0.9, .noise = 2},
                                                          {.key = "scope"}}));
             EXPECT_EQ(d.bayonet, Bayonet{.damage = 30});
         }},
        {.what = "unknown keys dropped", .def = R"("pellets": 8, "carry": true, "rumble": [1, 1, 1])",
         .check = [](auto& d) {
             // The server sends carry as true and it still reads false: a definition cannot set
             // it. The rumble list leaves no value either.
             EXPECT_FALSE(d.carry);
             EXPECT_FALSE(d.rumble.has_value());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pieces join into a list of one object: the first case becomes [{"name": "W", "clip":
        // 12.9}].
        tbtest::apply_server_definitions(R"([{"name": "W", )" + c.def + "}]");
        // A failed assertion ends the whole test, later cases included, before row is asked for a
        // name the table lacks.
        ASSERT_TRUE(WEAPON_DATA().contains("W"));
        c.check(row("W"));
    }
}

// Inside modes, sounds and bayonet an unusable value is dropped and the rest is kept, whereas a
// bad field of the weapon itself refuses the whole set.
TEST_F(WeaponsTest, TheServersMapsAreReadIntoWhatTheWeaponsUse) {
    struct Case {
        std::string what, def;  // the definition's members after its name, as JSON
        std::function<void(const WeaponDefinition&)> check;
    };
    const Case cases[] = {
        {.what = "a mode's fields in the forms they are read in",
         .def = R"("modes": {"a": {"clip": 12.9, "speedMult": "0.5", "damage": "x", "damageMult": 2, "hitType": 5,
                                   "noise": 3, "range": "7", "pellets": [], "sounds": {"fire": {"file": "A"}}},
                             "b": null, "c": {"clip": "12.5", "hitType": "", "range": 0, "pellets": 8}})",
         .check = [](auto& d) {
             // In "a", clip 12.9 is cut to 12 and the text "0.5" is read, while damage "x",
             // hitType 5, the text range "7" and the empty pellets list leave no trace. "b" is
             // null and still a mode. In "c" the text "12.5" is no whole number and is dropped,
             // the empty hitType is expected as a value, and pellets 8 counts as true.
             EXPECT_EQ(d.modes, (std::vector<ModeVariant>{
                                    {.key = "a", .clip = 12, .speed_mult = 0.5, .damage_mult = 2.0, .noise = 3.0,
                                     .sounds = {{.kind = "fire", .file = "A"}}},
                                    {.key = "b"},
                                    {.key = "c", .hit_type = "", .pellets = true}}));
         }},
        {.what = "a name given twice in a map: the first counts",
         .def = R"("clip": 5, "clip": "x", "modes": {"a": {"noise": 1, "noise": 2}, "a": 7})",
         .check = [](auto& d) {
             // The second clip, "x", neither replaces the 5 nor gets the definition refused. The
             // same holds inside a mode, where noise stays 1, and for the second "a".
             EXPECT_EQ(d.clip, 5);
             EXPECT_EQ(d.modes, (std::vector<ModeVariant>{{.key = "a", .noise = 1.0}}));
         }},
        {.what = "a name given twice among many modes: the first counts",
         .def = R"("modes": {"m1": {}, "m2": {}, "m3": {}, "m4": {}, "m5": {}, "m6": {}, "m7": {}, "m8": {},
                             "m9": {"clip": 9}, "m1": 5, "m9": {"clip": 1}})",
         .check = [](auto& d) {
             // Eleven members give nine modes, each in the place where its name first came. The
             // size is asserted because the lines below index up to 8.
             ASSERT_EQ(d.modes.size(), 9u);
             EXPECT_EQ(d.modes[0], ModeVariant{.key = "m1"});
             EXPECT_EQ(d.modes[8], (ModeVariant{.key = "m9", .clip = 9}));
         }},
        {.what = "sound entries: what gives nothing is left out",
         .def = R"("sounds": {"fire": {"folder": "X", "file": "", "pitch": "1.5"}, "empty": {}, "draw": "Bang",
                              "fire": {"file": "Later"}, "reloaded": {"pitch": 0, "file": 3, "folder": "Y"}})",
         .check = [](auto& d) {
             // "fire" keeps its folder and the pitch read from text, and loses the empty file.
             // "empty" and the plain text "draw" yield no entry, and the second "fire" is ignored.
             // "reloaded" loses pitch 0 and the number given as file, but its folder is enough to
             // keep it.
             EXPECT_EQ(d.sounds, (SoundEntries{{.kind = "fire", .folder = "X", .pitch = 1.5},
                                               {.kind = "reloaded", .folder = "Y"}}));
         }},
        {.what = "a bayonet's fields",
         .def = R"("bayonet": {"damage": "35", "cooldown": "12", "stamina": 2, "hitType": "Sword", "noise": 4,
                               "range": 1.5, "sounds": {"fire": {"file": "Stab"}}})",
         .check = [](auto& d) {
             // Damage and cooldown arrive as text and come out as the numbers 35 and 12; the
             // sounds are read into the same kind of entries as a weapon's own.
             EXPECT_EQ(d.bayonet, (Bayonet{.damage = 35, .cooldown = 12, .stamina = 2, .hit_type = "Sword",
                                           .noise = 4, .range = 1.5, .sounds = {{.kind = "fire", .file = "Stab"}}}));
         }},
        {.what = "a bayonet of unknown keys is a bayonet", .def = R"("bayonet": {"shine": true})",
         .check = [](auto& d) { EXPECT_EQ(d.bayonet, Bayonet{}); }},
        {.what = "a bayonet cool-down past 9e18 counts only written as a whole number",
         .def = R"("bayonet": {"cooldown": 9.1e18}, "modes": {"a": {"clip": 1e300}})",
         .check = [](auto& d) {
             // 9.1e18 would fit a signed 64-bit integer, whose top is about 9.22e18, yet written
             // with an exponent it is dropped. The next case keeps the same amount written out in
             // digits, and 9.3e18 in digits is dropped as past the type's range. The bayonet
             // itself remains each time.
             EXPECT_EQ(d.bayonet, Bayonet{});
             EXPECT_EQ(d.modes, std::vector<ModeVariant>{{.key = "a"}});
         }},
        {.what = "a whole cool-down past 9e18", .def = R"("bayonet": {"cooldown": 9100000000000000000})",
         .check = [](auto& d) { EXPECT_EQ(d.bayonet, Bayonet{.cooldown = 9100000000000000000LL}); }},
        {.what = "a cool-down past the range", .def = R"("bayonet": {"cooldown": 9300000000000000000})",
         .check = [](auto& d) { EXPECT_EQ(d.bayonet, Bayonet{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The check gets the converted definition directly; this test does not look at the weapon
        // table.
        c.check(tbtest::server_definition(c.def));
    }
}

// One bad definition stops the whole set, good ones included, and the console line says which
// weapon and which field was at fault.
TEST_F(WeaponsTest, AMalformedDefinitionRefusesTheWholeSetAndNamesIt) {
    struct Case {
        std::string what, defs, line;
    };
    // In the first case "A" is valid and comes first, and still must not be applied. A clip of
    // 12.9 as a number is cut, but "12.5" as text is refused. A boolean is no number here,
    // although the flags accept any type. An entry that is not an object has no name to report, so
    // it is told by its position, counted from 1.
    const Case cases[] = {
        {.what = "clip with a fraction in text", .defs = R"([{"name": "A"}, {"name": "B", "clip": "12.5"}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "clip" is not a whole number)"},
        {.what = "null clip", .defs = R"([{"name": "B", "clip": null}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "clip" is not a number)"},
        {.what = "text damage", .defs = R"([{"name": "B", "damage": "lots"}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "damage" is not a number)"},
        {.what = "null folder", .defs = R"([{"name": "B", "folder": null}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "folder" is not a text)"},
        {.what = "number folder", .defs = R"([{"name": "B", "folder": 7}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "folder" is not a text)"},
        {.what = "trigger not a list", .defs = R"([{"name": "B", "trigger": "semi"}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "trigger" is not a list)"},
        {.what = "modes a list", .defs = R"([{"name": "B", "modes": ["scope"]}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "modes" is not an object)"},
        {.what = "a definition that is no object", .defs = R"([{"name": "A"}, 5])",
         .line = "[Net] Weapon definitions refused, the weapon table is unchanged: weapon definition 2 is not an object"},
        {.what = "a list that is no list", .defs = R"({"name": "A"})",
         .line = "[Net] Weapon definitions refused, the weapon table is unchanged: the weapon list is not a list"},
        {.what = "boolean clip", .defs = R"([{"name": "B", "clip": true}])",
         .line = R"([Net] Weapon definitions refused, the weapon table is unchanged: weapon "B": "clip" is not a number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tbtest::apply_server_definitions(c.defs);
        // As a refusal leaves the table alone, the cases can follow one another and each still
        // expects the local names.
        EXPECT_EQ(names(), local_names());
        // Exactly one line is expected per case, which relies on printed giving just the lines
        // since it was last called.
        EXPECT_EQ(printed(), std::vector<std::string>{c.line});
    }
}

TEST_F(WeaponsTest, NothingToApplyKeepsTheTableSilently) {
    // The third text is a list of three entries whose name is empty, null or absent; all are
    // passed over, which leaves the same nothing as an empty list. Null and false are silent too,
    // unlike an object in place of the list, which is refused with a message.
    for (const char* defs : {"[]", "null", R"([{"name": ""}, {"name": null}, {"folder": "X"}])", "false"}) {
        SCOPED_TRACE(defs);
        tbtest::apply_server_definitions(defs);
        EXPECT_EQ(names(), local_names());
        EXPECT_TRUE(printed().empty());
    }
}

TEST_F(WeaponsTest, ADuplicateNameKeepsItsFirstPlaceWithTheLaterValues) {
    tbtest::apply_server_definitions(
        R"([{"name": "A", "clip": 1}, {"name": "B"}, {"name": "A", "clip": 2}, {"name": "Crate"}, {"name": "C"}])");
    // The second "A" does not move to the end, and because the server names "Crate" itself, no
    // other one is added after "C".
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "Crate", "C"}))
        << "a crate the server names stays at its place, as the local record";
    EXPECT_EQ(row("A").clip, 2);
    // The server gave "Crate" a name alone, which for another weapon would mean no carry flag and
    // an empty folder. These values show that the local record is used instead.
    EXPECT_TRUE(row("Crate").carry);
    EXPECT_EQ(row("Crate").folder, "Items");
    // Five entries with "A" twice make four; "Crate" counts here because the server sent it.
    EXPECT_EQ(printed(), (std::vector<std::string>{"[Net] Using 4 weapon definitions from server"}));
}

TEST_F(WeaponsTest, EachGameStartStartsAfresh) {
    tbtest::apply_server_definitions(R"([{"name": "A"}, {"name": "B"}, {"name": "C"}])");
    tbtest::apply_server_definitions(R"([{"name": "B", "clip": 9}])");
    // "A" and "C" are gone: a later set replaces the earlier one and is not merged into it.
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "Crate"}));
    EXPECT_EQ(row("B").clip, 9);
}

TEST_F(WeaponsTest, ABurstWordWithoutACountIsLeftOutOfTheOptions) {
    tbtest::apply_server_definitions(R"([{"name": "W", "trigger": ["semi", "burstx", "burst", "burst4", "burst 2"]}])");
    // "burst" alone is a valid word and "burst4" carries its count, but "burstx" has no digits and
    // the space in "burst 2" spoils it. The remaining options keep their order.
    EXPECT_EQ(row("W").trigger, (std::vector<std::string>{"semi", "burst", "burst4"}));
    // A bad trigger word costs only that word: each gets its own line, before the line that
    // confirms the set was applied.
    EXPECT_EQ(printed(), (std::vector<std::string>{
                             R"([Net] Weapon "W": trigger "burstx" has no round count; left out)",
                             R"([Net] Weapon "W": trigger "burst 2" has no round count; left out)",
                             "[Net] Using 1 weapon definitions from server"}));
}

// The chosen mode has to outlive the row it was chosen from, since new definitions replace the
// rows.
TEST_F(WeaponsTest, SelectionsSurviveNewDefinitions) {
    give({{"M40", 1}});
    ASSERT_TRUE(equip_weapon(1));
    cycle_mode();
    // Asserted first, because without "scope" selected under the local definitions the last check
    // would prove nothing.
    ASSERT_EQ(current_mode("M40", row("M40")), "scope");
    // This definition gives no modes, so the "scope" read afterwards can only come from the
    // remembered selection, not from the new row.
    tbtest::apply_server_definitions(R"([{"name": "M40", "class": 9, "clip": 1}])");
    EXPECT_EQ(current_mode("M40", row("M40")), "scope");
}

}  // namespace
