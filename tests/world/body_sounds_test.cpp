// The low-health heartbeat, fire crackle, other players' footsteps and prey heartbeats.
#include <cmath>

#include "entities/fire_sounds.h"
#include "entities/player_sounds.h"
#include "entities/prey_sounds.h"
#include "systems/health_sounds.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;

// Calls four sound producers once per simulated tick against a fake mixer and checks what each
// call starts. The fixtures put the sound files a producer picks from into the test pack and place
// the listener where distance matters. A test then edits the shared game state in gs, runs the
// producer, and reads manager_.plays together with the channel and counter fields written back.
// Heartbeat and fire keep state of their own between calls, so their fixtures reset it first;
// footstep and prey counters sit in the player entries. Time is counted in calls, so the number of
// calls is part of each expectation.
class HeartbeatTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        health_sounds::detail::reset();
        for (const char* f : {"Health1", "Health2", "Health3"}) put(std::string("Player/") + f + ".ogg");
    }
};

TEST_F(HeartbeatTest, EveryThirtiethCallBeatsTheBandOfTheHealthLeft) {
    struct Case {
        double health, maxhealth;
        const char* band;  // "" none
    };
    // The band follows the share of the maximum, with the upper bound included: up to 25% Health1,
    // up to 17.5% Health2, up to 10% Health3, and silence at or below 0 or above 25%. So 50 of 200
    // is 25% and still beats. The 99.5 row matters because 25 / 99.5 is 25.1%, which would be
    // silent if the maximum were taken as it stands.
    const std::vector<Case> cases = {
        {25, 100, "Health1"}, {17.6, 100, "Health1"}, {17.5, 100, "Health2"}, {10.1, 100, "Health2"},
        {10, 100, "Health3"}, {0.5, 100, "Health3"},  {0, 100, ""},           {26, 100, ""},
        {-5, 100, ""},        {25, 99.5, "Health1"},  // 99.5 counts as 100
        {50, 200, "Health1"}, {5, 0, "Health3"},      // a maximum of 0 counts as 100
    };
    for (const Case& c : cases) {
        gs->health = c.health;
        gs->maxhealth = c.maxhealth;
        manager_.clear();
        // Each case makes 30 calls and nothing resets the counter between cases, so a beat that
        // came early or late would also shift the cases after it.
        for (int i = 0; i < 29; ++i) health_sounds::process_heartbeat();
        EXPECT_TRUE(manager_.plays.empty()) << c.health << "/" << c.maxhealth;
        health_sounds::process_heartbeat();
        if (*c.band) {
            ASSERT_EQ(manager_.plays.size(), 1u) << c.health << "/" << c.maxhealth;
            EXPECT_EQ(std::filesystem::path(manager_.plays[0].file).stem(), c.band) << c.health << "/" << c.maxhealth;
            EXPECT_DOUBLE_EQ(manager_.plays[0].volume, 1.0);
            EXPECT_DOUBLE_EQ(manager_.plays[0].pan, 0.0);
        } else {
            EXPECT_TRUE(manager_.plays.empty()) << c.health << "/" << c.maxhealth;
        }
    }
}

TEST_F(HeartbeatTest, TheCentredBeatTakesNoAngleLeftByAnotherProducer) {
    gs->hrtf_enabled = true;
    gs->health = 5;
    for (int i = 0; i < 29; ++i) health_sounds::process_heartbeat();
    // The angle is left after the 29 silent calls, so the next call is the beat itself and nothing
    // in between can use the angle up.
    sound::detail::hrtf_stash(90.0);
    health_sounds::process_heartbeat();
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_FALSE(manager_.plays[0].angle);
}

class FireTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        fire_sounds::detail::reset();
        for (const char* f : {"Fire1", "Fire2", "Fire3"}) put(std::string("Ambience/") + f + ".ogg");
        listener(50, 50);
    }
    void TearDown() override {
        fire_sounds::detail::reset();
        WorldTest::TearDown();
    }
    // Creates or overwrites the zombie with this id. The defaults give a burning one on the ground
    // floor, so a test spells out only what differs.
    static MpZombie& zombie(int id, double x, double y, bool burning = true, int floor = 0) {
        MpZombie& z = gs->mp_zombies[id];
        z.x = x;
        z.y = y;
        z.burning = burning;
        z.floor = floor;
        return z;
    }
};

TEST_F(FireTest, TheFiveNearestBurningSourcesCrackleAndAnEndedCrackleGoesToTheNextNearest) {
    for (int i = 1; i <= 8; ++i) zombie(i, 50 + 2 * i, 50);  // 2, 4, ... 16 tiles east
    fire_sounds::process_fire_sounds();
    ASSERT_EQ(manager_.plays.size(), 5u);
    // Zombies 1 to 5 stand 2 to 10 tiles away and fill the five places; 6 to 8 are within the
    // range of 30 but must stay at channel 0.
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(gs->mp_zombies[i].fire_ch != 0, i <= 5) << "zombie " << i;
    for (const auto& p : manager_.plays) {
        EXPECT_TRUE(p.no_steal);
        EXPECT_FALSE(p.loop);
        EXPECT_TRUE(sound::detail::tracked_sound_positions().contains(p.id));
    }
    fire_sounds::process_fire_sounds();
    EXPECT_EQ(manager_.plays.size(), 5u) << "five still playing: no more";
    // Ending the channel in the mixer leaves the old id in fire_ch. The producer has to notice
    // that it no longer plays, and then serves zombie 3 at 6 tiles again before zombie 6 at 12.
    manager_.end(gs->mp_zombies[3].fire_ch);
    fire_sounds::process_fire_sounds();
    ASSERT_EQ(manager_.plays.size(), 6u);
    EXPECT_EQ(manager_.plays.back().id, gs->mp_zombies[3].fire_ch) << "zombie 3 is the nearest without one";
    // The level: range 30, muffle factor 2.
    const auto [v, p] = mixer_level(56, 50, 30, 2);
    EXPECT_DOUBLE_EQ(manager_.plays.back().volume, v);
    EXPECT_DOUBLE_EQ(manager_.plays.back().pan, p);
}

TEST_F(FireTest, ZombiesPlayersAndPatchesShareTheCapNearestFirstAndOtherFloorsAreLeftAlone) {
    zombie(1, 60, 50);                        // 10
    zombie(2, 51, 50, true, 2);               // another floor: neither counted nor served
    // The made-up ids 77, 78 and 79 show what the producer does with a channel field it does not
    // serve: a value still there was left alone, a 0 was written.
    gs->mp_zombies[2].fire_ch = 77;
    zombie(3, 52, 50, false);                 // not burning
    gs->mp_zombies[3].fire_ch = 78;
    gs->mp_players[5].x = 53;                 // 3
    gs->mp_players[5].y = 50;
    gs->mp_players[5].burning = true;
    // At 1 tile this player would come first if floors were ignored, so the order checked below
    // also proves the floor test.
    gs->mp_players[6].x = 51;                 // another floor
    gs->mp_players[6].y = 50;
    gs->mp_players[6].burning = true;
    gs->mp_players[6].floor = 2;
    gs->mp_players[6].fire_ch = 79;
    // Both references are taken after the two players have been inserted, and are read again after
    // the producer has run.
    const MpPlayer& walker = gs->mp_players[5];
    const MpPlayer& upstairs = gs->mp_players[6];
    gs->map_fires[1] = MapFire{55, 50, 0};    // 5
    gs->map_fires[2] = MapFire{50, 81, 0};    // 31: out of reach
    gs->map_fires[3] = MapFire{51, 50, 1};    // another floor
    fire_sounds::process_fire_sounds();
    ASSERT_EQ(manager_.plays.size(), 3u);
    // Plays are started in order of distance across the three kinds of source, so the index in
    // plays is the rank: 3, 5 and 10 tiles.
    EXPECT_EQ(manager_.plays[0].id, walker.fire_ch) << "the player at 3 tiles first";
    EXPECT_EQ(manager_.plays[1].id, fire_sounds::detail::spot_channels().at(1)) << "then the patch at 5";
    EXPECT_EQ(manager_.plays[2].id, gs->mp_zombies[1].fire_ch) << "then the zombie at 10";
    EXPECT_EQ(gs->mp_zombies[2].fire_ch, 77) << "another floor: kept";
    EXPECT_EQ(gs->mp_zombies[3].fire_ch, 0) << "not burning: cleared";
    EXPECT_EQ(upstairs.fire_ch, 0) << "a player on another floor is cleared";
    // A patch that went out loses its channel record without being stopped.
    gs->map_fires.erase(1);
    // The second pass compares the channel records with the patches still on the map, which is how
    // the record of patch 1 disappears.
    fire_sounds::process_fire_sounds();
    EXPECT_FALSE(fire_sounds::detail::spot_channels().contains(1));
    EXPECT_TRUE(manager_.stops.empty());
}

TEST_F(FireTest, AFullMixerDropsTheCrackleWhichIsNotCountedAndRetried) {
    zombie(1, 52, 50);
    manager_.refuse = true;
    fire_sounds::process_fire_sounds();
    // A refused play leaves the channel at 0. A stored id or a used-up place would keep the zombie
    // silent on the next call, when there is room.
    EXPECT_EQ(gs->mp_zombies[1].fire_ch, 0);
    manager_.refuse = false;
    fire_sounds::process_fire_sounds();
    EXPECT_NE(gs->mp_zombies[1].fire_ch, 0);
}

class FootstepTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        gs->tilesound = {{soundtest::OPEN, "Grass"}};
        for (int n = 1; n <= 9; ++n) put("Steps/Grass/Run" + std::to_string(n) + ".ogg");
        for (int n = 1; n <= 9; ++n) put("Steps/Deep/Run" + std::to_string(n) + ".ogg");
        listener(50, 50);
    }
    // Puts player 3 at a position with the last foot position equal to it, so the first call
    // measures only the movement the test adds and not a jump from the origin.
    MpPlayer& walker(double x, double y, int noise) {
        MpPlayer& p = gs->mp_players[3];
        p.x = p.foot_px = x;
        p.y = p.foot_py = y;
        p.noise = noise;
        return p;
    }
    // Moves the player `per_call` tiles east per call for `calls` calls; the calls on which a step played.
    std::vector<int> walk(MpPlayer& p, double per_call, int calls) {
        std::vector<int> at;
        for (int i = 1; i <= calls; ++i) {
            p.x += per_call;
            const std::size_t before = manager_.plays.size();
            player_sounds::process_remote_player_sounds();
            if (manager_.plays.size() > before) at.push_back(i);
        }
        return at;
    }
};

TEST_F(FootstepTest, TheCadenceFollowsTheDistanceCoveredAndTheSpeedMode) {
    struct Case {
        const char* what;
        int noise;
        double per_call;
        int calls;
        std::vector<int> steps_at;
    };
    // What is left over beyond 8 carries into the next step. Walking adds 0.37125 a call, so steps
    // fall where the sum passes 8, 16 and 24: calls 22, 44 and 65. Starting from 0 after each step
    // would give 66 for the third. Jitter would add 0.16875 a call and reach 8 within the 100
    // calls if it counted, and a jump of 10 tiles would step on each call.
    const std::vector<Case> cases = {
        // 8 / (0.1 * 5.625 * 0.66) = 21.5 calls a step
        {"walking", 2, 0.1, 70, {22, 44, 65}},
        // 8 / (0.2 * 5.625 * 1.5) = 4.7 calls a step
        {"running", 3, 0.2, 20, {5, 10, 15, 19}},
        // no mode reported: 0.1 a call counts as a walk
        {"inferred walk", 0, 0.1, 25, {22}},
        {"jitter", 3, 0.02, 100, {}},
        {"teleporting", 3, 10.0, 5, {}},
    };
    for (const Case& c : cases) {
        gs->mp_players.clear();
        manager_.clear();
        MpPlayer& p = walker(40, 50, c.noise);
        EXPECT_EQ(walk(p, c.per_call, c.calls), c.steps_at) << c.what;
    }
}

TEST_F(FootstepTest, TheLevelFollowsTheFootstepVolumeSettingAndNeverTakesOverAChannel) {
    struct Case {
        int stepsvolume;
        double offset;  // added to the positional model's volume, held at most 0
        bool heard;
    };
    // The offset is 50 for each point away from 100: (50 - 100) x 50 = -2500 and (200 - 100) x 50
    // = 5000. A setting of 0 starts no play at all instead of a very quiet one.
    for (const Case c : {Case{100, 0, true}, Case{50, -2500, true}, Case{200, 5000, true}, Case{0, 0, false}}) {
        gs->mp_players.clear();
        manager_.clear();
        gs->stepsvolume = c.stepsvolume;
        MpPlayer& p = walker(55, 52, 3);
        // One call is enough: moving 0.1 at a run adds 0.1 x 5.625 x 1.5 = 0.84, which takes 7.9
        // past 8.
        p.step_delay = 7.9;
        p.x += 0.1;
        player_sounds::process_remote_player_sounds();
        ASSERT_EQ(manager_.plays.size(), c.heard ? 1u : 0u) << c.stepsvolume;
        if (!c.heard) continue;
        // The level is worked out from the position after the move, x 55.1, because the player is
        // moved before the producer runs.
        const auto [v, pan] = model_ds(50, 50, 0, p.x, p.y, 65, 0);
        EXPECT_DOUBLE_EQ(manager_.plays[0].volume, sound::ds_volume_to_mixer(std::min(0.0, v + c.offset)))
            << c.stepsvolume;
        EXPECT_DOUBLE_EQ(manager_.plays[0].pan, sound::ds_pan_to_mixer(pan));
        EXPECT_TRUE(manager_.plays[0].no_steal);
        if (c.stepsvolume == 200) {
            EXPECT_DOUBLE_EQ(manager_.plays[0].volume, 1.0) << "a near step at 200 reaches full volume";
        }
    }
}

TEST_F(FootstepTest, WaterSoundsEverySecondStepFromTheDeepFolderAndOtherFloorsAreLeftAsTheyWere) {
    gs->tilesound = {{soundtest::OPEN, "River.wav"}};
    MpPlayer& p = walker(40, 50, 3);
    std::vector<int> feet;
    for (int i = 0; i < 4; ++i) {
        // A full counter makes a step due without any movement, so each of the four calls takes
        // exactly one step.
        p.step_delay = 8.0;
        const std::size_t before = manager_.plays.size();
        player_sounds::process_remote_player_sounds();
        feet.push_back(p.next_foot);
        if (manager_.plays.size() > before) {
            EXPECT_NE(manager_.plays.back().file.find("/Deep/"), std::string::npos);
        }
        // The foot alternates on each step, but only the step that turns next_foot to 2 is heard,
        // so four steps give two sounds.
        EXPECT_EQ(manager_.plays.size() > before, p.next_foot == 2) << "step " << i;
    }
    EXPECT_EQ(feet, (std::vector<int>{2, 1, 2, 1}));
    gs->tilesound = {{soundtest::OPEN, "Pool.wav"}};
    manager_.clear();
    // After four steps the next one turns the foot to 2, which would sound in the river. The
    // silence here therefore comes from the surface and not from the alternation.
    p.step_delay = 8.0;
    player_sounds::process_remote_player_sounds();
    player_sounds::process_remote_player_sounds();
    EXPECT_TRUE(manager_.plays.empty()) << "other .wav surfaces are silent";

    p.floor = 2;
    p.step_delay = 0.0;
    // One tile at a run is worth 8.4, a full step, so both the foot position and the counter would
    // change if this floor were processed.
    p.x = 41;
    player_sounds::process_remote_player_sounds();
    EXPECT_EQ(p.foot_px, 40) << "a player on another floor keeps its foot position";
    EXPECT_EQ(p.step_delay, 0.0);
}

class PreyTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        put("Heartbeat/Beat.ogg");
        // The listener is the zombie here; without this flag the producer plays no beats.
        gs->is_zombie = true;
        listener(50, 50);
    }
    MpPlayer& prey(int id, double x, double y) {
        MpPlayer& p = gs->mp_players[id];
        p.x = x;
        p.y = y;
        return p;
    }
    // The calls (1-based) on which a beat sounded.
    std::vector<int> run(int calls) {
        std::vector<int> at;
        for (int i = 1; i <= calls; ++i) {
            const std::size_t before = manager_.plays.size();
            prey_sounds::process_prey_heartbeats();
            if (manager_.plays.size() > before) at.push_back(i);
        }
        return at;
    }
};

TEST_F(PreyTest, TheIntervalShortensAsPreyComesCloser) {
    struct Case {
        double distance;
        int calls;
    };
    // The interval is 6 calls plus 16 spread over 60 tiles: at 15 tiles 6 + 16 x 15 / 60 = 10. It
    // stays at 22 from 60 tiles on.
    for (const Case c : {Case{0, 6}, Case{30, 14}, Case{60, 22}, Case{90, 22}, Case{15, 10}})
        EXPECT_EQ(prey_sounds::beat_interval(c.distance), c.calls) << c.distance;
}

TEST_F(PreyTest, PreyBeatsAtItsIntervalAndFallsSilentOutOfRangeOrOnAnotherFloor) {
    MpPlayer& p = prey(4, 80, 50);  // 30 tiles
    // The interval at 30 tiles is 14, and the beat comes on the call after those 14 have been
    // counted down, hence 15 calls from beat to beat.
    EXPECT_EQ(run(31), (std::vector<int>{1, 16, 31})) << "every 15 calls";
    ASSERT_FALSE(manager_.plays.empty());
    EXPECT_TRUE(manager_.plays.back().no_steal);
    p.x = 111;  // 61 tiles
    EXPECT_EQ(run(5), std::vector<int>{});
    // The beat on call 31 had just set the counter to 14, and five calls of counting down would
    // leave 9. The 0 shows that leaving the range of 60 clears it, which is why the return beats
    // at once.
    EXPECT_EQ(p.hb_next, 0);
    p.x = 80;
    EXPECT_EQ(run(1), std::vector<int>{1}) << "back in range: at once";
    p.floor = 1;
    EXPECT_EQ(run(20), std::vector<int>{});
    EXPECT_EQ(p.hb_next, 0);
}

TEST_F(PreyTest, HumansHearNoBeatsAndZombiePlayersNoneFromOtherZombies) {
    MpPlayer& other = prey(4, 52, 50);
    other.zombie = true;
    // A counter that is neither counted down nor cleared tells a skipped zombie from prey that is
    // merely out of range.
    other.hb_next = 3;
    EXPECT_EQ(run(10), std::vector<int>{});
    EXPECT_EQ(other.hb_next, 3) << "a zombie's counter is untouched";
    other.zombie = false;
    gs->is_zombie = false;
    EXPECT_EQ(run(10), std::vector<int>{});
}

}  // namespace
