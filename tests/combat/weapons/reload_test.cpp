// Reloading and unloading: the rounds moving between the clip and the inventory, the timing on the
// weapon tick, the sounds, the spoken refusals and what the session is asked to send.
#include <string>
#include <vector>

#include "support/fake_session.h"
#include "weapons_fixture.h"

namespace wtest {
namespace {

// Fixture with a pistol and ammunition of its own, so the numbers do not depend on the real weapon
// table. Keys are pressed through handle_reload() and handle_unload(), ticks() lets time pass, and
// sent() shows what the session was asked to send.
class ReloadTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        // Reloading is refused outside play, which a later case shows with cycletype 22, so the
        // tests need the value for play.
        gs->cycletype = 0;
        // A sound missing from the pack is silent, so the three files must exist for the tests to
        // see them played.
        for (const char* f : {"Reloading", "Reloaded", "Unload"}) pack_file(std::string("Weapons/Gun/") + f + ".ogg");
    }
    // A pistol of the test's own: a clip of 15, the given reload time, "Rounds" as ammunition.
    static weapons::WeaponDefinition pistol(int reload_ticks = 25) {
        weapons::WeaponDefinition d;
        d.folder = "Gun";
        d.cls = weapons::CLS_PISTOL;
        d.clip = 15;
        d.cooldown = 2;
        d.reload_ticks = reload_ticks;
        // Must match the name that setup() passes to find_ammo_slot(), or the pistol would find no
        // rounds.
        d.ammo_type = "Rounds";
        d.damage = 20;
        d.hit_type = "Bullet";
        return d;
    }
    // Fills the slots in order and equips `weapon` with `loaded` rounds.
    void setup(const weapons::WeaponDefinition& def, int loaded, const std::vector<std::pair<std::string, int>>& items) {
        // The state is written directly instead of through equip_weapon(), so no sounds or lines
        // of equipping get into the results. The slots are looked up after the items are given,
        // which lets a test choose their order; without any rounds myammo is 0.
        weapons::WEAPON_DATA().insert_or_assign("Pistol", def);
        give(items);
        gs->myweapon = inventory::find_item("Pistol");
        gs->myammo = weapons::detail::find_ammo_slot("Rounds");
        gs->ammo = loaded;
        gs->ammo2 = def.clip;
        // Kept equal to the loaded rounds, because equipping the pistol again reads its rounds
        // from here.
        gs->gunclip["Pistol"] = loaded;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) weapons::tick_weapons(&session_);
    }
    // Hands over the recorded calls and empties the list, so the next check sees new calls only.
    std::vector<std::string> sent() {
        auto all = session_.lines;
        session_.lines.clear();
        return all;
    }
    tbtest::RecordingSession session_;
};

TEST_F(ReloadTest, AReloadCompletesOnItsLastTick) {
    setup(pistol(25), 3, {{"Pistol", 1}, {"Rounds", 40}});
    weapons::handle_reload(&session_);
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Reloading.ogg"});
    EXPECT_EQ(sent(), (std::vector<std::string>{"send_reload", "send_weapon_sound Reloading Gun 1"}));
    // One tick short of the reload time nothing has moved yet: the rounds change place on the last
    // tick, not at the key press.
    ticks(24);
    EXPECT_EQ(gs->ammo, 3);
    EXPECT_EQ(gs->reloading, 1);
    EXPECT_TRUE(played_files().empty());
    ticks(1);
    EXPECT_EQ(gs->ammo, 15);
    // Filling the clip from 3 to 15 takes 12 rounds, and 40 - 12 leaves 28.
    EXPECT_EQ(gs->amount[2], 28);
    EXPECT_EQ(gs->gunclip["Pistol"], 15);
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Reloaded.ogg"});
    EXPECT_EQ(sent(), std::vector<std::string>{"send_weapon_sound Reloaded Gun 1"});
    // Runs longer than another full reload of 25 ticks would need, so a second completion would be
    // caught.
    ticks(30);  // it completes exactly once
    EXPECT_TRUE(played_files().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(ReloadTest, APartialReloadClosesTheSlotAndTheSlotsFollow) {
    // The rounds lie in front of the pistol on purpose. All 5 go into the clip, 3 + 5 = 8 of 15,
    // slot 1 closes and the pistol moves from 2 to 1. Without myweapon following, the hand would
    // point at the bandage.
    setup(pistol(2), 3, {{"Rounds", 5}, {"Pistol", 1}, {"Bandage", 2}});
    ASSERT_EQ(gs->myweapon, 2);
    // Without a session the reload must still run; there is just nobody to send to.
    weapons::handle_reload(nullptr);
    ticks(2);
    EXPECT_EQ(gs->ammo, 8);
    EXPECT_EQ(inventory::count_item("Rounds"), 0);
    EXPECT_EQ(gs->item[1], "Pistol");
    EXPECT_EQ(gs->myweapon, 1);
    EXPECT_EQ(gs->myammo, 0);
    EXPECT_EQ(gs->gunclip["Pistol"], 8);
}

TEST_F(ReloadTest, ReloadRefusalsAndTiming) {
    struct Case {
        const char* name;
        int reload_ticks;
        int loaded;
        std::vector<std::pair<std::string, int>> items;
        // Runs after setup() and just before the key, to bring about the situation the case is
        // named for; null where setup() is enough.
        void (*before)(GameState&);
        // A reload time of 0 is raised to one tick, so the reload still ends on the weapon tick.
        // Cooldowns left by a shot or an unload do not hold it up, and a press during a reload
        // leaves the 2 remaining ticks instead of starting again at 4.
        int reloading;  // right after the key
        std::vector<std::string> said;
        std::vector<std::string> sent;
    } cases[] = {
        {"a full clip does nothing", 25, 15, {{"Pistol", 1}, {"Rounds", 40}}, nullptr, 0, {}, {}},
        {"no ammunition", 25, 3, {{"Pistol", 1}}, nullptr, 0, {"No ammo."}, {}},
        {"a reload time of 0 takes one tick", 0, 3, {{"Pistol", 1}, {"Rounds", 40}}, nullptr, 1, {},
         {"send_reload", "send_weapon_sound Reloading Gun 1"}},
        {"right after a shot and an unload", 4, 3, {{"Pistol", 1}, {"Rounds", 40}},
         [](GameState& s) { s.firecooldown = 3, s.cooldown = 9; }, 4, {}, {"send_reload", "send_weapon_sound Reloading Gun 1"}},
        {"outside play", 4, 3, {{"Pistol", 1}, {"Rounds", 40}}, [](GameState& s) { s.cycletype = 22; }, 0, {}, {}},
        {"already reloading", 4, 3, {{"Pistol", 1}, {"Rounds", 40}}, [](GameState& s) { s.reloading = 2; }, 2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        weapons::detail::reset();
        *gs = GameState{};
        // The state has just been replaced, so the value that SetUp() wrote has to be set again.
        gs->cycletype = 0;
        session_.lines.clear();
        setup(pistol(c.reload_ticks), c.loaded, c.items);
        if (c.before) c.before(*gs);
        weapons::handle_reload(&session_);
        EXPECT_EQ(gs->reloading, c.reloading);
        EXPECT_EQ(spoken(), c.said);
        EXPECT_EQ(sent(), c.sent);
        // Even in the accepted cases the key press alone loads nothing.
        EXPECT_EQ(gs->ammo, c.loaded);
    }
    // Only the case without ammunition says anything, so its line is still the last one in the
    // history.
    EXPECT_EQ(history().back(), "No ammo.");
}

TEST_F(ReloadTest, TheAmmunitionGoneMeanwhileEndsTheReloadSilently) {
    setup(pistol(3), 3, {{"Pistol", 1}, {"Rounds", 40}});
    weapons::handle_reload(&session_);
    played_files();
    sent();
    // Takes the whole stack out of slot 2 after the reload was accepted. The last tick must look
    // at the inventory again; relying on what was there at the key press would load rounds that no
    // longer exist.
    inventory::remove_item(2, 40);
    ticks(3);
    EXPECT_EQ(gs->ammo, 3);
    // The reload has to end although nothing was loaded, or the pistol would stay blocked for
    // unloading and for a new reload.
    EXPECT_EQ(gs->reloading, 0);
    EXPECT_TRUE(played_files().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(ReloadTest, SwitchingWeaponsDropsTheReload) {
    setup(pistol(3), 3, {{"Pistol", 1}, {"Rounds", 40}});
    weapons::handle_reload(&session_);
    // Equips the same slot again, which already counts as a switch. The 5 ticks that follow
    // outlast the 3 of the reload, so one that was still running would have moved rounds by then.
    weapons::equip_weapon(gs->myweapon);
    ticks(5);
    EXPECT_EQ(gs->ammo, 3);
    EXPECT_EQ(inventory::count_item("Rounds"), 40);
}

TEST_F(ReloadTest, UnloadingPutsTheRoundsBack) {
    setup(pistol(), 7, {{"Pistol", 1}, {"Bandage", 1}, {"Rounds", 20}});
    weapons::handle_unload(&session_);
    // The 7 rounds join the existing stack in slot 3: 20 + 7 = 27. The remembered clip drops to 0
    // with them, or equipping again would bring the same rounds back.
    EXPECT_EQ(gs->amount[3], 27);
    EXPECT_EQ(gs->ammo, 0);
    EXPECT_EQ(gs->myammo, 3);
    EXPECT_EQ(gs->gunclip["Pistol"], 0);
    EXPECT_EQ(gs->cooldown, 10);
    EXPECT_EQ(played_files(), std::vector<std::string>{"Weapons/Gun/Unload.ogg"});
    EXPECT_EQ(sent(), std::vector<std::string>{"send_weapon_sound Unload Gun 1"});
    gs->ammo = 2;
    // The wait is 10 ticks. After 9 one is left and the key does nothing; the tenth frees it, and
    // the 2 rounds make 27 + 2 = 29.
    ticks(9);
    weapons::handle_unload(&session_);  // within the 10 ticks: refused silently
    EXPECT_EQ(gs->ammo, 2);
    EXPECT_TRUE(sent().empty());
    ticks(1);
    weapons::handle_unload(&session_);
    EXPECT_EQ(gs->ammo, 0);
    EXPECT_EQ(gs->amount[3], 29);
}

TEST_F(ReloadTest, UnloadRefusals) {
    setup(pistol(), 0, {{"Pistol", 1}});
    weapons::handle_unload(&session_);
    EXPECT_EQ(spoken(), std::vector<std::string>{"Nothing to unload."});
    EXPECT_EQ(history().back(), "Nothing to unload.");

    gs->ammo = 5;
    // A running reload blocks unloading without a word. The checks for silence at the end of the
    // test cover this press as well as the one with the knife.
    gs->reloading = 3;
    weapons::handle_unload(&session_);
    EXPECT_EQ(gs->ammo, 5);
    gs->reloading = 0;

    weapons::WeaponDefinition knife = pistol();
    // Without an ammunition type there is no item the rounds could become, so they stay where they
    // are. Storing the record under the same name changes the weapon already in hand.
    knife.ammo_type = "";
    weapons::WEAPON_DATA().insert_or_assign("Pistol", knife);
    weapons::handle_unload(&session_);
    EXPECT_EQ(gs->ammo, 5);
    EXPECT_TRUE(spoken().empty());
    EXPECT_TRUE(sent().empty());
}

TEST_F(ReloadTest, AFullInventoryKeepsTheRoundsInTheClip) {
    setup(pistol(), 7, {{"Pistol", 1}});
    // Slot 1 holds the pistol and the loop fills the rest with different names. The next line
    // makes sure of it: add_item() returns 0 when it finds no room.
    for (int i = 2; i < ITEM_SLOTS; ++i) give({{"Thing" + std::to_string(i), 1}});
    ASSERT_EQ(inventory::add_item("Rounds", 1), 0);
    weapons::handle_unload(&session_);
    EXPECT_EQ(gs->ammo, 7);
    EXPECT_EQ(gs->gunclip["Pistol"], 7);
    // A refused unload must not start the 10 tick wait, so the key works as soon as there is room.
    EXPECT_EQ(gs->cooldown, 0);
    EXPECT_EQ(spoken(), std::vector<std::string>{"No room in the inventory for the spare rounds."});
    EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace wtest
