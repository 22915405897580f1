// The world snapshot mirror: zombies, fires, loot, players, the tracked target, the behemoth, trucks,
// nests with their tiles and bases, merged by id from the server's ticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game_state.h"
#include "network/world.h"
#include "network_fixture.h"
#include "support/fake_sound.h"
#include "support/quiet_tables.h"
#include "systems/map.h"
#include "systems/map/map_fixture.h"
#include "systems/sound/sound.h"
#include "support/time_and_chance.h"

namespace {

using Tiles = std::set<std::pair<int, int>>;

using ChannelRecorder = tbtest::StopRecorder;

// A single recorder for the whole run, reachable from the captureless lambda in the table below.
// SetUp empties its lists, since it outlives each test.
ChannelRecorder& channels() {
    static ChannelRecorder r;
    return r;
}

const sound::Api& channels_table() {
    static const sound::Api t =
        tbtest::quiet_rest(sound::Api{.get_sound_manager = []() -> sound::SoundManager& { return channels(); }});
    return t;
}

using Fades = std::vector<std::pair<long long, int>>;

// Ticks are dispatched straight into a session that is merely set to the in-game state, so no
// server runs and each tick has taken effect when tick() returns. The tests then read gs and the
// recorded channel stops and fades.
class WorldTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        channels().stopped.clear();
        channels().faded.clear();
        registry_.add("sound", &channels_table());
        // Seeds the random source from which a new zombie's step and pitch variation are drawn.
        tbtest::SeededRandom::install(registry_, 3);
        session_ = new_session();
        session_->set_state(STATE_IN_GAME);
    }

    void tick(const std::string& body) {
        // `body` is the inside of the object without braces; an empty one must not leave a comma
        // behind, and gives a tick that carries no lists at all.
        session_->dispatch(network::Message::from(R"({"type":"tick")" + (body.empty() ? "" : "," + body) + "}"));
    }

    // Loads the map of `rows` (north first; digits index the types: 1 ground, 2 wall, 3 stairs pad)
    // with a crossing zone where `zone_rows` has a 1, and the floors sidecar `floors`.
    void load(const std::vector<std::string>& rows, const std::vector<std::string>& zone_rows = {},
              const std::string& floors = "", const std::vector<std::string>& upstairs = {}) {
        const std::vector<maptest::TypeLine> types = {
            {0x00FF00, 1, "Grass", "Grass"}, {0x404080, 2, "Brick", ""}, {0x000000, 3, "Stairs", ""}};
        if (!upstairs.empty()) {
            maptest::FixtureMap up;
            up.types = types;
            up.tiles = upstairs;
            // The upper floor gets a zone layer of the same size filled with '0', so it has no
            // crossing of its own.
            up.zone1 = std::vector<std::string>(upstairs.size(), std::string(upstairs.front().size(), '0'));
            up.zones = {"~crossing"};
            dir_.write(std::filesystem::path("maps") / "nest_up", maptest::joined(up.lines()));
        }
        maptest::FixtureMap m;
        m.types = types;
        m.tiles = rows;
        m.zone1 = zone_rows;
        if (!zone_rows.empty()) m.zones = {"~crossing"};
        dir_.write(std::filesystem::path("maps") / "nest", maptest::joined(m.lines()));
        if (!floors.empty()) dir_.write("maps/nest.floors", floors);
        // The sidecar and the upper map have to be on disk before this call, because loading reads
        // them along with the main map.
        output_of([&] { ASSERT_TRUE(map::load_and_apply_map("nest")); });
    }

    std::unique_ptr<network::Session> session_;
};

TEST_F(WorldTest, ZombiesAreMergedInPlaceAndThoseNotListedLeaveWithTheirGrowlFaded) {
    // The third entry has no idx and is dropped, hence two records out of three.
    tick(R"("zombies":[{"idx":1,"type":2,"state":4,"x":10.5,"y":3,"floor":1,"burning":true},{"idx":2},{"x":1}])");
    ASSERT_EQ(gs->mp_zombies.size(), 2u);
    MpZombie& z = gs->mp_zombies.at(1);
    EXPECT_EQ(z.type, 2);
    EXPECT_EQ(z.px, 10.5) << "a new record's previous position is its position";
    EXPECT_GE(z.zstep, 0);
    EXPECT_LE(z.zstep, 7);
    EXPECT_GE(z.zfreq, 0.8);
    EXPECT_LT(z.zfreq, 1.2);
    const MpZombie& two = gs->mp_zombies.at(2);
    EXPECT_EQ(two.type, 1);
    EXPECT_EQ(two.state, 0);
    // Channels are kept by the client and never come from the server, so the next tick has to
    // carry them over with the record.
    z.zcry = 41;  // the zombie sounds' growl
    z.fire_ch = 42;
    const int step = z.zstep;
    const double freq = z.zfreq;

    // The previous position takes the old x, 10.5, before x becomes 11. Type and y are kept when
    // omitted, while floor and burning fall back to their defaults.
    tick(R"("zombies":[{"idx":1,"x":11,"state":3},{"idx":2}])");
    const MpZombie& moved = gs->mp_zombies.at(1);
    EXPECT_EQ(moved.px, 10.5);
    EXPECT_EQ(moved.x, 11.0);
    EXPECT_EQ(moved.y, 3.0) << "an omitted coordinate is kept";
    EXPECT_EQ(moved.floor, 0) << "an omitted floor is the ground floor";
    EXPECT_FALSE(moved.burning);
    EXPECT_EQ(moved.type, 2);
    EXPECT_EQ(moved.state, 3);
    EXPECT_EQ(moved.zcry, 41);
    EXPECT_EQ(moved.zstep, step);
    EXPECT_EQ(moved.zfreq, freq);

    // A tick without the zombies key counts as an empty list, unlike loot, nests and bases, which
    // stay when not sent.
    tick("");
    EXPECT_TRUE(gs->mp_zombies.empty());
    // Only zombie 1 had a growl, on channel 41; zombie 2 had none and leaves without a fade.
    EXPECT_EQ(channels().faded, (Fades{{41, 100}}));
    EXPECT_TRUE(channels().stopped.empty()) << "its crackle ends by itself";

    tick(R"("zombies":[{"idx":1,"x":5,"y":6}])");
    EXPECT_EQ(gs->mp_zombies.at(1).px, 5.0) << "a zombie that comes back is a new record";
    EXPECT_EQ(gs->mp_zombies.at(1).zcry, 0);
    tick(R"("zombies":[])");
    EXPECT_TRUE(gs->mp_zombies.empty());
}

TEST_F(WorldTest, FieldsAreReadInAnyOrderAndTheFirstOfARepeatedNameCounts) {
    // x appears twice and the first, 6, is used; the unknown field "extra" is passed over. The
    // index comes near the end, so the record can't depend on seeing it first.
    tick(R"("zombies":[{"burning":true,"floor":2,"y":7,"x":6,"x":99,"state":3,"type":5,"idx":8,"extra":1}],
        "players":[{"burning":true,"pitch":0.9,"name":"Zed","name":"Other","id":4,"zombie":true,"x":1.5}])");
    const MpZombie& z = gs->mp_zombies.at(8);
    EXPECT_EQ(z.type, 5);
    EXPECT_EQ(z.state, 3);
    EXPECT_EQ(z.x, 6.0);
    EXPECT_EQ(z.y, 7.0);
    EXPECT_EQ(z.floor, 2);
    EXPECT_TRUE(z.burning);
    const MpPlayer& p = gs->mp_players.at(4);
    EXPECT_EQ(p.name, "Zed");
    EXPECT_EQ(p.pitch, 0.9);
    EXPECT_TRUE(p.zombie);
    EXPECT_TRUE(p.burning);
    EXPECT_EQ(p.x, 1.5);
}

TEST_F(WorldTest, PlayersArriveUpdateAndLeaveWithTheirBreathingStopped) {
    // Id 0 and a missing id both mean no player, so two of the four entries remain. A pitch of 0
    // stands for the normal 1.0.
    tick(R"("players":[{"id":7,"name":"Ann","x":3,"y":4,"noise":2,"bot":true,"goal":7,"voice":5,"breath":2,
        "tired":0.5,"pitch":0,"mine":true,"guard":true,"behFlee":true,"burning":true},{"id":0,"name":"nobody"},
        {"name":"no id"},{"id":8,"pitch":1.1}])");
    ASSERT_EQ(gs->mp_players.size(), 2u);
    MpPlayer& a = gs->mp_players.at(7);
    EXPECT_EQ(a.pitch, 1.0);
    EXPECT_EQ(a.foot_px, 3.0);
    EXPECT_EQ(a.prev_goal, 7);
    EXPECT_TRUE(a.behflee);
    EXPECT_EQ(gs->mp_players.at(8).pitch, 1.1);
    a.breath_ch = 51;
    a.cry = 52;
    a.fire_ch = 53;
    a.step_delay = 0.7;
    gs->mp_players.at(8).breath_ch = 61;

    // Player 8 is missing and leaves, player 9 is new, so the count stays at two. For player 7 the
    // name, y, bot and voice are kept when omitted; noise, tired, mine and burning go back to
    // their defaults. The old goal, 7, moves to prev_goal as the new one, 2, arrives.
    tick(R"("players":[{"id":7,"x":4,"goal":2,"pitch":0},{"id":9}])");
    const MpPlayer& b = gs->mp_players.at(7);
    EXPECT_EQ(b.name, "Ann");
    EXPECT_EQ(b.px, 3.0);
    EXPECT_EQ(b.x, 4.0);
    EXPECT_EQ(b.y, 4.0);
    EXPECT_EQ(b.noise, 0);
    EXPECT_TRUE(b.bot) << "kept when not sent";
    EXPECT_EQ(b.prev_goal, 7);
    EXPECT_EQ(b.goal, 2);
    EXPECT_EQ(b.voice, 5);
    EXPECT_EQ(b.tired, 0.0);
    EXPECT_EQ(b.pitch, 1.0);
    EXPECT_FALSE(b.mine);
    EXPECT_FALSE(b.burning);
    EXPECT_EQ(b.step_delay, 0.7);
    EXPECT_EQ(b.breath_ch, 51);
    EXPECT_EQ(gs->mp_players.size(), 2u);
    EXPECT_EQ(channels().stopped, std::vector<long long>{61}) << "player 8 left";

    tick("");
    EXPECT_TRUE(gs->mp_players.empty());
    // The recorder keeps earlier stops, so 61 is still listed before 51. Player 9 had no breathing
    // channel and adds nothing.
    EXPECT_EQ(channels().stopped, (std::vector<long long>{61, 51}));
    EXPECT_TRUE(channels().faded.empty()) << "its voice line and crackle play on";
}

TEST_F(WorldTest, TrucksKeepTheirEnginesWhileListedAndFadeThemOverTwoHundredMs) {
    tick(R"("trucks":[{"id":3,"x":10,"y":20,"heading":90,"speed":1.2},{"id":0,"x":1}])");
    ASSERT_EQ(gs->mp_trucks.size(), 1u);
    MpTruck& t = gs->mp_trucks.at(3);
    EXPECT_EQ(t.px, 10.0);
    t.ch_lo = 71;
    t.ch_hi = 72;
    t.eng_lo = 0.9;
    t.eng_mono = false;
    // Heading and speed are kept when omitted, but x is not: it becomes 0, while px still takes
    // the old 10.
    tick(R"("trucks":[{"id":3,"y":25}])");
    const MpTruck& u = gs->mp_trucks.at(3);
    EXPECT_EQ(u.px, 10.0);
    EXPECT_EQ(u.x, 0.0) << "a truck's omitted x is 0";
    EXPECT_EQ(u.y, 25.0);
    EXPECT_EQ(u.heading, 90.0);
    EXPECT_EQ(u.speed, 1.2);
    EXPECT_EQ(u.ch_lo, 71);
    tick("");
    EXPECT_TRUE(gs->mp_trucks.empty());
    EXPECT_EQ(channels().faded, (Fades{{71, 200}, {72, 200}}));

    // With no low channel and only a high one, silencing clears the channel and also forgets the
    // mono choice, so both can be set anew.
    MpTruck alone{.ch_hi = 9};
    alone.eng_mono = true;
    network::silence_truck_engine(&alone);
    EXPECT_EQ(alone.ch_hi, 0);
    EXPECT_FALSE(alone.eng_mono.has_value());
    // Null is accepted by both helpers and does nothing.
    network::silence_truck_engine(nullptr);
    network::silence_zombie_growl(nullptr);
}

TEST_F(WorldTest, ASoundEngineThatCannotBeReachedIsReportedAndTheRecordsGoAnyway) {
    // Stands in for an engine without a device: asking for the manager throws.
    static const sound::Api unreachable =
        tbtest::quiet_rest(sound::Api{.get_sound_manager = []() -> sound::SoundManager& {
            throw std::runtime_error("no audio device");
        }});
    registry_.add("sound", &unreachable);
    tick(R"("players":[{"id":7}],"trucks":[{"id":3,"x":1,"y":2}])");
    gs->mp_players.at(7).breath_ch = 51;
    gs->mp_trucks.at(3).ch_lo = 71;
    MpZombie z{.zcry = 5};
    const auto lines = output_of([&] {
        tick("");
        network::silence_zombie_growl(&z);
        // Channel 0 means no sound, so the manager is not even asked and no line is printed.
        network::stop_sound_quietly(0);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"[Net] sound 51 not stopped: no audio device",
                                               "[Net] sound 71 not stopped: no audio device",
                                               "[Net] sound 5 not stopped: no audio device"}));
    EXPECT_TRUE(gs->mp_players.empty());
    EXPECT_TRUE(gs->mp_trucks.empty());
    // The channel is forgotten even though the stop failed.
    EXPECT_EQ(z.zcry, 0);
}

TEST_F(WorldTest, FiresTrackedBehemothBasesAndTheTickTime) {
    gs->bases = {Base{.name = "Old"}};
    clock_.t = 1234.5;
    // The fire without idx is dropped. The empty base is kept and filled with defaults, the name
    // "Safe zone" and a condition of -1. The base from before is replaced and not added to.
    tick(R"("fires":[{"idx":2,"x":1.5,"y":2,"floor":1},{"x":9}],"tracked":{"id":4,"name":"Bob","x":1,"y":2},
        "behemoth":{"x":50,"y":60,"heading":45,"state":2,"hp":100,"maxHp":900},
        "bases":[{"name":"North","x":3,"y":4,"floor":1,"cond":75},{}])");
    ASSERT_EQ(gs->map_fires.size(), 1u);
    EXPECT_EQ(gs->map_fires.at(2).floor, 1);
    ASSERT_TRUE(gs->track_target);
    EXPECT_EQ(gs->track_target->name, "Bob");
    ASSERT_TRUE(gs->behemoth);
    EXPECT_EQ(gs->behemoth->px, 50.0);
    EXPECT_EQ(gs->behemoth->maxHp, 900.0);
    ASSERT_EQ(gs->bases.size(), 2u);
    EXPECT_EQ(gs->bases[1].name, "Safe zone");
    EXPECT_EQ(gs->bases[1].cond, -1);
    EXPECT_EQ(gs->last_tick_time, 1234.5);

    // The omitted heading falls back to 0 here, where a truck keeps its own.
    tick(R"("behemoth":{"x":52})");
    EXPECT_EQ(gs->behemoth->px, 50.0);
    EXPECT_EQ(gs->behemoth->x, 52.0);
    EXPECT_EQ(gs->behemoth->heading, 0.0);
    EXPECT_FALSE(gs->track_target) << "a tick without a tracked target clears it";
    EXPECT_TRUE(gs->map_fires.empty());
    EXPECT_EQ(gs->bases.size(), 2u) << "bases stay when not sent";
    // An empty object means there is no behemoth, whereas null bases count as not sent.
    tick(R"("behemoth":{},"bases":null)");
    EXPECT_FALSE(gs->behemoth);
    EXPECT_EQ(gs->bases.size(), 2u);
}

TEST_F(WorldTest, ATicksLootIsMergedAndAMissingOneLeavesLootAlone) {
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{.name = "Axe", .channel = 5};
    gs->map_loot[LootId{std::int64_t{2}}] = MapLoot{.name = "Rope", .channel = 6};
    gs->los_cache[LootId{std::int64_t{2}}] = false;
    tick("");
    EXPECT_EQ(gs->map_loot.size(), 2u);
    tick(R"("loot":null)");
    EXPECT_EQ(gs->map_loot.size(), 2u);
    // Id 1 stays and keeps its name and channel, id 2 goes and its channel 6 is stopped, id 4 is
    // new: two entries again. The change also empties the line-of-sight cache and resets its tile
    // to (-1, -1), so that it is worked out afresh.
    tick(R"("loot":[{"id":1},{"id":4,"name":"Crate","file":"Crate"}])");
    ASSERT_EQ(gs->map_loot.size(), 2u);
    EXPECT_EQ(gs->map_loot.at(LootId{std::int64_t{1}}).channel, 5);
    EXPECT_EQ(gs->map_loot.at(LootId{std::int64_t{4}}).name, "Crate");
    EXPECT_EQ(channels().stopped, std::vector<long long>{6});
    EXPECT_TRUE(gs->los_cache.empty());
    EXPECT_EQ(gs->los_cache_tile, (std::pair<int, int>{-1, -1}));
}

// The steps run in order on one world, each starting from the nests the one before it left. The
// tiles are flooded again only when the signature changes; moving the heart does not change it,
// changing the radius from 1 to 0 does.
TEST_F(WorldTest, NestTilesFollowTheSignatureNotTheHeart) {
    load({"2222222",
          "2111112",
          "2111112",
          "2111112",
          "2222222"});
    struct Step {
        const char* name;
        const char* tick;
        std::size_t nests;
        Tiles ground;  // nest_tiles[0]
    };
    // The heart (4.4, 2.6) rounds to tile (4, 3); these are that tile and its four neighbours.
    const Tiles cross = {{4, 3}, {5, 3}, {3, 3}, {4, 4}, {4, 2}};
    const std::vector<Step> steps = {
        {"no nests key: nothing yet", "", 0, {}},
        {"radius 1 on open ground: five tiles", R"("nests":[{"id":9,"x":4.4,"y":2.6,"r":1}])", 1, cross},
        {"heart moved, same signature", R"("nests":[{"id":9,"x":2,"y":2,"r":1}])", 1, cross},
        {"no nests key keeps them", R"("zombies":[])", 1, cross},
        {"radius 0: the heart alone", R"("nests":[{"id":9,"x":2,"y":2,"r":0},{"id":0,"x":3,"y":3,"r":5}])", 1, {{2, 2}}},
        {"empty list empties", R"("nests":[])", 0, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        tick(s.tick);
        EXPECT_EQ(gs->nests.size(), s.nests);
        // Looks the floor up with find(), since operator[] would create an empty entry in the
        // state under test.
        const auto it = gs->nest_tiles.find(0);
        EXPECT_EQ(it == gs->nest_tiles.end() ? Tiles{} : it->second, s.ground);
    }
    EXPECT_EQ(gs->nests.size(), 0u);
    EXPECT_TRUE(gs->nest_sig.has_value()) << "an empty list is a signature too";
}

TEST_F(WorldTest, TheFloodTakesTheWallsItTouchesButNeverCrossesThem) {
    load({"22222",
          "21212",
          "21212",
          "22222"});
    tick(R"("nests":[{"id":1,"x":2,"y":2,"r":3}])");
    // Column 2 is walkable; the wall column 3 between the two corridors is never crossed.
    const Tiles expected = {{2, 2}, {2, 3}, {1, 2}, {1, 3}, {2, 1}, {2, 4}, {3, 2}, {3, 3}};
    EXPECT_EQ(gs->nest_tiles[0], expected);
}

TEST_F(WorldTest, TheFloodFollowsATransferPadOntoTheOtherFloor) {
    // Ground: a corridor with a stairwell pad at (4, 2); upstairs over (3..5, 1..3), a landing.
    load({"2222222",
          "1113111",
          "1111111",
          "2222222"},
         {"0000000", "0001000", "0000000", "0000000"}, "nest_up 2 0 2\n", {"222", "111", "212"});
    // Checks that the small map really joins the floors at the pad; without this a mistake in the
    // map would look like one in the flood.
    ASSERT_EQ(map::resolve_floor_move(0, 4, 2), (map::FloorMove{.to_floor = 2, .ok = true, .transferred = true}));
    // The pad is one step from the heart at (3, 2), which leaves one of the two steps for the
    // other floor.
    tick(R"("nests":[{"id":1,"x":3,"y":2,"r":2}])");
    ASSERT_TRUE(gs->nest_tiles.contains(2));
    const Tiles& up = gs->nest_tiles[2];
    EXPECT_TRUE(up.contains({4, 2})) << "the pad's tile of the other floor";
    EXPECT_TRUE(up.contains({5, 2}) || up.contains({3, 2})) << "reached from it within the radius";
    EXPECT_FALSE(gs->nest_tiles[0].contains({4, 2})) << "the pad itself is not footing on the ground floor";
}

TEST_F(WorldTest, AFloodStopsAtFiveThousandWalkableTiles) {
    // 10,000 open tiles and a radius that covers them all, so the cap is what ends the flood.
    // Without walls the set holds walkable tiles alone and its size equals the cap.
    std::vector<std::string> rows(100, std::string(100, '1'));
    load(rows);
    tick(R"("nests":[{"id":1,"x":50,"y":50,"r":200}])");
    EXPECT_EQ(gs->nest_tiles[0].size(), static_cast<std::size_t>(network::NEST_MAX_TILES));
    const auto sig = gs->nest_sig;
    // Same id and radius with the heart elsewhere, so the signature stays and this large flood
    // isn't repeated.
    tick(R"("nests":[{"id":1,"x":10,"y":10,"r":200}])");
    EXPECT_EQ(gs->nest_sig, sig);
}

TEST_F(WorldTest, ARepeatedTickKeepsEveryRecordAsItWas) {
    const std::string body = R"("zombies":[{"idx":1,"x":1,"y":1},{"idx":2,"x":2,"y":2}],
        "players":[{"id":5,"x":3,"y":3}],"trucks":[{"id":6,"x":4,"y":4}])";
    tick(body);
    // A copy, so that the values from before the second tick are compared with those after it.
    // Step and pitch are drawn at random for a new record, so a zombie that was replaced instead
    // of merged would most likely differ.
    const auto zombies = gs->mp_zombies;
    tick(body);
    ASSERT_EQ(gs->mp_zombies.size(), 2u);
    for (const auto& [idx, z] : zombies) {
        EXPECT_EQ(gs->mp_zombies.at(idx).zstep, z.zstep);
        EXPECT_EQ(gs->mp_zombies.at(idx).zfreq, z.zfreq);
    }
    EXPECT_EQ(gs->mp_players.size(), 1u);
    EXPECT_EQ(gs->mp_trucks.size(), 1u);
    EXPECT_TRUE(channels().faded.empty());
}

}  // namespace
