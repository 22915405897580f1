// Character, inventory and safe-zone messages, handed to the session's dispatcher.
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "events_fixture.h"
#include "game_state.h"
#include "inventory/inventory.h"

namespace {

using namespace eventtest;

// Feeds JSON messages to the session through the fixture's send and said, then compares what they
// leave behind: the state reached through gs, inventory counts, queued menu records, recorded
// calls, sounds played and lines spoken. Many tests are tables of cases run by one loop, with a
// text or the message itself naming the row that failed. Where the loop assigns a fresh GameState
// to state_, the rows stand alone; where it does not, values stored by one row are still there for
// the next, so row order can matter. The records behind manager_ and calls() are separate from
// state_ and have to be cleared on their own before a later message is judged.
class CharacterTest : public EventsTest {};

TEST_F(CharacterTest, ServerTextsAreLocalisedOrFallBackToTheServersOwnText) {
    struct Case {
        const char* what;
        const char* message;
        // The lines expected in full and in order; an empty list means that the message must say
        // nothing at all.
        std::vector<std::string> spoken;
    };
    // In the first row the middle part fills to nothing and brings no blanks of its own: "Hello
    // Ann." and "3 left." end up two blanks apart, not four. The fallback is for the message as a
    // whole: in the row with the malformed part, the good part "ok" is dropped too and only "All."
    // is spoken.
    const std::vector<Case> cases = {
        {"parts joined by two blanks, an empty part left out",
         R"({"type":"notice","parts":[{"key":"a.one","tmpl":"Hello {who}.","args":{"who":"Ann"}},
             {"key":"a.two","tmpl":""},{"tmpl":"{n} left.","args":{"n":3}}],"text":"fallback"})",
         {"Hello Ann.  3 left."}},
        {"a key the catalogue lacks is spoken from its template",
         R"({"type":"notice","key":"srv.unknown","tmpl":"Gate {gate} opens.","args":{"gate":"B"},"text":"x"})",
         {"Gate B opens."}},
        {"neither key nor parts: the text", R"({"type":"notice","text":"Plain words."})", {"Plain words."}},
        {"a template naming a missing argument: the text",
         R"({"type":"notice","key":"srv.k","tmpl":"Hi {name}.","args":{},"text":"Hi there."})", {"Hi there."}},
        {"a malformed template: the text",
         R"({"type":"notice","key":"srv.k","tmpl":"Hi {name","args":{"name":"Bo"},"text":"Hi Bo."})", {"Hi Bo."}},
        {"a malformed part: the whole text",
         R"({"type":"notice","parts":[{"key":"a","tmpl":"ok"},{"key":"b","tmpl":"{x!q}"}],"text":"All."})",
         {"All."}},
        {"a key without a template uses the text as the template",
         R"({"type":"notice","key":"srv.k","text":"As sent."})", {"As sent."}},
        {"float and boolean arguments read as Python writes them",
         R"({"type":"notice","key":"srv.k","tmpl":"{a} {b}","args":{"a":2.0,"b":true}})", {"2.0 True"}},
        {"an empty text says nothing", R"({"type":"notice","text":""})", {}},
    };
    // Whole lists are compared, so a surplus line fails a row just as a missing one does.
    for (const Case& c : cases) EXPECT_EQ(said(c.message), c.spoken) << c.what;
}

// With a catalogue, a server text is its translation filled with the server's arguments; a
// translation that cannot be filled gives the English template filled; an English template that
// cannot be filled gives the server's own text. Braces a filled text holds (from an argument, or
// doubled in the template) are spoken as they are. A template of thousands of fields is filled whole.
TEST_F(CharacterTest, ServerTextsInAnotherLanguageFallBackAsTheyDidInEnglish) {
    dir_.write("lang/de.json", R"({"srv.greet":"Hallo {who}.","srv.bad":"Hallo {nobody}.",
        "srv.count":{"one":"{count} Zombie.","other":"{count} Zombies."},"srv.odd":"Nur {{so}} {who}."})");
    // Stops the test if German is not taken up, since the rows below that expect a translation
    // would then fail without saying why.
    ASSERT_TRUE(i18n::set_language("de"));
    // These three grow together in the loop. After i = 0, 1 and 2 they hold the template
    // {a0}.{a1}.{a2}. with the arguments "a0":0,"a1":7,"a2":14 and the expected speech 0.7.14. so
    // that a field filled with its neighbour's value would show.
    std::string many_tmpl, many_args, many_spoken;
    for (int i = 0; i < 3000; ++i) {
        many_tmpl += "{a" + std::to_string(i) + "}.";
        // The comma goes before each argument except the first, because JSON allows none after the
        // last. Wrapping it in std::string gives the first + a string object to work on; two
        // character pointers cannot be added.
        many_args += std::string(i ? "," : "") + "\"a" + std::to_string(i) + "\":" + std::to_string(i * 7);
        many_spoken += std::to_string(i * 7) + ".";
    }
    struct Case {
        const char* what;
        // Owns its text, unlike the table in the test above, because the last row is joined at run
        // time and a plain pointer into that temporary would dangle once the table is built.
        std::string message;
        std::vector<std::string> spoken;
    };
    // The English template has to be fillable even when the translation is: in the third row
    // "Hallo {who}." could take Ann, yet the missing {nobody} in the English sends the message to
    // its text, "Hi.". Filled values are not scanned again: with x set to "}{", the template "A
    // {x} {{y}}." gives "A }{ {y}.", where the doubled braces shrink to single ones and the
    // argument's braces stay. The count arrives as a string and still picks the plural form.
    const std::vector<Case> cases = {
        {"translated", R"({"type":"notice","key":"srv.greet","tmpl":"Hello {who}.","args":{"who":"Ann"},"text":"x"})",
         {"Hallo Ann."}},
        {"a translation naming a missing argument: the English filled",
         R"({"type":"notice","key":"srv.bad","tmpl":"Hello {who}.","args":{"who":"Ann"},"text":"x"})", {"Hello Ann."}},
        {"English that cannot be filled: the text",
         R"({"type":"notice","key":"srv.greet","tmpl":"Hello {nobody}.","args":{"who":"Ann"},"text":"Hi."})", {"Hi."}},
        {"the plural form of the count",
         R"({"type":"notice","key":"srv.count","tmpl":"{count} zombies.","args":{"count":"3"}})", {"3 Zombies."}},
        {"the singular form of the count",
         R"({"type":"notice","key":"srv.count","tmpl":"{count} zombies.","args":{"count":"1"}})", {"1 Zombie."}},
        {"braces from an argument, translated",
         R"({"type":"notice","key":"srv.greet","tmpl":"Hello {who}.","args":{"who":"{Ann}"}})", {"Hallo {Ann}."}},
        {"braces from an argument and doubled ones, untranslated",
         R"({"type":"notice","key":"srv.none","tmpl":"A {x} {{y}}.","args":{"x":"{z}"}})", {"A {z} {y}."}},
        {"braces from an argument, the translation unfilled",
         R"({"type":"notice","key":"srv.bad","tmpl":"A {x} {{y}}.","args":{"x":"}{"}})", {"A }{ {y}."}},
        {"doubled braces in a translation", R"({"type":"notice","key":"srv.odd","tmpl":"Only {who}.","args":{"who":"Bo"}})",
         {"Nur {so} Bo."}},
        {"three thousand fields",
         R"({"type":"notice","key":"srv.many","tmpl":")" + many_tmpl + R"(","args":{)" + many_args + "}}", {many_spoken}},
    };
    for (const Case& c : cases) EXPECT_EQ(said(c.message), c.spoken) << c.what;
    // Drops the language chosen above, so that German does not carry over into tests that expect
    // English.
    i18n::detail::reset();
}

// Amounts are changes to what is held, not new totals: a negative one takes away and stops at
// nothing left.
TEST_F(CharacterTest, ResupplyTopsUpAndTakesSurplusAcrossStacks) {
    struct Case {
        const char* what;
        int held;            // "9mm ammo" in one stack before
        const char* items;   // the message's "items"
        int left;            // "9mm ammo" counted after
    };
    // A row without an amount counts as 0. The last case shows that a message is applied as a
    // whole or not at all: its first row alone would leave 40, but the 1.5 in the second row keeps
    // the count at 50.
    const std::vector<Case> cases = {
        {"-30 from 50 leaves 20", 50, R"([{"name":"9mm ammo","amount":-30}])", 20},
        {"-30 from 20 removes the stack, the rest is dropped", 20, R"([{"name":"9mm ammo","amount":-30}])", 0},
        {"+15 tops up", 5, R"([{"name":"9mm ammo","amount":15}])", 20},
        {"an amount of 0 and a nameless row change nothing", 5, R"([{"name":"9mm ammo"},{"amount":4}])", 5},
        {"a fractional amount refuses the whole message", 50,
         R"([{"name":"9mm ammo","amount":-10},{"name":"9mm ammo","amount":1.5}])", 50},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        // Food is named in none of the messages, and its count must still be 1 afterwards. It
        // shows that a resupply changes what it lists and does not replace the rest of the
        // inventory.
        inventory::add_item("Food", 1);
        inventory::add_item("9mm ammo", c.held);
        calls().clear();
        const auto lines = send(std::string(R"({"type":"resupply","items":)") + c.items + "}");
        EXPECT_EQ(inventory::count_item("9mm ammo"), c.left) << c.what;
        EXPECT_EQ(inventory::count_item("Food"), 1) << c.what;
        // Looks for spoken lines alone, so other output, such as a complaint about a refused
        // message, does not fail the row.
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](auto& l) { return l.starts_with("[SAY]"); }))
            << c.what;
    }
}

// Amounts the server adds up are held at the largest int, whichever message brings them.
TEST_F(CharacterTest, AmountsAddedUpPastTheLargestIntStopThere) {
    const std::string max = std::to_string(std::numeric_limits<int>::max());
    // Silent, and carrying the largest int, so that any Food already held pushes the sum past the
    // limit.
    const std::string added = R"({"type":"item_added","name":"Food","silent":true,"amount":)" + max + "}";
    struct Case {
        const char* what;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"item_added while held", {added}},
        {"item_added twice", {added, added}},
        {"a name repeated in inventory",
         {R"({"type":"inventory","items":[{"name":"Food","amount":)" + max + R"(},{"name":"Food","amount":)" + max + "}]}"}},
        {"a name repeated in resupply",
         {R"({"type":"resupply","items":[{"name":"Food","amount":)" + max + R"(},{"name":"Food","amount":)" + max + "}]}"}},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        // Two are held first, which makes a single message enough to overflow: 2 + 2147483647 does
        // not fit an int, and signed overflow is undefined in C++. The expected result is exactly
        // 2147483647, not a wrapped negative number.
        inventory::add_item("Food", 2);
        for (const std::string& m : c.messages) send(m);
        const int slot = inventory::find_item("Food");
        // find_item gives 0 for an item that is not held. Stopping here keeps the index below from
        // reading a slot that has nothing to do with Food.
        ASSERT_GT(slot, 0) << c.what;
        // The stored amount is checked as well as the total, since a total that looks right would
        // not prove that the slot itself holds the capped value.
        EXPECT_EQ(gs->amount[static_cast<std::size_t>(slot)], std::numeric_limits<int>::max()) << c.what;
        EXPECT_EQ(inventory::count_item("Food"), std::numeric_limits<int>::max()) << c.what;
    }
}

TEST_F(CharacterTest, ResupplyThatTakesTheCarriedCrateUnequipsIt) {
    inventory::add_item("Crate", 1);
    // The weapon in hand is remembered as an inventory slot, so pointing it at the crate's slot is
    // what makes the crate count as carried.
    gs->myweapon = inventory::find_item("Crate");
    // The control: a resupply that leaves the crate alone must resync and nothing more.
    send(R"({"type":"resupply","items":[{"name":"Food","amount":2}]})");
    EXPECT_EQ(calls(), (std::vector<std::string>{"resync"}));
    // Without this the list below would begin with the resync of the first message.
    calls().clear();
    send(R"({"type":"resupply","items":[{"name":"Crate","amount":-1}]})");
    // The order is part of the check: the resync comes first, then the unequip.
    EXPECT_EQ(calls(), (std::vector<std::string>{"resync", "unequip"}));
    EXPECT_EQ(inventory::find_item("Crate"), 0);
}

TEST_F(CharacterTest, ItemAddedPlaysThePickupSoundAndSpeaksTheName) {
    // The sounds have to be put in place before the messages arrive. Rock gets none on purpose, to
    // show that a missing sound does not keep the name from being spoken.
    put("Get/Pistol.ogg");
    put("Get/Biomass.ogg");
    struct Case {
        const char* what;
        const char* message;
        std::vector<std::string> sounds;
        std::vector<std::string> spoken;
        const char* item;
        int count;
    };
    // An amount left out counts as one, as the silent pistol and the rock show. The sound does not
    // have to bear the item's own name: "Glock 17" plays Get/Pistol.ogg.
    const std::vector<Case> cases = {
        {"a pistol", R"({"type":"item_added","name":"Glock 17","amount":1})", {"Get/Pistol.ogg"}, {"Glock 17."},
         "Glock 17", 1},
        {"silent: added only", R"({"type":"item_added","name":"Glock 17","silent":true})", {}, {}, "Glock 17", 1},
        {"Biomass sounds but is not spoken", R"({"type":"item_added","name":"Biomass","amount":3})",
         {"Get/Biomass.ogg"}, {}, "Biomass", 3},
        {"no sound for the item: still spoken", R"({"type":"item_added","name":"Rock"})", {}, {"Rock."}, "Rock", 1},
        {"no name: nothing", R"({"type":"item_added","amount":2})", {}, {}, "", 0},
        {"a negative amount is refused", R"({"type":"item_added","name":"Food","amount":-4})", {}, {}, "Food", 0},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        // Forgets what earlier rows played, while the files put in place above stay available to
        // later rows.
        manager_.clear();
        EXPECT_EQ(said(c.message), c.spoken) << c.what;
        EXPECT_EQ(played(), c.sounds) << c.what;
        for (auto& p : manager_.plays) EXPECT_DOUBLE_EQ(p.volume, 1.0) << c.what;
        // The row without an item name has nothing to look up, so the count is skipped there.
        if (*c.item) {
            EXPECT_EQ(inventory::count_item(c.item), c.count) << c.what;
        }
    }
}

TEST_F(CharacterTest, ItemRemovedRefusesSlotsAndAmountsOutsideTheInventory) {
    struct Case {
        const char* what;
        const char* message;
        int food_left;
        // Tells the two kinds of refusal apart: true where the message itself is malformed and is
        // reported on the console, false where it is well formed but simply takes nothing, and for
        // a removal that succeeds.
        bool console_line;
    };
    const std::vector<Case> cases = {
        {"two from slot 1", R"({"type":"item_removed","slot":1,"amount":2})", 3, false},
        {"slot 0: nothing", R"({"type":"item_removed","slot":0,"amount":2})", 5, false},
        {"more than the slot holds: refused quietly", R"({"type":"item_removed","slot":1,"amount":9})", 5, false},
        {"a negative slot", R"({"type":"item_removed","slot":-1})", 5, true},
        {"a slot past the last", R"({"type":"item_removed","slot":71})", 5, true},
        {"a fractional slot", R"({"type":"item_removed","slot":1.5})", 5, true},
        {"a negative amount would add: refused", R"({"type":"item_removed","slot":1,"amount":-3})", 5, true},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        // The first item added to an empty inventory lands in slot 1, and the messages above
        // depend on that when they name slot 1.
        inventory::add_item("Food", 5);
        const auto lines = send(c.message);
        EXPECT_EQ(inventory::count_item("Food"), c.food_left) << c.what;
        // The emptiness test must come first, as lines[0] on an empty vector is undefined.
        // Comparing against the flag checks both ways: the complaint has to lead the output when
        // expected and must not when it isn't.
        EXPECT_EQ(!lines.empty() && lines[0].starts_with("[Net] bad item_removed message"), c.console_line)
            << c.what;
    }
}

TEST_F(CharacterTest, DamageSetsHealthPlaysTheHurtCryAndSaysTheCriticalLine) {
    put("Player/Hurt1.ogg");
    put("Player/Hurt2.ogg");
    put("Player/Hurt3.ogg");
    struct Case {
        const char* what;
        const char* message;
        double health;
        bool hurt_sound;
        std::vector<std::string> spoken;
    };
    // "hp" is the health left, not the loss. The stored value keeps its fraction while the spoken
    // one is cut, so 20.7 is stored as it is and read out as 20. The fire row stays quiet at 10
    // although that lies below the 25 which is already critical. It also has to remain the last
    // row, because the check after the loop reads the burning time it leaves.
    const std::vector<Case> cases = {
        {"below zero: 0.0, silent", R"({"type":"damage","hp":-5})", 0.0, false, {}},
        {"20: hurt and the critical line", R"({"type":"damage","hp":20.7})", 20.7, true, {"Health critical: 20."}},
        {"25 is critical", R"({"type":"damage","hp":25})", 25.0, true, {"Health critical: 25."}},
        {"60: only the cry", R"({"type":"damage","hp":60})", 60.0, true, {}},
        {"fire: the burning loop only", R"({"type":"damage","hp":10,"ztype":-2})", 10.0, false, {}},
    };
    for (const Case& c : cases) {
        manager_.clear();
        // Cleared before each row so that the value checked after the loop can come from the last
        // row only.
        gs->burning_until = 0.0;
        EXPECT_EQ(said(c.message), c.spoken) << c.what;
        EXPECT_DOUBLE_EQ(gs->health, c.health) << c.what;
        const auto files = played();
        // Any of the three cries will do, so the check is for exactly one sound with the shared
        // prefix, not for a certain file.
        EXPECT_EQ(files.size() == 1 && files[0].starts_with("Player/Hurt"), c.hurt_sound) << c.what;
    }
    EXPECT_DOUBLE_EQ(gs->burning_until, now_ + 0.4);
}

TEST_F(CharacterTest, TentacleStrikeSweepsFromWhereItStruckAndIsSilentWithoutItsSound) {
    listener(50, 50);
    // No files have been put in place yet, so this strike has nothing to play and must pass
    // without a sound.
    send(R"({"type":"damage","hp":80,"ztype":15,"zx":53,"zy":50})");
    EXPECT_TRUE(manager_.plays.empty());
    put("Zombies/Tentacle/Attack1.ogg");
    put("Zombies/Tentacle/Attack2.ogg");
    put("Zombies/Tentacle/Attack3.ogg");
    put("Zombies/Tentacle/Attack4.ogg");
    // The same strike again, now with its sounds present. It lands at x 53 with the listener at x
    // 50 and the same y, and this offset is what the pan check relies on.
    send(R"({"type":"damage","hp":70,"ztype":15,"zx":53,"zy":50})");
    // Guards the two index reads that follow.
    ASSERT_FALSE(played().empty());
    EXPECT_TRUE(played()[0].starts_with("Zombies/Tentacle/Attack"));
    EXPECT_NE(manager_.plays[0].pan, 0.0);  // placed to the side, not centred
}

TEST_F(CharacterTest, RespawnPlacesTheCharacterAndTurnsItToTheServersFacing) {
    struct Case {
        const char* what;
        const char* message;
        bool zombie;
        double heading;
        std::string spoken;
    };
    // A facing of 450 is brought into one turn: 450 - 360 = 90. The last row has no facing at all
    // and keeps the heading just as -1 does.
    const std::vector<Case> cases = {
        {"facing 450 faces 90", R"({"type":"respawn","x":12,"y":34,"floor":1,"hp":150,"facing":450})", false, 90.0,
         "You wake up in the safe zone."},
        {"facing -1 keeps the heading", R"({"type":"respawn","x":12,"y":34,"floor":1,"hp":150,"facing":-1})", false,
         200.0, "You wake up in the safe zone."},
        {"a zombie rises", R"({"type":"respawn","x":12,"y":34,"floor":1,"hp":150})", true, 200.0,
         "You rise again."},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        // Set before the message arrives, because it decides which of the two waking lines is
        // spoken.
        gs->is_zombie = c.zombie;
        gs->isdead = true;
        gs->riding_truck = 4;
        // Both headings start at 200, a value none of the messages asks for, so a kept heading can
        // be told from a changed one. They have to agree afterwards as well.
        gs->mytheda = gs->mytheda2 = 200.0;
        calls().clear();
        EXPECT_EQ(said(c.message), std::vector<std::string>{c.spoken}) << c.what;
        EXPECT_EQ(gs->mya, 12.0) << c.what;
        EXPECT_EQ(gs->myb, 34.0) << c.what;
        EXPECT_EQ(gs->floor, 1) << c.what;
        EXPECT_EQ(gs->health, 150.0) << c.what;
        // The message's "hp" sets the maximum as well as the current health, so the character
        // comes back at full health.
        EXPECT_EQ(gs->maxhealth, 150.0) << c.what;
        EXPECT_FALSE(gs->isdead) << c.what;
        EXPECT_EQ(gs->riding_truck, 0) << c.what;
        EXPECT_DOUBLE_EQ(gs->mytheda, c.heading) << c.what;
        EXPECT_DOUBLE_EQ(gs->mytheda2, c.heading) << c.what;
        EXPECT_EQ(calls(), std::vector<std::string>{"stamina reset"}) << c.what;
    }
}

TEST_F(CharacterTest, DeathSaysWhoKilledThePlayer) {
    put("Player/Death1.ogg");
    put("Player/Death2.ogg");
    put("Player/Death3.ogg");
    struct Case {
        const char* message;
        std::string spoken;
    };
    // The second row leaves both fields out: the wait is then spoken as 5 seconds, and the line
    // names no killer.
    const std::vector<Case> cases = {
        {R"({"type":"death","respawnSecs":8,"killedBy":"Giant"})",
         "You were killed by a Giant. Respawning in 8 seconds."},
        {R"({"type":"death"})", "You died. Respawning in 5 seconds."},
    };
    for (const Case& c : cases) {
        manager_.clear();
        // Alive, with health and on a truck before each message, so that the checks below see a
        // change made by this death and not one left over from the row before.
        gs->isdead = false;
        gs->health = 40;
        gs->riding_truck = 3;
        EXPECT_EQ(said(c.message), std::vector<std::string>{c.spoken});
        EXPECT_TRUE(gs->isdead);
        EXPECT_EQ(gs->health, 0.0);
        EXPECT_EQ(gs->riding_truck, 0);
        // One cry and no more; this also makes the index on the next line valid.
        ASSERT_EQ(played().size(), 1u);
        EXPECT_TRUE(played()[0].starts_with("Player/Death"));
    }
}

TEST_F(CharacterTest, ExperienceStoresTheValuesAndCelebratesOnlyAHigherLevel) {
    for (int n = 1; n <= 5; ++n) put("Player/Level" + std::to_string(n) + ".ogg");
    struct Case {
        const char* what;
        const char* message;
        bool sound;
        std::vector<std::string> spoken;
        int level;
    };
    // The rows build on each other and cannot be reordered: the level starts at 2, rises to 3,
    // stays at 3, rises to 4 and falls back to 2. The sound depends on the level being higher than
    // the stored one, and the spoken line needs "levelUp" as well; with "levelUp" alone, as in the
    // second row, nothing happens.
    const std::vector<Case> cases = {
        {"higher without levelUp: the sound only", R"({"type":"xp","xp":120,"level":3})", true, {}, 3},
        {"equal level: nothing", R"({"type":"xp","level":3,"levelUp":true})", false, {}, 3},
        {"higher with levelUp", R"({"type":"xp","level":4,"levelUp":true})", true,
         {"Level up! You are now level 4."}, 4},
        {"lower is stored quietly", R"({"type":"xp","level":2})", false, {}, 2},
    };
    gs->mylevel = 2;
    gs->mykills = 7;
    for (const Case& c : cases) {
        manager_.clear();
        EXPECT_EQ(said(c.message), c.spoken) << c.what;
        EXPECT_EQ(!played().empty(), c.sound) << c.what;
        EXPECT_EQ(gs->mylevel, c.level) << c.what;
    }
    // Only the first row carries "xp" and none carries kills. The values surviving to the end show
    // that a field left out leaves the stored number alone and does not reset it to 0.
    EXPECT_EQ(gs->myxp, 120);
    EXPECT_EQ(gs->mykills, 7);
}

TEST_F(CharacterTest, HealingNeverRaisesHealthAboveTheMaximum) {
    gs->maxhealth = 100.0;
    gs->health = 90.0;
    // 90 + 25 would make 115, so the maximum of 100 cuts it; the second message, 40 + 25 = 65,
    // stays below it and is added in full.
    send(R"({"type":"healed","amount":25})");
    EXPECT_EQ(gs->health, 100.0);
    gs->health = 40.0;
    send(R"({"type":"healed","amount":25})");
    EXPECT_EQ(gs->health, 65.0);
}

TEST_F(CharacterTest, TransportResultTakesTheFuelOnlyWhenTheSlotHoldsEnough) {
    struct Case {
        const char* what;
        const char* message;
        int diesel_before, diesel_after;
        std::string spoken;
    };
    const std::string hired =
        "You hire a truck to the docks. It leaves in 15 seconds \u2014 stay close, and tell others to type slash "
        "ride to come along.";
    // The fuel is taken entirely or not at all: a charge of 5 against 3 leaves 3, not 0, and the
    // hire is announced all the same. A message without "ok" counts as a refusal.
    const std::vector<Case> cases = {
        {"charge 5 with 3: nothing taken, still hired",
         R"({"type":"transport_result","ok":true,"charge":5,"dest":"the docks"})", 3, 3, hired},
        {"charge 2 with 3", R"({"type":"transport_result","ok":true,"charge":2,"dest":"the docks"})", 3, 1, hired},
        {"refused with a reason", R"({"type":"transport_result","ok":false,"reason":"No trucks."})", 3, 3,
         "No trucks."},
        {"refused without one", R"({"type":"transport_result"})", 3, 3, "The truck couldn't be hired."},
    };
    for (const Case& c : cases) {
        state_ = GameState{};
        inventory::add_item("Diesel fuel", c.diesel_before);
        EXPECT_EQ(said(c.message), std::vector<std::string>{c.spoken}) << c.what;
        EXPECT_EQ(inventory::count_item("Diesel fuel"), c.diesel_after) << c.what;
    }
}

TEST_F(CharacterTest, CratePickupEquipsTheCrateAndLocksMovement) {
    put("Items/CrateUp.ogg");
    // Dropping a crate that is not held must do nothing. The calls are not cleared afterwards, so
    // the exact list checked below also proves that this message recorded none.
    send(R"({"type":"crate","action":"drop"})");
    EXPECT_EQ(inventory::find_item("Crate"), 0);
    send(R"({"type":"crate","action":"pickup"})");
    const int slot = inventory::find_item("Crate");
    // Without a slot the expected "equip" text below would name slot 0, and the failure would be
    // harder to read.
    ASSERT_GT(slot, 0);
    EXPECT_EQ(calls(), std::vector<std::string>{"equip " + std::to_string(slot)});
    // Movement is held for one second from the fixture's clock, so the comparison does not depend
    // on how fast the test runs.
    EXPECT_DOUBLE_EQ(gs->move_locked_until, now_ + 1.0);
    EXPECT_EQ(played(), std::vector<std::string>{"Items/CrateUp.ogg"});
}

// The zone's snapshot is read whole into its record and queued for the menu, silently: whole numbers
// cut toward zero, flags from numbers, and the values left-out fields stand for.
TEST_F(CharacterTest, TheSafeZoneSnapshotIsQueuedAsItsRecord) {
    // The empty result is the silence: send returns the lines the message caused. The message
    // mixes awkward values on purpose: fractions, a null count, a number where a text belongs, an
    // empty destination and a field called "extra" that no check expects to find.
    EXPECT_TRUE(send(R"({"type":"safezone_menu","name":"Harbour","homeCount":1,"health":75.9,"maxHealth":100,
        "deployedGuards":1,"reserveGuards":-3.7,"cooldownSecs":[45,89.9],"crates":null,"totalCrates":12,
        "transport":{"available":1,"cost":3,"pendingDest":"","origin":5,"originDist":7.8,
                     "dests":[{"name":"Farm","dist":120},{"name":"","dist":80.5},{}]},
        "voteOptionA":"Build walls","voteOptionB":7,"votesA":1,"votesB":4,"myVote":2,
        "weapons":[{"name":"Axe","turnedIn":3},{"turnedIn":1}],"food":40,"totalFood":250,
        "bonuses":["Faster healing"],"extra":{"deep":[1]}})")
                    .empty());
    ASSERT_EQ(gs->server_menu_requests.size(), 1u);
    // std::get throws if the queued request is of another kind, so the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<SafezoneSnapshot>(gs->server_menu_requests[0]));
    const SafezoneSnapshot& s = std::get<SafezoneSnapshot>(gs->server_menu_requests[0]);
    EXPECT_EQ(s.name, "Harbour");
    // Compared as one list in the same order as the values below. Cutting goes toward zero: 75.9
    // gives 75 and -3.7 gives -3, where rounding down would give -4. The null "crates" becomes 0.
    EXPECT_EQ((std::vector<int>{s.home_count, s.health, s.max_health, s.deployed_guards, s.reserve_guards, s.crates,
                                s.total_crates, s.votes_a, s.votes_b, s.my_vote, s.food, s.total_food}),
              (std::vector<int>{1, 75, 100, 1, -3, 0, 12, 1, 4, 2, 40, 250}));
    // Cooldowns keep their fraction, unlike the counts above.
    EXPECT_EQ(s.cooldown_secs, (std::vector<double>{45, 89.9}));
    ASSERT_TRUE(s.transport.has_value());
    EXPECT_TRUE(s.transport->available);
    EXPECT_EQ(s.transport->cost, 3);
    EXPECT_FALSE(s.transport->pending);
    // An empty text is not treated alike everywhere: here it gives way to the standing phrase,
    // while the name of a destination stays empty and only a missing one turns into "?".
    EXPECT_EQ(s.transport->pending_dest, "its destination") << "an empty one too";
    EXPECT_EQ(s.transport->origin, "the nearby road") << "a number is no text";
    EXPECT_EQ(s.transport->origin_dist, 7);
    ASSERT_EQ(s.transport->dests.size(), 3u);
    EXPECT_EQ(s.transport->dests[0].name, "Farm");
    EXPECT_EQ(s.transport->dests[1].name, "") << "an empty destination's name is kept";
    EXPECT_EQ(s.transport->dests[1].dist, 80);
    EXPECT_EQ(s.transport->dests[2].name, "?");
    EXPECT_EQ(s.transport->dests[2].dist, 0);
    EXPECT_EQ(s.vote_option_a, "Build walls");
    EXPECT_EQ(s.vote_option_b, "") << "a number is no option";
    ASSERT_EQ(s.weapons.size(), 2u);
    EXPECT_EQ(s.weapons[1].name, "?");
    EXPECT_EQ(s.weapons[1].turned_in, 1);
    EXPECT_EQ(s.bonuses, std::vector<std::string>{"Faster healing"});

    // Every member left out (or null): the record's own values.
    gs->server_menu_requests.clear();
    // The queue was emptied just above, which ends the life of the record that s refers to; s must
    // not be used from here on.
    send(R"({"type":"safezone_menu","name":"","cooldownSecs":null,"transport":null,"weapons":null})");
    ASSERT_EQ(gs->server_menu_requests.size(), 1u);
    const SafezoneSnapshot& empty = std::get<SafezoneSnapshot>(gs->server_menu_requests[0]);
    EXPECT_EQ(empty.name, "Safe zone");
    EXPECT_FALSE(empty.transport.has_value());
    EXPECT_TRUE(empty.cooldown_secs.empty());
    EXPECT_TRUE(empty.weapons.empty());
    // Sent without clearing, so this record lands at index 1. Adding to the queue may move its
    // elements, which is why a new reference is taken and the earlier one is not read again.
    send(R"({"type":"safezone_menu","transport":{"available":false,"cost":null}})");
    ASSERT_EQ(gs->server_menu_requests.size(), 2u);
    const SafezoneSnapshot& closed = std::get<SafezoneSnapshot>(gs->server_menu_requests[1]);
    ASSERT_TRUE(closed.transport.has_value());
    EXPECT_FALSE(closed.transport->available);
    // A null cost reads as 1, not 0.
    EXPECT_EQ(closed.transport->cost, 1);
}

// A snapshot that cannot be read is refused whole with the menu's line, and nothing is queued: an open
// menu keeps its rows, a closed one stays closed.
TEST_F(CharacterTest, ASafeZoneSnapshotThatCannotBeReadQueuesNothing) {
    struct Case {
        const char* members;  // after "type"
        const char* reason;
    };
    // Limits and types are checked at every depth these rows reach, in the record itself, in
    // transport and inside the lists. A null that may stand for a left-out field is refused as an
    // entry of the cooldown list, and -2147483649 is just one below the smallest int.
    const Case cases[] = {
        {R"("name":"X","health":"lots")", R"("health" is not a number)"},
        {R"("name":"X","transport":{"available":true,"cost":"two"})", R"("cost" is not a number)"},
        {R"("name":"X","cooldownSecs":[30,"soon"])", "a cooldown is not a number"},
        {R"("name":"X","cooldownSecs":[30,null])", "a cooldown is not a number"},
        {R"("name":"X","weapons":"none")", R"("weapons" is not a list)"},
        {R"("name":"X","homeCount":1e300)", R"("homeCount" is out of range)"},
        {R"("name":"X","food":-2147483649)", R"("food" is out of range)"},
        {R"("name":"X","transport":[1])", R"("transport" is not a record)"},
        {R"("name":"X","transport":{"available":true,"dests":[{"name":"Farm"},"Mall"]})",
         "a destination is not a record"},
        {R"("name":"X","transport":{"available":true,"dests":{"name":"Farm"}})", R"("dests" is not a list)"},
        {R"("name":"X","weapons":[{"name":"Axe"},["Bow"]])", "a weapon is not a record"},
        {R"("name":"X","weapons":[{"name":"Axe","turnedIn":"3"}])", R"("turnedIn" is not a number)"},
        {R"("name":"X","bonuses":["Fast",3])", "a bonus is not a text"},
    };
    for (const Case& c : cases) {
        const std::string message = std::string(R"({"type":"safezone_menu",)") + c.members + "}";
        // The comparison with a one-line list means that the reason is printed once and nothing is
        // spoken besides it.
        EXPECT_EQ(send(message), std::vector<std::string>{std::string("[SafeZone] menu failed: ") + c.reason})
            << message;
        // The queue is not cleared between rows, so a record queued by any of them would show
        // here.
        EXPECT_TRUE(gs->server_menu_requests.empty()) << message;
    }
    // Past the largest int the whole number is refused; the largest itself is taken.
    send(R"({"type":"safezone_menu","food":2147483647.9,"totalFood":-2147483648})");
    ASSERT_EQ(gs->server_menu_requests.size(), 1u);
    // The fraction is cut before the range is judged: 2147483647.9 lies above the largest int, but
    // becomes 2147483647, which fits.
    EXPECT_EQ(std::get<SafezoneSnapshot>(gs->server_menu_requests[0]).food, 2147483647);
    EXPECT_EQ(std::get<SafezoneSnapshot>(gs->server_menu_requests[0]).total_food, -2147483648);
}

}  // namespace
