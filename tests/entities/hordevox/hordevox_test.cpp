// Zombie growls and footsteps, driven tick by tick on fixture worlds: what the recording sound
// manager was asked to play, re-level, fade and stop, and which random ranges were drawn.
#include <algorithm>

#include "entities/entity_sound.h"
#include "entities/hordevox/hordevox.h"

namespace {

using namespace entitytest;
using hordevox::detail::get_step_threshold;
using Ranges = std::vector<std::pair<int, int>>;

// Cases run in a loop inside one test share the same gs, manager log and scripted draws, so each
// loop clears or resets what the case before it left. Expected gains and pans come from gain_at
// and pan_at, which run the sound engine's own model, so a test checks how that model is applied
// and not its numbers.
class HordevoxTest : public EntitySoundTest {
protected:
    // The base set-up has to come first, because it prepares the state and registry that indexing
    // the pack works with.
    void SetUp() override {
        EntitySoundTest::SetUp();
        // The gaps in this list matter as much as the files. There is no Growl5 and no Run5 in any
        // folder, so those draws find nothing. Growl4 exists only under Normal and Run4 only under
        // Deep, which lets the fallback cases be told apart. Growl7 exists under both Normal and
        // Behemoth, so the folder chosen is visible in the path. Adding a file here can turn an
        // expected silence into a sound.
        pack({"Zombies/Normal/Growl2.ogg", "Zombies/Normal/Growl3.ogg", "Zombies/Normal/Growl4.ogg",
              "Zombies/Normal/Growl7.ogg", "Zombies/Stalker/Growl6.ogg", "Zombies/Behemoth/Growl7.ogg",
              "Guard/Voice3.ogg", "Guard/Voice10.ogg", "Steps/Grass/Run9.ogg", "Steps/Deep/Run4.ogg"});
    }

    // Stores a zombie under the id, replacing one already there, and returns a reference to the
    // stored record, so a test can go on to set zstep, zcry or zfreq on it. Fields not set here
    // keep their defaults, and several tests count on the default floor being the listener's.
    static MpZombie& add(int id, double x, double y, int type = hordevox::ZOMBIE_NORMAL,
                         int state = hordevox::STATE_CHASING) {
        MpZombie z;
        z.x = z.px = x;
        z.y = z.py = y;
        z.type = type;
        z.state = state;
        gs->mp_zombies[id] = z;
        return gs->mp_zombies[id];
    }
    // Uses at(), so a wrong id throws instead of quietly creating an empty zombie that might pass
    // a check for 0.
    static MpZombie& zombie(int id) { return gs->mp_zombies.at(id); }

    // The mixer gain the producers give a one-shot at (x, y): the model's level plus `boost` held at 0,
    // then the walls in between.
    static double gain_at(double x, double y, double boost = 0.0) {
        const auto [v, pan] = model(x, y);
        // The order matters: the boost is held at 0 before the wall loss is added, so a boosted
        // source behind a wall is still lowered. With a level of -500, a boost of 1500 and a wall
        // loss of -800, the result is min(1000, 0) - 800 = -800; holding at 0 last would give 0.
        return sound::ds_volume_to_mixer(std::min(v + boost, 0.0) + sound::wall_muffle_ds(gs->mya, gs->myb, x, y));
    }
    // Neither boost nor walls enter the pan; it depends only on where the source is relative to
    // the listener.
    static double pan_at(double x, double y) { return sound::ds_pan_to_mixer(model(x, y).second); }
};

// ---- Footsteps ----

TEST_F(HordevoxTest, StepThresholdsFollowTheTypeAndState) {
    struct Case {
        const char* what;
        int type;
        // Ticks between two steps in each state. A 0 means that no step falls due at all, not one
        // on every tick, as the Guard cases in the cadence test show.
        int sauntering, walking, chasing;
    };
    const Case cases[] = {
        {"Normal", hordevox::ZOMBIE_NORMAL, 10, 8, 5},
        {"Canine", hordevox::ZOMBIE_CANINE, 6, 4, 3},
        {"Dire", hordevox::ZOMBIE_DIRE, 6, 4, 3},
        {"Friend", hordevox::ZOMBIE_FRIEND, 5, 2, 2},
        {"Ally", hordevox::ZOMBIE_ALLY, 5, 2, 2},
        {"Guard never steps", hordevox::ZOMBIE_GUARD, 0, 0, 0},
        {"Behemoth", hordevox::ZOMBIE_BEHEMOTH, 10, 8, 5},
        {"Target", hordevox::ZOMBIE_TARGET, 10, 8, 5},
        {"a type the table does not know", 99, 10, 8, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(get_step_threshold(c.type, hordevox::STATE_SAUNTERING), c.sauntering);
        EXPECT_EQ(get_step_threshold(c.type, hordevox::STATE_WALKING), c.walking);
        EXPECT_EQ(get_step_threshold(c.type, hordevox::STATE_CHASING), c.chasing);
        // Idle and numbers without a named state give 0 for every type in the table, including
        // those with short thresholds.
        for (int unnamed : {hordevox::STATE_IDLE, 1, 5, -1}) EXPECT_EQ(get_step_threshold(c.type, unnamed), 0) << unnamed;
    }
}

TEST_F(HordevoxTest, FootstepsFallDueAtEachTypesCadence) {
    struct Case {
        const char* what;
        int type, state;
        // The counter goes up by one a tick, and a step falls due when it reaches the threshold or
        // is already past it, which puts it back to 0. Starting at 7 with a threshold of 5, tick 1
        // makes it 8 and steps, then steps follow at 6 and 11, and tick 12 leaves 1. A test for
        // equality alone would miss that first step.
        int start_zstep;
        std::vector<int> step_ticks;  // of ticks 1..12
        int end_zstep;
    };
    const Case cases[] = {
        {"chasing Normal: every 5 ticks", hordevox::ZOMBIE_NORMAL, hordevox::STATE_CHASING, 0, {5, 10}, 2},
        {"sauntering Normal: every 10", hordevox::ZOMBIE_NORMAL, hordevox::STATE_SAUNTERING, 0, {10}, 2},
        {"walking Canine: every 4", hordevox::ZOMBIE_CANINE, hordevox::STATE_WALKING, 0, {4, 8, 12}, 0},
        {"walking Friend: every 2", hordevox::ZOMBIE_FRIEND, hordevox::STATE_WALKING, 0, {2, 4, 6, 8, 10, 12}, 0},
        {"the counter starts where the session drew it", hordevox::ZOMBIE_NORMAL, hordevox::STATE_CHASING, 7, {1, 6, 11}, 1},
        {"idle: no steps, the counter kept", hordevox::ZOMBIE_NORMAL, hordevox::STATE_IDLE, 3, {}, 3},
        {"an unnamed state: no steps", hordevox::ZOMBIE_NORMAL, 1, 3, {}, 3},
        {"a Guard never steps", hordevox::ZOMBIE_GUARD, hordevox::STATE_CHASING, 3, {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        // The zombie stands five tiles north of the listener on grass, so a step that falls due
        // can be heard and shows up in the log.
        add(1, 50.0, 45.0, c.type, c.state).zstep = c.start_zstep;
        gs->playvoices = 0;  // a guard's voice plays no part here
        std::vector<int> stepped;
        for (int tick = 1; tick <= 12; ++tick) {
            // Only entries added during this tick are looked at, and only those with a Steps
            // folder in their path, so a growl in the same tick cannot be counted as a step.
            const std::size_t before = manager_.played.size();
            hordevox::process_hordevox();
            for (std::size_t i = before; i < manager_.played.size(); ++i)
                if (manager_.played[i].file.find("/Steps/") != std::string::npos) stepped.push_back(tick);
        }
        EXPECT_EQ(stepped, c.step_ticks);
        // The remainder shows that the counter restarts from 0 at a step: 12 ticks at a threshold
        // of 5 leave 2, and at 4 leave 0. Where the threshold is 0, the starting 3 must come
        // through untouched.
        EXPECT_EQ(zombie(1).zstep, c.end_zstep);
    }
}

TEST_F(HordevoxTest, AFootstepIsPlacedAtTheZombieAtTheFootstepVolume) {
    struct Case {
        const char* what;
        int type;
        // The Ally case sets the two volumes to opposite ends, 0 and 200. Its step must come out
        // 5000 lower; reading the other setting would make it 5000 louder, so the case tells which
        // of the two was used.
        int stepsvolume, stepsvolume3;
        double x, y;
        double offset_ds;  // added to the model's level before it is held at 0
    };
    const Case cases[] = {
        {"zombie footstep volume 100 leaves the model's level", hordevox::ZOMBIE_NORMAL, 100, 100, 50, 45, 0},
        {"zombie footstep volume 0 takes 5000 off", hordevox::ZOMBIE_NORMAL, 100, 0, 50, 45, -5000},
        {"zombie footstep volume 200 adds 5000, held at full", hordevox::ZOMBIE_NORMAL, 100, 200, 50, 45, 5000},
        {"an Ally steps at the player footstep volume", hordevox::ZOMBIE_ALLY, 0, 200, 50, 45, -5000},
        {"to the east, heard on the right", hordevox::ZOMBIE_NORMAL, 100, 100, 58, 50, 0},
        {"to the west, heard on the left", hordevox::ZOMBIE_NORMAL, 100, 100, 42, 50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        gs->stepsvolume = c.stepsvolume;
        gs->stepsvolume3 = c.stepsvolume3;
        MpZombie& z = add(1, c.x, c.y, c.type, hordevox::STATE_CHASING);
        // One short of the threshold, so that the single tick below makes the step due: 4 for a
        // chasing Normal, 1 for a chasing Ally.
        z.zstep = get_step_threshold(c.type, hordevox::STATE_CHASING) - 1;
        z.zfreq = 0.9;
        hordevox::process_hordevox();
        // No answers are scripted here. The test relies on an unscripted draw giving the top of
        // its range: 20 of 1..20 means no growl, and 9 of 1..9 picks Run9, so the step is the one
        // sound played.
        ASSERT_EQ(manager_.played.size(), 1u);
        const auto& p = manager_.played[0];
        EXPECT_EQ(p.file, sound_file("Steps/Grass/Run9.ogg"));
        EXPECT_DOUBLE_EQ(p.volume, gain_at(c.x, c.y, c.offset_ds));
        EXPECT_DOUBLE_EQ(p.pan, pan_at(c.x, c.y));
        EXPECT_TRUE(p.no_steal) << "footsteps never take a channel";
        EXPECT_FALSE(p.loop);
        EXPECT_DOUBLE_EQ(p.freq, 0.9);
        // The last draw is checked because the growl chance is rolled before the step's variant,
        // and because the record of draws is not cleared between cases.
        EXPECT_EQ(draws_.asked.back(), std::make_pair(1, 9));
    }
    // The sides: east is to the right of a listener facing north, west to the left.
    EXPECT_GT(pan_at(58, 50), 0.0);
    EXPECT_LT(pan_at(42, 50), 0.0);
    // With 5000 added the level is above 0, is held at 0 and becomes a mixer gain of exactly 1.0,
    // so a high volume setting cannot push a step beyond full.
    EXPECT_DOUBLE_EQ(gain_at(50, 45, 5000), 1.0);
}

TEST_F(HordevoxTest, TheZombiesTileChoosesTheFootstepOrSilence) {
    struct Case {
        const char* what;
        int tile;             // tile-type id under the zombie
        std::string folder;   // footstep folder of that tile type ("" = as the map has it)
        int n;                // variant drawn
        std::string heard;    // "" = no step
    };
    const Case cases[] = {
        {"grass", GRASS, "", 9, "Steps/Grass/Run9.ogg"},
        {"a special surface (.wav) is silent", RIVER, "", 9, ""},
        {"a tile without a footstep folder is silent", BARE, "", 9, ""},
        {"a folder without the file falls back to Deep", GRASS, "Mud", 4, "Steps/Deep/Run4.ogg"},
        {"nothing in either folder", GRASS, "Mud", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        draws_.answers.clear();
        // Set afresh for each case, since a case that swaps in Mud would otherwise leave it for
        // the next one.
        gs->tilesound[GRASS] = c.folder.empty() ? "Grass" : c.folder;
        // The map is indexed by x first, then y, and this is the tile directly under the zombie
        // added below.
        gs->tile[50][45] = c.tile;
        add(1, 50.0, 45.0).zstep = 4;
        // The order of the answers follows the order of the draws: the growl chance comes first,
        // and 20 misses it. Without that first entry, the variant number would be used up as the
        // growl roll.
        draws_.answers = {20, c.n};  // no growl; the step's variant
        hordevox::process_hordevox();
        if (c.heard.empty()) {
            EXPECT_TRUE(manager_.played.empty());
        } else {
            ASSERT_EQ(manager_.played.size(), 1u);
            EXPECT_EQ(manager_.played[0].file, sound_file(c.heard));
        }
        EXPECT_EQ(zombie(1).zstep, 0) << "the step is spent whether or not it is heard";
    }
}

TEST_F(HordevoxTest, AFootstepRefusedForWantOfAChannelIsNotKept) {
    add(1, 50.0, 45.0).zstep = 4;
    manager_.refuse = true;
    hordevox::process_hordevox();
    // The refused call is still recorded, with id 0, so one entry proves that the step was
    // attempted. The counter is back at 0 all the same: a refused step is dropped and not tried
    // again on the next tick.
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(zombie(1).zstep, 0);
    EXPECT_EQ(zombie(1).zcry, 0);
}

// ---- Floors and the nearest 32 ----

TEST_F(HordevoxTest, OnlyZombiesOnTheListenersFloorAreHeard) {
    add(1, 50.0, 45.0, hordevox::ZOMBIE_NORMAL, hordevox::STATE_WALKING);
    // The 1 wins the growl chance and the 3 picks Growl3, so the zombie has a ringing growl before
    // it changes floor.
    draws_.answers = {1, 3};
    hordevox::process_hordevox();
    const sound::ChannelId growl = zombie(1).zcry;
    ASSERT_NE(growl, 0);

    // It climbs: the growl fades over 100 ms, and nothing of it is counted, drawn or played.
    zombie(1).floor = 2;
    const int zstep = zombie(1).zstep;
    manager_.clear_log();
    draws_.asked.clear();
    // Ten ticks are more than the walking threshold of 8, so a zombie that was still being counted
    // would have stepped by now.
    for (int tick = 0; tick < 10; ++tick) hordevox::process_hordevox();
    // Exactly one fade in ten ticks: zcry is cleared along with the fade, so later ticks have
    // nothing left to fade.
    EXPECT_EQ(manager_.fades, (std::vector<std::pair<sound::ChannelId, int>>{{growl, 100}}));
    EXPECT_EQ(zombie(1).zcry, 0);
    EXPECT_EQ(zombie(1).zstep, zstep);
    EXPECT_TRUE(draws_.asked.empty());
    EXPECT_TRUE(manager_.played.empty());

    // The listener follows it up: it is heard again.
    gs->floor = 2;
    gs->floor_pieces[2] = {};
    hordevox::process_hordevox();
    EXPECT_EQ(draws_.asked.front(), std::make_pair(1, 20));
}

TEST_F(HordevoxTest, OnlyTheNearest32AreVoicedAndTheRestFallSilent) {
    struct Case {
        const char* what;
        int zombies;
        std::vector<int> dropped;  // ids not voiced this tick
    };
    // Zombie i stands i tiles north, except ids 31..34, which stand 40 tiles away in four directions.
    const Case cases[] = {
        {"32: all voiced, in record order", 32, {}},
        {"33: the farthest falls silent", 33, {33}},
        {"34 with the farthest four at equal distance: the later records drop", 34, {33, 34}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        for (int i = 1; i <= c.zombies; ++i) {
            // The first 30 zombies stand half a tile apart, the last of them at y = 35, 15 tiles
            // away. They are all nearer than the ones placed 40 tiles away, so only those compete
            // for the last two of the 32 places.
            double x = 50.0, y = 50.0 - 0.5 * i;
            if (i == 31) x = 10.0, y = 50.0;
            if (i == 32) x = 90.0, y = 50.0;
            if (i == 33) x = 50.0, y = 10.0;
            if (i == 34) x = 50.0, y = 90.0;
            MpZombie& z = add(i, x, y, hordevox::ZOMBIE_NORMAL, hordevox::STATE_CHASING);
            z.zstep = 0;
            // The growl is started through the manager so that is_playing reports it as ringing; a
            // made-up id would be taken as a growl that has ended and be cleared, with no fade or
            // re-level to see.
            z.zcry = static_cast<int>(manager_.play("ringing", 1.0, 0.0, -1, false, false, 1.0, false, 0));
        }
        std::vector<int> cries;
        // Taken before the tick, because dropped zombies lose their zcry in it. The later look-ups
        // by id - 1 need the zombies to come in id order, starting at 1.
        for (const auto& [id, z] : gs->mp_zombies) cries.push_back(z.zcry);
        hordevox::process_hordevox();
        std::vector<std::pair<sound::ChannelId, int>> fades;
        for (int id : c.dropped) fades.push_back({cries[id - 1], 100});
        auto faded = manager_.fades;
        // The order in which the dropped growls fade is not part of the rule, so the list is
        // sorted. The ids rise with the zombie ids, which puts the expected list in the same
        // order.
        std::sort(faded.begin(), faded.end());
        EXPECT_EQ(faded, fades);
        for (const auto& [id, z] : gs->mp_zombies) {
            const bool dropped = std::find(c.dropped.begin(), c.dropped.end(), id) != c.dropped.end();
            // A dropped zombie's step counter stands still as well, so it resumes from where it
            // was when it comes near again.
            EXPECT_EQ(z.zstep, dropped ? 0 : 1) << "zombie " << id;
            EXPECT_EQ(z.zcry, dropped ? 0 : cries[id - 1]) << "zombie " << id;
        }
        // Each voiced growl is re-levelled once; with 32 or fewer in record order, else nearest first.
        std::vector<sound::ChannelId> relevelled;
        for (const auto& u : manager_.updates) relevelled.push_back(u.id);
        EXPECT_EQ(relevelled.size(), 32u);
        if (c.zombies == 32) {
            EXPECT_EQ(relevelled.front(), cries[0]);
            EXPECT_EQ(relevelled[30], cries[30]);
        } else {
            // Zombies 31 and 32 are equally far away, so record order decides between them and 32
            // is the last one kept.
            EXPECT_EQ(relevelled.back(), cries[31]) << "the farthest kept comes last";
        }
    }
}

// ---- Growls ----

TEST_F(HordevoxTest, GrowlChancesVariantsAndPlacement) {
    struct Case {
        const char* what;
        int type, state;
        double x, y;
        std::vector<int> answers;
        // The exact list shows how far a zombie got. An empty list means it was passed over before
        // rolling, one entry means it missed the chance or had nothing to say, and two mean a
        // variant was drawn even if no sound followed.
        Ranges asked;
        std::string heard;  // "" = nothing
        double boost = 0.0;
        double freq = 1.1;  // the zombie's pitch is 1.1
        int playvoices = 1;
        bool wall = false;  // a wall row between listener and zombie
    };
    using hordevox::STATE_IDLE, hordevox::STATE_WALKING, hordevox::STATE_SAUNTERING;
    // The two far cases separate two checks. At x = 131 the zombie is 81 tiles off on one axis and
    // does not roll at all. At (129, 129) each axis is 79, so it rolls and draws a variant, but
    // the straight distance is about 112 and the model does not hear it.
    const std::vector<Case> cases = {
        {"walking Normal: 1 in 20, Growl 1..7 at its pitch", 1, STATE_WALKING, 50, 40, {1, 3}, {{1, 20}, {1, 7}},
         "Zombies/Normal/Growl3.ogg"},
        {"idle Normal: 1 in 80", 1, STATE_IDLE, 50, 40, {1, 2}, {{1, 80}, {1, 7}}, "Zombies/Normal/Growl2.ogg"},
        {"an unnamed state counts as not idle", 1, 1, 50, 40, {1, 2}, {{1, 20}, {1, 7}}, "Zombies/Normal/Growl2.ogg"},
        {"any draw but 1 is silent", 1, STATE_WALKING, 50, 40, {2}, {{1, 20}}, ""},
        {"an idle Stalker never growls", 8, STATE_IDLE, 50, 40, {}, {}, ""},
        {"a sauntering Stalker: Growl 1..6", 8, STATE_SAUNTERING, 50, 40, {1, 6}, {{1, 20}, {1, 6}},
         "Zombies/Stalker/Growl6.ogg"},
        {"Tentacle draws 1..5", 15, STATE_WALKING, 50, 40, {1, 5}, {{1, 20}, {1, 5}}, ""},
        {"Raider draws 1..4; a missing file resolves to its namesake elsewhere in the pack", 16, STATE_WALKING, 50,
         40, {1, 4}, {{1, 20}, {1, 4}}, "Zombies/Normal/Growl4.ogg"},
        {"a Friend never growls", 5, STATE_WALKING, 50, 40, {}, {}, ""},
        {"an Ally never growls", 7, STATE_WALKING, 50, 40, {}, {}, ""},
        {"81 tiles east: outside the square", 1, STATE_WALKING, 131, 50, {}, {}, ""},
        {"79 east and 79 south: in the square, out of range", 1, STATE_WALKING, 129, 129, {1, 2}, {{1, 20}, {1, 7}},
         ""},
        {"a type without a folder", 99, STATE_WALKING, 50, 40, {1}, {{1, 20}}, ""},
        {"a Guard with voice chatter off is silent", 6, STATE_WALKING, 50, 40, {1}, {{1, 20}}, "", 0, 1.1, 0},
        {"a Guard speaks Voice 1..10 at rate 1.0", 6, STATE_WALKING, 50, 40, {1, 3}, {{1, 20}, {1, 10}},
         "Guard/Voice3.ogg", 0, 1.0},
        {"a Behemoth is 1500 louder", 14, STATE_WALKING, 50, 25, {1, 7}, {{1, 20}, {1, 7}},
         "Zombies/Behemoth/Growl7.ogg", 1500},
        {"a Behemoth close by is held at full", 14, STATE_WALKING, 50, 48, {1, 7}, {{1, 20}, {1, 7}},
         "Zombies/Behemoth/Growl7.ogg", 1500},
        {"a wall in between lowers the growl", 1, STATE_WALKING, 50, 40, {1, 3}, {{1, 20}, {1, 7}},
         "Zombies/Normal/Growl3.ogg", 0, 1.1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        draws_.asked.clear();
        draws_.answers.assign(c.answers.begin(), c.answers.end());
        gs->playvoices = c.playvoices;
        // The whole row is rewritten for each case, which also takes away the wall of an earlier
        // one. It runs across the map so that the line from y = 50 to y = 40 has to cross it.
        for (int x = 1; x <= 100; ++x) gs->tile[x][45] = c.wall ? WALL : GRASS;
        MpZombie& z = add(1, c.x, c.y, c.type, c.state);
        z.zfreq = 1.1;
        hordevox::process_hordevox();
        EXPECT_EQ(draws_.asked, c.asked);
        if (c.heard.empty()) {
            EXPECT_TRUE(manager_.played.empty());
            EXPECT_EQ(zombie(1).zcry, 0);
            continue;
        }
        ASSERT_EQ(manager_.played.size(), 1u);
        const auto& p = manager_.played[0];
        EXPECT_EQ(p.file, sound_file(c.heard));
        EXPECT_EQ(zombie(1).zcry, p.id);
        EXPECT_DOUBLE_EQ(p.volume, gain_at(c.x, c.y, c.boost));
        EXPECT_DOUBLE_EQ(p.pan, pan_at(c.x, c.y));
        EXPECT_DOUBLE_EQ(p.freq, c.freq);
        EXPECT_FALSE(p.loop);
        EXPECT_FALSE(p.no_steal) << "a growl may take over the quietest channel";
        if (c.wall) {
            // The gain check above would also pass if the wall cost nothing, since both sides
            // would then agree; this makes sure that the wall really muffles.
            EXPECT_LT(sound::wall_muffle_ds(gs->mya, gs->myb, c.x, c.y), 0);
        }
    }
}

TEST_F(HordevoxTest, AtMostFourGrowlsRingAtOnce) {
    struct Case {
        const char* what;
        // By type number, 1 is Normal, 5 Friend, 6 Guard and 7 Ally. A Guard's voice counts
        // towards the four. In the last case five sounds ring but only three count, so a fourth
        // may start.
        std::vector<int> ringing_types;  // zombies with a growl under way
        bool growls;                     // the silent one starts a growl
    };
    const Case cases[] = {
        {"four under way: none starts", {1, 1, 6, 1}, false},
        {"three under way: a fourth starts", {1, 1, 6}, true},
        {"Friends and Allies ringing do not count", {1, 1, 1, 5, 7}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        draws_.asked.clear();
        int id = 1;
        for (int type : c.ringing_types) {
            // The ringing zombies are idle and already have a sound, so they neither step nor
            // roll, and the first draw of the tick belongs to the silent zombie.
            add(id, 60.0, 60.0, type, hordevox::STATE_IDLE).zcry =
                static_cast<int>(manager_.play("ringing", 1.0, 0.0, -1, false, false, 1.0, false, 0));
            ++id;
        }
        add(id, 50.0, 40.0, hordevox::ZOMBIE_NORMAL, hordevox::STATE_WALKING);
        draws_.answers = {1, 4};
        // The ringing sounds above went through the same manager and are in the log, so only the
        // growth of the log tells whether a new growl began.
        const std::size_t before = manager_.played.size();
        hordevox::process_hordevox();
        EXPECT_EQ(manager_.played.size() - before, c.growls ? 1u : 0u);
        EXPECT_EQ(zombie(id).zcry != 0, c.growls);
        // The count is taken only after the chance came up: one chance draw either way.
        EXPECT_EQ(draws_.asked.front(), std::make_pair(1, 20));
    }
}

TEST_F(HordevoxTest, ARingingGrowlStaysPlacedUntilItEnds) {
    struct Case {
        const char* what;
        int type;
        double boost;
    };
    const Case cases[] = {{"Normal", hordevox::ZOMBIE_NORMAL, 0.0}, {"Behemoth", hordevox::ZOMBIE_BEHEMOTH, 1500.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        gs->mya = 50.0;
        add(1, 50.0, 30.0, c.type, hordevox::STATE_WALKING);
        draws_.answers = {1, 7};
        hordevox::process_hordevox();
        const sound::ChannelId growl = zombie(1).zcry;
        ASSERT_NE(growl, 0);
        EXPECT_TRUE(manager_.updates.empty()) << "a growl is first re-levelled on the next tick";

        // The zombie moves east of the listener: the growl follows it, with no new draw for it.
        zombie(1).x = 60.0;
        zombie(1).y = 32.0;
        draws_.asked.clear();
        hordevox::process_hordevox();
        ASSERT_EQ(manager_.updates.size(), 1u);
        EXPECT_EQ(manager_.updates[0].id, growl);
        EXPECT_DOUBLE_EQ(*manager_.updates[0].volume, gain_at(60.0, 32.0, c.boost));
        EXPECT_DOUBLE_EQ(*manager_.updates[0].pan, pan_at(60.0, 32.0));
        EXPECT_EQ(std::count(draws_.asked.begin(), draws_.asked.end(), std::make_pair(1, 20)), 0);

        // The listener walks out of range: the growl rings on silently, its pan left alone.
        gs->mya = -30.0;
        hordevox::process_hordevox();
        ASSERT_EQ(manager_.updates.size(), 2u);
        EXPECT_EQ(manager_.updates[1].volume, 0.0);
        EXPECT_EQ(manager_.updates[1].pan, std::nullopt);
        EXPECT_EQ(zombie(1).zcry, growl);

        // It ends: the next tick clears it and the zombie may growl again.
        manager_.finish(growl);
        gs->mya = 50.0;
        // A Behemoth has no Growl2 of its own in the pack, so this draw resolves to the one under
        // Normal; either type therefore starts a new sound.
        draws_.answers = {1, 2};
        hordevox::process_hordevox();
        // Still two: the ended growl gets no further update, and the new one is first re-levelled
        // a tick later.
        EXPECT_EQ(manager_.updates.size(), 2u);
        EXPECT_NE(zombie(1).zcry, growl);
        EXPECT_NE(zombie(1).zcry, 0);
    }
}

// ---- Zombie players ----

TEST_F(HordevoxTest, ZombiePlayersGrowlAndAreRepannedWhileTheyRing) {
    MpPlayer p;
    p.name = "Rotter";
    p.x = 56.0;
    p.y = 50.0;
    p.zombie = true;
    p.pitch = 1.3;
    gs->mp_players[7] = p;
    MpPlayer human;
    human.name = "Alice";
    human.x = 52.0;
    human.y = 50.0;
    gs->mp_players[8] = human;

    // A 2 misses the chance, so no variant is drawn. The human player beside the zombie must add
    // no roll of its own.
    draws_.answers = {2};
    hordevox::process_zombie_player_growls();
    EXPECT_EQ(draws_.asked, (Ranges{{1, 18}})) << "only the zombie rolls, 1 in 18";
    EXPECT_TRUE(manager_.played.empty());

    draws_.asked.clear();
    draws_.answers = {1, 4};
    hordevox::process_zombie_player_growls();
    EXPECT_EQ(draws_.asked, (Ranges{{1, 18}, {1, 7}}));
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, sound_file("Zombies/Normal/Growl4.ogg"));
    EXPECT_DOUBLE_EQ(manager_.played[0].freq, 1.3);
    EXPECT_DOUBLE_EQ(manager_.played[0].volume, gain_at(56.0, 50.0));
    EXPECT_GT(manager_.played[0].pan, 0.0) << "east of a listener facing north: on the right";
    const sound::ChannelId growl = gs->mp_players.at(7).growl_ch;
    EXPECT_EQ(growl, manager_.played[0].id);

    // While it rings it follows the player, and nothing new is rolled.
    gs->mp_players.at(7).x = 44.0;
    draws_.asked.clear();
    hordevox::process_zombie_player_growls();
    EXPECT_TRUE(draws_.asked.empty());
    ASSERT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(manager_.updates[0].id, growl);
    EXPECT_DOUBLE_EQ(*manager_.updates[0].pan, pan_at(44.0, 50.0));
    EXPECT_LT(*manager_.updates[0].pan, 0.0);

    // It burrows: the growl fades within the tick.
    gs->mp_players.at(7).burrowed = true;
    hordevox::process_zombie_player_growls();
    EXPECT_EQ(manager_.fades, (std::vector<std::pair<sound::ChannelId, int>>{{growl, 100}}));
    EXPECT_EQ(gs->mp_players.at(7).growl_ch, 0);
}

TEST_F(HordevoxTest, ZombiePlayerGrowlsStopWhereTheyAreNotHeard) {
    struct Case {
        const char* what;
        bool zombie, burrowed;
        int floor;
        double x;
        // Out of range is the odd case: at 81 tiles a ringing growl is not faded, yet a silent
        // player does not roll either. The other reasons for silence do both, fading what rings
        // and blocking the roll.
        bool fades;   // a ringing growl is faded
        bool rolls;   // a silent one rolls the 1 in 18
    };
    const Case cases[] = {
        {"no longer a zombie", false, false, 0, 56, true, false},
        {"burrowed", true, true, 0, 56, true, false},
        {"on another floor", true, false, 1, 56, true, false},
        {"81 tiles away on an axis", true, false, 0, 131, false, false},
        {"in range", true, false, 0, 56, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        MpPlayer p;
        p.x = c.x;
        p.y = 50.0;
        p.zombie = c.zombie;
        p.burrowed = c.burrowed;
        p.floor = c.floor;
        p.pitch = 0.0;  // a 0 pitch plays at 1.0
        const auto ringing = manager_.play("ringing", 1.0, 0.0, -1, false, false, 1.0, false, 0);
        p.growl_ch = static_cast<int>(ringing);
        gs->mp_players[3] = p;
        hordevox::process_zombie_player_growls();
        EXPECT_EQ(!manager_.fades.empty(), c.fades);
        if (c.fades) {
            EXPECT_EQ(gs->mp_players.at(3).growl_ch, 0);
        }

        // Once silent, does it roll?
        manager_.finish(ringing);
        // The cases without a fade still hold the channel here, so it is cleared by hand to give
        // each case the same silent start for the second half.
        gs->mp_players.at(3).growl_ch = 0;
        draws_.asked.clear();
        draws_.answers = {1, 2};
        // The ringing sound and any fade are in the log from the first half; without this the
        // count of one played sound below would be off.
        manager_.clear_log();
        hordevox::process_zombie_player_growls();
        EXPECT_EQ(!draws_.asked.empty(), c.rolls);
        if (c.rolls) {
            ASSERT_EQ(manager_.played.size(), 1u);
            EXPECT_DOUBLE_EQ(manager_.played[0].freq, 1.0);
        }
    }
}


// ---- 3-D audio ----

TEST_F(HordevoxTest, AStepNotPlayedLeavesNoAngleForTheNextSound) {
    struct Case {
        const char* what;
        double listener_y, zombie_y;  // both on x = 50; the listener faces north
        // A 0 takes 5000 off the level. Five tiles away such a step is still played, as the
        // placement test shows, so the quiet cases need distance, or distance and a wall, as well.
        int stepsvolume3;
        // Run9 is in the pack and Run5 is in neither Grass nor Deep. The two quiet cases draw 9,
        // so their silence comes from the level and not from a missing file.
        int n;     // the variant drawn
        int wall;  // y of a wall row between them; 0 = none
        bool played;
    };
    const Case cases[] = {
        {"a step that plays takes the angle itself", 50, 45, 100, 9, 0, true},
        {"no file for the variant drawn", 50, 45, 100, 5, 0, false},
        {"too quiet at the footstep volume", 10, 70, 0, 9, 0, false},
        {"too quiet behind a wall", 50, 99, 0, 9, 70, false},
    };
    gs->hrtf_enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_zombies.clear();
        manager_.clear_log();
        gs->myb = c.listener_y;
        gs->stepsvolume3 = c.stepsvolume3;
        // In the wall case the row at y = 70 lies between the listener at 50 and the zombie at 99.
        // In the other cases it must be grass again, because one zombie stands on that very row
        // and needs a footstep folder under it.
        for (int x = 1; x <= 100; ++x) gs->tile[x][70] = c.wall ? WALL : GRASS;
        add(1, 50.0, c.zombie_y).zstep = 4;
        draws_.answers = {20, c.n};
        hordevox::process_hordevox();
        EXPECT_EQ(manager_.played.size(), c.played ? 1u : 0u);
        // The recording manager does not take the angle, so only a sound that was played leaves one.
        EXPECT_EQ(sound::detail::hrtf_take().has_value(), c.played);
    }
}

}  // namespace
