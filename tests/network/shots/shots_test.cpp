// The session's shots against the scripted server, on the real sound engine (its positional model,
// wall muffle and pack look-ups) playing through a recording manager: the impact the client predicts
// and plays, and the "shoot" and "wsound" frames the server receives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "combat/weapons/weapons_internal.h"
#include "inventory/inventory.h"
#include "network/network_fixture.h"
#include "support/quiet_tables.h"
#include "systems/stamina/stamina.h"
#include "network/shots.h"
#include "support/server_weapons.h"
#include "systems/sound/sound_fixtures.h"
#include "systems/sound/sound_internal.h"
#include "systems/sound_names.h"
#include "support/time_and_chance.h"
#include "world/world_fixtures.h"

namespace {

using tbtest::ScriptedServer;
using weapons::WeaponDefinition;

// The weapon table's row of `weapon`, as the weapons hand it with a shot; none when it has none.
const WeaponDefinition* row_of(const std::string& weapon) {
    const auto& table = weapons::WEAPON_DATA();
    const auto it = table.find(weapon);
    // The pointer leads into the weapon table itself, not to a copy, so the row has to be in the
    // table before this is called. A name without a row gives null.
    return it == table.end() ? nullptr : &it->second;
}

// Each test starts with the player at (50, 50) facing east on an open map, with a small set of
// sound files on disk and five weapon rows that differ in folder, lob, heal and hit type. The
// sound engine is real and only its manager records, so a test sends a shot and asks played()
// which files it led to.
class ShotsTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        soundtest::FakeClock::install();
        // From here the engine plays into manager_, a member of the fixture. TearDown resets the
        // module again before that member is destroyed.
        sound::detail::reset_sound_module(&manager_);
        tbtest::SeededRandom::install(registry_, 1);
        // The table of predicted hits belongs to the network code and not to a session, so entries
        // would carry over from one test to the next.
        network::detail::clear_recent_predicted_hits();
        // Writes four numbered variants of each name, Bullet1.ogg to Bullet4.ogg. Only the Normal
        // and Giant folders exist, so a zombie type with another folder has to fall back.
        for (const char* f : {"Zombies/Normal/Bullet", "Zombies/Giant/Bullet", "Zombies/Normal/Knife",
                              "Zombies/Normal/Attack"})
            for (int n = 1; n <= 4; ++n) put(std::string(f) + std::to_string(n) + ".ogg");
        // Gun has a wall sound and a separate one for the bayonet; Claws has just the hit cue.
        // Nothing is written for the folder Bare.
        for (const char* f : {"Weapons/Gun/Wall.ogg", "Weapons/Gun/WallB.ogg", "Weapons/Claws/Hit.ogg"}) put(f);
        open_map(0);
        gs->mya = 50.0;
        gs->myb = 50.0;
        gs->mytheda = gs->mytheda2 = 0.0;  // east, along +x
        // The reset comes before the rows are inserted, so that they stand on the state it leaves.
        weapons::detail::reset();
        auto& table = weapons::WEAPON_DATA();
        table.insert_or_assign("Rifle", rifle());
        WeaponDefinition bare = rifle();
        bare.folder = "Bare";  // a folder without a wall sound
        table.insert_or_assign("Bare", bare);
        WeaponDefinition launcher = rifle();
        launcher.lob = true;
        table.insert_or_assign("Launcher", launcher);
        WeaponDefinition kit = rifle();
        kit.heal = 25;
        table.insert_or_assign("Kit", kit);
        // Built from the defaults and not from rifle(), so it has no modes, clip or bayonet of its
        // own.
        WeaponDefinition claws;
        claws.folder = "Claws";
        claws.hit_type = "Claw";
        table.insert_or_assign("Claws", claws);
    }
    void TearDown() override {
        // The modules are put back while manager_ and the base fixture still exist; the base class
        // is torn down last, in the reverse order of SetUp.
        weapons::detail::reset();
        sound::detail::reset_sound_module();
        network::detail::clear_recent_predicted_hits();
        NetworkTest::TearDown();
    }
    // The base row the other guns are copied from. Its "spread" mode has 8 pellets and serves the
    // case that a pellet mode predicts nothing, while the "" mode is the plain single shot.
    static WeaponDefinition rifle() {
        WeaponDefinition d;
        d.folder = "Gun";
        d.cls = weapons::CLS_ASSAULT;
        d.clip = 30;
        d.cooldown = 2;
        d.ammo_type = "Rounds";
        d.damage = 25.0;
        d.hit_type = "Bullet";
        d.modes = tbtest::server_modes(R"({"": {}, "spread": {"pellets": 8}})");
        d.bayonet = weapons::Bayonet{.damage = 30};
        return d;
    }
    // Adds one sound file to the pack. The content is 64 equal stereo frames whatever the name
    // says, as the tests look at which file was played, its volume and its pan.
    void put(const std::string& relative) {
        dir_.write(std::filesystem::path("sounds") / relative,
                   soundtest::wav_bytes(soundtest::RATE, 2, soundtest::constant_frames(64, 1000, 1000)));
        // Folder listings, the sound index and the resolved names are each remembered by the sound
        // code. All three are renewed after the write, so a file added in the middle of a test,
        // such as Weapons/Gun/Fire.ogg, is found as well.
        sound::detail::forget_folder_listings();
        sound::detail::build_sound_index(config::SOUND_PATH);
        sound_names::forget();
    }
    // A 100 x 100 map, open but for a wall across column `wall_x` (0: none).
    static void open_map(int wall_x) {
        // The row is ignored, so the wall spans the whole map from north to south and no shot can
        // pass beside it. With 0 only column 0 could match, far behind a player who stands at 50
        // and faces east.
        soundtest::make_map(100, 100, [wall_x](int x, int) { return x == wall_x ? soundtest::WALL : soundtest::OPEN; });
    }
    // The files played since the last call, relative to the pack and without a variant's number.
    std::vector<std::string> played() {
        std::vector<std::string> files;
        for (const auto& p : manager_.plays) {
            // The + 1 skips the separator after the pack's path.
            std::string f = p.file.substr(config::SOUND_PATH.size() + 1);
            const auto dot = f.rfind('.');
            // Walks back from the dot over the digits: "Zombies/Normal/Bullet3.ogg" becomes
            // "Zombies/Normal/Bullet", so the expectation does not depend on which variant the
            // random source picked. Weapon sounds keep number and extension.
            std::size_t end = dot;
            while (end > 0 && std::isdigit(static_cast<unsigned char>(f[end - 1]))) --end;
            if (f.starts_with("Zombies/")) f = f.substr(0, end);
            files.push_back(f);
        }
        // Emptying the record here makes the next call report just what was played after this one.
        manager_.plays.clear();
        return files;
    }

    worldtest::FakeManager manager_;
};

// Filled by position in the case table: {55, 51.7, 2} is x, y and type, and {55, 50, 1, 0, true,
// true} goes on with floor, player and burrowed. A new field belongs at the end, or the existing
// rows change their meaning.
struct Target {
    double x, y;
    int type = 1;      // a zombie's type
    int floor = 0;
    bool player = false;  // a zombie player instead of a zombie
    bool burrowed = false;
};

// The shooter stands at (50, 50) looking along +x, so a target's x - 50 is its distance ahead and
// y - 50 its distance aside. At (55, 51.7) the target is 5 ahead and 1.7 aside: within type 1's
// 1.748, outside type 2's 1.61. With the wall in column 58, a target at 60 is covered and one at
// 55 is not; that is why the knife cases, which pass over the zombie player at 55, end on the
// wall.
TEST_F(ShotsTest, TheImpactIsPredictedOnTheFirstTargetOrWall) {
    struct Case {
        const char* name;
        std::vector<Target> targets;
        int wall_x;
        // The mode "charged" is a marker of this table and not a mode of the weapon; the loop
        // turns it into a charge of 0.5 with an empty mode.
        std::string weapon, hit_type, mode;
        std::vector<std::string> played;
        // The flag in the frame, which is not the same as having played something: the lobbed
        // weapon plays nothing and still reports true.
        bool predicted;
        // Stays 0 for a hit on a zombie player, which is predicted and heard but not entered,
        // because the table is keyed by zombie index.
        int zombie_remembered;  // the index entered in the predicted-hit table, 0 none
    } cases[] = {
        {"a zombie ahead in the open", {{55, 50}}, 0, "Rifle", "Bullet", "", {"Zombies/Normal/Bullet"}, true, 1},
        {"type 1 reaches 1.748 aside", {{55, 51.7, 1}}, 0, "Rifle", "Bullet", "", {"Zombies/Normal/Bullet"}, true, 1},
        {"type 2 reaches only 1.61", {{55, 51.7, 2}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"a giant has its own folder", {{55, 50, 3}}, 0, "Rifle", "Bullet", "", {"Zombies/Giant/Bullet"}, true, 1},
        {"behind a wall at 8 tiles", {{60, 50}}, 58, "Rifle", "Bullet", "", {"Weapons/Gun/Wall.ogg"}, true, 0},
        {"exactly beside the player", {{50, 51, 3}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"behind the player", {{45, 50}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"beyond the range", {{75, 50}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"on another floor", {{55, 50, 1, 1}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"the nearer of two zombies", {{60, 50, 1}, {55, 50, 3}}, 0, "Rifle", "Bullet", "", {"Zombies/Giant/Bullet"}, true, 2},
        {"a zombie player nearer than the zombie", {{60, 50, 3}, {55, 50, 1, 0, true}}, 0, "Rifle", "Bullet", "",
         {"Zombies/Normal/Bullet"}, true, 0},
        {"a zombie player farther than the zombie", {{55, 50, 3}, {60, 50, 1, 0, true}}, 0, "Rifle", "Bullet", "",
         {"Zombies/Giant/Bullet"}, true, 1},
        {"a knife ignores zombie players", {{55, 50, 1, 0, true}}, 58, "Rifle", "Knife", "", {"Weapons/Gun/Wall.ogg"}, true, 0},
        {"the bayonet ignores zombie players", {{55, 50, 1, 0, true}}, 58, "Rifle", "Knife", "bayonet",
         {"Weapons/Gun/WallB.ogg"}, true, 0},
        {"a burrowed zombie player is ignored", {{55, 50, 1, 0, true, true}}, 0, "Rifle", "Bullet", "", {}, false, 0},
        {"no wall sound in the folder", {}, 58, "Bare", "Bullet", "", {}, false, 0},
        {"a charged shot", {{55, 50}}, 0, "Rifle", "Bullet", "charged", {}, false, 0},
        {"a pellet mode", {{55, 50}}, 0, "Rifle", "Bullet", "spread", {}, false, 0},
        {"a lobbed weapon", {{55, 50}}, 0, "Launcher", "Bullet", "", {}, true, 0},
        {"a healing item", {{55, 50}}, 0, "Kit", "Bullet", "", {}, false, 0},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = in_game(server);
    std::size_t shots = 0;
    // One session and one server serve all cases, so the map, the targets, the hit table and the
    // recorded sounds are renewed for each; the frames pile up and are counted instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_map(c.wall_x);
        gs->mp_zombies.clear();
        gs->mp_players.clear();
        network::detail::clear_recent_predicted_hits();
        // Zombies and players are numbered separately, in the order listed and from 1, which
        // leaves 0 free to mean none. In "the nearer of two zombies" the giant at 55 is listed
        // second, so index 2 is expected.
        int zi = 0, pi = 0;
        for (const auto& t : c.targets) {
            if (t.player) {
                MpPlayer p;
                p.name = "Z";
                p.x = t.x;
                p.y = t.y;
                p.floor = t.floor;
                p.zombie = true;
                p.burrowed = t.burrowed;
                gs->mp_players[++pi] = p;
            } else {
                MpZombie z;
                z.type = t.type;
                z.x = t.x;
                z.y = t.y;
                z.floor = t.floor;
                gs->mp_zombies[++zi] = z;
            }
        }
        manager_.plays.clear();
        // A charged shot is told by its charge alone: the weapon gets its plain mode and 0.5,
        // where the other cases send 0.0.
        const bool charged = std::string(c.mode) == "charged";
        s->send_shoot(25.0, c.hit_type, 8.0, c.weapon, row_of(c.weapon), charged ? "" : c.mode,
                      charged ? 0.5 : 0.0);
        // The impact is played inside send_shoot, before the server has answered, so it can be
        // checked without waiting.
        EXPECT_EQ(played(), c.played);
        ++shots;
        // The frame reaches the server later than the call returns. The wait is for the running
        // count, since earlier cases' frames are still in the list, and only then is the last one
        // this case's.
        ASSERT_TRUE(server.wait_until([&] { return server.received("shoot").size() >= shots; }));
        EXPECT_EQ(server.received("shoot").back()["predicted"], c.predicted);
        const auto& table = network::detail::recent_predicted_hits();
        if (c.zombie_remembered == 0) {
            EXPECT_TRUE(table.empty());
        } else {
            ASSERT_EQ(table.size(), 1u);
            EXPECT_EQ(table.begin()->first, c.zombie_remembered);
            // The entry carries the test clock's time, so it can be compared exactly.
            EXPECT_EQ(table.begin()->second, clock_.t);
        }
    }
}

// The same shot is sent twice at a zombie 10 tiles ahead with a wall at 8. On floor 1 it hits the
// zombie; with both moved to the ground floor it hits the wall.
TEST_F(ShotsTest, UpstairsTheGroundFloorsWallsDoNotStopTheShot) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = in_game(server);
    open_map(58);
    gs->floor = 1;  // no floor pieces upstairs: open air over the whole map
    gs->mp_zombies[5] = MpZombie{.x = 60, .y = 50, .floor = 1};
    s->send_shoot(25.0, "Bullet", 8.0, "Rifle", row_of("Rifle"));
    EXPECT_EQ(played(), std::vector<std::string>{"Zombies/Normal/Bullet"});
    EXPECT_TRUE(network::detail::recent_predicted_hits().contains(5));
    gs->floor = 0;
    // Shooter and zombie have to change floor together, otherwise the zombie would be left out for
    // its floor and not for the wall. Entry 5 of the hit table is still there from the first shot,
    // so only the sound is checked below.
    gs->mp_zombies[5].floor = 0;
    s->send_shoot(25.0, "Bullet", 8.0, "Rifle", row_of("Rifle"));
    EXPECT_EQ(played(), std::vector<std::string>{"Weapons/Gun/Wall.ogg"});
}

// Logs in step by step, unlike the other tests, to get a moment when the session is connected but
// no character is in the game.
TEST_F(ShotsTest, TheShootFrameCarriesRoundedValues) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = new_session();
    output_of([&] { ASSERT_TRUE(s->connect_and_login("alice", server.url())); });
    // A target straight ahead, so that the silence after the early shot comes from the session's
    // state and not from an empty map.
    gs->mp_zombies[7] = MpZombie{.x = 55, .y = 50};
    s->send_shoot(25.0, "Bullet", 8.0, "Rifle", row_of("Rifle"), "", 0.0);  // before the game: nothing at all
    EXPECT_TRUE(played().empty());
    output_of([&] { ASSERT_TRUE(s->select_character("Ann")); });
    // Position goes out with two decimals, the angle with one and the charge with three. 50.125
    // and 0.25 are exact in binary and lie halfway, and they go to the even digit: 50.12 and 0.2.
    // 49.996 becomes 50.0 and 0.12345 becomes 0.123.
    gs->mya = 50.125;
    gs->myb = 49.996;
    gs->mytheda = 0.25;
    s->send_shoot(12.5, "Bullet", 7.5, "Launcher", row_of("Launcher"), "", 0.12345);
    ASSERT_TRUE(server.wait_for_type("shoot"));
    // Comparing the text of the frame pins the order of the keys and the way numbers are written,
    // not just the values.
    EXPECT_EQ(server.frames().back(),
              R"({"type":"shoot","x":50.12,"y":50.0,"angle":0.2,"damage":12.5,"hitType":"Bullet","noise":7.5,)"
              R"("weapon":"Launcher","mode":"","charge":0.123,"predicted":true})");
    // Frames arrive in order, so if the shot before the game had been sent it would be in the list
    // by now.
    EXPECT_EQ(server.received("shoot").size(), 1u);
}

// The claw's reach is measured from the player at x = 3.4 without regard to the facing: a human at
// 1.7 is 1.7 tiles away and gives the cue, one at 1.6 is 1.8 away and does not. The cue is only a
// sound; the frame still says that nothing was predicted.
TEST_F(ShotsTest, AZombiePlayersClawPlaysTheCueWhenAHumanIsNear) {
    struct Case {
        const char* name;
        double hx, hy;
        bool zombie;
        int floor;
        bool cue;
    } cases[] = {
        {"a human 1.7 tiles behind", 1.7, 50, false, 0, true},
        {"a human just out of reach", 1.6, 50, false, 0, false},
        {"only a zombie near", 2.4, 50, true, 0, false},
        {"a human on another floor", 2.4, 50, false, 1, false},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = in_game(server);
    gs->is_zombie = true;
    gs->mya = 3.4;  // facing east, so the humans stand behind
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gs->mp_players.clear();
        MpPlayer p;
        p.x = c.hx;
        p.y = c.hy;
        p.zombie = c.zombie;
        p.floor = c.floor;
        gs->mp_players[3] = p;
        // Stands one tile in front, where a human's shot would find it, and is there again for the
        // rifle shot after the loop.
        gs->mp_zombies[1] = MpZombie{.x = 4.4, .y = 50};  // a zombie player's shot predicts no hit
        s->send_shoot(10.0, "Claw", 8.0, "Claws", row_of("Claws"));
        EXPECT_EQ(played(), c.cue ? std::vector<std::string>{"Weapons/Claws/Hit.ogg"} : std::vector<std::string>{});
    }
    s->send_shoot(10.0, "Bullet", 8.0, "Rifle", row_of("Rifle"));  // a zombie player's rifle predicts nothing
    EXPECT_TRUE(played().empty());
    // Four claws and the rifle make five frames.
    ASSERT_TRUE(server.wait_until([&] { return server.received("shoot").size() >= 5; }));
    for (const auto& f : server.received("shoot")) EXPECT_EQ(f["predicted"], false);
}

TEST_F(ShotsTest, WeaponSoundsAreRelayedWithTheWeaponsFolder) {
    // Has a row in the table but an empty folder, so the look-up by equipped weapon succeeds and
    // still yields no name to send.
    WeaponDefinition unnamed = rifle();
    unnamed.folder = "";
    weapons::WEAPON_DATA().insert_or_assign("Unnamed", unnamed);
    struct Case {
        const char* what;
        const char* held;  // the item in the equipped slot; "": nothing equipped
        const char* sound;
        // A folder given here wins over the equipped weapon's, as "Other" does over the Rifle's
        // "Gun". It does not help when nothing is equipped: that case names "Gun" and sends
        // nothing.
        const char* folder;
        double pitch;
        const char* frame;  // what the server gets; "": nothing
    };
    const Case cases[] = {
        {"nothing equipped", "", "Empty", "Gun", 1.0, ""},
        {"the folder given", "Rifle", "Reloading", "Other", 0.9,
         R"({"type":"wsound","sound":"Reloading","weapon":"Other","pitch":0.9,"x":10.0,"y":20.0})"},
        {"no folder given: the equipped weapon's", "Rifle", "Empty", "", 1.0,
         R"({"type":"wsound","sound":"Empty","weapon":"Gun","pitch":1.0,"x":10.0,"y":20.0})"},
        {"no folder given and none in the weapon's row", "Unnamed", "Empty", "", 1.0, ""},
        {"no folder given and no row for the item", "Stone", "Empty", "", 1.0, ""},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = in_game(server);
    // Sent with two decimals, so the frames show 10.0.
    gs->mya = 10.004;
    gs->myb = 20.0;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        gs->item[1] = c.held;
        gs->amount[1] = 1;
        gs->items = 1;
        // Slot 1 is equipped when the case names an item; 0 stands for no weapon in hand.
        gs->myweapon = *c.held ? 1 : 0;
        s->send_weapon_sound(c.sound, c.folder, c.pitch);
        // Cases that must send nothing add nothing here, so a frame sent by mistake shows up as a
        // surplus element in the final comparison.
        if (*c.frame) expected.emplace_back(c.frame);
    }
    // The frames arrive in the order they were sent: once a last one is in, every one is.
    gs->myweapon = 1;
    gs->item[1] = "Rifle";
    s->send_weapon_sound("Last", "Gun", 1.0);
    expected.emplace_back(R"({"type":"wsound","sound":"Last","weapon":"Gun","pitch":1.0,"x":10.0,"y":20.0})");
    ASSERT_TRUE(server.wait_until([&] {
        const auto sounds = server.received("wsound");
        return !sounds.empty() && sounds.back()["sound"] == "Last";
    })) << testing::PrintToString(server.frames());
    // Gathers the raw text of the sound frames in order of arrival, leaving out the login frames
    // that share the list.
    std::vector<std::string> sounds;
    for (const auto& f : server.frames())
        if (f.find(R"("type":"wsound")") != std::string::npos) sounds.push_back(f);
    EXPECT_EQ(sounds, expected);
}

TEST_F(ShotsTest, ThePredictedHitTableSuppressesForSixTenthsOfASecond) {
    using network::detail::note_predicted_hit;
    using network::detail::take_recent_predicted_hit;
    struct Case {
        const char* name;
        double hit_at, asked_at;
        bool recent;
    } cases[] = {
        {"at once", 10.0, 10.0, true},
        {"at 0.6 s", 10.0, 10.6, true},
        {"after 0.6 s", 10.0, 10.61, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Noting zombie 4 again replaces its earlier time, so the cases need no clearing in
        // between.
        note_predicted_hit(4, c.hit_at);
        EXPECT_EQ(take_recent_predicted_hit(4, c.asked_at), c.recent);
        EXPECT_FALSE(take_recent_predicted_hit(4, c.asked_at));  // the entry was taken
    }
    // A zombie that was never noted is not recent.
    EXPECT_FALSE(take_recent_predicted_hit(99, 10.0));
}

// Pruning is done while noting a hit, by age against the time passed in, and only once the table
// holds more than 64 entries.
TEST_F(ShotsTest, TheTableIsPrunedOnlyAboveSixtyFourEntries) {
    using network::detail::note_predicted_hit;
    using network::detail::recent_predicted_hits;
    for (int i = 1; i <= 64; ++i) note_predicted_hit(i, 1.0);  // old, but 64 entries are kept
    EXPECT_EQ(recent_predicted_hits().size(), 64u);
    note_predicted_hit(100, 2.5);  // 65: every entry older than 2.0 s goes ... none is
    EXPECT_EQ(recent_predicted_hits().size(), 65u);
    note_predicted_hit(101, 3.5);  // 66 entries, the 64 from 1.0 are 2.5 s old
    // 66 less the 64 old ones. Entry 100 is 1.0 s old at this point and stays.
    EXPECT_EQ(recent_predicted_hits().size(), 2u);
    EXPECT_TRUE(recent_predicted_hits().contains(100));
    EXPECT_TRUE(recent_predicted_hits().contains(101));
}

TEST_F(ShotsTest, TheZombieSoundAtAPointFollowsTheAttackVolume) {
    using network::detail::play_zombie_sound_at;
    gs->attackvolume = 50;
    // Played without regard to position: the point (0, 0) is far from the listener, yet the pan is
    // centred and the volume is just 50 of 100.
    EXPECT_NE(play_zombie_sound_at(1, "Attack", 0, 0, 4, 1.0, false, true), 0);
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(manager_.plays[0].volume, 0.5);
    EXPECT_DOUBLE_EQ(manager_.plays[0].pan, 0.0);
    manager_.plays.clear();

    // The positional model alone (no walls here) for the listener at (50, 50) facing east.
    const double v = sound::hear({.at = sound::Point{55, 50}, .listener = sound::Listener{50, 50, 0}}).value().volume;
    EXPECT_NE(play_zombie_sound_at(2, "Attack", 55, 50), 0);  // no Canine folder: "Normal"
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_TRUE(manager_.plays[0].file.find("Zombies/Normal/Attack") != std::string::npos);
    // For a sound with a position the setting of 50 is not a factor but a cut of 2500 on the
    // model's volume, taken before the conversion to the mixer's scale.
    EXPECT_DOUBLE_EQ(manager_.plays[0].volume, sound::ds_volume_to_mixer(v - 2500));
    manager_.plays.clear();

    // A refused name and a name without a file both give 0 instead of a channel, and nothing
    // reaches the manager.
    EXPECT_EQ(play_zombie_sound_at(1, "Bul/let", 55, 50), 0);  // a server name that is not plain
    EXPECT_EQ(play_zombie_sound_at(1, "Missing", 55, 50), 0);
    EXPECT_TRUE(manager_.plays.empty());
}

TEST_F(ShotsTest, AHeldRapidFireWeaponSendsItsShotsAtTheCoolDownsPace) {
    // Replaces stamina so that a shot costs nothing and the pace depends on the cooldown alone. It
    // is static because the registry is handed its address.
    static const stamina::Api no_stamina =
        tbtest::quiet_rest(stamina::Api{.seed = [](double, double) {}, .spend = [](double) { return 1.0; }});
    registry_.add("stamina", &no_stamina);
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = in_game(server);
    gs->cycletype = 0;
    // Takes the place of the fixture's "Rifle" row: a cooldown of 3, a rapid trigger and no modes.
    // This has to be done before the weapon is equipped.
    WeaponDefinition smg = rifle();
    smg.cooldown = 3;
    smg.trigger = {"rapid"};
    smg.modes.clear();
    weapons::WEAPON_DATA().insert_or_assign("Rifle", smg);
    // The rifle is added first and so lands in slot 1, the slot equipped below; the 30 rounds fill
    // its clip of 30.
    inventory::add_item("Rifle", 1);
    inventory::add_item("Rounds", 30);
    ASSERT_TRUE(weapons::equip_weapon(1));
    ASSERT_EQ(gs->ammo, 30);
    gs->mp_zombies[9] = MpZombie{.x = 55, .y = 50};
    put("Weapons/Gun/Fire.ogg");
    // Drops whatever equipping played, so that the counts below cover the firing alone.
    manager_.plays.clear();

    // The game loop: each primary tick the weapon tick, then the press (tick 0) or the held repeat.
    std::vector<int> fired;
    for (int tick = 0; tick < 12; ++tick) {
        weapons::tick_weapons(s.get());
        if (weapons::handle_fire(s.get(), tick == 0)) fired.push_back(tick);
    }
    // The first repeat comes four ticks after the press and the later ones three apart. The next
    // would be due at tick 13, so twelve ticks give four shots.
    EXPECT_EQ(fired, (std::vector<int>{0, 4, 7, 10}));
    ASSERT_TRUE(server.wait_for_type("shoot", 4));
    const auto shots = server.received("shoot");
    ASSERT_EQ(shots.size(), 4u);
    for (const auto& shot : shots)
        EXPECT_EQ(shot.dump(), R"({"type":"shoot","x":50.0,"y":50.0,"angle":0.0,"damage":25.0,"hitType":"Bullet",)"
                               R"("noise":8.0,"weapon":"Rifle","mode":"","charge":0.0,"predicted":true})");
    // played() empties the record, so both kinds of sound are counted in one pass over a single
    // call.
    int hits = 0, fires = 0;
    for (const auto& f : played()) {
        hits += f == "Zombies/Normal/Bullet";
        fires += f.starts_with("Weapons/Gun/Fire");
    }
    EXPECT_EQ(hits, 4);
    EXPECT_EQ(fires, 4);
    EXPECT_EQ(gs->ammo, 26);
    // The clip remembered under the weapon's name follows the rounds in hand: 30 - 4 = 26.
    EXPECT_EQ(gs->gunclip["Rifle"], 26);
}

}  // namespace
