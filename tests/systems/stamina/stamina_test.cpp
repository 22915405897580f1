// The stamina model: its start, reset and seed, a swing's cost, and one primary tick of running,
// panicking and standing still, with the worked examples as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "support/fixtures.h"
#include "support/quiet_tables.h"
#include "systems/stamina/stamina.h"

namespace {

// The weapons these tests know. The accessor hands out a reference to one static table, so SetUp
// can refill it between tests while the registered fake goes on reading the same object.
weapons::WeaponTable& weapon_table() {
    static weapons::WeaponTable t;
    return t;
}
const weapons::Api& fake_weapons() {
    // Static because the registry is given this object's address, which has to stay valid after
    // the function returns.
    static const weapons::Api t =
        tbtest::quiet_rest(weapons::Api{.weapon_data = []() -> weapons::WeaponTable& { return weapon_table(); }});
    return t;
}

class StaminaTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // The static table outlives a test, so it is emptied before being refilled. Crate has the
        // carry flag and Pistol lacks it, which is the difference the drain cases compare.
        weapon_table() = {};
        weapon_table().insert_or_assign("Crate", {.carry = true});
        weapon_table().insert_or_assign("Pistol", {.ammo_type = "9mm"});
        registry_.add("weapons", &fake_weapons());
        // The model's state lives outside the fixture. Reloading it here, once the weapons are
        // registered, starts a test from 300 of 300 with no exertion, whatever the previous test
        // left behind.
        stamina::detail::reload();
    }
    void TearDown() override {
        stamina::detail::reload();
        StateTest::TearDown();
    }
    // Makes `name` the single item, in slot 1, and points myweapon at that slot. SetUp's table has
    // to hold the name for its carry flag to have an effect.
    void equip(const std::string& name) {
        gs->items = 1;
        gs->item[1] = name;
        gs->myweapon = 1;
    }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) stamina::tick();
    }
    // Compares current amount and ceiling with a tolerance of 1e-9, because repeated steps such as
    // 0.441 are not exact in binary and the rounding adds up over many ticks.
    static void expect_bars(double cur, double max, const std::string& what = "") {
        const auto [c, m] = stamina::bars();
        EXPECT_NEAR(c, cur, 1e-9) << what;
        EXPECT_NEAR(m, max, 1e-9) << what;
    }
};

TEST_F(StaminaTest, AtLoadEverythingIsFull) {
    expect_bars(300.0, 300.0);
    EXPECT_EQ(stamina::factor(), 1.0);
    EXPECT_EQ(stamina::status(), (std::tuple<double, double, double>{1.0, 300.0, 300.0}));
    EXPECT_EQ(stamina::detail::state().exert, 0);
}

TEST_F(StaminaTest, ResetFillsToTheCeilingWithTheSpawnBonus) {
    struct Case {
        const char* what;
        double bonus;
        double full;
    };
    const std::vector<Case> cases = {
        {"no bonus", 0.0, 300.0},
        {"a bonus of 50", 50.0, 350.0},
        {"a bonus that is not a number counts as none", NAN, 300.0},
        {"an endless bonus counts as none", INFINITY, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs->spawn_stamina_bonus = c.bonus;
        // Spending first leaves the bars below full and the exertion above zero. Without it the
        // checks after reset() would pass even if reset() did nothing.
        stamina::spend(20.0);
        stamina::reset();
        expect_bars(c.full, c.full);
        EXPECT_EQ(std::get<2>(stamina::status()), c.full);
        EXPECT_EQ(stamina::detail::state().exert, 0);
    }
}

TEST_F(StaminaTest, SeedAdoptsTheServersAmountsWithinTheCeiling) {
    struct Case {
        const char* what;
        // The bonus moves both limits of the ceiling: with 0 it is held between 150 and 300, with
        // 50 between 175 and 350, so a given 340 is kept in the bonus case.
        double bonus;
        double cur, max;
        double expected_cur, expected_max;
    };
    const std::vector<Case> cases = {
        {"a ceiling below half is raised to half", 0, 50.0, 100.0, 50.0, 150.0},
        {"above the full ceiling", 0, 500.0, 500.0, 300.0, 300.0},
        {"nothing given: full", 0, 0.0, 0.0, 300.0, 300.0},
        {"a negative amount: full", 0, -1.0, 200.0, 300.0, 300.0},
        {"current above its ceiling", 0, 250.0, 200.0, 200.0, 200.0},
        {"a low current is kept", 0, 10.0, 300.0, 10.0, 300.0},
        {"with a bonus", 50, 200.0, 340.0, 200.0, 340.0},
        {"not a number: full", 0, NAN, 100.0, 300.0, 300.0},
        {"an endless ceiling: full", 50, 100.0, INFINITY, 350.0, 350.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs->spawn_stamina_bonus = c.bonus;
        // Leaves an exertion behind, so that the zero expected below shows seed() clearing it.
        stamina::spend(5.0);
        stamina::seed(c.cur, c.max);
        expect_bars(c.expected_cur, c.expected_max);
        EXPECT_EQ(stamina::detail::state().exert, 0);
    }
    gs->spawn_stamina_bonus = 0.0;
    stamina::seed(50.0, 100.0);
    // The factor is the current amount over the present ceiling, here the raised 150, and not over
    // the full 300.
    EXPECT_DOUBLE_EQ(stamina::factor(), 50.0 / 150.0);
}

TEST_F(StaminaTest, ASwingSpendsItsCostAndReturnsTheFactorFromBefore) {
    EXPECT_EQ(stamina::spend(10.0), 1.0);
    expect_bars(290.0, 300.0);
    // A paid swing sets the exertion to 29, the countdown that holds recovery back in the later
    // tests.
    EXPECT_EQ(stamina::detail::state().exert, 29);
    // The second swing reports 290 / 300, the state the first one left; its own cost shows up in
    // the bars afterwards.
    EXPECT_DOUBLE_EQ(stamina::spend(10.0), 290.0 / 300.0);
    expect_bars(280.0, 300.0);

    // No cost: nothing changes, the factor is still returned.
    stamina::reset();
    for (double cost : std::vector<double>{0.0, -5.0, std::nan("")}) {
        SCOPED_TRACE(cost);
        EXPECT_EQ(stamina::spend(cost), 1.0);
        expect_bars(300.0, 300.0);
        EXPECT_EQ(stamina::detail::state().exert, 0);
    }
    // A swing never leaves less than 30 % of the ceiling; from below, it raises the amount to that.
    stamina::seed(10.0, 300.0);
    stamina::spend(5.0);
    expect_bars(90.0, 300.0);
    stamina::spend(1e9);
    expect_bars(90.0, 300.0);
}

TEST_F(StaminaTest, OneTick) {
    // Amounts behind the rows: a run drains 0.14 a tick, panic 1.5 times that (0.21), and a
    // carried crate multiplies either by 1.1 (0.154 and 0.231). Panic also lowers the ceiling by
    // 0.75 of its drain, 0.21 * 0.75 = 0.1575. Standing still moves current up and ceiling down by
    // 0.441 until they meet, then lifts both by 0.238.
    struct Case {
        const char* what;
        double cur = 300.0, max = 300.0;  // seeded first
        bool moved = false;
        int movespeed = 3;
        bool panic = false;
        bool dead = false;
        bool zombie = false;
        const char* weapon = "";
        // A row that leaves these out expects 0, so a forgotten expectation fails instead of
        // passing.
        double expected_cur, expected_max;
    };
    const std::vector<Case> cases = {
        {.what = "running at full", .moved = true, .expected_cur = 299.86, .expected_max = 300.0},
        {.what = "running with the crate", .moved = true, .weapon = "Crate", .expected_cur = 299.846,
         .expected_max = 300.0},
        {.what = "running with a weapon that does not carry", .moved = true, .weapon = "Pistol",
         .expected_cur = 299.86, .expected_max = 300.0},
        {.what = "walking", .cur = 200, .moved = true, .movespeed = 2, .expected_cur = 200.0, .expected_max = 300.0},
        {.what = "sneaking", .cur = 200, .moved = true, .movespeed = 1, .expected_cur = 200.0, .expected_max = 300.0},
        {.what = "a zombie running", .cur = 200, .moved = true, .zombie = true, .expected_cur = 200.0,
         .expected_max = 300.0},
        {.what = "panicking at full", .moved = true, .panic = true, .expected_cur = 299.79, .expected_max = 299.8425},
        {.what = "panicking with the crate", .moved = true, .panic = true, .weapon = "Crate",
         .expected_cur = 300.0 - 0.231, .expected_max = 300.0 - 0.231 * 0.75},
        {.what = "panic held without moving recovers", .cur = 100, .panic = true, .expected_cur = 100.441,
         .expected_max = 299.559},
        {.what = "dead and moving: a plain run drain", .moved = true, .panic = true, .dead = true,
         .expected_cur = 299.86, .expected_max = 300.0},
        {.what = "a drain from below 30 % raises the amount", .cur = 10, .moved = true, .expected_cur = 90.0,
         .expected_max = 300.0},
        {.what = "second wind", .cur = 100, .expected_cur = 100.441, .expected_max = 299.559},
        {.what = "the ceiling stays at half the full one", .cur = 50, .max = 150, .expected_cur = 50.441,
         .expected_max = 150.0},
        {.what = "recovery together", .cur = 150, .max = 150, .expected_cur = 150.238, .expected_max = 150.238},
        {.what = "recovery stops at the full ceiling", .cur = 299.9, .max = 299.9, .expected_cur = 300.0,
         .expected_max = 300.0},
        {.what = "the meeting tick sets both to their mean", .cur = 299.5, .max = 300, .expected_cur = 299.75,
         .expected_max = 299.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        *gs = GameState{};
        // Seeding comes after the game state is replaced, because the full ceiling depends on the
        // spawn bonus held there. It also clears the exertion left by the row before.
        stamina::seed(c.cur, c.max);
        gs->moved = c.moved;
        gs->movespeed = c.movespeed;
        gs->panic = c.panic;
        gs->isdead = c.dead;
        gs->is_zombie = c.zombie;
        if (*c.weapon) equip(c.weapon);
        stamina::tick();
        expect_bars(c.expected_cur, c.expected_max);
    }
}

TEST_F(StaminaTest, AfterASwingTheSecondWindAndRecoveryRefillIt) {
    // The swing comes after the tick's own step, so 28 more still ticks pass without recovery.
    stamina::spend(10.0);
    // 29 - 28 leaves an exertion of 1. The next tick counts it down to 0 and already recovers, so
    // it is the first of the 12 second wind ticks below.
    ticks(28);
    expect_bars(290.0, 300.0, "the exertion holds recovery back");
    EXPECT_EQ(stamina::detail::state().exert, 1);
    // The gap of 10 closes by 0.882 a tick: after 11 ticks the bars stand at 294.851 and 295.149,
    // and the twelfth would cross them, so both become the mean, 295.
    ticks(11);
    {
        const auto [cur, max] = stamina::bars();
        EXPECT_LT(cur, max) << "11 ticks of second wind are not enough";
    }
    ticks(1);
    expect_bars(295.0, 295.0, "12 still ticks of second wind");
    // 21 * 0.238 = 4.998 falls just short of the missing 5; the next tick overshoots and is cut to
    // the ceiling.
    ticks(21);
    EXPECT_LT(stamina::bars().first, 300.0);
    ticks(1);
    expect_bars(300.0, 300.0, "22 more of recovery");
    // Exact equality holds here because the last step is cut to 300 instead of being summed up to
    // it.
    EXPECT_EQ(stamina::bars().first, 300.0);
}

TEST_F(StaminaTest, TheExertionCountsDownWhileMovingButOnlyBlocksRecovery) {
    stamina::seed(200.0, 200.0);
    stamina::spend(10.0);
    gs->moved = true;
    // Speed 2 neither drains nor recovers, so during these 29 ticks the exertion alone changes.
    // Were it to count down only at rest, the still tick below would leave 190 and 200.
    gs->movespeed = 2;
    ticks(29);
    expect_bars(190.0, 200.0);
    gs->moved = false;
    ticks(1);
    expect_bars(190.441, 199.559, "the first still tick recovers");
}

TEST_F(StaminaTest, StandingStillFromAHundred) {
    stamina::seed(100.0, 300.0);
    int met = 0;
    for (int i = 1; i <= 1000 && !met; ++i) {
        stamina::tick();
        const auto [cur, max] = stamina::bars();
        // Exact comparison works because the meeting tick gives both bars the same mean. The cap
        // of 1000 ends the loop if they never meet.
        if (cur == max) met = i;
    }
    // The gap of 200 shrinks by 0.882 a tick, and 200 / 0.882 = 226.8, so tick 227 is the meeting.
    EXPECT_EQ(met, 227);
    expect_bars(200.0, 200.0);
    int full = 0;
    for (int i = 1; i <= 1000 && !full; ++i) {
        stamina::tick();
        if (stamina::bars().second == 300.0) full = i;
        EXPECT_EQ(stamina::bars().first, stamina::bars().second);
    }
    // 100 / 0.238 = 420.2, so the ceiling is full again on tick 421.
    EXPECT_EQ(full, 421);
    // Moving at any speed holds recovery.
    stamina::seed(100.0, 300.0);
    gs->moved = true;
    gs->movespeed = 1;
    ticks(10);
    expect_bars(100.0, 300.0);
}

TEST_F(StaminaTest, ALongPanicWearsTheCeilingDownToHalf) {
    gs->moved = true;
    gs->panic = true;
    // More than enough ticks for both limits: the ceiling needs about 953 to fall from 300 to 150
    // at 0.1575 each, and the current amount about 1215 to reach 30 % of that, 45.
    ticks(5000);
    expect_bars(45.0, 150.0);
    EXPECT_DOUBLE_EQ(stamina::factor(), 0.3);
}

}  // namespace
