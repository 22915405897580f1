// Entering the world: the game start's steps, the loot set and its single changes, the server's
// ambient emitters, the inventory replacement and the automatic equipping.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game_state.h"
#include "network/world.h"
#include "network_fixture.h"
#include "support/fake_sound.h"
#include "systems/map/map_fixture.h"
#include "systems/music.h"
#include "systems/sound/sound.h"

namespace {

using nettest::has_line;
using nettest::stamina_seeds;
using nettest::test_weapons;
using tbtest::ScriptedServer;

using nettest::recorder;
using nettest::recorder_table;

using nettest::weapon_calls;
using nettest::weapons_with_equip;

// Fixture for tests that feed server messages to a session and then check the global `gs`. Sound
// and weapon calls land in recording fakes, so a test can check which channels were stopped and
// which inventory slots were equipped. Most tests go through `apply`, which needs no connection;
// one test runs a scripted server instead.
class GameStartTest : public nettest::NetworkTest {
protected:
    // The sound recorder and the weapon call log are reached through free functions and outlive a
    // single test, so both are emptied here; otherwise a comparison with an exact list would also
    // see an earlier test's entries.
    void SetUp() override {
        NetworkTest::SetUp();
        recorder().stopped.clear();
        recorder().faded.clear();
        weapon_calls() = {};
        registry_.add("sound", &recorder_table());
        registry_.add("weapons", &weapons_with_equip());
        // These names make an inventory entry count as a weapon. Names used below such as Bandage,
        // Rope and Shells are left out on purpose of the equipping cases, which expect them to be
        // passed over.
        for (const char* w : {"Glock 19", "Shotgun", "Axe"}) test_weapons().insert_or_assign(w, {});
        session_ = new_session();
    }
    void TearDown() override {
        // A game start that loads a map collects music sources into state of the music module, not
        // of the fixture, so it is reset here before the base class takes its own parts down.
        music::detail::reset();
        NetworkTest::TearDown();
    }

    // Writes the map `name` into the program's maps folder: open ground with a wall border, start (3, 4)
    // facing 90, and one emitter of the map itself.
    void write_map(const std::string& name) {
        maptest::FixtureMap m;
        m.types = {{0x00FF00, 1, "Grass", "Grass"}, {0x404080, 2, "Brick", ""}};
        m.tiles = {"22222222", "21111112", "21111112", "21111112", "21111112", "22222222"};
        m.startx = "3";
        m.starty = "4";
        m.facing = "90";
        // Place and file matter to the step-order test: it sends an ambient at (2, 2) with this
        // same file and expects it to be taken as already present.
        m.loot = {{"Radio", 2, 2, 1, 3, "Ambience/hum.ogg"}};
        dir_.write(std::filesystem::path("maps") / name, maptest::joined(m.lines()));
    }

    // Parses `json` as a received message, dispatches it at once on the calling thread and returns
    // the lines printed meanwhile. State changes are therefore complete when it returns, and
    // successive calls build on each other.
    std::vector<std::string> apply(const std::string& json) {
        return output_of([&] { session_->dispatch(network::Message::from(json)); });
    }

    std::unique_ptr<network::Session> session_;
};

TEST_F(GameStartTest, TheMapIsLoadedByItsPlainNameAndTheConsoleSaysWhereThePlayerStands) {
    struct Case {
        const char* name;
        const char* message;
        const char* map_loaded;  // `mymap` afterwards
        std::vector<std::string> console;
        std::vector<std::string> said;
    };
    // The numbers pin the rounding of the console line: hp 87.6 prints as 88, facing 181.6 as 182
    // and y 2.04 as 2.0. 5.25 is exact in binary, so it is a true tie and prints as 5.2, not 5.3.
    // Without a saved position the map's start (3, 4) and facing 90 are used; without a loaded map
    // these stay 0.
    const std::vector<Case> cases = {
        {.name = "suffix in capitals",
         .message = R"({"type":"game_start","map":{"name":"Multi1.TRB"},"character":{"hp":87.6,"level":4}})",
         .map_loaded = "Multi1",
         .console = {"[Net] In world \xE2\x80\x94 map=Multi1  pos=(3.0,4.0)  facing=90\xC2\xB0  hp=88  level=4"}},
        {.name = "no suffix, saved position",
         .message = R"({"type":"game_start","map":{"name":"Multi1"},"character":{"x":5.25,"y":2.04,"facing":181.6}})",
         .map_loaded = "Multi1",
         .console = {"[Net] In world \xE2\x80\x94 map=Multi1  pos=(5.2,2.0)  facing=182\xC2\xB0  hp=100  level=1"}},
        {.name = "missing map",
         .message = R"({"type":"game_start","map":{"name":"Nowhere.trb"}})",
         .map_loaded = "",
         .console = {"[Net] Map not found locally: Nowhere",
                     "[Net] In world \xE2\x80\x94 map=Nowhere  pos=(0.0,0.0)  facing=0\xC2\xB0  hp=100  level=1"},
         .said = {"The map Nowhere is missing; you are in an empty world."}},
        {.name = "no map",
         .message = R"({"type":"game_start"})",
         .map_loaded = "",
         .console = {"[Net] In world \xE2\x80\x94 map=  pos=(0.0,0.0)  facing=0\xC2\xB0  hp=100  level=1"}},
    };
    write_map("Multi1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *gs = GameState{};
        // The case before left the session in the game, so without this the state check below
        // would hold even if the message did nothing.
        session_->set_state(STATE_CHAR_SELECT);
        const auto lines = apply(c.message);
        EXPECT_EQ(gs->mymap, c.map_loaded);
        EXPECT_EQ(session_->state(), STATE_IN_GAME);
        std::vector<std::string> console, said;
        // Other console lines are ignored, so loading a map may print more without failing the
        // case. The 6 is the length of the "[SAY] " prefix.
        for (const auto& l : lines) {
            if (l.starts_with("[Net]")) console.push_back(l);
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        }
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(said, c.said);
    }
}

TEST_F(GameStartTest, TheCharacterReplacesWhatItSendsAndKeepsOrResetsTheRest) {
    write_map("Multi1");
    // Each seeded value differs from what a reset would give, so a kept field and a reset one can
    // be told apart: level 9 must survive a message without a level, while floor 2 must fall back
    // to 0.
    gs->mylevel = 9;
    gs->myxp = 1234;
    gs->mp_character_name = "Chosen";
    gs->lastgun = "Shotgun";
    gs->isdead = true;
    gs->floor = 2;
    gs->spawn_speed_pct = 12.0;
    gs->safe_zone_names = {"Old"};
    gs->voice_muted = {"Someone"};
    apply(R"({"type":"game_start",
        "character":{"zombie":true,"hp":55,"maxHp":120,"kills":3,"reputation":-2,"pendingXp":7,
                     "pendingReputation":1,"spawnStaminaBonus":25,"lastGun":"",
                     "inventory":[{"name":"Axe","amount":1},{"name":"Shotgun"},{"name":"Shells","amount":12}]},
        "safeZones":["North base"],"voiceMutes":null})");
    EXPECT_TRUE(gs->is_zombie);
    EXPECT_EQ(gs->health, 55.0);
    EXPECT_EQ(gs->maxhealth, 120.0);
    EXPECT_EQ(gs->mylevel, 9) << "unchanged when missing";
    EXPECT_EQ(gs->myxp, 1234);
    EXPECT_EQ(gs->mykills, 3);
    EXPECT_EQ(gs->myrep, -2);
    EXPECT_EQ(gs->pendingxp, 7);
    EXPECT_EQ(gs->pendingrep, 1);
    EXPECT_EQ(gs->floor, 0) << "a missing floor is the ground floor";
    EXPECT_EQ(gs->spawn_speed_pct, 0.0);
    EXPECT_EQ(gs->spawn_stamina_bonus, 25.0);
    EXPECT_FALSE(gs->isdead);
    EXPECT_EQ(gs->mp_character_name, "Chosen");
    EXPECT_EQ(gs->lastgun, "Shotgun") << "an empty lastGun keeps the old one";
    EXPECT_EQ(gs->items, 3);
    EXPECT_EQ(gs->amount[2], 1) << "a missing amount is 1";
    // Slot 1 holds the Axe, also a known weapon, so slot 2 can only come from the kept last gun,
    // the Shotgun. This ties the equipping to the rule that an empty lastGun does not overwrite
    // the old name.
    EXPECT_EQ(weapon_calls().equipped, std::vector<int>{2}) << "the last gun is preferred";
    EXPECT_EQ(gs->safe_zone_names, std::set<std::string>{"North base"});
    EXPECT_TRUE(gs->voice_muted.empty());
    // Stamina is seeded exactly once even when the character sends none; the missing current and
    // maximum values are passed on as 0.
    EXPECT_EQ(stamina_seeds(), (std::vector<std::pair<double, double>>{{0.0, 0.0}}));
}

TEST_F(GameStartTest, StepsRunInOrderWithMapStartPositionWeaponsStaminaAndMusicBeforeServerEmitters) {
    write_map("Multi1");
    // A leftover position that the map's start must overwrite, since the message brings a
    // character but no x or y.
    gs->mya = 40;
    // Of the six ambients one is new. The second wind entry repeats the first, the hum at (2, 2)
    // is already there from the map, two paths lead outside the pack, and the last has no file.
    // The hum is recognised as a duplicate only if the map was loaded before the ambients were
    // added.
    apply(R"({"type":"game_start","map":{"name":"Multi1.trb"},
        "weapons":[{"name":"Glock 19"}],
        "character":{"stamCur":120.5,"stamMax":250,"name":"Ann"},
        "loot":[{"id":5,"x":3,"y":3,"name":"Crate","file":"Crate"}],
        "ambients":[{"x":6,"y":2,"file":"Ambience/wind.ogg","loop":8},
                    {"x":6,"y":2,"file":"Ambience/wind.ogg","loop":8},
                    {"x":2,"y":2,"file":"Ambience/hum.ogg","loop":3},
                    {"x":4,"y":4,"file":"../../etc/passwd"},
                    {"x":4,"y":5,"file":"/abs.ogg"},
                    {"x":4,"y":5}]})");
    EXPECT_EQ(gs->mya, 3.0) << "no saved x: the map's start";
    EXPECT_EQ(gs->myb, 4.0);
    EXPECT_EQ(gs->mytheda, 90.0);
    EXPECT_EQ(gs->mp_character_name, "Ann");
    EXPECT_EQ(weapon_calls().definitions, std::vector<std::string>{"Glock 19"});
    EXPECT_EQ(stamina_seeds(), (std::vector<std::pair<double, double>>{{120.5, 250.0}}));
    // The server's music source came after the sources were collected.
    for (const auto& source : music::detail::sources()) EXPECT_NE(source.stem, "Ambience/wind.ogg");
    ASSERT_EQ(gs->loot.size(), 2u) << "the map's own emitter and one of the two identical ones";
    EXPECT_EQ(gs->loot[0].name, "Radio");
    EXPECT_EQ(gs->loot[1].name, "safezone_deco");
    // The emitter's type is the message's "loop" value, here 8.
    EXPECT_EQ(gs->loot[1].type, 8);
    EXPECT_EQ(gs->loot[1].amount, 1);
    // Loot and ambients go to different containers: items with an id land in `map_loot`, while
    // emitters join the map's own entries in `loot`.
    ASSERT_EQ(gs->map_loot.size(), 1u);
    EXPECT_EQ(gs->map_loot.begin()->second.name, "Crate");
}

TEST_F(GameStartTest, ThroughTheCharacterScreensFlowTheScriptedServerPutsThePlayerInTheWorld) {
    write_map("Multi1");
    ScriptedServer server;
    // The script is strictly in turn: each reply is sent once the expected message has come, so
    // the game start cannot arrive before the character was selected.
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"Multi1.trb"},"character":{"x":6,"y":5,"hp":70,
                  "inventory":[{"name":"Bandage","amount":2},{"name":"Glock 19"}]}})");
    server.start();
    std::vector<std::string> lines = output_of([&] {
        // A session of its own, because this one really connects. The ASSERTs inside leave just
        // the lambda, so the checks after it still run when one fails.
        auto s = new_session();
        ASSERT_TRUE(s->connect_and_login("alice", server.url()));
        ASSERT_TRUE(s->select_character("Ann"));
        // Checked straight after the selection with no further polling, so `select_character` has
        // to handle the game start before it returns true.
        EXPECT_EQ(s->state(), STATE_IN_GAME);
    });
    EXPECT_EQ(gs->mymap, "Multi1");
    EXPECT_EQ(gs->mya, 6.0);
    // Slot 1 is the Bandage, which is no weapon, so the Glock in slot 2 is taken in hand.
    EXPECT_EQ(gs->myweapon, 2);
    EXPECT_TRUE(has_line(lines, "[Net] In world \xE2\x80\x94 map=Multi1  pos=(6.0,5.0)  facing=90\xC2\xB0  hp=70  level=1"));
}

TEST_F(GameStartTest, TheInventoryIsReplacedWholeAndAWeaponEquippedWhenNoneIsHeld) {
    struct Case {
        const char* name;
        std::string lastgun;
        std::string items;
        std::vector<int> equipped;
        int items_after;
    };
    // The 71 names all differ, so none can stack with another and the list needs one slot more
    // than the 70 there are; the last name is dropped.
    std::string many = "[";
    for (int i = 1; i <= 71; ++i) many += std::string(i > 1 ? "," : "") + R"({"name":"Thing )" + std::to_string(i) + R"("})";
    many += "]";
    // The cases walk down the order of choice: the last gun if it is in the new inventory, then
    // the Glock 19, then the lowest slot with a weapon. With "Rifle" as last gun and none in the
    // list, the Glock in slot 2 wins over the Shotgun in slot 1. Two Rope entries share one slot
    // and an empty name takes none, which leaves 1 item.
    const std::vector<Case> cases = {
        {.name = "no weapon", .items = R"([{"name":"Bandage"},{"name":"Rope","amount":3}])", .items_after = 2},
        {.name = "last gun first", .lastgun = "Axe",
         .items = R"([{"name":"Shotgun"},{"name":"Glock 19"},{"name":"Axe"}])", .equipped = {3}, .items_after = 3},
        {.name = "then the Glock", .lastgun = "Rifle",
         .items = R"([{"name":"Shotgun"},{"name":"Glock 19"}])", .equipped = {2}, .items_after = 2},
        {.name = "then the first weapon slot",
         .items = R"([{"name":"Bandage"},{"name":"Axe"},{"name":"Shotgun"}])", .equipped = {2}, .items_after = 3},
        {.name = "stacks and empty names",
         .items = R"([{"name":"Rope","amount":2},{"name":""},{"name":"Rope","amount":5}])", .items_after = 1},
        {.name = "71 names keep 70", .items = many, .items_after = 70},
        {.name = "empty", .items = "[]", .items_after = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *gs = GameState{};
        weapon_calls() = {};
        // A loaded weapon is in hand before the message. The replacement has to put it down along
        // with its ammo and clip, as slot 1 may hold something else afterwards; that is also what
        // lets the automatic equipping run.
        gs->items = 1;
        gs->item[1] = "Old";
        gs->amount[1] = 4;
        gs->myweapon = 1;
        gs->myammo = 1;
        gs->ammo = 6;
        gs->ammo2 = 15;
        gs->gunclip["Old"] = 6;
        gs->lastgun = c.lastgun;
        apply(R"({"type":"inventory","items":)" + c.items + "}");
        EXPECT_EQ(gs->items, c.items_after);
        EXPECT_EQ(weapon_calls().equipped, c.equipped);
        // Slots count from 1, so 0 means that nothing is in hand.
        EXPECT_EQ(gs->myweapon, c.equipped.empty() ? 0 : c.equipped.front());
        EXPECT_EQ(gs->myammo, 0);
        EXPECT_EQ(gs->ammo, 0);
        EXPECT_EQ(gs->ammo2, 0);
        EXPECT_TRUE(gs->gunclip.empty());
        EXPECT_NE(gs->item[1], "Old");
    }
    EXPECT_EQ(gs->item[70], "");
    EXPECT_EQ(gs->amount[0], 0);
}

TEST_F(GameStartTest, TheLootListIsTheWholeSetNearThePlayer) {
    // Ids may be numbers or strings, and both kinds share one map. Channels 11 and 12 stand for
    // running locator sounds; channel 0 means there is none to stop.
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{.x = 1, .y = 1, .name = "Axe", .channel = 11};
    gs->map_loot[LootId{std::string("b")}] = MapLoot{.x = 2, .y = 2, .name = "Rope", .channel = 12};
    gs->map_loot[LootId{std::int64_t{3}}] = MapLoot{.x = 3, .y = 3, .name = "Bag", .channel = 0};
    gs->los_cache[LootId{std::int64_t{1}}] = true;
    gs->los_cache[LootId{std::string("b")}] = true;
    gs->los_cache_tile = {4, 4};
    // The list is merged by id and then prunes: 1 and 3 are kept, "c" is new, "b" is absent and
    // goes, and the entry without an id is skipped, which leaves 3 records.
    apply(R"({"type":"loot_list","loot":[{"id":1,"x":9.5},{"x":4},{"id":"c","name":"Ammo"},{"id":3}]})");
    ASSERT_EQ(gs->map_loot.size(), 3u);
    const MapLoot& kept = gs->map_loot.at(LootId{std::int64_t{1}});
    EXPECT_EQ(kept.x, 9.5);
    EXPECT_EQ(kept.y, 1.0) << "fields not sent are kept";
    EXPECT_EQ(kept.name, "Axe");
    EXPECT_EQ(kept.channel, 11) << "its locator sound goes on";
    const MapLoot& added = gs->map_loot.at(LootId{std::string("c")});
    // A new record starts from defaults for what the message leaves out, unlike a known one, which
    // keeps its earlier values.
    EXPECT_EQ(added.file, "Corpse");
    EXPECT_EQ(added.type, 1);
    EXPECT_EQ(recorder().stopped, std::vector<long long>{12});
    EXPECT_FALSE(gs->los_cache.contains(LootId{std::string("b")}));
    EXPECT_TRUE(gs->los_cache.contains(LootId{std::int64_t{1}}));
    // The sight entries of kept items stay, but the tile they were worked out for is reset to (-1,
    // -1).
    EXPECT_EQ(gs->los_cache_tile, (std::pair<int, int>{-1, -1}));

    // This empties `map_loot`, so the references `kept` and `added` must not be used from here on.
    // The stop list was not cleared in between: 12 is from the first message, and 11 is the one
    // channel still running.
    apply(R"({"type":"loot_list"})");
    EXPECT_TRUE(gs->map_loot.empty()) << "a missing list removes everything";
    EXPECT_EQ(recorder().stopped, (std::vector<long long>{12, 11}));
}

TEST_F(GameStartTest, ALootUpdateAddsReplacingOrRemovesOneItem) {
    struct Case {
        const char* name;
        const char* message;
        std::size_t size_after;
        std::vector<long long> stopped;
        bool los_entry_kept;
        int channel_of_7;  // -1: no record 7
    };
    // An "add" for a known id puts a new record in place of the old one instead of merging as the
    // whole list does, which shows in the channel going from 21 to 0. A message with no id, an
    // unknown id or another action leaves the record alone.
    const std::vector<Case> cases = {
        {"add replaces", R"({"type":"loot_update","action":"add","id":7,"x":2,"name":"Crate","file":"Crate"})", 1, {}, true, 0},
        {"remove", R"({"type":"loot_update","action":"remove","id":7})", 0, {21}, false, -1},
        {"no id", R"({"type":"loot_update","action":"remove"})", 1, {}, true, 21},
        {"other action", R"({"type":"loot_update","action":"move","id":7})", 1, {}, true, 21},
        {"remove unknown", R"({"type":"loot_update","action":"remove","id":8})", 1, {}, true, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder().stopped.clear();
        gs->map_loot.clear();
        gs->map_loot[LootId{std::int64_t{7}}] = MapLoot{.x = 1, .name = "Axe", .channel = 21};
        gs->los_cache = {{LootId{std::int64_t{7}}, true}};
        // Even the messages that change nothing are passed over without a console line.
        EXPECT_EQ(apply(c.message), std::vector<std::string>{});
        EXPECT_EQ(gs->map_loot.size(), c.size_after);
        EXPECT_EQ(recorder().stopped, c.stopped);
        EXPECT_EQ(gs->los_cache.contains(LootId{std::int64_t{7}}), c.los_entry_kept);
        const auto it = gs->map_loot.find(LootId{std::int64_t{7}});
        EXPECT_EQ(it == gs->map_loot.end() ? -1 : it->second.channel, c.channel_of_7);
        // Channel 0 is expected in the "add" case alone, where the record exists, so `it` may be
        // dereferenced here; after a removal it is the end iterator.
        if (c.channel_of_7 == 0) {
            EXPECT_EQ(it->second.name, "Crate");
            EXPECT_EQ(it->second.x, 2.0);
            EXPECT_EQ(it->second.type, 1) << "the message's own type is no loot type";
            EXPECT_EQ(gs->los_cache_tile, (std::pair<int, int>{-1, -1}));
        }
    }
}

TEST_F(GameStartTest, AmbientEmittersAreAddedOnceAndRemovedByPlaceAndFile) {
    gs->loot = {LootEntry{.name = "Radio", .x = 2, .y = 2, .type = 3, .file = "a.ogg", .channel = 5},
                LootEntry{.name = "Tree", .x = 4, .y = 4, .type = 4, .file = "b.ogg"}};
    // Two of the five are added. (7.9, -1.5) becomes (7, -1) on floor 0, so the third entry is its
    // duplicate; the one on floor 2 is a different emitter; a.ogg at (2, 2) is already there;
    // "C:evil" is refused. Without a "loop" the type is 3.
    const auto lines = apply(R"({"type":"ambient","items":[{"x":7.9,"y":-1.5,"file":"Birds/lark.ogg"},
        {"x":2,"y":2,"file":"a.ogg"},{"x":7,"y":-1,"floor":0,"file":"Birds/lark.ogg"},
        {"x":7,"y":-1,"floor":2,"file":"Birds/lark.ogg","loop":5},{"x":1,"y":1,"file":"C:evil"}]})");
    ASSERT_EQ(gs->loot.size(), 4u);
    EXPECT_EQ(gs->loot[2].x, 7) << "truncated toward zero";
    EXPECT_EQ(gs->loot[2].y, -1);
    EXPECT_EQ(gs->loot[2].type, 3);
    EXPECT_EQ(gs->loot[3].floor, 2);
    EXPECT_EQ(gs->loot[3].type, 5);
    EXPECT_TRUE(has_line(lines, "[Net] Ambient emitter skipped: not a sound of the pack: C:evil"));

    // An empty removal list removes nothing; it does not mean all emitters.
    apply(R"({"type":"ambient","action":"remove","items":[]})");
    EXPECT_EQ(gs->loot.size(), 4u);
    // A removal matches by place, floor and file, whoever added the emitter: the Radio present
    // from the start goes and its channel 5 is stopped. The lark entry sends no floor, which
    // counts as floor 0, so its twin on floor 2 stays.
    apply(R"({"type":"ambient","action":"remove","items":[{"x":2,"y":2,"file":"a.ogg"},{"x":7,"y":-1,"file":"Birds/lark.ogg"}]})");
    ASSERT_EQ(gs->loot.size(), 2u);
    EXPECT_EQ(gs->loot[0].name, "Tree");
    EXPECT_EQ(gs->loot[1].floor, 2);
    EXPECT_EQ(recorder().stopped, std::vector<long long>{5});
}

TEST(PackSoundName, OnlyNamesInsideThePackPass) {
    struct Case {
        const char* file;
        bool ok;
    };
    // Both slashes are allowed as separators inside a name, along with spaces, digits, "_" and
    // "-". Refused are the empty name, a leading slash or backslash, "..", and names with a colon,
    // semicolon or line break.
    const std::vector<Case> cases = {
        {"Ambience/wind.ogg", true}, {"Deep Forest\\owl 2.wav", true}, {"fire_loop-3", true},
        {"", false},  {"../x.ogg", false}, {"a/../../b", false}, {"/etc/x", false},
        {"\\\\host\\share", false}, {"C:\\x.ogg", false}, {"a;rm -rf", false}, {"a\nb", false},
    };
    for (const Case& c : cases) EXPECT_EQ(network::is_pack_sound_name(c.file), c.ok) << c.file;
}

}  // namespace
