// Triggers and modes: the options, the two cycling keys with their cues and lines, and the refusal.
#include <gtest/gtest.h>

#include "systems/i18n.h"
#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::WeaponsTest;

// One key press: the lines spoken and the files played.
struct Step {
    std::vector<std::string> said;
    std::vector<std::string> cues;
    // Compares both lists element by element, so the order of lines and of files counts too.
    bool operator==(const Step&) const = default;
};
// GoogleTest prints a failed comparison through this operator. It has to stand in the namespace of
// Step to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& o, const Step& s) {
    o << "said [";
    for (auto& l : s.said) o << l << ";";
    o << "] cues [";
    for (auto& c : s.cues) o << c << ";";
    return o << "]";
}

// Fixture for the two cycling keys: with() builds a record, hold() equips it with empty queues,
// and press() turns one key press into a Step to compare with the expected one.
class Modes : public WeaponsTest {
protected:
    // Puts a weapon of this record in slot 1 and equips it.
    void hold(const std::string& name, const WeaponDefinition& d) {
        WEAPON_DATA().insert_or_assign(name, d);
        give({{name, 1}});
        ASSERT_TRUE(equip_weapon(1));
        // Equipping may leave sounds and lines behind; taking them here keeps them out of the
        // first Step.
        played();
        spoken();
    }
    void hold(const std::string& name) { hold(name, row(name)); }
    // Works because spoken() and played_files() hand over what has gathered and empty it, so
    // consecutive presses do not mix.
    Step press(void (*key)()) {
        key();
        return Step{spoken(), played_files()};
    }
    WeaponDefinition with(const std::string& base, const char* trigger_json, const char* modes_json = "{}") {
        WeaponDefinition d = row(base);
        // The words are added behind those the base record already has, so "[]" leaves its trigger
        // list unchanged. The modes, in contrast, are replaced as a whole.
        network::Message::from(trigger_json).root().for_each(
            [&](const network::Value& w) { d.trigger.emplace_back(w.str()); });
        d.modes = tbtest::server_modes(modes_json);
        return d;
    }
};

TEST_F(Modes, TriggerCycles) {
    struct Case {
        std::string what, weapon;
        const char* trigger;
        std::vector<Step> steps;
    };
    // Without trigger words the pistol alternates between single shot and rapid fire, while the
    // M40, the field kit and the M79 have one option and repeat its line. A bare "burst" means 3
    // rounds. BurstOn sounds on entering a burst, also from another burst, and BurstOff on leaving
    // for single shots. Words without a text of their own are spoken as they stand.
    const Case cases[] = {
        {.what = "a pistol without its own trigger", .weapon = "Glock 19", .trigger = "[]",
         .steps = {{{"Rapid fire."}, {}}, {{"Single shot."}, {}}, {{"Rapid fire."}, {}}}},
        {.what = "a sniper rifle stays on single shots", .weapon = "M40", .trigger = "[]",
         .steps = {{{"Single shot."}, {}}, {{"Single shot."}, {}}}},
        {.what = "a field kit", .weapon = "Field kit", .trigger = "[]", .steps = {{{"Single shot."}, {}}}},
        {.what = "a lobbed weapon", .weapon = "M79", .trigger = "[]", .steps = {{{"Single shot."}, {}}}},
        {.what = "semi and a bare burst", .weapon = "Glock 19", .trigger = R"(["semi", "burst"])",
         .steps = {{{"3 round burst."}, {"Weapons/G19/BurstOn.ogg"}}, {{"Single shot."}, {"Weapons/G19/BurstOff.ogg"}}}},
        {.what = "two bursts", .weapon = "Glock 19", .trigger = R"(["burst3", "burst5"])",
         .steps = {{{"5 round burst."}, {"Weapons/G19/BurstOn.ogg"}}, {{"3 round burst."}, {"Weapons/G19/BurstOn.ogg"}}}},
        {.what = "the only word a burst", .weapon = "Glock 19", .trigger = R"(["burst4"])",
         .steps = {{{"burst4"}, {}}}},
        {.what = "auto and an unknown word", .weapon = "Glock 19", .trigger = R"(["auto", "pump"])",
         .steps = {{{"pump"}, {}}, {{"Full automatic."}, {}}}},
    };
    // A file missing from the pack plays nothing, so without these two the burst cues would leave
    // no trace.
    pack_file("Weapons/G19/BurstOn.ogg");
    pack_file("Weapons/G19/BurstOff.ogg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases use the same weapon name, and a trigger position stored under it would
        // make the next case start in the middle of its cycle.
        detail::reset();
        // hold() equips slot 1, so the inventory has to be empty for the new weapon to land there.
        gs->items = 0;
        gs->item = {};
        gs->amount = {};
        gs->myweapon = 0;
        hold(c.weapon, with(c.weapon, c.trigger));
        // The steps run on from one another: each press starts where the last one stopped, which
        // is how a case shows the cycle wrapping round.
        for (const Step& expected : c.steps) EXPECT_EQ(press(cycle_trigger), expected);
    }
}

TEST_F(Modes, AStoredTriggerPositionIsTakenModuloTheOptions) {
    hold("Glock 19");
    // The pistol has two options, single shot at 0 and rapid at 1. Position 3 lies beyond them and
    // reads as 3 % 2 = 1, as could happen when a record offers fewer options than before.
    detail::state().trigger_sel["Glock 19"] = 3;
    EXPECT_EQ(current_trigger("Glock 19", row("Glock 19")), "rapid");
}

TEST_F(Modes, ModeCycles) {
    struct Case {
        std::string what, weapon;
        const char* modes;
        std::vector<Step> steps;
    };
    // A cycle runs from the base mode through the record's modes, then the scope of a scoped
    // rifle, and back to the base. Going from "silenced" to "scope" gives the cue of the mode
    // entered, not of the one left. An unknown mode is spoken by its name without a cue. A mode's
    // own cue may change the file but not the folder, and an empty file name falls back to the
    // usual cue.
    const Case cases[] = {
        {.what = "a scoped rifle gets the scope mode", .weapon = "M40", .modes = "{}",
         .steps = {{{"Scope on."}, {"Weapons/M40/ScopeOn.ogg"}}, {{"Scope off."}, {"Weapons/M40/ScopeOff.ogg"}}}},
        {.what = "silenced then scope", .weapon = "M40", .modes = R"({"silenced": {}})",
         .steps = {{{"Silenced."}, {"Weapons/M40/SilencerOn.ogg"}},
                   {{"Scope on."}, {"Weapons/M40/ScopeOn.ogg"}},
                   {{"Scope off."}, {"Weapons/M40/ScopeOff.ogg"}},
                   {{"Silenced."}, {"Weapons/M40/SilencerOn.ogg"}}}},
        {.what = "a mode without a cue row", .weapon = "Glock 19", .modes = R"({"laser": {}})",
         .steps = {{{"laser."}, {}}, {{"normal."}, {}}}},
        {.what = "a mode's own switch cues", .weapon = "Glock 19",
         .modes = R"({"brace": {"sounds": {"modeOn": {"file": "Legs", "folder": "Elsewhere"}, "modeOff": {"file": ""}}}})",
         .steps = {{{"Weapon braced."}, {"Weapons/G19/Legs.ogg"}}, {{"Brace off."}, {"Weapons/G19/BraceOff.ogg"}}}},
        {.what = "no modes", .weapon = "Glock 19", .modes = "{}", .steps = {{{"No modes."}, {}}}},
    };
    // SilencerOff and BraceOn are packed although no step expects them; if they were missing,
    // playing one by mistake would go unnoticed.
    for (const char* f : {"M40/ScopeOn", "M40/ScopeOff", "M40/SilencerOn", "M40/SilencerOff", "G19/Legs",
                          "G19/BraceOn", "G19/BraceOff"})
        pack_file(std::string("Weapons/") + f + ".ogg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        detail::reset();
        gs->items = 0;
        gs->item = {};
        gs->amount = {};
        gs->myweapon = 0;
        hold(c.weapon, with(c.weapon, "[]", c.modes));
        for (const Step& expected : c.steps) EXPECT_EQ(press(cycle_mode), expected);
    }
}

TEST_F(Modes, TheScopeDistanceFollowsTheModeSwitch) {
    hold("Anzio 20mm");
    cycle_mode();
    // No weapon tick has run yet, so the switch itself must update the stored distance;
    // tick_weapons() would otherwise set it a tick later.
    EXPECT_EQ(gs->scope_dist, 60.0);
    EXPECT_EQ(scope_distance(), 60.0);
    cycle_mode();
    EXPECT_EQ(gs->scope_dist, 0.0);
}

TEST_F(Modes, AScopedWeaponThatRequiresCrouchingScopesInItsCrouchMode) {
    WeaponDefinition d = with("Barrett M82", "[]", R"({"crouch": {}})");
    // Requiring "crouch" changes where the scope sits: no separate "scope" mode is added to the
    // list, and the distance of 40 applies in the crouch mode instead.
    d.require_mode = "crouch";
    hold("Barrett M82", d);
    EXPECT_EQ(detail::available_modes("Barrett M82", d), std::vector<std::string>{"crouch"});
    EXPECT_EQ(press(cycle_mode).said, std::vector<std::string>{"Crouching."});
    EXPECT_EQ(scope_distance(), 40.0);
}

TEST_F(Modes, AStoredModeThatIsNoLongerOfferedReadsAsTheBase) {
    hold("Glock 19", with("Glock 19", "[]", R"({"silenced": {}})"));
    cycle_mode();
    ASSERT_EQ(current_mode("Glock 19", row("Glock 19")), "silenced");
    // Takes the mode out of the record while its key is still stored for the weapon. The check
    // against the offered modes happens on reading, so the key works again as soon as the mode
    // returns.
    WEAPON_DATA().at("Glock 19").modes.clear();
    EXPECT_EQ(current_mode("Glock 19", row("Glock 19")), "");
    WEAPON_DATA().at("Glock 19").modes = tbtest::server_modes(R"({"silenced": {}})");
    EXPECT_EQ(current_mode("Glock 19", row("Glock 19")), "silenced") << "the stored key stays";
}

TEST_F(Modes, NothingEquippedMeansNothingHappens) {
    give({{"9mm ammo", 10}});
    // A filled slot is not enough: the keys also need a weapon record for the item, and must stay
    // silent without one instead of looking up an entry that is not there.
    gs->myweapon = 1;  // ammunition has no record
    EXPECT_EQ(press(cycle_trigger), Step{});
    EXPECT_EQ(press(cycle_mode), Step{});
    gs->myweapon = 0;
    EXPECT_EQ(press(cycle_trigger), Step{});
    EXPECT_EQ(press(cycle_mode), Step{});
}

// Lines of the cycling keys are kept for rereading, unlike the firing refusal tested below.
TEST_F(Modes, CyclingLinesEnterTheHistory) {
    hold("Glock 19");
    cycle_trigger();
    EXPECT_EQ(history().front(), "Rapid fire.");
}

TEST_F(Modes, TheRefusalNamesTheReasonOutsideTheHistory) {
    struct Case {
        std::string what, require;
        bool no_fire;
        std::string line;
    };
    // The last case sets both a required mode and no_fire, and the blocking line wins, since no
    // change of mode would help there. A required mode without a text of its own gets the general
    // line.
    const Case cases[] = {
        {.what = "brace", .require = "brace", .no_fire = false, .line = "The weapon must be braced to fire."},
        {.what = "crouch", .require = "crouch", .no_fire = false, .line = "You must crouch to fire."},
        {.what = "repel", .require = "repel", .no_fire = false, .line = "Switch to repel mode to strike."},
        {.what = "a mode without a text", .require = "laser", .no_fire = false,
         .line = "The weapon is not set up to fire."},
        {.what = "never fires", .require = "brace", .no_fire = true, .line = "This can only be used to block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WeaponDefinition d = row("Riot Shield");
        d.require_mode = c.require;
        d.no_fire = c.no_fire;
        // Called directly with a local record; no weapon has to be equipped for the refusal to be
        // worded.
        detail::say_cannot_fire(d);
        EXPECT_EQ(spoken(), std::vector<std::string>{c.line});
        // The line is spoken but stays out of the history, where repeated trigger pulls would push
        // out other messages.
        EXPECT_TRUE(history().empty());
    }
}

TEST_F(Modes, TextsFollowALanguageChosenLater) {
    // The language is switched after the program's tables exist, so a text must be looked up when
    // it is spoken. A table filled with finished texts at start would still answer in English.
    folder_.write("lang/xx.json", R"({"weapon.must_brace": "Abstützen!", "weapon.scope_on": "Zielfernrohr an."})");
    ASSERT_TRUE(i18n::set_language("xx"));
    WeaponDefinition d = row("Riot Shield");
    d.require_mode = "brace";
    detail::say_cannot_fire(d);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Abstützen!"});
    // Checks the same for the lines of the mode key, which take another path than the refusal.
    hold("M40");
    EXPECT_EQ(press(cycle_mode).said, std::vector<std::string>{"Zielfernrohr an."});
}

}  // namespace
