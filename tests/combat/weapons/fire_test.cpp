// The weapon tick, firing, the lob charge and throwing, and the bayonet, driven tick by tick as the
// game loop drives them: each primary tick runs the weapon tick, then the press or the held repeat.
#include <string>
#include <vector>

#include "support/fake_session.h"
#include "support/quiet_tables.h"
#include "support/time_and_chance.h"
#include "systems/stamina/stamina.h"
#include "weapons_fixture.h"

namespace wtest {
namespace {

// The stamina model's `spend`: records the costs and answers the factor the test sets.
struct FakeStamina {
    // The lambda below captures nothing and can therefore reach only static members. They outlive
    // a test, so SetUp and the cases put them back themselves.
    static inline double factor = 1.0;
    static inline std::vector<double> spent;
    static const stamina::Api& table() {
        // The table is built once and kept for the whole run, so the address handed to the
        // registry stays valid from test to test.
        static const stamina::Api t = tbtest::quiet_rest(stamina::Api{.spend = [](double cost) {
            spent.push_back(cost);
            return factor;
        }});
        return t;
    }
};

// Tests put a weapon straight into the hand with arm, drive it with run or with direct calls, and
// read the result from the recorded session lines. The clock moves only when a test steps it, so
// charge times are exact and independent of the ticks.
class FireTest : public WeaponsTest {
protected:
    void SetUp() override {
        // The base class goes first, since the registry and game state used below come from it.
        WeaponsTest::SetUp();
        FakeStamina::factor = 1.0;
        FakeStamina::spent.clear();
        registry_.add("stamina", &FakeStamina::table());
        tbtest::SteppedClock::install(registry_);
        fresh();
        pack_file("Weapons/Gun/Fire.ogg");
        pack_file("Weapons/Gun/Empty.ogg");
    }

    // Everything back to the start of a test, in play.
    void fresh() {
        clock_ = 0.0;
        // The burst count and the selected modes are kept outside GameState, so replacing that
        // alone would let a burst run on into the next case.
        weapons::detail::reset();
        *gs = GameState{};
        // Firing is accepted at cycle type 0; the gate test shows 22 being refused.
        gs->cycletype = 0;
        session_.lines.clear();
    }

    // A weapon of the test's own, equipped with `loaded` rounds in its clip.
    weapons::WeaponDefinition& arm(const std::string& name, weapons::WeaponDefinition def, int loaded,
                                   int spare = 0) {
        // The table receives a copy, so changing the caller's definition afterwards has no effect
        // until the weapon is armed again.
        weapons::WEAPON_DATA().insert_or_assign(name, def);
        // For a thrown weapon the stack is the ammunition, so its size is the loaded count. A gun
        // is a single item.
        give({{name, def.thrown ? loaded : 1}});
        if (spare > 0 && !def.ammo_type.empty()) give({{def.ammo_type, spare}});
        const int slot = inventory::find_item(name);
        // The slot is set directly and not through equip_weapon, which would speak the name, fill
        // the clip from the spare rounds and end a running burst.
        gs->myweapon = slot;
        if (!def.thrown) {
            gs->ammo = loaded;
            gs->ammo2 = def.clip;
            // The remembered clip starts out equal to the live one, as it would after a real draw.
            gs->gunclip[name] = loaded;
        } else {
            // A thrown weapon is its own ammunition, so both slots are the same.
            gs->myammo = slot;
            gs->ammo = gs->ammo2 = loaded;
        }
        return weapons::WEAPON_DATA().at(name);
    }
    static weapons::WeaponDefinition gun(int cooldown, std::vector<std::string> trigger, int clip = 30) {
        weapons::WeaponDefinition d;
        d.folder = "Gun";
        d.cls = weapons::CLS_ASSAULT;
        d.clip = clip;
        d.cooldown = cooldown;
        // The figures below reappear in the expected lines as "send_shoot 25 Bullet 9", so
        // changing one here means changing those as well.
        d.reload_ticks = 4;
        d.ammo_type = "Rounds";
        d.damage = 25.0;
        d.hit_type = "Bullet";
        d.noise = 9.0;
        d.trigger = std::move(trigger);
        return d;
    }

    // Runs the inputs one primary tick each: 'P' a press, 'H' the held repeat, '.' nothing. The
    // ticks (from 0) at which a shot was sent.
    std::vector<int> run(const std::string& inputs) {
        std::vector<int> shots;
        for (int t = 0; t < static_cast<int>(inputs.size()); ++t) {
            const std::size_t before = session_.lines.size();
            // The weapon tick comes before the input, so a press meets a cool-down already counted
            // down for this tick. Swapping the two would shift the expected ticks.
            weapons::tick_weapons(&session_);
            if (inputs[t] == 'P') weapons::handle_fire(&session_, true);
            if (inputs[t] == 'H') weapons::handle_fire(&session_, false);
            // Lines are counted from before the weapon tick, so a burst round fired by the tick
            // itself is recorded along with those from the input.
            for (std::size_t i = before; i < session_.lines.size(); ++i)
                if (session_.lines[i].starts_with("send_shoot")) shots.push_back(t);
        }
        return shots;
    }
    std::vector<std::string> sent() {
        // The log is copied and then cleared, so a second call returns just what was sent since
        // the first.
        auto all = session_.lines;
        session_.lines.clear();
        return all;
    }

    tbtest::RecordingSession session_;
    // The clock's monotonic seconds, stepped by the test; differences of small values stay exact.
    double& clock_ = tbtest::SteppedClock::monotonic_s;
};

// A press leaves the cool-down plus 1, while a held repeat or a later burst round leaves the plain
// cool-down. That is why the gap after the first shot is one tick longer than those after it.
TEST_F(FireTest, TriggerSequencesGoOffAtTheTicksTheirKindAndCoolDownGive) {
    struct Case {
        const char* name;
        std::vector<std::string> trigger;
        int cooldown;
        int loaded;
        // Semi with cool-down 3 on PHHPP: the press at tick 0 leaves 4, the press at tick 3 still
        // finds 1 and is lost, and the one at tick 4 finds 0 and fires. Rapid with 2 leaves 3
        // after the press and 2 after each repeat, giving shots at 0, 3 and 5.
        std::string inputs;
        std::vector<int> shots;
        // The last round of a burst costs extra. With cool-down 2 it leaves 6 instead of 2, or 7
        // instead of 3 when the press itself was the last round. With two rounds loaded the burst
        // fires at 0 and 3, then finds the clip empty at tick 5 and leaves 5, the cost of a click.
        int firecooldown_after;  // after the last tick
    } cases[] = {
        {"semi fires on the press only", {"semi"}, 3, 30, "PHHHHHH", {0}, 0},
        {"semi takes the next press after c + 1 ticks", {"semi"}, 3, 30, "PHHPP", {0, 4}, 4},
        {"rapid repeats whenever the cool-down allows", {"rapid"}, 2, 30, "PHHHHHH", {0, 3, 5}, 1},
        {"auto with no cool-down fires every tick", {"auto"}, 0, 30, "PHHH", {0, 1, 2, 3}, 0},
        {"a burst of 3 completes by itself", {"burst3"}, 2, 30, "P.....", {0, 3, 5}, 6},
        {"a held action does not start another burst", {"burst3"}, 2, 30, "PHHHHHHHHHHHHH", {0, 3, 5}, 0},
        {"'burst' alone is three rounds", {"burst"}, 1, 30, "P......", {0, 2, 3}, 1},
        {"'burst5' is five rounds", {"burst5"}, 1, 30, "P.........", {0, 2, 3, 4, 5}, 0},
        {"a one-round burst ends on the press", {"burst1"}, 2, 30, "P", {0}, 7},
        {"a burst ends at an empty clip, without the burst's end", {"burst3"}, 2, 2, "P.....", {0, 3}, 5},
        {"an empty clip on a press costs 5", {"semi"}, 3, 0, "P", {}, 5},
        {"a press within the cool-down does nothing", {"semi"}, 3, 30, "PP", {0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        arm("Rifle", gun(c.cooldown, c.trigger), c.loaded);
        EXPECT_EQ(run(c.inputs), c.shots);
        EXPECT_EQ(gs->firecooldown, c.firecooldown_after);
        EXPECT_EQ(gs->ammo, std::max(0, c.loaded - static_cast<int>(c.shots.size())));
        // The remembered clip has to follow every shot, or drawing the gun again would bring spent
        // rounds back.
        EXPECT_EQ(gs->gunclip["Rifle"], gs->ammo);
    }
}

TEST_F(FireTest, AShotPlaysSendsAndAnEmptyClipClicksAndRelays) {
    arm("Rifle", gun(3, {"semi"}), 1);
    EXPECT_TRUE(weapons::handle_fire(&session_, true));
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Fire.ogg"});
    // The fields are damage, hit type, noise, weapon, the selected mode in brackets, and the lob
    // charge, which is 0 for a direct shot.
    EXPECT_EQ(sent(), std::vector<std::string>{"send_shoot 25 Bullet 9 Rifle [] 0"});
    // The first shot left a cool-down that would refuse the second press before it reached the
    // empty clip.
    gs->firecooldown = 0;
    EXPECT_FALSE(weapons::handle_fire(&session_, true));
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Empty.ogg"});
    EXPECT_EQ(sent(), std::vector<std::string>{"send_weapon_sound Empty Gun 1"});
    EXPECT_EQ(gs->firecooldown, 5);
}

// Each case spoils a single condition on a gun that could otherwise fire. A refusal must cost no
// round, add no cool-down, and neither send nor speak.
TEST_F(FireTest, GatesRefuseSilently) {
    struct Case {
        const char* name;
        void (*set)(GameState&);
    } cases[] = {
        {"outside play", [](GameState& s) { s.cycletype = 22; }},
        {"dead", [](GameState& s) { s.isdead = true; }},
        {"burrowed", [](GameState& s) { s.burrowed = true; }},
        {"reloading", [](GameState& s) { s.reloading = 2; }},
        {"cooling down", [](GameState& s) { s.firecooldown = 1; }},
        {"nothing equipped", [](GameState& s) { s.myweapon = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        arm("Rifle", gun(3, {"semi"}), 5);
        // The condition is applied last, because fresh and arm overwrite the same fields.
        c.set(*gs);
        // The cool-down is read after the condition is set, as one case sets it to 1 itself.
        const int fc = gs->firecooldown;
        EXPECT_FALSE(weapons::handle_fire(&session_, true));
        EXPECT_EQ(gs->firecooldown, fc);
        EXPECT_EQ(gs->ammo, 5);
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(spoken().empty());
    }
}

TEST_F(FireTest, CannotFireSpeaksOnThePressOnly) {
    auto def = gun(2, {"rapid"});
    def.no_fire = true;
    arm("Shield", def, 5);
    run("P");
    EXPECT_EQ(spoken(), std::vector<std::string>{"This can only be used to block."});
    EXPECT_EQ(gs->firecooldown, 5);
    // The refusal is spoken but kept out of the message history.
    EXPECT_TRUE(history().empty());
    // Seven held ticks take the cool-down from 5 to 0 at the fifth, so the last three reach the
    // refusal itself. There they add neither speech nor a new cool-down, even though the trigger
    // is rapid.
    run("HHHHHHH");
    EXPECT_TRUE(spoken().empty());
    EXPECT_EQ(gs->firecooldown, 0);

    fresh();
    auto crate = gun(2, {"semi"});
    // A carried item refuses without a word and without the 5 ticks that the shield costs.
    crate.carry = true;
    arm("Crate", crate, 5);
    EXPECT_FALSE(weapons::handle_fire(&session_, true));
    EXPECT_TRUE(spoken().empty());
    EXPECT_EQ(gs->firecooldown, 0);
}

TEST_F(FireTest, ModeOverridesOfDamageHitTypeAndNoise) {
    struct Case {
        const char* name;
        std::string variant;
        std::string expected;
    } cases[] = {
        {"damage wins over damageMult", R"({"damage": 30, "damageMult": 2})", "send_shoot 30 Bullet 9 Rifle [hot] 0"},
        {"damageMult alone doubles", R"({"damageMult": 2})", "send_shoot 50 Bullet 9 Rifle [hot] 0"},
        {"hit type and noise", R"({"hitType": "Fire", "noise": 2})", "send_shoot 25 Fire 2 Rifle [hot] 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto def = gun(3, {"semi"});
        // The case's JSON becomes the mode "hot" beside the plain mode "". On the base damage of
        // 25 a multiplier of 2 gives 50, while a fixed damage of 30 is sent as 30 and not as 60.
        def.modes = tbtest::server_modes(R"({"": {}, "hot": )" + c.variant + "}");
        arm("Rifle", def, 5);
        weapons::detail::state().mode_sel["Rifle"] = "hot";
        session_.lines.clear();
        EXPECT_TRUE(weapons::handle_fire(&session_, true));
        EXPECT_EQ(sent(), std::vector<std::string>{c.expected});
    }
}

TEST_F(FireTest, NoNoiseGivenSendsEight) {
    auto def = gun(3, {"semi"});
    // A noise of 0 counts as none given. A shot then sends 8, whereas the charge tests below show
    // a lobbed throw sending 1.
    def.noise = 0.0;
    arm("Rifle", def, 5);
    weapons::handle_fire(&session_, true);
    EXPECT_EQ(sent(), std::vector<std::string>{"send_shoot 25 Bullet 8 Rifle [] 0"});
}

// The stamina factor multiplies the damage and divides the cool-down, and the press adds its usual
// 1. At 0.4 the damage is 40 * 0.4 = 16 and the cool-down 10 / 0.4 = 25, so 26 is left. A half
// rounds to the even number: 5 / 0.4 = 12.5 becomes 12, leaving 13. The divisor never drops below
// 0.05, so exhaustion gives 10 / 0.05 = 200 and leaves 201, while the damage uses the true factor
// and is 0.
TEST_F(FireTest, MeleeSwingsScaleWithStamina) {
    struct Case {
        const char* name;
        double cost;
        double factor;
        bool zombie;
        int cooldown;
        std::string shot;
        int firecooldown;  // after the press
        std::vector<double> spent;
    } cases[] = {
        {"fresh", 5, 1.0, false, 10, "send_shoot 40 Axe 8 Axe [] 0", 11, {5}},
        {"half", 5, 0.5, false, 10, "send_shoot 20 Axe 8 Axe [] 0", 21, {5}},
        {"0.4 stretches 10 to 25", 5, 0.4, false, 10, "send_shoot 16 Axe 8 Axe [] 0", 26, {5}},
        {"12.5 rounds to 12", 5, 0.4, false, 5, "send_shoot 16 Axe 8 Axe [] 0", 13, {5}},
        {"exhausted: damage 0, divisor held at 0.05", 5, 0.0, false, 10, "send_shoot 0 Axe 8 Axe [] 0", 201, {5}},
        {"no cost spends nothing", 0, 0.5, false, 10, "send_shoot 40 Axe 8 Axe [] 0", 11, {}},
        {"a zombie player spends nothing", 5, 0.5, true, 10, "send_shoot 40 Axe 8 Axe [] 0", 11, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        // This follows fresh, which replaces the whole game state and would clear the flag.
        gs->is_zombie = c.zombie;
        FakeStamina::factor = c.factor;
        FakeStamina::spent.clear();
        weapons::WeaponDefinition axe;
        axe.folder = "Gun";
        axe.cls = weapons::CLS_MELEE;
        axe.cooldown = c.cooldown;
        axe.damage = 40;
        axe.hit_type = "Axe";
        axe.stamina = c.cost;
        axe.trigger = {"semi"};
        // The axe has no ammunition type and nothing loaded, yet it must swing, so the empty clip
        // check cannot apply to it.
        arm("Axe", axe, 0);
        session_.lines.clear();
        EXPECT_TRUE(weapons::handle_fire(&session_, true));
        EXPECT_EQ(sent(), std::vector<std::string>{c.shot});
        EXPECT_EQ(gs->firecooldown, c.firecooldown);
        EXPECT_EQ(FakeStamina::spent, c.spent);
    }
}

TEST_F(FireTest, TheTickCountsEveryCounterDownToZero) {
    arm("Rifle", gun(3, {"burst3"}), 30, 40);
    // The counters stand at their last step, so a single tick has to finish the reload and free
    // the gun to fire. The order matters: the reload fills the clip from 10 to 30 out of the 40
    // spare rounds, and the burst round then leaves 29.
    gs->ammo = 10;
    gs->firecooldown = 1;
    gs->reloading = 1;
    gs->cooldown = 2;
    weapons::detail::state().burst_left = 2;
    weapons::tick_weapons(&session_);
    // The reload completes and the burst's next round goes off in the same tick.
    EXPECT_EQ(gs->reloading, 0);
    EXPECT_EQ(gs->cooldown, 1);
    EXPECT_EQ(gs->ammo, 29);
    EXPECT_EQ(weapons::detail::state().burst_left, 1);
    // The order of the lines confirms that the reload is finished before the shot goes off.
    EXPECT_EQ(sent(), (std::vector<std::string>{"send_weapon_sound Reloaded Gun 1", "send_shoot 25 Bullet 9 Rifle [] 0"}));
    // Twenty ticks outlast the remaining burst round and the cool-down it leaves. The counters
    // must stop at 0 and not run below it, and the tick has to work without a session.
    for (int i = 0; i < 20; ++i) weapons::tick_weapons(nullptr);
    EXPECT_EQ(gs->cooldown, 0);
    EXPECT_EQ(gs->firecooldown, 0);
    EXPECT_EQ(gs->reloading, 0);
}

// ---- The lob charge and throwing ----

TEST_F(FireTest, TheChargeGrowsWithTheTimeHeld) {
    // The charge is the time held divided by 2.5 seconds and capped at 1: 1.0 s gives 0.4, 0.1 s
    // gives 0.04, and 4 s still gives 1.
    struct Case {
        const char* name;
        double held;
        std::string shot;
    } cases[] = {
        {"1.0 s", 1.0, "send_shoot 0 Grenade 1 Launcher [] 0.4"},
        {"0.1 s", 0.1, "send_shoot 0 Grenade 1 Launcher [] 0.04"},
        {"2.5 s", 2.5, "send_shoot 0 Grenade 1 Launcher [] 1"},
        {"4 s", 4.0, "send_shoot 0 Grenade 1 Launcher [] 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto def = gun(6, {"semi"});
        def.lob = true;
        def.hit_type = "Grenade";
        def.noise = 0.0;
        arm("Launcher", def, 3);
        session_.lines.clear();
        // The press on a lob weapon starts the charge and answers false, since nothing has been
        // fired yet. The round is spent at the release.
        EXPECT_FALSE(weapons::handle_fire(&session_, true));
        EXPECT_TRUE(sent().empty());
        // The charge is measured on the clock and not in ticks, so no weapon tick is needed
        // between press and release.
        clock_ += c.held;
        weapons::release_lob_charge(&session_);
        EXPECT_EQ(sent(), std::vector<std::string>{c.shot});
        EXPECT_EQ(gs->ammo, 2);
        EXPECT_EQ(gs->gunclip["Launcher"], 2);
        // A throw leaves the plain cool-down of 6, without the extra 1 that a direct shot adds on
        // the press.
        EXPECT_EQ(gs->firecooldown, 6);
        EXPECT_FALSE(weapons::detail::is_charging());
    }
}

TEST_F(FireTest, HoldingALobThrowsByItselfAtFullChargeAndTheReleaseDoesNothingMore) {
    auto def = gun(6, {"semi"});
    def.lob = true;
    arm("Launcher", def, 3);
    weapons::handle_fire(&session_, true);
    // After 2.4 seconds the held repeat has to keep waiting. The further 0.1 reaches the full 2.5,
    // and the next repeat throws without a release.
    clock_ += 2.4;
    run("H");
    EXPECT_TRUE(sent().empty());
    clock_ += 0.1;
    run("H");
    // The damage is sent as 0 although the definition says 25, while the noise of 9 goes through
    // unchanged.
    EXPECT_EQ(sent(), std::vector<std::string>{"send_shoot 0 Bullet 9 Launcher [] 1"});
    clock_ += 2.5;
    weapons::release_lob_charge(&session_);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(gs->ammo, 2);
}

TEST_F(FireTest, ReleasingAfterSwitchingToAGunEndsTheChargeWithoutAThrow) {
    auto def = gun(6, {"semi"});
    def.lob = true;
    arm("Launcher", def, 3);
    weapons::handle_fire(&session_, true);
    // arm swaps the weapon without ending the charge, so the release finds a charge running with a
    // gun in hand that cannot lob.
    arm("Rifle", gun(3, {"semi"}), 5);
    clock_ += 1.0;
    weapons::release_lob_charge(&session_);
    EXPECT_FALSE(weapons::detail::is_charging());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(gs->ammo, 5);
}

TEST_F(FireTest, ALauncherWithAnEmptyClipClicks) {
    auto def = gun(6, {"semi"});
    def.lob = true;
    arm("Launcher", def, 0);
    weapons::handle_fire(&session_, true);
    // The click came at the press and no charge was started, so this release adds neither a second
    // click nor a throw.
    weapons::release_lob_charge(&session_);
    EXPECT_EQ(sent(), std::vector<std::string>{"send_weapon_sound Empty Gun 1"});
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Empty.ogg"});
    EXPECT_EQ(gs->firecooldown, 5);
}

TEST_F(FireTest, ThrowingBottlesUntilTheLastOne) {
    weapons::WeaponDefinition bottles;
    bottles.folder = "Gun";
    bottles.cls = weapons::CLS_EXPLOSIVE;
    bottles.cooldown = 4;
    bottles.ammo_type = "Bottles";
    bottles.hit_type = "Glass";
    bottles.lob = true;
    bottles.thrown = true;
    arm("Bottles", bottles, 2);
    weapons::handle_fire(&session_, true);
    weapons::release_lob_charge(&session_);
    // The counters follow the stack down after the first throw, and the weapon stays in hand while
    // one bottle is left.
    EXPECT_EQ(gs->ammo, 1);
    EXPECT_EQ(gs->ammo2, 1);
    EXPECT_EQ(inventory::count_item("Bottles"), 1);
    EXPECT_NE(gs->myweapon, 0);
    EXPECT_TRUE(spoken().empty());
    // Four ticks work off the cool-down of 4 left by the first throw; with fewer, the second one
    // would be lost.
    for (int i = 0; i < 4; ++i) weapons::tick_weapons(&session_);
    weapons::handle_fire(&session_, true);
    weapons::release_lob_charge(&session_);
    EXPECT_EQ(inventory::count_item("Bottles"), 0);
    // The last throw uses up the stack, so the hand is emptied and the player is told, both in
    // speech and in the history.
    EXPECT_EQ(gs->myweapon, 0);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Out of bottles."});
    EXPECT_EQ(history().back(), "Out of bottles.");
    EXPECT_EQ(sent(), (std::vector<std::string>{"send_shoot 0 Glass 1 Bottles [] 0", "send_shoot 0 Glass 1 Bottles [] 0"}));
}

TEST_F(FireTest, AThrowWithinTheCoolDownIsLostSilently) {
    auto def = gun(6, {"semi"});
    def.lob = true;
    arm("Launcher", def, 3);
    weapons::handle_fire(&session_, true);
    // The cool-down is set while the charge is already running, so it is the release that has to
    // refuse. The charge ends all the same and the round is kept.
    gs->firecooldown = 2;
    weapons::release_lob_charge(&session_);
    EXPECT_FALSE(weapons::detail::is_charging());
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(played_files().empty());
    EXPECT_EQ(gs->ammo, 3);
}

// ---- The bayonet ----

TEST_F(FireTest, BayonetThrusts) {
    // A thrust leaves its cool-down without the extra 1 of a melee swing: 8 / 0.5 = 16. Halves go
    // to the even number, so 12.5 becomes 12 and 7.5 becomes 8. Factors of 0.02 and 0 both divide
    // by the floor of 0.05, giving 5 / 0.05 = 100, but the damage keeps the true factor: 20 * 0.02
    // = 0.4. A given cool-down of 2.7 is cut to 2 and not rounded.
    struct Case {
        const char* name;
        std::string bayonet;
        double factor;
        std::string shot;
        int firecooldown;
        std::vector<double> spent;
    } cases[] = {
        {"defaults", R"({"sounds": {}})", 1.0, "send_shoot 20 Knife 3 Rifle [bayonet] 0", 5, {}},
        {"8 and 10 at 0.5", R"({"cooldown": 8, "stamina": 10})", 0.5, "send_shoot 10 Knife 3 Rifle [bayonet] 0", 16, {10}},
        {"12.5 to 12", R"({"cooldown": 5, "stamina": 4})", 0.4, "send_shoot 8 Knife 3 Rifle [bayonet] 0", 12, {4}},
        {"7.5 to 8", R"({"cooldown": 3, "stamina": 4})", 0.4, "send_shoot 8 Knife 3 Rifle [bayonet] 0", 8, {4}},
        {"factor 0.02", R"({"stamina": 4})", 0.02, "send_shoot 0.4 Knife 3 Rifle [bayonet] 0", 100, {4}},
        {"exhausted", R"({"stamina": 4})", 0.0, "send_shoot 0 Knife 3 Rifle [bayonet] 0", 100, {4}},
        {"2.7 taken as 2", R"({"cooldown": 2.7})", 1.0, "send_shoot 20 Knife 3 Rifle [bayonet] 0", 2, {}},
        {"own hit type, noise, damage", R"({"damage": 35, "hitType": "Sword", "noise": 4})", 1.0,
         "send_shoot 35 Sword 4 Rifle [bayonet] 0", 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        FakeStamina::factor = c.factor;
        // The log is static and shared by the cases, so it is emptied before each thrust.
        FakeStamina::spent.clear();
        auto def = gun(3, {"semi"});
        def.bayonet = tbtest::server_bayonet(c.bayonet);
        arm("Rifle", def, 5);
        session_.lines.clear();
        EXPECT_TRUE(weapons::can_bayonet());
        EXPECT_TRUE(weapons::detail::bayonet_thrust(&session_));
        EXPECT_EQ(sent(), std::vector<std::string>{c.shot});
        EXPECT_EQ(gs->firecooldown, c.firecooldown);
        EXPECT_EQ(FakeStamina::spent, c.spent);
        EXPECT_EQ(gs->ammo, 5);  // the clip is left alone
    }
}

TEST_F(FireTest, BayonetRefusals) {
    auto def = gun(3, {"semi"});
    arm("Rifle", def, 5);
    EXPECT_FALSE(weapons::can_bayonet());
    EXPECT_FALSE(weapons::detail::bayonet_thrust(&session_));
    EXPECT_EQ(spoken(), std::vector<std::string>{"No bayonet."});
    EXPECT_TRUE(history().empty());
    // A thrust without a bayonet costs 5 ticks, like other refusals that speak, and the message
    // stays out of the history.
    EXPECT_EQ(gs->firecooldown, 5);

    def.bayonet = weapons::Bayonet{.damage = 30};
    // The weapon has to be armed again, because the table holds a copy made before the bayonet was
    // added.
    arm("Rifle", def, 5);
    struct Case {
        const char* name;
        void (*set)(GameState&);
    } cases[] = {
        {"reloading", [](GameState& s) { s.reloading = 3; }},
        {"dead", [](GameState& s) { s.isdead = true; }},
        {"cooling down", [](GameState& s) { s.firecooldown = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are reset one by one, as the weapon stays armed through the loop. The
        // cool-down of 5 from the refusal above would otherwise block the first case for the wrong
        // reason.
        gs->reloading = 0;
        gs->isdead = false;
        gs->firecooldown = 0;
        c.set(*gs);
        EXPECT_FALSE(weapons::detail::bayonet_thrust(&session_));
        EXPECT_TRUE(spoken().empty());
        EXPECT_TRUE(sent().empty());
    }
    gs->reloading = 0;
    gs->isdead = true;
    // can_bayonet is therefore not enough to know that a thrust will happen: bayonet_thrust
    // refused the dead player above.
    EXPECT_TRUE(weapons::can_bayonet());  // it does not look at death
    gs->cycletype = 1;
    EXPECT_FALSE(weapons::can_bayonet());
}

}  // namespace
}  // namespace wtest
