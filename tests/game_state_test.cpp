#include "game_state.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The start state of a freshly started client, checked in groups. Called on a fresh GameState and on the program's
// own instance, which nothing in this test program changes.
void expect_fresh(const GameState& s) {
    // Interface mode and the player's place.
    EXPECT_EQ(1, s.cycletype);
    EXPECT_EQ(0, s.floor);
    EXPECT_EQ(0.0, s.mya);
    EXPECT_EQ(0.0, s.myb);
    EXPECT_EQ(0, s.riding_truck);
    EXPECT_FALSE(s.isdead);

    // No map loaded: the default size with empty grids and tables.
    EXPECT_EQ(100, s.mapwidth);
    EXPECT_EQ(100, s.mapheight);
    EXPECT_TRUE(s.tile.empty());
    EXPECT_TRUE(s.tilezone1.empty());
    EXPECT_TRUE(s.tilezone2.empty());
    EXPECT_TRUE(s.zones.empty());
    EXPECT_TRUE(s.tiletype_lookup.empty());
    EXPECT_TRUE(s.floor_pieces.empty());
    EXPECT_EQ("", s.mymap);
    EXPECT_TRUE(s.all_markers.empty());
    EXPECT_TRUE(s.loot.empty());

    // 71 empty inventory slots (index 0 unused), nothing equipped.
    EXPECT_EQ(0, s.items);
    EXPECT_EQ(ITEM_SLOTS, static_cast<int>(s.item.size()));
    EXPECT_EQ(ITEM_SLOTS, static_cast<int>(s.amount.size()));
    EXPECT_EQ((std::array<std::string, ITEM_SLOTS>{}), s.item);
    EXPECT_EQ((std::array<int, ITEM_SLOTS>{}), s.amount);
    EXPECT_EQ(0, s.myweapon);
    EXPECT_EQ(0, s.myammo);

    // 14 empty beacon slots, nothing tracked.
    EXPECT_EQ(0, s.markers);
    EXPECT_EQ(BEACON_SLOTS, static_cast<int>(s.mark.size()));
    EXPECT_EQ((std::array<std::string, BEACON_SLOTS>{}), s.mark);
    EXPECT_EQ((std::array<double, BEACON_SLOTS>{}), s.ma);
    EXPECT_EQ((std::array<double, BEACON_SLOTS>{}), s.mb);
    EXPECT_FALSE(s.tracked_beacon.has_value());

    // 17 radar slots, all 0; the radar is off with its sweep at the start.
    EXPECT_EQ(RING_SLOTS, static_cast<int>(s.myring.size()));
    EXPECT_EQ((std::array<double, RING_SLOTS>{}), s.myring);
    EXPECT_EQ((std::array<int, RING_SLOTS>{}), s.myring2);
    EXPECT_EQ(0, s.ringtype);
    EXPECT_EQ(1, s.spiral);

    // No online-world records.
    EXPECT_TRUE(s.mp_zombies.empty());
    EXPECT_TRUE(s.mp_players.empty());
    EXPECT_TRUE(s.mp_trucks.empty());
    EXPECT_FALSE(s.behemoth.has_value());
    EXPECT_TRUE(s.map_loot.empty());
    EXPECT_TRUE(s.map_fires.empty());
    EXPECT_TRUE(s.nests.empty());
    EXPECT_TRUE(s.nest_tiles.empty());
    EXPECT_FALSE(s.nest_sig.has_value());
    EXPECT_TRUE(s.bases.empty());
    EXPECT_FALSE(s.track_target.has_value());
    EXPECT_EQ(0.0, s.last_tick_time);

    // The line-of-sight cache is due for a rebuild.
    EXPECT_TRUE(s.los_cache.empty());
    EXPECT_EQ((std::pair<int, int>{-1, -1}), s.los_cache_tile);

    // No requests waiting for the primary tick.
    EXPECT_FALSE(s.crate_drop_pending);
    EXPECT_FALSE(s.radio_pending.has_value());
    EXPECT_FALSE(s.vote_pending.has_value());
    EXPECT_FALSE(s.transport_hire_pending.has_value());
    EXPECT_FALSE(s.menu_open_request.has_value());
    EXPECT_TRUE(s.server_menu_requests.empty());
    EXPECT_TRUE(s.delayed_sounds.empty());

    // Fields nothing changes keep these values for the whole run.
    EXPECT_EQ(0.0, s.turrettheda);
    EXPECT_EQ(65, s.maxsounddistance);
    EXPECT_EQ(6.5, s.tremolo_freq);
    EXPECT_EQ(1, s.breath_style);
    EXPECT_EQ(0, s.mutewhennofocus);
    EXPECT_FALSE(s.focus_muted);

    // Full health.
    EXPECT_EQ(100.0, s.health);
    EXPECT_EQ(100, s.get_max_health());
}

TEST(GameStateTest, FreshStateHasAFreshClientsStartValues) {
    const GameState s{};
    expect_fresh(s);
}

TEST(GameStateTest, ProgramInstanceStartsFresh) {
    ASSERT_NE(nullptr, gs);
    expect_fresh(*gs);
}

TEST(GameStateTest, MaxHealthRoundsHalvesToEven) {
    struct Case {
        double maxhealth;
        int expected;
    };
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    const std::vector<Case> cases = {
        {100.4, 100}, {100.5, 100}, {101.5, 102}, {99.5, 100}, {100.6, 101},
        {0.5, 0},     {-0.5, 0},    {-1.5, -2},   {2.5, 2},    {0.0, 0},
        // A server value beyond int's range is held at the limit instead of overflowing.
        {1e300, hi},  {-1e300, lo}, {2147483647.4, hi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("maxhealth = " + std::to_string(c.maxhealth));
        GameState s;
        s.maxhealth = c.maxhealth;
        EXPECT_EQ(c.expected, s.get_max_health());
    }
}

// Writers replace slot arrays wholesale ("fresh arrays of 14 empty entries"); the length must survive.
TEST(GameStateTest, ReplacingSlotArraysKeepsTheirLength) {
    GameState s;
    s.item[70] = "Glock 19";
    s.mark[13] = "Gate";
    s.myring[16] = 0.5;
    s.item = {};
    s.mark = {};
    s.myring = {};
    EXPECT_EQ(ITEM_SLOTS, static_cast<int>(s.item.size()));
    EXPECT_EQ("", s.item[70]);
    EXPECT_EQ(BEACON_SLOTS, static_cast<int>(s.mark.size()));
    EXPECT_EQ("", s.mark[13]);
    EXPECT_EQ(RING_SLOTS, static_cast<int>(s.myring.size()));
    EXPECT_EQ(0.0, s.myring[16]);
}

// What a record holds when the server leaves a field out.
TEST(GameStateTest, RecordsStartWithTheServersDefaults) {
    const MpZombie z{};
    EXPECT_EQ(1, z.type);
    EXPECT_EQ(0, z.state);
    EXPECT_EQ(0, z.zcry);

    const MpPlayer p{};
    EXPECT_EQ(1.0, p.pitch);
    EXPECT_EQ(1, p.next_foot);
    EXPECT_EQ(0.0, p.step_delay);
    EXPECT_EQ(0, p.cry);
    EXPECT_EQ(0, p.breath_ch);
    EXPECT_EQ(0, p.growl_ch);

    const MapLoot l{};
    EXPECT_EQ("Corpse", l.file);
    EXPECT_EQ(1, l.type);
    EXPECT_EQ(0, l.channel);

    const Base b{};
    EXPECT_EQ("Safe zone", b.name);
    EXPECT_EQ(-1, b.cond);

    const MpTruck t{};
    EXPECT_EQ(0, t.ch_lo);
    EXPECT_EQ(0, t.ch_hi);
    EXPECT_FALSE(t.eng_lo.has_value());
    EXPECT_FALSE(t.render_x.has_value());

    const TrackTarget tt{};
    EXPECT_FALSE(tt.id.has_value());
    EXPECT_FALSE(tt.floor.has_value());
    EXPECT_FALSE(tt.gone);

    const DelayedSound d{};
    EXPECT_EQ(1.0, d.freq);
    EXPECT_FALSE(d.track.has_value());

    const MenuOpenRequest m{};
    EXPECT_FALSE(m.return_to.has_value());
}

TEST(GameStateTest, ApiTableDescribesTheProgramInstance) {
    const game_state::Api& a = game_state::api();
    EXPECT_EQ(sizeof(game_state::Api), a.size);
    EXPECT_EQ(game_state::API_VERSION, a.version);
    EXPECT_EQ(game_state::API_VERSION, game_state::Api::VERSION);
    EXPECT_EQ(sizeof(GameState), a.state_size);
    ASSERT_NE(nullptr, a.state);
    EXPECT_EQ(gs, a.state);
}

}  // namespace
