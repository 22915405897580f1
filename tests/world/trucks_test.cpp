// Truck engines following speed, flavour one-shots, the rider's seat, server truck sounds and riding.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "entities/truck_ride.h"
#include "entities/truck_sounds.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;

// Runs the truck sound producer call by call against the fake mixer, and the ride update against
// the shared game state. Each truck entry carries its own running state: two engine loop channels,
// the lower loop's rate, eased speeds and the pause before the next rattle. One call eases the
// speed, turns it into a note, keeps the two loops whose rates enclose that note, and may add a
// one-shot. Tests set these fields directly to start in the middle of a situation, then compare
// the plays, stops and updates the call caused.
class TruckTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        for (const char* f : {"Truckrun", "Rev", "ShiftUp", "ShiftDown", "Truckgo1", "Truckgo2", "Truckgo3",
                              "Truckbrake1", "Truckbrake2", "Truckbrake3", "Truckbit1", "Truckbit2", "Truckbit3",
                              "Truckstop"})
            put(std::string("Truck/") + f + ".ogg");
        listener(50, 50);
    }
    // Creates or reuses the entry with this id and returns it for further changes. Eased speeds
    // and channels are not touched, so a reused entry keeps what it had.
    static MpTruck& truck(int id, double x, double y, double speed) {
        MpTruck& t = gs->mp_trucks[id];
        t.x = x;
        t.y = y;
        t.speed = speed;
        t.bit_cd = 1000;  // no rattle unless a test asks for one
        return t;
    }
    // The plays of one stem.
    std::vector<FakeManager::Play> plays_of(const std::string& stem) const {
        std::vector<FakeManager::Play> out;
        for (const auto& p : manager_.plays)
            if (std::filesystem::path(p.file).stem() == stem) out.push_back(p);
        return out;
    }
    static std::string stem(const FakeManager::Play& p) { return std::filesystem::path(p.file).stem().string(); }
};

TEST_F(TruckTest, TheNoteFollowsTheEasedSpeedWithARevWhenSpeedingUpAndADipWhenBraking) {
    MpTruck steady;
    steady.speed = 1.2;
    const auto [pitch, es] = truck_sounds::detail::engine_pitch(steady);
    EXPECT_NEAR(pitch, 1.3, 1e-12);
    // The first call starts the eased speed at the real speed, so a truck first met at 1.2 has
    // nothing to catch up and sounds its steady note: 0.85 + 0.45 x 1 = 1.3.
    EXPECT_DOUBLE_EQ(es, 1.2);
    EXPECT_EQ(truck_sounds::detail::layer_rates(pitch), std::make_pair(1.3, 1.35));

    MpTruck launch;
    launch.speed = 0.0;
    // This call also sets the eased speed to 0. Without it the loop below would begin at 1.2 and
    // there would be no launch to measure.
    EXPECT_NEAR(truck_sounds::detail::engine_pitch(launch).first, 0.85, 1e-12) << "standstill";
    launch.speed = 1.2;
    double peak_rev = 0.0;
    for (int i = 0; i < 60; ++i) {
        const auto [p, e] = truck_sounds::detail::engine_pitch(launch);
        // The steady note belongs to the eased speed returned by the same call, so whatever lies
        // above it is the rev alone.
        const double steady_note = 0.85 + 0.45 * truck_sounds::detail::speed_factor(e);
        EXPECT_GE(p, steady_note - 1e-12) << "call " << i << ": accelerating lifts the note";
        peak_rev = std::max(peak_rev, launch.eng_rev);
    }
    EXPECT_GT(peak_rev, 0.05);
    EXPECT_LT(launch.eng_rev, 0.01) << "the rev decays as the eased speed catches up";

    // The copy takes over the eased speed and the faded rev, so it brakes from nearly 1.2 while
    // launch stays as it was.
    MpTruck brake = launch;
    brake.speed = 0.0;
    const auto [p, e] = truck_sounds::detail::engine_pitch(brake);
    EXPECT_LT(p, 0.85 + 0.45 * truck_sounds::detail::speed_factor(e)) << "braking lowers the note";

    struct Rates {
        double pitch, lo, hi;
    };
    // The rates lie on a grid of 0.05, the lower one at or just below the note: 1.29 gives 1.25
    // and 1.3, 1.31 gives 1.3 and 1.35. They are compared exactly, so the producer has to return
    // the plain grid values without rounding residue.
    for (const Rates r : {Rates{0.87, 0.85, 0.9}, Rates{1.29, 1.25, 1.3}, Rates{1.31, 1.3, 1.35},
                          Rates{0.72, 0.7, 0.75}, Rates{1.55, 1.55, 1.6}})
        EXPECT_EQ(truck_sounds::detail::layer_rates(r.pitch), std::make_pair(r.lo, r.hi)) << r.pitch;
}

TEST_F(TruckTest, ACruisingTruckRunsTwoDownMixedLoopsAtNeighbouringRatesNearlyAllOnTheLowerOne) {
    truck(1, 60, 50, 1.2);
    truck_sounds::process_truck_sounds();
    ASSERT_EQ(manager_.plays.size(), 2u);
    const auto& lo = manager_.plays[0];
    const auto& hi = manager_.plays[1];
    EXPECT_TRUE(lo.loop && hi.loop);
    EXPECT_TRUE(lo.mono && hi.mono) << "another truck is down-mixed";
    EXPECT_DOUBLE_EQ(lo.freq, 1.3);
    EXPECT_DOUBLE_EQ(hi.freq, 1.35);
    const MpTruck& t = gs->mp_trucks[1];
    EXPECT_EQ(t.ch_lo, lo.id);
    EXPECT_EQ(t.ch_hi, hi.id);
    EXPECT_EQ(t.eng_lo, 1.3);
    // base = min(1, gain x (0.75 + 0.25) x 4), split by an equal-power crossfade.
    const auto [v, p] = model_ds(50, 50, 0, 60, 50, 80, 0);
    const double base = std::min(1.0, sound::ds_volume_to_mixer(v) * 4.0);
    // The note sits exactly on the lower grid line, so the share of the upper loop is 0: cos(0) =
    // 1 gives the lower loop the whole base and sin(0) = 0 leaves the upper one silent but
    // running.
    const double frac = std::clamp((1.3 - 1.3) / 0.05, 0.0, 1.0);
    const auto upd_lo = manager_.last_update(lo.id);
    const auto upd_hi = manager_.last_update(hi.id);
    ASSERT_TRUE(upd_lo && upd_hi);
    EXPECT_NEAR(*upd_lo->volume, base * std::cos(frac * std::numbers::pi / 2), 1e-9);
    // The tolerance is wider here because a tiny rounding error in the note is divided by 0.05
    // before it reaches the sine.
    EXPECT_NEAR(*upd_hi->volume, base * std::sin(frac * std::numbers::pi / 2), 1e-6);
    EXPECT_LT(*upd_hi->volume, 0.01 * *upd_lo->volume);
    EXPECT_DOUBLE_EQ(*upd_lo->pan, sound::ds_pan_to_mixer(p));
}

TEST_F(TruckTest, CrossingAGridLineSwapsOneLoopAndAJumpRestartsBoth) {
    MpTruck& t = truck(1, 60, 50, 1.2);
    truck_sounds::process_truck_sounds();
    struct Step {
        const char* what;
        double eng_lo_before;  // pretend the loops run at this rate
        std::vector<double> new_rates;
        int stops;
    };
    // The note stays 1.3 (lo 1.3); the running loops are set to the rates before it.
    const std::vector<Step> steps = {
        {"same grid step: both go on", 1.3, {}, 0},
        {"one step up: the lower stops, the upper becomes lower, a new upper", 1.25, {1.35}, 1},
        {"one step down: the upper stops, a new lower", 1.35, {1.3}, 1},
        {"two steps: both restart", 1.2, {1.3, 1.35}, 2},
    };
    for (const Step& s : steps) {
        t.eng_lo = s.eng_lo_before;
        // The ids are saved before the call, because a swap moves one of them into the other field
        // and stops the other.
        const int old_lo = t.ch_lo, old_hi = t.ch_hi;
        const std::size_t plays = manager_.plays.size(), stops = manager_.stops.size();
        truck_sounds::process_truck_sounds();
        std::vector<double> rates;
        for (std::size_t i = plays; i < manager_.plays.size(); ++i) rates.push_back(manager_.plays[i].freq);
        EXPECT_EQ(rates, s.new_rates) << s.what;
        EXPECT_EQ(static_cast<int>(manager_.stops.size() - stops), s.stops) << s.what;
        if (s.new_rates.size() == 1 && s.eng_lo_before < 1.3) {
            // The shared loop goes on under its old id, so the sound heard most is not cut and
            // started again at a grid line.
            EXPECT_EQ(t.ch_lo, old_hi) << s.what;
            EXPECT_EQ(manager_.stops.back(), old_lo) << s.what;
        }
        if (s.new_rates.size() == 1 && s.eng_lo_before > 1.3) {
            EXPECT_EQ(t.ch_hi, old_lo) << s.what;
            EXPECT_EQ(manager_.stops.back(), old_hi) << s.what;
        }
        // The rate is back at 1.3 after each step, so the next case starts from a consistent pair
        // once it has set its own value.
        EXPECT_EQ(t.eng_lo, 1.3) << s.what;
    }
}

TEST_F(TruckTest, ALayerThatEndsStartsAgainAloneWhereThereIsRoomAndThePlayingOneIsKept) {
    MpTruck& t = truck(1, 60, 50, 1.2);
    truck_sounds::process_truck_sounds();
    const int lo = t.ch_lo, hi = t.ch_hi;
    ASSERT_TRUE(lo && hi);
    manager_.clear();
    // The upper loop is taken over by another sound while the pool is full.
    manager_.end(hi);
    manager_.refuse = true;
    for (int i = 0; i < 3; ++i) truck_sounds::process_truck_sounds();
    EXPECT_TRUE(manager_.plays.empty()) << "no room: nothing started";
    // Only stops of the lower loop are counted; the check says nothing about the upper id, which
    // has already ended.
    EXPECT_EQ(std::count(manager_.stops.begin(), manager_.stops.end(), lo), 0) << "the lower loop goes on";
    EXPECT_EQ(t.ch_lo, lo);
    EXPECT_TRUE(manager_.is_playing(lo));
    // Room again: the upper loop alone starts, at its rate, and takes no other sound's place.
    manager_.refuse = false;
    truck_sounds::process_truck_sounds();
    ASSERT_EQ(manager_.plays.size(), 1u);
    // The missing loop starts at the rate of its own place, 1.35, which the lower rate of 1.3
    // still determines.
    EXPECT_DOUBLE_EQ(manager_.plays[0].freq, 1.35);
    EXPECT_TRUE(manager_.plays[0].loop);
    EXPECT_TRUE(manager_.plays[0].no_steal);
    EXPECT_EQ(t.ch_lo, lo);
    EXPECT_EQ(t.ch_hi, manager_.plays[0].id);
    // Both play: later ticks start nothing.
    manager_.clear();
    for (int i = 0; i < 3; ++i) truck_sounds::process_truck_sounds();
    EXPECT_TRUE(manager_.plays.empty());
    EXPECT_TRUE(manager_.stops.empty());
}

TEST_F(TruckTest, AnUpperFloorOrLeavingTheRangeStopsTheEnginesAndComingBackRestartsThem) {
    MpTruck& t = truck(1, 60, 50, 1.2);
    truck_sounds::process_truck_sounds();
    ASSERT_EQ(manager_.playing.size(), 2u);
    struct Step {
        const char* what;
        int floor;
        double x;
        bool running;
    };
    // The truck stands at x 60, so a listener at -21 is 81 tiles away, one beyond the range of 80.
    // Each silent step is followed by one that must start both loops again.
    for (const Step s : {Step{"upstairs", 2, 50, false}, Step{"back down", 0, 50, true},
                         Step{"81 tiles away", 0, -21, false}, Step{"back", 0, 40, true}}) {
        gs->floor = s.floor;
        gs->mya = s.x;
        truck_sounds::process_truck_sounds();
        EXPECT_EQ(manager_.playing.size(), s.running ? 2u : 0u) << s.what;
        // An empty eng_lo stands for stopped engines. It has to be cleared along with the
        // channels, or the next call in range would look for loops to keep.
        EXPECT_EQ(t.eng_lo.has_value(), s.running) << s.what;
        EXPECT_EQ(t.ch_lo != 0, s.running) << s.what;
    }
    truck_sounds::stop_all_truck_engines();
    EXPECT_TRUE(manager_.playing.empty());
    EXPECT_FALSE(t.eng_mono);
    EXPECT_TRUE(t.eng_speed) << "the note's easing stays";
}

TEST_F(TruckTest, ARevSoundsOnceOnEachLaunchAndRattlesComeAtLeast45CallsApartAboveCrawlingSpeed) {
    MpTruck& t = truck(1, 55, 50, 0.0);
    t.bit_cd = 0;
    // A few calls at standstill arm the rev. The launch then uses it up, which is why 400 calls at
    // speed give a single one.
    for (int i = 0; i < 5; ++i) truck_sounds::process_truck_sounds();
    EXPECT_TRUE(t.rev_armed);
    t.speed = 1.2;
    for (int i = 0; i < 400; ++i) truck_sounds::process_truck_sounds();
    EXPECT_EQ(plays_of("Rev").size(), 1u);
    // Rattles: the calls between them.
    std::vector<int> rattle_calls;
    int call = 0;
    manager_.clear();
    for (int i = 0; i < 2000; ++i) {
        ++call;
        const std::size_t before = manager_.plays.size();
        truck_sounds::process_truck_sounds();
        // A call may start several sounds, so each new play is looked at and only stems beginning
        // with Truckbit are recorded.
        for (std::size_t k = before; k < manager_.plays.size(); ++k)
            if (stem(manager_.plays[k]).rfind("Truckbit", 0) == 0) rattle_calls.push_back(call);
    }
    ASSERT_GE(rattle_calls.size(), 10u);
    for (std::size_t i = 1; i < rattle_calls.size(); ++i) {
        // The pause is counted in calls between two rattles and the rattling call comes on top: 45
        // + 1 = 46 at the least, 105 + 1 = 106 at the most.
        EXPECT_GE(rattle_calls[i] - rattle_calls[i - 1], 46) << "45 calls of pause at the least";
        EXPECT_LE(rattle_calls[i] - rattle_calls[i - 1], 106);
    }
    // Crawling: no rattles.
    t.speed = 0.2;
    // The eased speed is set too. Otherwise it would take some calls to fall from 1.2, and rattles
    // could still come during those.
    t.flav_speed = 0.2;
    manager_.clear();
    for (int i = 0; i < 300; ++i) truck_sounds::process_truck_sounds();
    for (const auto& p : manager_.plays) EXPECT_NE(stem(p).rfind("Truckbit", 0), 0u);
}

TEST_F(TruckTest, GearChangesSoundAtTheTruckAndFromTheRidersSeatWithTheShiftFirst) {
    struct Case {
        const char* what;
        bool ridden;
        double from, to;
        std::vector<std::string> stems_prefix;  // the flavour plays on the call of the change
        bool centred;
    };
    const std::vector<Case> cases = {
        {"another truck speeds up", false, 0.5, 1.2, {"Truckgo"}, false},
        {"the ridden truck speeds up", true, 0.5, 1.2, {"ShiftUp", "Truckgo"}, true},
        {"the ridden truck brakes", true, 1.2, 0.4, {"ShiftDown", "Truckbrake"}, true},
        {"another truck brakes", false, 1.2, 0.4, {"Truckbrake"}, false},
    };
    for (const Case& c : cases) {
        gs->mp_trucks.clear();
        manager_.end_all();
        MpTruck& t = truck(3, 60, 50, c.from);
        // The eased speed and the reference for the next gear change both start at the old speed,
        // so the change is measured from there and not from a first call at the new speed.
        t.flav_speed = c.from;
        t.shift_ref = c.from;
        t.bit_cd = 1000;  // no rattles in the way
        gs->riding_truck = c.ridden ? 3 : 0;
        t.speed = c.to;
        std::vector<FakeManager::Play> flavour;
        // The eased speed needs some calls to move far enough, so the loop runs until the first
        // flavour sound, 20 calls at most. Clearing the plays each time leaves only those of that
        // one call, in the order they started.
        for (int i = 0; i < 20 && flavour.empty(); ++i) {
            manager_.clear();
            truck_sounds::process_truck_sounds();
            for (const auto& p : manager_.plays)
                if (stem(p) != "Truckrun") flavour.push_back(p);
        }
        ASSERT_EQ(flavour.size(), c.stems_prefix.size()) << c.what;
        for (std::size_t i = 0; i < flavour.size(); ++i) {
            EXPECT_EQ(stem(flavour[i]).rfind(c.stems_prefix[i], 0), 0u) << c.what << ": " << stem(flavour[i]);
            if (c.centred) {
                EXPECT_DOUBLE_EQ(flavour[i].volume, 1.0) << c.what;
                EXPECT_DOUBLE_EQ(flavour[i].pan, 0.0) << c.what;
                EXPECT_FALSE(flavour[i].mono) << c.what;
            } else {
                EXPECT_TRUE(flavour[i].mono) << c.what;
                // A sound from another truck is tracked so that it can be levelled again later;
                // the rider's sounds stay in the centre at full volume.
                EXPECT_TRUE(sound::detail::tracked_sound_positions().contains(flavour[i].id)) << c.what;
            }
        }
        // The reference moves up to the eased speed of that moment, so the next change needs a new
        // difference and the same one does not sound again.
        EXPECT_DOUBLE_EQ(*t.shift_ref, *t.flav_speed) << c.what;
    }
    gs->riding_truck = 3;
    manager_.clear();
    manager_.end_all();
    // Clearing the rate makes the producer start both loops afresh, now with the rider on board,
    // so the first play is an engine loop.
    gs->mp_trucks[3].eng_lo.reset();
    truck_sounds::process_truck_sounds();
    ASSERT_GE(manager_.plays.size(), 2u);
    EXPECT_FALSE(manager_.plays[0].mono) << "the ridden truck's engine is not down-mixed";
}

TEST_F(TruckTest, ServerTruckSoundsPlayOnlySafeNamesAndOnlyWhereTheFloorsLetThemThrough) {
    struct Case {
        const char* what;
        std::string folder, file;
        int floor, listener_floor;
        bool plays;
    };
    // Floor numbers are not heights: 0 and 2 count as neighbours, 1 and 2 as two floors apart. In
    // the row with a dot the file of that name does exist, so the silence comes from refusing the
    // name and not from a failed look-up.
    const std::vector<Case> cases = {
        {"a scrape", "Truck", "Truckbit2", 0, 0, true},
        {"a slash in the folder", "Truck/..", "Truckbit2", 0, 0, false},
        {"a dot in the file", "Truck", "Truckbit2.ogg", 0, 0, false},
        {"a dot-dot folder", "..", "Truckbit2", 0, 0, false},
        {"empty", "", "", 0, 0, false},
        {"a missing file", "Truck", "Nothing", 0, 0, false},
        {"one floor away, loud: heard", "Truck", "Truckbit2", 0, 2, true},
        {"two floors away", "Truck", "Truckbit2", 1, 2, false},
    };
    for (const Case& c : cases) {
        gs->floor = c.listener_floor;
        manager_.clear();
        truck_sounds::play_truck_sound(c.folder, c.file, 55, 50, 45, 1.1, c.floor);
        ASSERT_EQ(manager_.plays.size(), c.plays ? 1u : 0u) << c.what;
        if (!c.plays) continue;
        EXPECT_TRUE(manager_.plays[0].mono);
        EXPECT_DOUBLE_EQ(manager_.plays[0].freq, 1.1);
        EXPECT_TRUE(sound::detail::tracked_sound_positions().contains(manager_.plays[0].id));
    }
}

TEST_F(TruckTest, With3DAudioOnBothEngineLoopsArePlacedAndTheRidersCentredSoundsAreNot) {
    gs->hrtf_enabled = true;
    truck(1, 50, 40, 1.2);  // north: to the left when facing east
    truck_sounds::process_truck_sounds();
    ASSERT_EQ(manager_.plays.size(), 2u);
    for (const auto& p : manager_.plays) {
        ASSERT_TRUE(p.angle) << p.freq;
        EXPECT_NEAR(*p.angle, -90.0, 1.0);
    }
    // The angle has to be in the updates as well as in the plays, because the level of a running
    // loop is set by updates.
    for (const auto& u : manager_.updates) {
        ASSERT_TRUE(u.angle);
        EXPECT_NEAR(*u.angle, -90.0, 1.0);
    }
    manager_.clear();
    // An angle left over from another sound must not be picked up by the centred one that follows.
    sound::detail::hrtf_stash(45.0);
    truck_sounds::play_truck_centered("Truckstop");
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_FALSE(manager_.plays[0].angle);
}

TEST_F(TruckTest, RidingCarriesThePlayerAndTurnsTheViewBy35PercentOfTheTrucksTurn) {
    struct Case {
        const char* what;
        double prev, heading, facing;
        double facing_after, prev_after;
    };
    // The turn is first wrapped to between -180 and 180, so 350 to 10 is +20 and 35% of it is 7.
    // The remembered heading moves by the same 7, to 357 and not to 10, so the remaining 13
    // degrees are followed in later calls. Facing 5 turned by -7 wraps to 358.
    const std::vector<Case> cases = {
        {"350 to 10: +7, not -119", 350, 10, 100, 107, 357},
        {"10 to 350: -7", 10, 350, 5, 358, 3},
        {"a half turn counts as -180", 0, 180, 90, 27, 297},
        {"straight on", 90, 90, 45, 45, 90},
    };
    for (const Case& c : cases) {
        MpTruck& t = truck(9, 70.5, 20.25, 1.2);
        t.heading = c.heading;
        gs->riding_truck = 9;
        gs->ride_prev_heading = c.prev;
        gs->mytheda = gs->mytheda2 = c.facing;
        // The ride has to bring the player down to floor 0, so each case starts upstairs.
        gs->floor = 2;
        truck_ride::update_truck_ride();
        EXPECT_EQ(gs->mya, 70.5) << c.what;
        EXPECT_EQ(gs->myb, 20.25) << c.what;
        EXPECT_EQ(gs->floor, 0) << c.what;
        EXPECT_NEAR(gs->mytheda, c.facing_after, 1e-9) << c.what;
        EXPECT_NEAR(gs->mytheda2, c.facing_after, 1e-9) << c.what;
        EXPECT_NEAR(gs->ride_prev_heading, c.prev_after, 1e-9) << c.what;
    }
    gs->riding_truck = 4;  // not known
    // With no entry for truck 4 the update leaves the position alone; the earlier cases had it at
    // 70.5, so 1 can only be the value set here.
    gs->mya = 1;
    truck_ride::update_truck_ride();
    EXPECT_EQ(gs->mya, 1);
}

}  // namespace
