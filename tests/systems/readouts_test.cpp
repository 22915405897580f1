// The spoken readouts and the compass cues, called directly: the zone, coordinates, health, stamina,
// kills, pending rewards and the carried resource; the zombie cone on the view's own line-of-sight
// test over real tile grids; the compass cues placed by the positional model. The sound engine and
// the stamina model are fake tables in the test registry; speech is the test's recorder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/fake_session.h"
#include "support/fixtures.h"
#include "support/key_fakes.h"
#include "systems/map.h"
#include "systems/readouts.h"
#include "utils/math.h"

namespace {

using tbtest::FakeSound;
using tbtest::FakeStamina;

// Runs the readouts against a hand-filled game state and compares the exact lines spoken or sounds
// placed. Each test writes the state fields it needs, passes say_ to a readout and checks spoken_,
// which keeps growing until a test clears it; table tests therefore clear it for each row. The
// sound and stamina fakes keep their data in statics, outside the fixture object, so what one case
// puts there is still present in the next unless it is reset or overwritten.
class ReadoutsTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The recorded plays and the canned answer are static, so they are emptied before the fake
        // goes into the registry; TearDown empties them again so that nothing reaches tests of
        // other fixtures.
        FakeSound::reset();
        registry_.add("sound", &FakeSound::table());
        registry_.add("stamina", &FakeStamina::table());
        state_.cycletype = 0;
    }
    void TearDown() override {
        FakeSound::reset();
        HeadlessTest::TearDown();
    }

    // Open ground of `w` by `h` tiles on the ground floor; `wall` makes a tile a wall.
    void open_ground(int w, int h) {
        state_.mapwidth = w;
        state_.mapheight = h;
        // Tiles are indexed [x][y] from 1, so each dimension gets one extra element and index 0 is
        // unused. With w = 200 the valid columns are 1 to 200.
        state_.tile.assign(static_cast<std::size_t>(w) + 1, std::vector<int>(static_cast<std::size_t>(h) + 1, 1));
        state_.tiletype_lookup = {{1, map::PASS_GROUND}, {2, map::PASS_WALL}};
    }
    // Needs open_ground first, since it writes into the grid without a bounds check.
    void wall(int x, int y) { state_.tile[x][y] = 2; }

    std::int64_t now_ = 5000;
    std::vector<std::string> spoken_;
    // Each line as spoken, with " |history" when it enters the message history.
    readouts::Say say_ = [this](const std::string& text, bool, bool history) {
        // The middle flag of the call is ignored, so these tests do not pin it; the history flag
        // is pinned through the suffix.
        spoken_.push_back(text + (history ? " |history" : ""));
    };
};

// ---- Readouts ----

TEST_F(ReadoutsTest, ZoneAndCoordinates) {
    struct Zone {
        std::string z1, z2, spoken;
    };
    // The four combinations of empty and filled names: the joining " of " may appear only when
    // both are set.
    const std::vector<Zone> zones = {
        {"", "", "No location data."},
        {"Kitchen", "", "Kitchen"},
        {"", "Farm", "Farm"},
        {"Kitchen", "Farm", "Kitchen of Farm"},
    };
    for (const auto& z : zones) {
        state_.myzone1 = z.z1;
        state_.myzone2 = z.z2;
        spoken_.clear();
        readouts::announce_zone(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{z.spoken + " |history"}));
    }

    struct Coords {
        double x, y;
        std::string spoken;
    };
    // A tile is the coordinate plus a half, cut to its whole part: 12.5 gives 13.0 and so 13,
    // while 12.4999 gives 12.9999 and so 12. For -0.7 the sum is -0.2, which cuts to 0 where
    // rounding down would give -1.
    const std::vector<Coords> coords = {
        {12.5, 7.49, "You are at coordinates 13, 7."},
        {12.4999, 7.5, "You are at coordinates 12, 8."},
        {13.5, 1.0, "You are at coordinates 14, 1."},  // a border belongs to the tile above it
        {-0.7, -0.5, "You are at coordinates 0, 0."},  // the whole part cuts toward zero
        {99.99, 100.49, "You are at coordinates 100, 100."},
    };
    for (const auto& c : coords) {
        state_.mya = c.x;
        state_.myb = c.y;
        spoken_.clear();
        readouts::act_announce_coords(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
        // Ties the expected text to the map's own conversion, so the tile a player hears is the
        // tile that map lookups use. If the two ever drift apart, this fails even when the readout
        // still matches the table.
        EXPECT_EQ(c.spoken, "You are at coordinates " + std::to_string(map::world_tile(c.x)) + ", " +
                                std::to_string(map::world_tile(c.y)) + ".");
    }
}

TEST_F(ReadoutsTest, HealthStaminaKillsPendingAndResource) {
    struct Health {
        double hp, max;
        std::string spoken;
    };
    // The two numbers are rounded differently. Current health is cut, so 55.9 reads 55 and 0.4
    // reads 0. The maximum goes to the nearest whole number with halves to the even one: 102.5
    // reads 102, 100.5 reads 100, but 101.5 reads 102.
    for (const auto& c : std::vector<Health>{{55.9, 102.5, "55 of 102 health."},
                                             {100.0, 100.5, "100 of 100 health."},
                                             {0.4, 101.5, "0 of 102 health."}}) {
        state_.health = c.hp;
        state_.maxhealth = c.max;
        spoken_.clear();
        readouts::act_announce_health(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Stamina {
        // In order: the speed as a fraction of 1, the current stamina and its maximum.
        std::tuple<double, double, double> status;
        std::string spoken;
    };
    // Halves go to the even number here too: 0.625 is 62.5 percent and reads 62, 0.635 is 63.5 and
    // reads 64; 150.5 reads 150 and 151.5 reads 152. Plain rounding up would break the first row.
    for (const auto& c : std::vector<Stamina>{{{0.625, 150.5, 300.0}, "62% speed, 150 of 300 stamina."},
                                              {{0.635, 151.5, 250.4}, "64% speed, 152 of 250 stamina."}}) {
        FakeStamina::status = c.status;
        spoken_.clear();
        readouts::act_announce_stamina(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Kills {
        int kills, level;
        std::string spoken;
    };
    // Only a count of exactly 1 takes the singular, so zero reads "0 kills".
    for (const auto& c : std::vector<Kills>{{1, 2, "1 kill. Level 2."}, {0, 1, "0 kills. Level 1."},
                                            {12, 4, "12 kills. Level 4."}}) {
        state_.mykills = c.kills;
        state_.mylevel = c.level;
        spoken_.clear();
        readouts::act_announce_kills(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Pending {
        int xp, rep;
        std::string spoken;
    };
    // A reward that is zero is left out of the sentence, and a negative one does not count as
    // pending. The verb follows the number of rewards named, not their amounts: 40 XP alone
    // "awaits", XP and reputation together "await".
    for (const auto& c : std::vector<Pending>{
             {0, 0, "Nothing is pending."},
             {-5, 0, "Nothing is pending."},
             {40, 3, "40 XP and 3 reputation await you, if you make it back."},
             {40, 0, "40 XP awaits you, if you make it back."},
             {0, 3, "3 reputation awaits you, if you make it back."},
         }) {
        state_.pendingxp = c.xp;
        state_.pendingrep = c.rep;
        spoken_.clear();
        readouts::act_announce_pending(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }

    struct Resource {
        bool zombie;
        std::vector<std::pair<std::string, int>> slots;
        std::string spoken;
    };
    // The resource depends on the side: diesel fuel for a human, biomass for a zombie, and
    // carrying the other side's resource counts as none. Amounts are summed over every matching
    // slot, so 2 and 1 with a rope between them give 3 cans.
    for (const auto& c : std::vector<Resource>{
             {false, {}, "No cans of Diesel fuel."},
             {false, {{"Diesel fuel", 1}}, "1 can of Diesel fuel."},
             {false, {{"Diesel fuel", 2}, {"Rope", 1}, {"Diesel fuel", 1}}, "3 cans of Diesel fuel."},
             {false, {{"Biomass", 4}}, "No cans of Diesel fuel."},
             {true, {{"Diesel fuel", 2}}, "No biomass."},
             {true, {{"Biomass", 4}, {"Biomass", 3}}, "7 biomass."},
         }) {
        state_.is_zombie = c.zombie;
        // Wipes the slots of the previous row, which may have filled more of them than this one
        // does.
        state_.item.fill("");
        state_.amount.fill(0);
        state_.items = static_cast<int>(c.slots.size());
        for (std::size_t i = 0; i < c.slots.size(); ++i) {
            // Inventory slots count from 1, so the first pair goes to slot 1 and items is also the
            // index of the last filled slot.
            state_.item[i + 1] = c.slots[i].first;
            state_.amount[i + 1] = c.slots[i].second;
        }
        spoken_.clear();
        readouts::act_read_resource(say_);
        EXPECT_EQ(spoken_, (std::vector<std::string>{c.spoken + " |history"}));
    }
}

// ---- The zombie cone ----

// A target `d` tiles from the player at `deg` degrees off the facing axis.
std::pair<double, double> off_axis(double facing, double d, double deg) {
    // Headings grow from east (0) towards south (90) and y grows southwards, so plain cosine and
    // sine fit without a sign change. The centre is fixed at (100, 100), and the caller must put
    // the player there.
    const double a = (facing + deg) * M_PI / 180.0;
    return {100.0 + d * std::cos(a), 100.0 + d * std::sin(a)};
}

TEST_F(ReadoutsTest, ZombieConeCountsAtTheBandEdges) {
    struct Case {
        std::string name;
        double d, deg;
        int floor;
        bool counted;
    };
    // The cone narrows with distance, and the rows sit on both sides of each edge. The angles are
    // full widths: 60 degrees means 30 to each side, so 29 counts at 16.6 tiles but not at 16.7,
    // where the 45-degree band allows 22.5. From 33.4 tiles 22 degrees is too wide, while 14.5
    // still counts at 40. The range includes 50 itself, and a target 0.05 tiles away is taken as
    // standing on the player.
    const std::vector<Case> cases = {
        {"20 ahead", 20, 0, 0, true},
        {"20 at 25 degrees: the 45-degree band", 20, 25, 0, false},
        {"20 at 22 degrees", 20, 22, 0, true},
        {"10 at 25 degrees: the 60-degree band", 10, 25, 0, true},
        {"10 at 31 degrees", 10, 31, 0, false},
        {"16.6 at 29 degrees: still the wide band", 16.6, 29, 0, true},
        {"16.7 at 29 degrees: the middle band", 16.7, 29, 0, false},
        {"33.3 at 22 degrees", 33.3, 22, 0, true},
        {"33.4 at 22 degrees: the narrow band", 33.4, 22, 0, false},
        {"40 at 14.5 degrees", 40, 14.5, 0, true},
        {"exactly 50", 50, 0, 0, true},
        {"50.1", 50.1, 0, 0, false},
        {"on another floor", 20, 0, 1, false},
        {"on the player", 0.05, 0, 0, false},
        {"just beside", 0.2, 0, 0, true},
        {"behind", 20, 180, 0, false},
    };
    state_.mya = state_.myb = 100.0;
    // The three facings make the angle comparison cross the 0/360 seam: at facing 0 the body
    // heading is -10.
    for (double facing : {0.0, 135.0, 290.0}) {
        // The cone follows body heading plus turret, not the body alone. The split exposes a count
        // that forgets the turret: a target 22 degrees off the view is 32 degrees off the body and
        // would drop out.
        state_.mytheda = facing - 10.0;
        state_.turrettheda = 10.0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + " facing " + std::to_string(facing));
            // Leaves a single zombie on the map, so the spoken count is a plain yes or no for this
            // row.
            state_.mp_zombies.clear();
            const auto [x, y] = off_axis(facing, c.d, c.deg);
            state_.mp_zombies[1] = MpZombie{.x = x, .y = y, .floor = c.floor};
            spoken_.clear();
            readouts::announce_zombie_cone(say_, false);
            EXPECT_EQ(spoken_, (std::vector<std::string>{c.counted ? "1 zombie ahead." : "0 zombies ahead."}));
        }
    }
}

TEST_F(ReadoutsTest, ZombieConeBehindAWallAndBehindThePlayer) {
    open_ground(200, 200);
    state_.mya = state_.myb = 100.0;
    state_.mytheda = 0.0;
    state_.mp_zombies[1] = MpZombie{.x = 120, .y = 100};
    state_.mp_zombies[2] = MpZombie{.x = 110, .y = 101};
    state_.mp_zombies[3] = MpZombie{.x = 85, .y = 100};
    state_.mp_zombies[4] = MpZombie{.x = 90, .y = 98};
    // A living human straight ahead, who must not be added to a human player's zombie count.
    state_.mp_players[5] = MpPlayer{.name = "Ann", .x = 110, .y = 100};
    readouts::announce_zombie_cone(say_, false);
    // Zombie 1 at x 120 is now hidden, while zombie 2 at x 110 stands in front of the wall, so the
    // count falls from 2 to 1.
    for (int y = 1; y <= 200; ++y) wall(116, y);  // a wall between the player and zombie 1
    readouts::announce_zombie_cone(say_, false);
    // A human player's count behind is made locally, so no session is needed. Zombies 3 and 4, at
    // x 85 and 90, are the two behind.
    readouts::act_zombies_behind(nullptr, say_);
    state_.mp_zombies.clear();
    readouts::act_zombies_behind(nullptr, say_);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"2 zombies ahead.", "1 zombie ahead.",
                                                 "2 zombies behind.", "0 zombies behind."}));
}

// A zombie player does not count behind: the server is asked for the swarm (offline nothing).
TEST_F(ReadoutsTest, AZombiePlayerAsksTheServerForTheSwarmBehind) {
    std::vector<std::string> requests;
    tbtest::RecordingSession session(&requests);
    state_.is_zombie = true;
    state_.mya = state_.myb = 100.0;
    // A human within reach, so that a local count made by mistake would have someone to find.
    state_.mp_players[1] = MpPlayer{.name = "Ann", .x = 90, .y = 100};
    readouts::act_zombies_behind(nullptr, say_);
    // Without a session the call must neither request nor speak; the same recorder then shows the
    // single request once a session is passed.
    EXPECT_TRUE(requests.empty());
    readouts::act_zombies_behind(&session, say_);
    EXPECT_EQ(requests, (std::vector<std::string>{"request_swarm_count"}));
    EXPECT_TRUE(spoken_.empty());
}

TEST_F(ReadoutsTest, AZombiePlayerCountsHumans) {
    state_.is_zombie = true;
    state_.mya = state_.myb = 100.0;
    state_.mytheda = 90.0;  // facing south
    state_.mp_players[1] = MpPlayer{.name = "Ann", .x = 100, .y = 110};
    // Bots count as humans. The zombie player and the zombie below stand nearer and straight
    // ahead, yet neither is counted.
    state_.mp_players[2] = MpPlayer{.name = "Guard", .x = 101, .y = 120, .bot = true};
    state_.mp_players[3] = MpPlayer{.name = "Rot", .x = 100, .y = 105, .zombie = true};
    state_.mp_zombies[4] = MpZombie{.x = 100, .y = 108};
    readouts::announce_zombie_cone(say_, false);
    // Removing the bot leaves one human, which also checks the singular.
    state_.mp_players.erase(2);
    readouts::announce_zombie_cone(say_, false);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"2 humans ahead.", "1 human ahead."}));
}

// A wall hides what lies beyond it, however near.
TEST_F(ReadoutsTest, ZombieConeWithTheViewsLineOfSight) {
    open_ground(40, 40);
    for (int y = 1; y <= 40; ++y) wall(20, y);  // a wall along x = 20
    state_.mya = state_.myb = 10.0;
    // At 15 tiles straight ahead this one is well inside the cone, so only the wall at x 20 can
    // keep it out.
    state_.mp_zombies[1] = MpZombie{.x = 25, .y = 10};  // beyond the wall
    state_.mp_zombies[2] = MpZombie{.x = 15, .y = 10};
    readouts::announce_zombie_cone(say_, false);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"1 zombie ahead."}));
}

// ---- Compass cues ----

TEST_F(ReadoutsTest, CompassCuesNorthOrSouthAtOnceEastOrWest200msLater) {
    struct Cue {
        std::string file;
        double direction;
    };
    struct Case {
        double facing;
        std::vector<Cue> at_once;
        std::vector<Cue> delayed;
    };
    // Within 10 degrees of a main direction that direction sounds alone; at 12 degrees off, both
    // neighbours sound. So 100 gives south only, while 195 gives north at once and west later. The
    // rows near 350 check the same margin across the 0/360 seam.
    const std::vector<Case> cases = {
        {0.0, {{"east.ogg", 0}}, {}},
        {10.0, {{"east.ogg", 0}}, {}},
        {12.0, {{"south.ogg", 90}}, {{"east.ogg", 0}}},
        {90.0, {{"south.ogg", 90}}, {}},
        {100.0, {{"south.ogg", 90}}, {}},
        {170.0, {{"west.ogg", 180}}, {}},
        {185.0, {{"west.ogg", 180}}, {}},
        {195.0, {{"north.ogg", 270}}, {{"west.ogg", 180}}},
        {-45.0, {{"north.ogg", 270}}, {{"east.ogg", 0}}},  // north-east, from a negative heading
        {350.0, {{"east.ogg", 0}}, {}},
        {80.0, {{"south.ogg", 90}}, {}},
        {270.0, {{"north.ogg", 270}}, {}},
        {280.0, {{"north.ogg", 270}}, {}},
        {285.0, {{"north.ogg", 270}}, {{"east.ogg", 0}}},
    };
    state_.mya = 20.0;
    state_.myb = 30.0;
    // The model's answer, halved toward zero before playing: -1201 plays at -600.
    FakeSound::answer = [](const sound::Placement&) { return sound::Heard{-1201, -700, 0}; };
    const std::string nav = config::SOUND_PATH + "/Nav/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.facing);
        state_.mytheda = c.facing;
        // The three recordings are appended to, so they must start empty for the index checks
        // below to refer to this heading.
        state_.delayed_sounds.clear();
        FakeSound::plays.clear();
        FakeSound::asked.clear();
        readouts::announce_navigation(now_);
        // A cue played at once is placed (its level and pan the halved answer's); a cue held back for
        // later is only asked how it is heard, which leaves no 3-D angle pending for the next sound.
        ASSERT_EQ(FakeSound::plays.size(), c.at_once.size());
        // Both sizes are asserted, not just expected, because the loops below index these lists by
        // the expected counts.
        ASSERT_EQ(state_.delayed_sounds.size(), c.delayed.size());
        for (std::size_t i = 0; i < c.at_once.size(); ++i) {
            EXPECT_EQ(FakeSound::plays[i].file, nav + c.at_once[i].file);
            // Levels are in hundredths of a decibel, so -600 is -6 dB, an amplitude of about
            // 0.501. The fallback of -1 makes a missing volume fail the comparison instead of
            // throwing.
            EXPECT_EQ(FakeSound::plays[i].volume.value_or(-1.0), std::pow(10.0, -600.0 / 2000.0));
            // The pan is not halved: -700 is divided by 10000.
            EXPECT_EQ(FakeSound::plays[i].pan.value_or(-1.0), -0.07);
        }
        for (std::size_t i = 0; i < c.delayed.size(); ++i) {
            const DelayedSound& d = state_.delayed_sounds[i];
            EXPECT_EQ(d.sound_path, nav + c.delayed[i].file);
            EXPECT_EQ(d.play_time, now_ + 200);
            // A held-back cue keeps its level and pan in the model's units, unlike a played one,
            // which already carries the amplitude 0.501 and the pan -0.07.
            EXPECT_EQ(d.ds_volume, -600.0);
            EXPECT_EQ(d.ds_pan, -700.0);
            EXPECT_EQ(d.freq, 1.0);
            EXPECT_FALSE(d.track.has_value());
        }
        // Each cue is placed one tile from the player in its direction, heard from just beside the
        // player facing the wrapped heading, unscoped, at the default range.
        std::vector<Cue> all = c.at_once;
        all.insert(all.end(), c.delayed.begin(), c.delayed.end());
        std::vector<sound::Placement> placements = FakeSound::plays;
        ASSERT_EQ(FakeSound::asked.size(), all.size());
        // Every cue is asked about, but only those at once are also played, so the first entries
        // of asked repeat the plays and are skipped. At heading 12, plays holds south and asked
        // holds south then east; the joined list is south, east, the same order as all.
        placements.insert(placements.end(), FakeSound::asked.begin() + static_cast<std::ptrdiff_t>(c.at_once.size()),
                          FakeSound::asked.end());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const sound::Placement& p = placements[i];
            // Uses the short value of pi on purpose of exact equality: the positions below are
            // compared without a tolerance, and a more precise pi could give a different result.
            const double rad = all[i].direction * 3.14159 / 180.0;
            EXPECT_EQ(p.file, nav + all[i].file);
            // Stops here if either is unset, since the checks below dereference both.
            ASSERT_TRUE(p.listener && p.at);
            EXPECT_EQ(p.listener->x, 20.001);
            EXPECT_EQ(p.listener->y, 30.0);
            // Wrapped into 0 up to 360, so -45 arrives as 315.
            EXPECT_EQ(p.listener->heading, math::floor_mod(c.facing, 360.0));
            // For east this is about (21, 30) and for south about (20, 31), as y grows southwards.
            EXPECT_EQ(p.at->x, 20.0 + math::quickcos(rad));
            EXPECT_EQ(p.at->y, 30.0 + math::quicksin(rad));
            EXPECT_EQ(p.range, 65.0);
            EXPECT_EQ(p.muffle_factor, 0.0);
            EXPECT_EQ(p.walls, sound::Walls::open);
            EXPECT_FALSE(p.scoped);
        }
    }
}

}  // namespace
