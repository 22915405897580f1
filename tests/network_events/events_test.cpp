// Event sounds, handed to the session's dispatcher, on the real positional model.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "events_fixture.h"
#include "network/events.h"
#include "network/shots.h"

namespace {

using namespace eventtest;

// Hands JSON server messages to the session's dispatcher and checks what each leaves behind: plays
// and stops in the recording manager, entries in `gs->delayed_sounds`, records and player fields
// in `gs`, and spoken lines. Files are put into the temporary pack before the message that needs
// them, so a case can tell a refused name from an absent sound. The listener stands at 50,50, from
// which the distances in the cases are measured. Predicted hits live outside the session object,
// so they are cleared both before and after each test. Plays and queued sounds pile up within a
// test, hence the clearing between cases.
class EventSoundsTest : public EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        network::detail::clear_recent_predicted_hits();
        listener(50, 50);
    }
    void TearDown() override {
        network::detail::clear_recent_predicted_hits();
        EventsTest::TearDown();
    }
    // Numbers the files from 1 with nothing between stem and number: "Weapons/Kill" with 3 gives
    // Kill1.ogg, Kill2.ogg and Kill3.ogg.
    void put_variants(const std::string& stem, int n) {
        for (int k = 1; k <= n; ++k) put(stem + std::to_string(k) + ".ogg");
    }
};

// Covers the choice of file and the choice of delay together, because the two fall back separately
// when a zombie type has no entry of its own.
TEST_F(EventSoundsTest, AKilledZombieFallsOnItsSurfaceAfterItsTypesDelay) {
    // Gravel gets no fall file in this pack, so the case standing on it has to end at FallHard.
    // Only column 60 at row 50 is gravel; x 55 stays on grass.
    gs->tilesound = {{soundtest::OPEN, "Grass"}, {soundtest::WALL, "Gravel"}};
    gs->tile[60][50] = soundtest::WALL;
    put("Zombies/Giant/FallGrass.ogg");
    put("Zombies/Normal/FallGrass.ogg");
    put("Zombies/Normal/FallHard.ogg");
    struct Case {
        const char* what;
        int ztype;
        double x;
        const char* file;  // none: nothing queued
        long long delay_ms;
    };
    // The Canine row shows the split fallback: it borrows the Normal sound yet keeps its own 560
    // ms, while type 7 borrows both the sound and the 700 ms.
    const std::vector<Case> cases = {
        {"a Giant on grass", 3, 55, "Zombies/Giant/FallGrass.ogg", 980},
        {"a type without its own sound or delay", 7, 55, "Zombies/Normal/FallGrass.ogg", 700},
        {"a Canine", 2, 55, "Zombies/Normal/FallGrass.ogg", 560},
        {"an unknown surface falls hard", 1, 60, "Zombies/Normal/FallHard.ogg", 700},
    };
    for (const Case& c : cases) {
        // Dispatching alone does not empty this queue, so without the clear the second case would
        // find two entries and stop at the size check.
        gs->delayed_sounds.clear();
        // `std::to_string` writes the double as 55.000000, which is valid JSON and reads back as
        // exactly 55, so the later comparison of `sx` with `c.x` can be exact.
        send(R"({"type":"zombie_killed","ztype":)" + std::to_string(c.ztype) + R"(,"x":)" + std::to_string(c.x) +
             R"(,"y":50})");
        ASSERT_EQ(gs->delayed_sounds.size(), 1u) << c.what;
        const DelayedSound& d = gs->delayed_sounds[0];
        EXPECT_EQ(d.sound_path, pack(c.file)) << c.what;
        // Due times are absolute media milliseconds: with the clock at 10000, the Giant's fall is
        // due at 10980.
        EXPECT_EQ(d.play_time, media_ms_ + c.delay_ms) << c.what;
        // Has to be fatal, since the next two lines dereference `track`.
        ASSERT_TRUE(d.track) << c.what;
        EXPECT_EQ(d.track->sx, c.x) << c.what;
        EXPECT_EQ(d.track->maxd, 65.0) << c.what;
    }
}

// Records removed one message at a time, thousands of them in any order, leave the others in their
// order and findable; the next tick then updates the survivors in place, adds its new records after
// them and drops those it does not name.
TEST_F(EventSoundsTest, RecordsRemovedOneMessageAtATimeLeaveTheRestInOrderForTheNextTick) {
    constexpr int N = 2000;
    struct Case {
        const char* what;
        bool loot;
        std::function<bool(int)> removed;  // by the record's id
    };
    const std::vector<Case> cases = {
        {"zombies, the first half", false, [](int i) { return i < N / 2; }},
        {"zombies, every third", false, [](int i) { return i % 3 == 0; }},
        {"zombies, all but the last", false, [](int i) { return i != N - 1; }},
        {"loot, the last half", true, [](int i) { return i >= N / 2; }},
        {"loot, every other", true, [](int i) { return i % 2 == 1; }},
    };
    // Builds a tick holding just one kind of record. Zombies are named by "idx" and loot by "id",
    // and every record gets the same x, so a changed x later shows which records were updated.
    const auto tick = [](bool loot, const std::vector<int>& ids, double x) {
        std::string t = loot ? R"({"type":"tick","loot":[)" : R"({"type":"tick","zombies":[)";
        for (std::size_t k = 0; k < ids.size(); ++k)
            t += std::string(k ? "," : "") + (loot ? R"({"id":)" : R"({"idx":)") + std::to_string(ids[k]) +
                 R"(,"x":)" + std::to_string(x) + R"(,"y":50})";
        return t + "]}";
    };
    // Reads the records in the container's own iteration order, so comparing the result with a
    // vector checks order as well as content. For loot, `std::get` throws if an id was not stored
    // as an integer.
    const auto ids_and_x = [](bool loot) {
        std::vector<std::pair<int, double>> out;
        if (loot)
            for (const auto& [id, l] : gs->map_loot) out.emplace_back(static_cast<int>(std::get<std::int64_t>(id)), l.x);
        else
            for (const auto& [idx, z] : gs->mp_zombies) out.emplace_back(idx, z.x);
        return out;
    };
    for (const Case& c : cases) {
        // Starts each case from a default state, so that survivors of the previous case cannot mix
        // with the new 2000 records.
        state_ = GameState{};
        std::vector<int> all;
        for (int i = 0; i < N; ++i) all.push_back(i);
        send(tick(c.loot, all, 40));
        // Removed in a scattered order: odd ids upwards, then even ids downwards.
        std::vector<int> order;
        for (int i = 1; i < N; i += 2) order.push_back(i);
        // Integer division gives the largest even id below N: 1999 / 2 * 2 = 1998. With the odd
        // ids above, every id from 0 to 1999 is visited once.
        for (int i = (N - 1) / 2 * 2; i >= 0; i -= 2) order.push_back(i);
        // The expected survivors stay in ascending id order because the first tick named them that
        // way, whatever order the removals come in.
        std::vector<std::pair<int, double>> left;
        for (int i = 0; i < N; ++i)
            if (!c.removed(i)) left.emplace_back(i, 40.0);
        for (const int i : order) {
            if (!c.removed(i)) continue;
            // The two kinds leave by different messages: loot by an explicit remove action,
            // zombies by being killed.
            send(c.loot ? R"({"type":"loot_update","action":"remove","id":)" + std::to_string(i) + "}"
                        : R"({"type":"zombie_killed","idx":)" + std::to_string(i) + R"(,"x":40,"y":50})");
        }
        EXPECT_EQ(ids_and_x(c.loot), left) << c.what;
        // Looks each survivor up by id as well, since a list in the right order could still have a
        // lookup that points to the wrong place after removals.
        for (const auto& [id, x] : left)
            EXPECT_TRUE(c.loot ? gs->map_loot.contains(LootId{std::int64_t{id}}) : gs->mp_zombies.contains(id)) << c.what;

        // The next tick names every other survivor (moved) and two new records.
        std::vector<int> named;
        std::vector<std::pair<int, double>> after;
        // Steps by two, so the survivors in between go unnamed and have to disappear. When only id
        // 1999 is left, it is named and the expected result is 1999, 2005, 2001.
        for (std::size_t k = 0; k < left.size(); k += 2) {
            named.push_back(left[k].first);
            after.emplace_back(left[k].first, 41.0);
        }
        // The larger id comes first on purpose: a container that sorted by id would put 2001
        // before 2005 and fail the comparison.
        for (const int fresh : {N + 5, N + 1}) {
            named.push_back(fresh);
            after.emplace_back(fresh, 41.0);
        }
        send(tick(c.loot, named, 41));
        EXPECT_EQ(ids_and_x(c.loot), after) << c.what << ": after the next tick";
    }
}

// Follows one predicted hit through its life: a fresh one silences a single hit sound and is used
// up by it, and a stale one silences nothing but is still removed.
TEST_F(EventSoundsTest, AKillJustAfterAPredictedHitSkipsTheHitSoundOnce) {
    put_variants("Zombies/Normal/Bullet", 4);
    put_variants("Weapons/Kill", 3);
    gs->mp_zombies[7] = MpZombie{};
    gs->mp_zombies[7].zfreq = 1.1;
    // A channel number for the zombie's growl, picked so that the stop can be recognised in the
    // manager's record.
    gs->mp_zombies[7].zcry = 99;
    // The note is half a second old and still counts, while the 0.7 s note further down does not,
    // so the limit lies between the two.
    network::detail::note_predicted_hit(7, now_ - 0.5);
    // Counts by prefix because any of the numbered variants may be the one played. Each true
    // comparison adds 1 to `n`.
    const auto count_prefix = [&](const std::string& prefix) {
        int n = 0;
        for (const auto& f : played()) n += f.starts_with(prefix);
        return n;
    };
    send(R"({"type":"zombie_killed","idx":7,"ztype":1,"x":52,"y":50})");
    EXPECT_EQ(count_prefix("Zombies/Normal/Bullet"), 0);
    // Only the hit sound is held back; the kill sound is still heard.
    EXPECT_EQ(count_prefix("Weapons/Kill"), 1);
    EXPECT_FALSE(gs->mp_zombies.contains(7));
    EXPECT_EQ(manager_.stops, std::vector<sound::ChannelId>{99});  // its growl faded out
    EXPECT_EQ(gs->delayed_sounds.size(), 0u);                      // no fall sound in this pack

    manager_.clear();
    // The same message again, now with no zombie record and no predicted hit left. The hit sound
    // is heard, so it does not depend on the record being there.
    send(R"({"type":"zombie_killed","idx":7,"ztype":1,"x":52,"y":50})");
    EXPECT_EQ(count_prefix("Zombies/Normal/Bullet"), 1);  // no entry left: heard this time

    manager_.clear();
    network::detail::note_predicted_hit(8, now_ - 0.7);  // too old to count
    send(R"({"type":"zombie_killed","idx":8,"x":52,"y":50})");
    EXPECT_EQ(count_prefix("Zombies/Normal/Bullet"), 1);
    // The stale note for zombie 8 is gone too, so notes that came too late to be used do not
    // gather.
    EXPECT_TRUE(network::detail::recent_predicted_hits().empty());
}

TEST_F(EventSoundsTest, ZombieHitTakesTheZombiesPitchAndTheHeartHasOneVariant) {
    put_variants("Zombies/Heart/Bullet", 4);
    // Twelve hits make a random choice show itself: picking evenly among the four files would give
    // variant 1 every time only about once in 17 million runs.
    for (int i = 0; i < 12; ++i) send(R"({"type":"zombie_hit","ztype":100,"x":51,"y":50})");
    for (const auto& f : played()) EXPECT_EQ(f, "Zombies/Heart/Bullet1.ogg");
    manager_.clear();
    // The pitch comes from the stored record, found through "idx"; the message itself carries no
    // pitch.
    gs->mp_zombies[3] = MpZombie{};
    gs->mp_zombies[3].zfreq = 0.85;
    send(R"({"type":"zombie_hit","idx":3,"ztype":100,"x":51,"y":50})");
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(manager_.plays[0].freq, 0.85);
    EXPECT_TRUE(manager_.plays[0].mono);
    EXPECT_TRUE(gs->mp_zombies.contains(3));  // a hit leaves the record
    manager_.clear();
    // An unacceptable hit type gives silence; it does not fall back to the ordinary bullet sound,
    // whose files are in the pack.
    send(R"({"type":"zombie_hit","ztype":100,"x":51,"y":50,"hitType":"../Bullet"})");
    EXPECT_TRUE(manager_.plays.empty());
}

// Each refused folder is paired with a file that exists, so silence comes from the name check and
// not from a missing sound.
TEST_F(EventSoundsTest, ServerNamedSoundsPlayOnlyFromInsideThePack) {
    put("Ambience/Doors/Slam.ogg");
    put("Crates/Drop.ogg");
    struct Case {
        const char* what;
        const char* folder;
        const char* file;
        const char* played;  // "" for nothing
    };
    // "Ambience/../Crates" would lead to the existing Crates/Drop.ogg if the path were simply
    // joined and opened, and a doubled slash is commonly read as a single one. Both are refused
    // before that can happen.
    const std::vector<Case> cases = {
        {"one part", "Crates", "Drop", "Crates/Drop.ogg"},
        {"two parts", "Ambience/Doors", "Slam", "Ambience/Doors/Slam.ogg"},
        {"a part ..", "Ambience/../Crates", "Drop", ""},
        {"an empty part", "Ambience//Doors", "Slam", ""},
        {"a leading slash", "/Crates", "Drop", ""},
        {"a dot in the file", "Crates", "Drop.ogg", ""},
        {"an empty file", "Crates", "", ""},
    };
    for (const Case& c : cases) {
        manager_.clear();
        send(std::string(R"({"type":"world_sound","folder":")") + c.folder + R"(","file":")" + c.file +
             R"(","x":53,"y":50})");
        // An empty expected name marks a refused case, so the first character decides which check
        // applies.
        if (*c.played)
            EXPECT_EQ(played(), std::vector<std::string>{c.played}) << c.what;
        else
            EXPECT_TRUE(manager_.plays.empty()) << c.what;
    }
}

TEST_F(EventSoundsTest, PlainNamesAreLettersAndDigitsOfAnyScript) {
    struct Case {
        const char* name;
        bool plain;
    };
    const std::vector<Case> cases = {
        {"Fire", true}, {"Wall2", true}, {"\u041e\u0433\u043e\u043d\u044c", true}, {"\u70ae3", true},
        {"", false},    {"a b", false},  {"a.b", false},  {"a/b", false}, {"..", false}, {"\xff\xfe", false},
        {"a_b", false}, {"x\u00a0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(network::detail::plain_name(c.name), c.plain) << c.name;
}

TEST_F(EventSoundsTest, PickupSoundsFollowTheNameTables) {
    // Registers Sling with the bow class, so that its row can expect the same sound as Crossbow
    // although its name has no "bow" in it.
    weapons::WeaponDefinition bow;
    bow.cls = weapons::CLS_BOW;
    test_weapons().insert_or_assign("Sling", bow);
    struct Case {
        const char* name;
        const char* folder;  // "" for no sound
        const char* stem;
    };
    // Several rows settle which rule wins. A signed flag gives Baby, while a bare "- " name gives
    // Special. "Long bayonet" is an Accessory and not a Knife, and ".30 calibur" loses its dot to
    // become the stem 30cal.
    const std::vector<Case> cases = {
        {"#Glock 17", "Get", "Pistol"},      {"Damaged SWAT vest", "Get", "Armour"}, {"- Red flag", "Get", "Baby"},
        {"+ Blue flag", "Get", "Baby"},      {"- Anything", "Get", "Special"},       {"+ Key", "Get", "Quest"},
        {"9mm ammo", "Get", "9mm"},          {".30 calibur", "Get", "30cal"},        {"Broken leg", "Player", "Leg"},
        {"Biomass", "Get", "Biomass"},       {"Med kit", "Get", "Medkit"},           {"Long bayonet", "Get", "Accessory"},
        {"Machete", "Get", "Knife"},         {"Vulcan Minigun", "Get", "Gatling"},   {"Flamethrower", "Get", "Combustion"},
        {"Barrett M82", "Get", "Sniper"},    {"Crossbow", "Get", "Projectile"},      {"Epaulettes", "Get", "Armour"},
        {"Sling", "Get", "Projectile"},      {"Pebble", "", ""},
    };
    for (const Case& c : cases) {
        const auto got = network::detail::item_sound_for(c.name);
        if (*c.folder) {
            // Fatal because the lines below dereference the optional.
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(got->first, c.folder) << c.name;
            EXPECT_EQ(got->second, c.stem) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
}

TEST_F(EventSoundsTest, PlayerSoundsCarryByLoudnessAndTheFloorRules) {
    put("Weapons/Rifle/Fire.ogg");
    put("Weapons/Rifle/Reloaded.ogg");
    struct Case {
        const char* what;
        const char* message;
        bool heard;
    };
    // With the listener at x 50, x 90 is 40 tiles away and x 70 is 20. Reloaded fails at 40 but
    // passes at 20, and "loud" lifts it to carry as Fire does. From another floor Fire is heard at
    // 5 tiles and Reloaded is not. The line break inside one message is plain JSON whitespace.
    const std::vector<Case> cases = {
        {"fire at 40 tiles", R"({"type":"player_sound","weapon":"Rifle","sound":"Fire","x":90,"y":50})", true},
        {"quiet at 40 tiles", R"({"type":"player_sound","weapon":"Rifle","sound":"Reloaded","x":90,"y":50})",
         false},
        {"loud at 40 tiles",
         R"({"type":"player_sound","weapon":"Rifle","sound":"Reloaded","x":90,"y":50,"loud":true})", true},
        {"quiet at 20 tiles", R"({"type":"player_sound","weapon":"Rifle","sound":"Reloaded","x":70,"y":50})", true},
        {"fire from the floor above", R"({"type":"player_sound","weapon":"Rifle","sound":"Fire","x":55,"y":50,
           "floor":2})", true},
        {"reloaded from the floor above",
         R"({"type":"player_sound","weapon":"Rifle","sound":"Reloaded","x":55,"y":50,"floor":2})", false},
        {"a weapon name with a slash", R"({"type":"player_sound","weapon":"Rifle/..","sound":"Fire","x":55,"y":50})",
         false},
    };
    for (const Case& c : cases) {
        manager_.clear();
        send(c.message);
        EXPECT_EQ(!manager_.plays.empty(), c.heard) << c.what;
    }
}

TEST_F(EventSoundsTest, LobImpactsAreQueuedWithTheirDelayHeldWithinBounds) {
    put("Weapons/Grenade/Boom.ogg");
    struct Case {
        const char* delay;
        long long due;
    };
    // The delays are pasted in unquoted, so they reach the handler as JSON numbers. A negative one
    // is due at once, at 10000, and 1e9 is cut to 60000, due at 70000.
    const std::vector<Case> cases = {{"-50", 0}, {"250", 250}, {"1e9", 60000}};
    for (const Case& c : cases) {
        gs->delayed_sounds.clear();
        send(std::string(R"({"type":"lob_impact","weapon":"Grenade","sound":"Boom","x":60,"y":50,"delayMs":)") +
             c.delay + "}");
        ASSERT_EQ(gs->delayed_sounds.size(), 1u) << c.delay;
        EXPECT_EQ(gs->delayed_sounds[0].play_time, media_ms_ + c.due) << c.delay;
    }
}

TEST_F(EventSoundsTest, BulletMissWithoutAWeaponPlaysNothing) {
    put("Weapons/Pistol/Wall.ogg");
    weapons::WeaponDefinition glock;
    // The message names the weapon and its definition supplies the folder: "Glock 17" leads to
    // Weapons/Pistol/Wall.ogg.
    glock.folder = "Pistol";
    test_weapons().insert_or_assign("Glock 17", glock);
    send(R"({"type":"bullet_miss","x":55,"y":50})");
    EXPECT_TRUE(manager_.plays.empty());
    send(R"({"type":"bullet_miss","x":55,"y":50,"weapon":"Glock 17"})");
    EXPECT_EQ(played(), std::vector<std::string>{"Weapons/Pistol/Wall.ogg"});
}

// Floor numbers are not in height order here: 0 and 2 count as one floor apart, but 1 and 2 as two
// apart.
TEST_F(EventSoundsTest, BodySoundOneFloorAwayCriesWithoutTheAttackAndTwoFloorsAwayIsSilent) {
    put("Player/HurtF.ogg");
    put_variants("Zombies/Normal/Attack", 4);
    gs->floor = 0;
    send(R"({"type":"body_sound","kind":"hurt","x":55,"y":50,"floor":0,"ztype":1,"voice":2})");
    // On the same floor both parts are heard: the cry, which voice 2 takes from HurtF, and one of
    // the zombie's attack sounds.
    EXPECT_EQ(played().size(), 2u);
    manager_.clear();
    send(R"({"type":"body_sound","kind":"hurt","x":55,"y":50,"floor":2,"ztype":1,"voice":2})");
    EXPECT_EQ(played(), std::vector<std::string>{"Player/HurtF.ogg"});
    manager_.clear();
    gs->floor = 1;
    send(R"({"type":"body_sound","kind":"hurt","x":55,"y":50,"floor":2,"ztype":1,"voice":2})");
    gs->floor = 0;
    EXPECT_TRUE(manager_.plays.empty());
}

TEST_F(EventSoundsTest, BoardingAndLeavingATruck) {
    // Nobody is riding yet, so the unboard message is ignored: no words, and the position stays at
    // the listener's 50.
    EXPECT_TRUE(said(R"({"type":"truck_unboard","x":1,"y":1})").empty());
    EXPECT_EQ(gs->mya, 50.0);
    // Truck id 0 cannot be boarded, because 0 in `riding_truck` means aboard no truck.
    EXPECT_TRUE(said(R"({"type":"truck_board","truckId":0,"x":9,"y":9})").empty());
    EXPECT_EQ(gs->riding_truck, 0);
    // Starts from another floor so that the reset to 0 on boarding can be seen.
    gs->floor = 2;
    EXPECT_EQ(said(R"({"type":"truck_board","truckId":4,"x":9,"y":8,"heading":135,"dest":"the farm"})"),
              std::vector<std::string>{"You climb aboard the truck, bound for the farm."});
    EXPECT_EQ(gs->riding_truck, 4);
    EXPECT_EQ(gs->floor, 0);
    EXPECT_EQ(gs->mytheda, 135.0);
    EXPECT_EQ(gs->ride_prev_heading, 135.0);
    put("Truck/Truckstop.ogg");
    EXPECT_EQ(said(R"({"type":"truck_unboard","x":20,"y":21})"),
              std::vector<std::string>{"The truck rolls to a stop. You step off."});
    EXPECT_EQ(gs->riding_truck, 0);
    EXPECT_EQ(gs->mya, 20.0);
    // The manager is not cleared in this test, so a single entry also shows that the boarding and
    // the two ignored messages recorded no play.
    EXPECT_EQ(played(), std::vector<std::string>{"Truck/Truckstop.ogg"});
}

}  // namespace
