// Map emitters (loops, rare one-shots, zone ambience) and loot locators.
#include <cmath>
#include <map>

#include "systems/ambient.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;

// Only the listed fields are set. The rest keep the defaults of LootEntry, and the tests count on
// a fresh entry having channel 0, which they read as "nothing playing".
LootEntry emitter(const std::string& name, int x, int y, int type, const std::string& file, int amount = 0,
                  int floor = 0) {
    LootEntry e;
    e.name = name;
    e.x = x;
    e.y = y;
    e.type = type;
    e.file = file;
    e.amount = amount;
    e.floor = floor;
    return e;
}

// The tests share two objects: gs, which holds the emitters, zone grids and floor that the ambient
// functions work on, and manager_, which records plays, updates and stops so that a test can check
// them afterwards.
class AmbientTest : public WorldTest {
protected:
    // A zone grid for both layers: zone 1 on layer 1 covers x 10..19, zone 2 on layer 2 covers x 60..69
    // and also the separate patch x 90..91 (all y).
    void zones() {
        // Tiles are numbered from 1 to 100, so 101 slots are needed per axis. Row and column 0
        // stay at zone 0, meaning no zone.
        gs->tilezone1.assign(101, std::vector<int>(101, 0));
        gs->tilezone2.assign(101, std::vector<int>(101, 0));
        for (int x = 1; x <= 100; ++x)
            for (int y = 1; y <= 100; ++y) {
                // Ten columns of 100 tiles make 1000 tiles for zone 1. The next line marks 10 + 2
                // columns, 1200 tiles, for zone 2. The region test counts on both totals.
                if (x >= 10 && x <= 19) gs->tilezone1[x][y] = 1;
                if ((x >= 60 && x <= 69) || x == 90 || x == 91) gs->tilezone2[x][y] = 2;
            }
    }
};

// The variant is drawn at random, so the whole set of results is compared rather than a single
// one.
TEST_F(AmbientTest, RangeTokensExpandToEveryVariantOfTheirRangeAndOtherFieldsStayAsTheyAre) {
    struct Case {
        const char* field;
        std::set<std::string> results;  // every result over many draws
    };
    // Bounds may come in either order and with spaces, and a single number n means 1 to n. Only a
    // token at the end of the field expands, so "a[1]b[2]" keeps its first bracket and "pipe[2]x"
    // is unchanged. Brackets without usable numbers are left as text.
    const std::vector<Case> cases = {
        {"wind[3]", {"wind1", "wind2", "wind3"}},
        {"drip[5, 2]", {"drip2", "drip3", "drip4", "drip5"}},
        {"hum[ 2 , 3 ]  ", {"hum2", "hum3"}},
        {"a[1]b[2]", {"a[1]b1", "a[1]b2"}},
        {"pipe[2]x", {"pipe[2]x"}},
        {"pipe[x]", {"pipe[x]"}},
        {"pipe[]", {"pipe[]"}},
        {"pipe[1,]", {"pipe[1,]"}},
        {"plain", {"plain"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        std::set<std::string> got;
        // The largest range has four variants. With even draws, the chance of one staying unseen
        // in 200 tries is about 4 * 0.75^200, which is negligible.
        for (int i = 0; i < 200; ++i) got.insert(ambient::resolve_ambient_file(c.field));
        EXPECT_EQ(got, c.results) << c.field;
    }
}

// One emitter goes through all the steps, so each step starts from the channel the step before
// left behind. Reordering or removing a step changes what the later ones test.
TEST_F(AmbientTest, ALoopStartsInRangeIsReLevelledAndStopsOutOfRangeOrOnAnotherFloor) {
    const std::string file = put("Ambience/fountain.ogg");
    gs->loot = {emitter("Fountain", 50, 50, 3, "fountain")};
    struct Step {
        const char* what;
        double x, y;
        int floor;
        bool process;       // process_ambient_sounds, else update_ambient_positions
        bool playing_after; // the loop plays afterwards
        bool new_play;      // a play was started by this step
    };
    // The emitter stands at (50, 50) with a range of 65. A listener at y 120 is 70 tiles away and
    // hears nothing, while y 100 is 50 tiles away and within range.
    const std::vector<Step> steps = {
        {"out of range: nothing starts", 50, 120, 0, true, false, false},
        {"walked into range: starts", 50, 100, 0, true, true, true},
        {"still playing: no second start", 50, 95, 0, true, true, false},
        {"re-levelled while in range", 50, 90, 0, false, true, false},
        {"walked out of range: stopped", 50, 120, 0, false, false, false},
        {"back in range: starts afresh", 50, 60, 0, true, true, true},
        {"another floor: stopped", 50, 60, 2, true, false, false},
    };
    for (const Step& s : steps) {
        listener(s.x, s.y);
        gs->floor = s.floor;
        // The record of plays grows over all steps, so a new start shows only as a rise over the
        // count taken before the call.
        const std::size_t plays = manager_.plays.size();
        if (s.process)
            ambient::process_ambient_sounds();
        else
            ambient::update_ambient_positions();
        const LootEntry& e = gs->loot[0];
        EXPECT_EQ(manager_.is_playing(e.channel), s.playing_after) << s.what;
        EXPECT_EQ(manager_.plays.size() > plays, s.new_play) << s.what;
        if (s.playing_after) {
            // The expected level must be worked out after the listener has moved, since it is the
            // level for the present position.
            const auto [v, p] = mixer_level(50, 50, 65, 2);
            const auto& play = manager_.play_of(e.channel);
            EXPECT_EQ(play.file, file) << s.what;
            EXPECT_TRUE(play.loop) << s.what;
            if (s.new_play) {
                EXPECT_DOUBLE_EQ(play.volume, v) << s.what;
                EXPECT_DOUBLE_EQ(play.pan, p) << s.what;
            }
            // Only the position update is required to send a new level here. For a process step
            // that finds the loop already playing, the test checks just that it goes on.
            if (!s.process) {
                const auto upd = manager_.last_update(e.channel);
                // The update is optional, so the test must end here if there is none, before the
                // lines below dereference it.
                ASSERT_TRUE(upd) << s.what;
                EXPECT_DOUBLE_EQ(*upd->volume, v) << s.what;
                EXPECT_DOUBLE_EQ(*upd->pan, p) << s.what;
            }
        } else {
            EXPECT_EQ(e.channel, 0) << s.what;
        }
    }
}

TEST_F(AmbientTest, PointOneShotsFollowTheirRarityAndStayPlaced) {
    put("Ambience/crow.ogg");
    listener(50, 45);
    struct Case {
        int type;
        // One play in 50 calls gives 20 per thousand. One in 150 gives 6.67, rounded to 7.
        int expected_per_thousand;  // calls per play: 50 and 150
    };
    for (const Case c : {Case{5, 20}, Case{6, 7}}) {
        manager_.clear();
        gs->loot = {emitter("Crows", 50, 50, c.type, "crow")};
        // About 600 plays are expected for type 5 and 200 for type 6. The 20 percent margin
        // accepts 16 to 24 per thousand for the first and 5.6 to 8.4 for the second.
        const int calls = 30000;
        for (int i = 0; i < calls; ++i) ambient::process_ambient_sounds();
        const double per_thousand = 1000.0 * static_cast<double>(manager_.plays.size()) / calls;
        EXPECT_NEAR(per_thousand, c.expected_per_thousand, c.expected_per_thousand * 0.2) << "type " << c.type;
        ASSERT_FALSE(manager_.plays.empty());
        EXPECT_FALSE(manager_.plays.back().loop);
        // A one-shot is not reachable through its emitter's channel, so its position is kept under
        // the id of the play instead.
        EXPECT_TRUE(sound::detail::tracked_sound_positions().contains(manager_.plays.back().id)) << "type " << c.type;
        EXPECT_EQ(gs->loot[0].channel, 0) << "a one-shot's channel is not stored";
    }
}

TEST_F(AmbientTest, EmitterNamesThatWouldLeaveThePackAreSkipped) {
    put("Ambience/fountain.ogg");
    // The file is really written, so a name that reached it would have something to play.
    const std::string outside = dir_.write("secret.ogg", sound_bytes()).string();
    listener(50, 45);
    // The names climb out at the start, climb out after entering a folder, and give a full path. A
    // type 3 emitter 5 tiles away starts on its first call, so one call is enough to show that it
    // was refused.
    for (const std::string& file : {std::string("../secret.ogg"), std::string("Ambience/../../secret"), outside}) {
        gs->loot = {emitter("Bad", 50, 50, 3, file)};
        ambient::process_ambient_sounds();
        EXPECT_TRUE(manager_.plays.empty()) << file;
    }
}

// The region is grown from the zone number under the emitter, on layer 1 if the name ends in "z1"
// and on layer 2 otherwise. It takes in all tiles with that number, whether or not they touch.
TEST_F(AmbientTest, AZoneRegionFollowsTheLayerItsNameChoosesAndHoldsEveryTileOfTheZone) {
    zones();
    struct Case {
        const char* name;
        int x, y;
        std::size_t tiles;  // 0: no region
    };
    const std::vector<Case> cases = {
        {"Hum z1", 15, 15, 10 * 100},        // layer 1, zone 1
        {"Hum", 15, 15, 0},                  // layer 2 has no zone there
        {"Wind", 65, 5, 12 * 100},           // layer 2, both separate patches of zone 2
        {"Wind z1", 65, 5, 0},
        {"Outside", 0, 5, 0},
        {"Outside", 101, 5, 0},
    };
    // The "Outside" cases use x 0 and x 101. The latter lies past the last grid index, 100, so the
    // position has to be checked before the grid is read.
    for (const Case& c : cases) {
        const ZoneRegion r = ambient::detail::area_region(emitter(c.name, c.x, c.y, 7, "wind"));
        std::size_t n = 0;
        // Tiles are grouped into squares of 32 by integer division. Tile (65, 5) falls in bucket
        // (2, 0), while (60, 5) of the same zone falls in (1, 0).
        for (const auto& [bucket, tiles] : r.buckets) {
            n += tiles.size();
            for (const auto& [tx, ty] : tiles) {
                EXPECT_EQ(bucket.first, tx / 32) << c.name;
                EXPECT_EQ(bucket.second, ty / 32) << c.name;
            }
        }
        EXPECT_EQ(n, c.tiles) << c.name << " at " << c.x << "," << c.y;
    }
}

TEST_F(AmbientTest, TheNearestZoneTileIsFoundWithinReachOnly) {
    zones();
    const ZoneRegion r = ambient::detail::area_region(emitter("Wind", 65, 5, 7, "wind"));
    struct Case {
        const char* what;
        double x, y, reach;
        std::optional<std::pair<int, int>> tile;
        double distance;
    };
    // From x 80 the main patch ends 11 tiles away at 69 and the small one begins 10 tiles away at
    // 90, so 90 wins. When no tile is strictly nearer than the reach, the distance returned is the
    // reach itself, as in the last two cases.
    const std::vector<Case> cases = {
        {"inside", 62.4, 40.0, 65, std::make_pair(62, 40), 0.4},
        {"west of the zone", 30.0, 50.0, 65, std::make_pair(60, 50), 30.0},
        {"east: the separate patch is nearer", 80.0, 50.0, 65, std::make_pair(90, 50), 10.0},
        {"exactly at the reach: not strictly within", 40.0, 50.0, 20, std::nullopt, 20.0},
        {"out of reach", 1.0, 50.0, 30, std::nullopt, 30.0},
    };
    for (const Case& c : cases) {
        const auto [tile, d] = ambient::detail::area_closest(r, c.x, c.y, c.reach);
        EXPECT_EQ(tile, c.tile) << c.what;
        EXPECT_NEAR(d, c.distance, 1e-9) << c.what;
    }
}

TEST_F(AmbientTest, OfEquallyNearZoneTilesTheFirstOfAScanOfEveryTileWins) {
    // A ragged zone over several buckets, with holes, and listeners on half tiles and whole tiles so
    // that many tiles are equally near; the answer is compared with a scan of every tile, bucket by
    // bucket, that keeps the first of the nearest.
    gs->mapwidth = gs->mapheight = 120;
    // This map is 120 tiles wide and high, so the grids need 121 slots per axis, and both layers
    // are replaced to match.
    gs->tilezone2.assign(121, std::vector<int>(121, 0));
    gs->tilezone1.assign(121, std::vector<int>(121, 0));
    for (int x = 1; x <= 120; ++x)
        for (int y = 1; y <= 120; ++y)
            if ((x * 7 + y * 13) % 11 < 3 || (x >= 30 && x <= 34) || (y >= 60 && y <= 64 && x > 70))
                gs->tilezone2[x][y] = 3;
    // Tile (31, 10) belongs to the zone only through the solid band at x 30 to 34: 31 * 7 + 10 *
    // 13 = 347 leaves 6 when divided by 11, which is not below 3.
    const ZoneRegion r = ambient::detail::area_region(emitter("Wind", 31, 10, 7, "wind"));
    // With an empty region, both the scan and the function would find nothing anywhere, and the
    // comparison would prove nothing.
    ASSERT_FALSE(r.buckets.empty());
    int checked = 0;
    for (double x = -20.0; x <= 140.0; x += 3.5)
        for (double y = -20.0; y <= 140.0; y += 4.5)
            for (const double reach : {65.0, 10.0, 1.5}) {
                // Starting at the squared reach and accepting only smaller values does two things:
                // a tile exactly at the reach is left out, and a later tile at an equal distance
                // never replaces an earlier one. The order of buckets and of tiles within them
                // therefore decides ties.
                double best = reach * reach;
                std::optional<std::pair<int, int>> want;
                for (const auto& [bucket, tiles] : r.buckets)
                    for (const auto& [tx, ty] : tiles) {
                        const double dx = tx - x, dy = ty - y;
                        if (dx * dx + dy * dy < best) {
                            best = dx * dx + dy * dy;
                            want = std::make_pair(tx, ty);
                        }
                    }
                const auto [tile, d] = ambient::detail::area_closest(r, x, y, reach);
                ASSERT_EQ(tile, want) << x << "," << y << " reach " << reach;
                // The distance is compared exactly, without a tolerance, so the function has to
                // arrive at the same root of the same sum, or return the reach unchanged.
                EXPECT_EQ(d, want ? std::sqrt(best) : reach) << x << "," << y << " reach " << reach;
                ++checked;
            }
    // The steps give 46 values of x, 36 of y and 3 reaches, 4968 checks in all. This guards
    // against a changed loop that quietly checks very little.
    EXPECT_GT(checked, 3000);
}

// The target is ambientvolume / 100. At 10 the target is 0.1, so the first call gives 0.1 / 4 =
// 0.025 and the second adds (0.1 - 0.025) / 4 = 0.01875, making 0.04375.
TEST_F(AmbientTest, StandingInAZoneRaisesItsLoopCentredByAQuarterOfTheGapPerCall) {
    zones();
    put("Ambience/wind.ogg");
    gs->loot = {emitter("Wind", 65, 5, 7, "wind")};
    listener(64, 50);
    struct Case {
        int ambientvolume;
        std::vector<double> volumes;  // after each call
    };
    const std::vector<Case> cases = {
        {10, {0.025, 0.04375, 0.0578125, 0.068359375}},
        {100, {0.25, 0.4375, 0.578125}},
        {0, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        gs->ambientvolume = c.ambientvolume;
        // The same emitter serves all cases, so its level and channel are reset by hand. Otherwise
        // the next case would go on from the level the last one reached.
        gs->loot[0].vol = 0.0;
        gs->loot[0].channel = 0;
        manager_.end_all();
        manager_.clear();
        for (std::size_t i = 0; i < c.volumes.size(); ++i) {
            ambient::process_ambient_sounds();
            EXPECT_DOUBLE_EQ(gs->loot[0].vol, c.volumes[i]) << "ambientvolume " << c.ambientvolume << " call " << i;
        }
        ASSERT_EQ(manager_.plays.size(), 1u) << "one loop, then re-levelled";
        EXPECT_TRUE(manager_.plays[0].loop);
        EXPECT_DOUBLE_EQ(manager_.plays[0].volume, c.volumes[0]);
        EXPECT_DOUBLE_EQ(manager_.plays[0].pan, 0.0);
        // The first call starts the loop and each later one sends a single update. This holds at
        // volume 0 too, where the loop still starts, silently.
        EXPECT_EQ(manager_.updates.size(), c.volumes.size() - 1);
        EXPECT_DOUBLE_EQ(*manager_.updates.back().volume, c.volumes.back());
    }
}

TEST_F(AmbientTest, AZoneHeardFromOutsideIsPlacedAtItsNearestTileSpreadNearItAndStopsOutOfReach) {
    zones();
    put("Ambience/wind.ogg");
    // At 100 the target is the full positional level, so the first call is expected to reach
    // exactly a quarter of it.
    gs->ambientvolume = 100;
    gs->loot = {emitter("Wind", 65, 5, 7, "wind")};
    // 4 tiles west of the zone: the pan is spread by 4 / 8.
    listener(56, 50);
    ambient::process_ambient_sounds();
    const auto [v, p] = mixer_level(60, 50, 65, 2);
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(manager_.plays[0].volume, v * 0.25);
    // The pan takes two factors: 0.5 for being 4 of 8 tiles from the zone, and the same 0.25 first
    // step as the volume.
    EXPECT_DOUBLE_EQ(manager_.plays[0].pan, p * 0.5 * 0.25);
    // Out of reach: stopped at once, level forgotten.
    listener(56 - 70, 50);
    // At x -14 the nearest tile, 60, is 74 tiles away and beyond the reach of 65. A single call
    // must stop the loop, with no fade by quarters on the way out.
    ambient::process_ambient_sounds();
    EXPECT_EQ(gs->loot[0].channel, 0);
    EXPECT_EQ(gs->loot[0].vol, 0.0);
    EXPECT_EQ(manager_.stops.size(), 1u);
}

TEST_F(AmbientTest, AZoneOnNoZoneStaysSilentAndARareZoneSoundPlaysAboutOnceInItsAmount) {
    zones();
    put("Ambience/birds.ogg");
    listener(64, 50);
    gs->loot = {emitter("Birds", 40, 5, 7, "birds")};  // no zone on layer 2 at (40, 5)
    for (int i = 0; i < 50; ++i) ambient::process_ambient_sounds();
    EXPECT_TRUE(manager_.plays.empty());
    // The region is present but holds no buckets, so "looked up and found no zone" stays distinct
    // from a region that was never set.
    ASSERT_TRUE(gs->loot[0].region);
    EXPECT_TRUE(gs->loot[0].region->buckets.empty());

    // An amount of 0 or 1 means a steady loop. Only larger amounts turn the zone sound into a
    // random one-shot.
    for (int amount : {0, 1}) {
        manager_.end_all();
        manager_.clear();
        gs->loot = {emitter("Birds", 65, 5, 7, "birds", amount)};
        ambient::process_ambient_sounds();
        ASSERT_EQ(manager_.plays.size(), 1u) << "amount " << amount << " loops";
        EXPECT_TRUE(manager_.plays[0].loop);
    }

    manager_.end_all();
    manager_.clear();
    gs->loot = {emitter("Birds", 65, 5, 7, "birds", 40)};
    // One play in 40 calls gives about 500 plays, and the margin accepts 400 to 600.
    const int calls = 20000;
    for (int i = 0; i < calls; ++i) ambient::process_ambient_sounds();
    EXPECT_NEAR(static_cast<double>(manager_.plays.size()), calls / 40.0, calls / 40.0 * 0.2);
    for (const auto& play : manager_.plays) {
        EXPECT_FALSE(play.loop);
        EXPECT_DOUBLE_EQ(play.volume, 1.0) << "inside the zone, ambientvolume not applied";
        EXPECT_DOUBLE_EQ(play.pan, 0.0);
    }
    EXPECT_TRUE(sound::detail::tracked_sound_positions().empty()) << "inside the zone nothing is tracked";
}

class LootTest : public AmbientTest {
protected:
    // Adds a locator and its sight flag under the same id; the two must go together, as loot only
    // starts to sound while in sight. The reference returned is to the stored entry, not the local
    // copy, so a test can watch its channel change. It must not be used after the entry is
    // removed.
    MapLoot& item(std::int64_t id, double x, double y, const std::string& name, const std::string& file,
                  bool seen = true, int floor = 0) {
        MapLoot l;
        l.x = x;
        l.y = y;
        l.name = name;
        l.file = file;
        l.floor = floor;
        gs->map_loot[LootId{id}] = l;
        gs->los_cache[LootId{id}] = seen;
        return gs->map_loot[LootId{id}];
    }
};

TEST_F(LootTest, ALocatorPlaysTheSoundOfItsCodeAndACrateByName) {
    for (const char* f : {"Quest", "Special", "Baby", "Crate", "Corpse1", "Corpse2", "Corpse3", "Corpse4", "Corpse5"})
        put(std::string("Items/") + f + ".ogg");
    listener(50, 50);
    struct Case {
        const char* name;
        const char* code;
        std::set<std::string> files;  // every file heard over many plays
    };
    // The name "Crate" wins over the code, so a crate coded "Quest" still sounds as a crate. A
    // code with no sound of its own, such as "Whatever", falls back to the five corpse sounds.
    const std::vector<Case> cases = {
        {"Scroll", "Quest", {"Quest.ogg"}},
        {"Ring", "Special", {"Special.ogg"}},
        {"Baby", "Baby", {"Baby.ogg"}},
        {"Box", "Crate", {"Crate.ogg"}},
        {"Crate", "Quest", {"Crate.ogg"}},
        {"Body", "Corpse", {"Corpse1.ogg", "Corpse2.ogg", "Corpse3.ogg", "Corpse4.ogg", "Corpse5.ogg"}},
        {"Thing", "Whatever", {"Corpse1.ogg", "Corpse2.ogg", "Corpse3.ogg", "Corpse4.ogg", "Corpse5.ogg"}},
    };
    for (const Case& c : cases) {
        gs->map_loot.clear();
        item(1, 53, 54, c.name, c.code);
        std::set<std::string> heard;
        for (int i = 0; i < 100; ++i) {
            // A locator that is still ringing is not started again, so the last sound has to end
            // before a new file can be drawn.
            manager_.end_all();
            ambient::process_loot_sounds(config::SOUND_PATH);
            heard.insert(std::filesystem::path(manager_.plays.back().file).filename().string());
        }
        EXPECT_EQ(heard, c.files) << c.name << " / " << c.code;
    }
    // The level: the positional model at range 20, less 12.5 per squared tile (25 here).
    const auto [v, p] = model_ds(50, 50, 0, 53, 54, 20, 2);
    // The offset (3, 4) gives 9 + 16 = 25 squared tiles, so 312.5 is taken off. This happens
    // before the conversion to the mixer's scale; subtracting afterwards would give a different
    // level.
    EXPECT_DOUBLE_EQ(manager_.plays.back().volume, sound::ds_volume_to_mixer(v - 25 * 12.5));
    EXPECT_DOUBLE_EQ(manager_.plays.back().pan, sound::ds_pan_to_mixer(p));
}

TEST_F(LootTest, OnlyLootInSightNearAndOnTheFloorSoundsAndSightLostLetsTheSoundRingOut) {
    put("Items/Quest.ogg");
    listener(50, 50);
    struct Case {
        const char* what;
        double x, y;
        bool seen;
        int floor;
        bool plays;
    };
    const std::vector<Case> cases = {
        {"near and seen", 60, 50, true, 0, true},
        {"19 tiles", 69, 50, true, 0, true},
        {"20 tiles: the edge of the locators' range is silent", 70, 50, true, 0, false},
        {"just beyond 20 tiles", 70.1, 50, true, 0, false},
        {"not in sight", 55, 50, false, 0, false},
        {"another floor", 55, 50, true, 2, false},
    };
    for (const Case& c : cases) {
        // Loot and sight flags are both cleared, so that an earlier case cannot sound or lend its
        // sight to this one.
        gs->map_loot.clear();
        gs->los_cache.clear();
        manager_.clear();
        item(7, c.x, c.y, "Scroll", "Quest", c.seen, c.floor);
        ambient::process_loot_sounds(config::SOUND_PATH);
        EXPECT_EQ(manager_.plays.size(), c.plays ? 1u : 0u) << c.what;
    }
    gs->los_cache.clear();
    gs->map_loot.clear();
    manager_.clear();
    // Playing, then out of sight: re-levelled while it rings, never restarted; gone from the floor:
    // stopped.
    MapLoot& l = item(8, 55, 50, "Scroll", "Quest");
    ambient::process_loot_sounds(config::SOUND_PATH);
    // The channel is copied because the entry's own field goes back to 0 once the sound has ended,
    // while the checks on the manager still need the number.
    const int ch = l.channel;
    ASSERT_NE(ch, 0);
    // From here on, losing sight must only prevent a new start. The sound already playing keeps
    // its channel and follows the listener's move to x 52.
    gs->los_cache[LootId{std::int64_t{8}}] = false;
    listener(52, 50);
    ambient::process_loot_sounds(config::SOUND_PATH);
    ambient::update_loot_sound_positions(config::SOUND_PATH);
    EXPECT_EQ(manager_.plays.size(), 1u);
    ASSERT_TRUE(manager_.last_update(ch));
    // Ends the sound from the manager's side, as when it has played to its end. The entry learns
    // of this only at the next position update, which resets its channel.
    manager_.end(ch);
    ambient::update_loot_sound_positions(config::SOUND_PATH);
    EXPECT_EQ(l.channel, 0) << "an ended locator is forgotten";
    ambient::process_loot_sounds(config::SOUND_PATH);
    EXPECT_EQ(manager_.plays.size(), 1u) << "out of sight: not restarted";
    gs->los_cache[LootId{std::int64_t{8}}] = true;
    ambient::process_loot_sounds(config::SOUND_PATH);
    ASSERT_EQ(manager_.plays.size(), 2u);
    // The locator lies on floor 0, so moving the listener to floor 1 separates them. Unlike lost
    // sight, this stops the sound at once.
    gs->floor = 1;
    ambient::process_loot_sounds(config::SOUND_PATH);
    EXPECT_EQ(l.channel, 0);
    EXPECT_EQ(manager_.stops.back(), manager_.plays.back().id);
}

TEST_F(LootTest, StopAllSilencesEveryEmitterAndLocator) {
    put("Ambience/fountain.ogg");
    put("Items/Quest.ogg");
    listener(50, 50);
    gs->loot = {emitter("Fountain", 52, 50, 3, "fountain"), emitter("Clock", 48, 50, 4, "fountain")};
    item(1, 51, 50, "Scroll", "Quest");
    ambient::process_ambient_sounds();
    ambient::process_loot_sounds(config::SOUND_PATH);
    // Two emitters and one locator must really be playing first, or the checks for silence below
    // would pass without testing anything.
    ASSERT_EQ(manager_.playing.size(), 3u);
    ambient::stop_all_ambient();
    EXPECT_TRUE(manager_.playing.empty());
    for (const LootEntry& e : gs->loot) EXPECT_EQ(e.channel, 0);
    EXPECT_EQ(gs->map_loot.begin()->second.channel, 0);
}

TEST_F(AmbientTest, With3DAudioOnEveryPlacedSoundTakesItsOwnAngleAndCentredOnesNone) {
    zones();
    put("Ambience/fountain.ogg");
    put("Ambience/wind.ogg");
    gs->hrtf_enabled = true;
    listener(50, 50);
    // The fountain and the zone tile nearest to the listener are both at (60, 50), so the two
    // sounds should get the same angle, each worked out for itself.
    gs->loot = {emitter("Fountain", 60, 50, 3, "fountain"), emitter("Wind", 65, 5, 7, "wind")};
    // An angle left behind by another producer (a cue placed now, played later).
    sound::detail::hrtf_stash(-135.0);
    // The leftover angle must not end up on either play: both sounds lie straight ahead at 0, so a
    // value of -135 would show up clearly.
    ambient::process_ambient_sounds();
    ASSERT_EQ(manager_.plays.size(), 2u);
    ASSERT_TRUE(manager_.plays[0].angle);
    EXPECT_NEAR(*manager_.plays[0].angle, 0.0, 1.0) << "the fountain straight ahead (east)";
    ASSERT_TRUE(manager_.plays[1].angle);
    EXPECT_NEAR(*manager_.plays[1].angle, 0.0, 1.0) << "the zone's nearest tile (60, 50) ahead";
    // Inside the zone the loop is centred: it takes no stale angle.
    listener(63, 50);
    sound::detail::hrtf_stash(-135.0);
    ambient::process_ambient_sounds();
    ASSERT_FALSE(manager_.updates.empty());
    // The fountain, 3 tiles to the west, would carry an angle, so this check relies on the last
    // update being that of the wind, the second emitter in the list.
    EXPECT_FALSE(manager_.updates.back().angle);
    // The loop is re-placed when re-levelled.
    listener(50, 50, 90);
    ambient::update_ambient_positions();
    // Which of the two loops was updated last does not matter here, since both are placed at (60,
    // 50) and share the expected angle. Negative angles are to the left.
    ASSERT_TRUE(manager_.updates.back().angle);
    EXPECT_NEAR(*manager_.updates.back().angle, -90.0, 1.0) << "facing south, the fountain is to the left";
}

}  // namespace
