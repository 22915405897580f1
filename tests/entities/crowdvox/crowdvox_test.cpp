// Civilian and guard voices and breathing, and the player's own breathing and burning, driven tick
// by tick on fixture worlds: what the recording sound manager was asked, which ranges were drawn.
#include <algorithm>
#include <cmath>
#include <functional>

#include "entities/crowdvox/crowdvox.h"
#include "entities/entity_sound.h"
#include "support/quiet_tables.h"
#include "systems/stamina/stamina.h"

namespace {

using namespace entitytest;
using Ranges = std::vector<std::pair<int, int>>;

// The stamina model as the movement leaves it: a factor the test sets.
struct FakeStamina {
    static inline double value = 1.0;
    static inline int calls = 0;
    static const stamina::Api& table() {
        static const stamina::Api t = tbtest::quiet_rest(stamina::Api{.factor = [] {
            ++calls;
            return value;
        }});
        return t;
    }
};

class CrowdvoxTest : public EntitySoundTest {
protected:
    void SetUp() override {
        EntitySoundTest::SetUp();
        FakeStamina::value = 1.0;
        FakeStamina::calls = 0;
        registry_.add("stamina", &FakeStamina::table());
        crowdvox::detail::reset();
        tbtest::SteppedClock::install(registry_);
        now_ = 1000.0;
        pack({"civilians/1/follow1.ogg", "civilians/1/follow2.ogg", "civilians/1/follow4.ogg", "civilians/1/flee1.ogg",
              "civilians/1/hide1.ogg", "civilians/1/hiding1.ogg", "civilians/1/hiding2.ogg", "civilians/3/flee1.ogg",
              "civilians/3/flee2.ogg", "civilians/3/follow1.ogg", "civilians/5/FLEE1.OGG", "guards/1/guard1.ogg",
              "guards/1/behemoth1.ogg", "guards/2/guard1.ogg", "guards/2/guard2.ogg", "guards/2/guard3.ogg",
              "Breathing/1.ogg", "Breathing/2.ogg", "Ambience/Fire1.ogg", "Ambience/Fire2.ogg", "Ambience/Fire3.ogg"});
    }
    void TearDown() override {
        crowdvox::detail::reset();
        EntitySoundTest::TearDown();
    }

    static MpPlayer& ai(int id, double x, double y) {
        MpPlayer p;
        p.name = "ai" + std::to_string(id);
        p.x = p.px = x;
        p.y = p.py = y;
        p.bot = true;
        gs->mp_players[id] = p;
        return gs->mp_players[id];
    }
    static MpPlayer& player(int id) { return gs->mp_players.at(id); }

    // A line's gain and pan: the model (range 65, no wall factor) held at 0, then the walls.
    static double line_gain(double x, double y) {
        return sound::ds_volume_to_mixer(std::min(model(x, y).first, 0) + sound::wall_muffle_ds(gs->mya, gs->myb, x, y));
    }
    static double line_pan(double x, double y) { return sound::ds_pan_to_mixer(model(x, y).second); }
    // A breathing loop's gain before the tiredness: range `maxsounddistance`, wall factor 2, the walls.
    static double breath_gain(double x, double y) {
        return sound::ds_volume_to_mixer(model(x, y, 65.0, 2.0).first + sound::wall_muffle_ds(gs->mya, gs->myb, x, y));
    }

    double& now_ = tbtest::SteppedClock::monotonic_s;  // the clock, stepped by the test
};

// ---- AIs: breathing ----

TEST_F(CrowdvoxTest, ATiredAiBreathesInALoopAtItsTirednessOfThePositionalGain) {
    struct Case {
        const char* what;
        bool bot;
        double tired;
        int breath;
        double pitch;
        double x, y;
        int floor;
        std::string heard;  // "" = no loop
        double freq;
    };
    const Case cases[] = {
        {"tired 0.5 to the east", true, 0.5, 1, 1.0, 56, 50, 0, "Breathing/1.ogg", 1.0},
        {"just above 0.02", true, 0.021, 1, 1.0, 50, 45, 0, "Breathing/1.ogg", 1.0},
        {"exactly 0.02 is rest", true, 0.02, 1, 1.0, 50, 45, 0, "", 1.0},
        {"style 2 at its pitch", true, 0.8, 2, 1.2, 44, 50, 0, "Breathing/2.ogg", 1.2},
        {"style 0 and a 0 pitch: the first file at 1.0", true, 0.8, 0, 0.0, 50, 45, 0, "Breathing/1.ogg", 1.0},
        {"out of range", true, 0.8, 1, 1.0, 50, 120, 0, "", 1.0},
        {"on another floor", true, 0.8, 1, 1.0, 50, 45, 1, "", 1.0},
        {"not an AI", false, 0.8, 1, 1.0, 50, 45, 0, "", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        MpPlayer& p = ai(1, c.x, c.y);
        p.bot = c.bot;
        p.tired = c.tired;
        p.breath = c.breath;
        p.pitch = c.pitch;
        p.floor = c.floor;
        crowdvox::process_crowdvox();
        if (c.heard.empty()) {
            EXPECT_TRUE(manager_.played.empty());
            EXPECT_EQ(player(1).breath_ch, 0);
            continue;
        }
        ASSERT_EQ(manager_.played.size(), 1u);
        const auto& played = manager_.played[0];
        EXPECT_EQ(played.file, sound_file(c.heard));
        EXPECT_TRUE(played.loop);
        EXPECT_DOUBLE_EQ(played.volume, breath_gain(c.x, c.y) * c.tired);
        EXPECT_DOUBLE_EQ(played.pan, line_pan(c.x, c.y));
        EXPECT_DOUBLE_EQ(played.freq, c.freq);
        EXPECT_EQ(player(1).breath_ch, played.id);
    }
}

TEST_F(CrowdvoxTest, AnAisBreathingFollowsItAndStopsWhenItRestsClimbsOrIsOutOfHearing) {
    ai(1, 50.0, 45.0).tired = 0.6;
    crowdvox::process_crowdvox();
    const auto loop = player(1).breath_ch;
    ASSERT_NE(loop, 0);

    // It moves and tires further: the loop follows, no new one is started.
    player(1).x = 58.0;
    player(1).tired = 0.9;
    crowdvox::process_crowdvox();
    ASSERT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(manager_.updates[0].id, loop);
    EXPECT_DOUBLE_EQ(*manager_.updates[0].volume, breath_gain(58.0, 45.0) * 0.9);
    EXPECT_GT(*manager_.updates[0].pan, 0.0);
    EXPECT_EQ(manager_.played.size(), 1u);

    // A wall between: the wall factor and the wall penalty both lower it.
    for (int x = 1; x <= 100; ++x) gs->tile[x][47] = WALL;
    crowdvox::process_crowdvox();
    ASSERT_EQ(manager_.updates.size(), 2u);
    EXPECT_LT(*manager_.updates[1].volume, *manager_.updates[0].volume);
    EXPECT_DOUBLE_EQ(*manager_.updates[1].volume, breath_gain(58.0, 45.0) * 0.9);
    for (int x = 1; x <= 100; ++x) gs->tile[x][47] = GRASS;

    // The loop ended (taken for another sound): it starts again, but only in a free voice. While none is
    // free it waits, asking each tick without taking another sound's voice.
    manager_.finish(loop);
    manager_.refuse = true;
    crowdvox::process_crowdvox();
    crowdvox::process_crowdvox();
    ASSERT_EQ(manager_.played.size(), 3u);
    for (std::size_t n : {1u, 2u}) {
        EXPECT_TRUE(manager_.played[n].no_steal) << "attempt " << n;
        EXPECT_EQ(manager_.played[n].id, 0);
    }
    EXPECT_EQ(player(1).breath_ch, loop) << "still waiting for a voice";
    manager_.refuse = false;
    crowdvox::process_crowdvox();
    ASSERT_EQ(manager_.played.size(), 4u);
    EXPECT_TRUE(manager_.played[3].no_steal);
    const auto again = player(1).breath_ch;
    EXPECT_EQ(again, manager_.played[3].id);
    EXPECT_NE(again, 0);
    // A loop started for the first time may take a voice over, as every new sound may.
    EXPECT_FALSE(manager_.played[0].no_steal);

    struct Case {
        const char* what;
        std::function<void(MpPlayer&)> change;
    };
    const Case stops[] = {
        {"it rests", [](MpPlayer& p) { p.tired = 0.0; }},
        {"it climbs to another floor", [](MpPlayer& p) { p.floor = 2; }},
        {"it walks out of hearing", [](MpPlayer& p) { p.y = -40.0; }},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        ai(2, 50.0, 45.0).tired = 0.6;
        crowdvox::process_crowdvox();
        const auto ch = player(2).breath_ch;
        ASSERT_NE(ch, 0);
        c.change(player(2));
        crowdvox::process_crowdvox();
        EXPECT_EQ(manager_.stops, (std::vector<sound::ChannelId>{ch}));
        EXPECT_EQ(player(2).breath_ch, 0);
    }
}

TEST_F(CrowdvoxTest, ABreathingLoopNotStartedLeavesNoAngleForTheNextSound) {
    struct Case {
        const char* what;
        int breath;
        bool played;
    };
    const Case cases[] = {{"a loop that starts takes the angle itself", 2, true}, {"no file for the style", 9, false}};
    gs->hrtf_enabled = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        MpPlayer& p = ai(1, 56.0, 45.0);
        p.tired = 0.5;
        p.breath = c.breath;
        crowdvox::process_crowdvox();
        EXPECT_EQ(manager_.played.size(), c.played ? 1u : 0u);
        // The recording manager does not take the angle, so only a sound that was played leaves one.
        EXPECT_EQ(sound::detail::hrtf_take().has_value(), c.played);
    }
}

// ---- AIs: lines ----

TEST_F(CrowdvoxTest, AnAiSaysTheLineItsStateCallsForAtItsChance) {
    struct Case {
        const char* what;
        int goal;
        bool behflee, guard;
        int voice;
        double x, y;
        std::vector<int> answers;
        Ranges asked;
        std::string heard;  // "" = nothing
    };
    const std::vector<Case> cases = {
        {"cowering: hide, 1 in 53", 6, false, false, 1, 50, 40, {1, 1}, {{1, 53}, {1, 1}}, "civilians/1/hide1.ogg"},
        {"following: follow, 1 in 110", 7, false, false, 1, 50, 40, {1, 2}, {{1, 110}, {1, 2}},
         "civilians/1/follow2.ogg"},
        {"fleeing: flee, 1 in 25", 4, false, false, 3, 50, 40, {1, 2}, {{1, 25}, {1, 2}}, "civilians/3/flee2.ogg"},
        {"seeking (5): hiding, 1 in 70", 5, false, false, 1, 50, 40, {1, 2}, {{1, 70}, {1, 2}},
         "civilians/1/hiding2.ogg"},
        {"seeking (8): hiding", 8, false, false, 1, 50, 40, {1, 1}, {{1, 70}, {1, 2}}, "civilians/1/hiding1.ogg"},
        {"on guard (9): the guard folder, 1 in 450", 9, false, true, 2, 50, 40, {1, 3}, {{1, 450}, {1, 3}},
         "guards/2/guard3.ogg"},
        {"on guard (11) without the guard flag: still the guard folder", 11, false, false, 2, 50, 40, {1, 1},
         {{1, 450}, {1, 3}}, "guards/2/guard1.ogg"},
        {"a guard fleeing the behemoth: behemoth, 1 in 37", 9, true, true, 1, 50, 40, {1, 1}, {{1, 37}, {1, 1}},
         "guards/1/behemoth1.ogg"},
        {"a civilian fleeing the behemoth: flee, 1 in 20", 0, true, false, 1, 50, 40, {1, 1}, {{1, 20}, {1, 1}},
         "civilians/1/flee1.ogg"},
        {"a goal without lines: nothing drawn", 0, false, false, 1, 50, 40, {}, {}, ""},
        {"any draw but 1 is silent", 6, false, false, 1, 50, 40, {2}, {{1, 53}}, ""},
        {"voice 0 speaks from folder 1", 6, false, false, 0, 50, 40, {1, 1}, {{1, 53}, {1, 1}},
         "civilians/1/hide1.ogg"},
        {"a negative voice speaks from folder 1", 6, false, false, -4, 50, 40, {1, 1}, {{1, 53}, {1, 1}},
         "civilians/1/hide1.ogg"},
        {"names matched without regard to letter case", 4, false, false, 5, 50, 40, {1, 1}, {{1, 25}, {1, 1}},
         "civilians/5/FLEE1.OGG"},
        {"a folder without the prefix's files: no line", 6, false, false, 3, 50, 40, {1}, {{1, 53}}, ""},
        {"71 tiles away on an axis: nothing drawn", 6, false, false, 1, 121, 50, {}, {}, ""},
        {"70 tiles away: drawn, but out of the lines' range", 6, false, false, 1, 120, 50, {1, 1}, {{1, 53}, {1, 1}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        draws_.asked.clear();
        draws_.answers.assign(c.answers.begin(), c.answers.end());
        MpPlayer& p = ai(1, c.x, c.y);
        p.goal = p.prev_goal = c.goal;
        p.behflee = c.behflee;
        p.guard = c.guard;
        p.voice = c.voice;
        p.pitch = 0.9;
        crowdvox::process_crowdvox();
        EXPECT_EQ(draws_.asked, c.asked);
        if (c.heard.empty()) {
            EXPECT_TRUE(manager_.played.empty());
            EXPECT_EQ(player(1).cry, 0);
            continue;
        }
        ASSERT_EQ(manager_.played.size(), 1u);
        const auto& line = manager_.played[0];
        EXPECT_EQ(line.file, sound_file(c.heard));
        EXPECT_EQ(player(1).cry, line.id);
        EXPECT_FALSE(line.loop);
        EXPECT_DOUBLE_EQ(line.freq, 0.9);
        EXPECT_DOUBLE_EQ(line.volume, line_gain(c.x, c.y));
        EXPECT_DOUBLE_EQ(line.pan, line_pan(c.x, c.y));
    }
}

TEST_F(CrowdvoxTest, AnAiConfirmsOnceWhenItStartsFollowing) {
    MpPlayer& p = ai(1, 50.0, 40.0);
    p.goal = p.prev_goal = 4;  // fleeing
    draws_.answers = {1, 1};
    crowdvox::process_crowdvox();
    const auto flee = player(1).cry;
    ASSERT_NE(flee, 0);
    EXPECT_EQ(manager_.played.back().file, sound_file("civilians/1/flee1.ogg"));

    // It turns to following while the flee line plays: the confirmation starts at once, with no chance
    // drawn, and only the variant (follow1, follow2; follow4 lies past the gap).
    player(1).goal = 7;
    draws_.asked.clear();
    draws_.answers = {2};
    crowdvox::process_crowdvox();
    EXPECT_EQ(draws_.asked, (Ranges{{1, 2}}));
    ASSERT_EQ(manager_.played.size(), 2u);
    EXPECT_EQ(manager_.played[1].file, sound_file("civilians/1/follow2.ogg"));
    const auto confirmation = player(1).cry;
    EXPECT_EQ(confirmation, manager_.played[1].id);
    EXPECT_TRUE(manager_.is_playing(flee)) << "the older line plays out";
    EXPECT_EQ(player(1).prev_goal, 7);

    // Still following: no second confirmation; the confirmation is re-aimed, the flee line is not.
    manager_.clear_log();
    draws_.asked.clear();
    crowdvox::process_crowdvox();
    EXPECT_TRUE(manager_.played.empty());
    EXPECT_TRUE(draws_.asked.empty()) << "one line at a time";
    ASSERT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(manager_.updates[0].id, confirmation);

    // An AI that arrives already following (the session sets prev_goal to its goal) does not confirm;
    // a confirmation far away is tried but not heard.
    struct Case {
        const char* what;
        int prev_goal;
        double x;
        Ranges asked;
        bool heard;
    };
    const Case cases[] = {
        {"arrives following", 7, 50.0, {{1, 110}}, false},
        {"starts following 100 tiles away", 0, 150.0, {{1, 2}}, false},
        {"starts following 60 tiles away", 0, 110.0, {{1, 2}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gs->mp_players.clear();
        manager_.clear_log();
        draws_.asked.clear();
        draws_.answers.clear();
        MpPlayer& q = ai(2, c.x, 50.0);
        q.goal = 7;
        q.prev_goal = c.prev_goal;
        crowdvox::process_crowdvox();
        EXPECT_EQ(draws_.asked, c.asked);
        EXPECT_EQ(manager_.played.size(), c.heard ? 1u : 0u);
        EXPECT_EQ(player(2).cry != 0, c.heard);
    }
}

TEST_F(CrowdvoxTest, ALineFollowsTheListenerAndTheAiUntilItEnds) {
    MpPlayer& p = ai(1, 50.0, 40.0);
    p.goal = p.prev_goal = 6;
    draws_.answers = {1, 1};
    crowdvox::process_crowdvox();
    const auto line = player(1).cry;
    ASSERT_NE(line, 0);

    // The listener turns to face east: the AI, to the north, is now on the left.
    gs->mytheda = 0.0;
    player(1).x = 52.0;
    crowdvox::process_crowdvox();
    ASSERT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(manager_.updates[0].id, line);
    EXPECT_DOUBLE_EQ(*manager_.updates[0].volume, line_gain(52.0, 40.0));
    EXPECT_DOUBLE_EQ(*manager_.updates[0].pan, line_pan(52.0, 40.0));
    EXPECT_LT(*manager_.updates[0].pan, 0.0);

    // Out of range: the line keeps its last level and pan.
    player(1).y = -30.0;
    crowdvox::process_crowdvox();
    EXPECT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(player(1).cry, line);

    // On another floor: its line plays on, no longer re-aimed.
    player(1).y = 40.0;
    player(1).floor = 1;
    crowdvox::process_crowdvox();
    EXPECT_EQ(manager_.updates.size(), 1u);
    EXPECT_TRUE(manager_.stops.empty());

    // Ended: the next tick clears it, and a new line may be drawn.
    player(1).floor = 0;
    manager_.finish(line);
    draws_.asked.clear();
    draws_.answers = {5};
    crowdvox::process_crowdvox();
    EXPECT_EQ(player(1).cry, 0);
    EXPECT_EQ(draws_.asked, (Ranges{{1, 53}}));
}

TEST_F(CrowdvoxTest, VariantsAreCountedOncePerFolderAndPrefix) {
    const std::string folder = crowdvox::detail::civ_folder(1);
    EXPECT_EQ(folder, sound_file("civilians/1"));
    draws_.answers = {1};
    EXPECT_EQ(crowdvox::detail::pick_variant(folder, "follow"), sound_file("civilians/1/follow1.ogg"));
    EXPECT_EQ(draws_.asked.back(), std::make_pair(1, 2)) << "follow4 lies past the gap";
    // A file added while the program runs is not counted.
    folder_.write("sounds/civilians/1/follow3.ogg", "");
    draws_.answers = {2};
    EXPECT_EQ(crowdvox::detail::pick_variant(folder, "follow"), sound_file("civilians/1/follow2.ogg"));
    EXPECT_EQ(draws_.asked.back(), std::make_pair(1, 2));
    // Nor is a folder that had none.
    const std::string empty = crowdvox::detail::guard_folder(7);
    const std::size_t asked = draws_.asked.size();
    EXPECT_EQ(crowdvox::detail::pick_variant(empty, "guard"), "");
    folder_.write("sounds/guards/7/guard1.ogg", "");
    EXPECT_EQ(crowdvox::detail::pick_variant(empty, "guard"), "");
    EXPECT_EQ(draws_.asked.size(), asked) << "nothing is drawn from an empty folder";
    // Folders and files in other letter case, as a Windows pack has them.
    folder_.write("pack/CIVILIANS/2/Hide1.OGG", "");
    folder_.write("pack/CIVILIANS/2/hide2.ogg", "");
    draws_.answers = {2};
    EXPECT_EQ(crowdvox::detail::pick_variant((folder_.path() / "pack/civilians/2").string(), "HIDE"),
              (folder_.path() / "pack/CIVILIANS/2/hide2.ogg").string());
    EXPECT_EQ(draws_.asked.back(), std::make_pair(1, 2));
    EXPECT_EQ(crowdvox::detail::breath_path(-1), sound_file("Breathing/1.ogg"));
    EXPECT_EQ(crowdvox::detail::breath_path(3), sound_file("Breathing/3.ogg"));
}

// ---- The player's own breathing ----

TEST_F(CrowdvoxTest, ThePlayersBreathingFollowsStamina) {
    struct Case {
        const char* what;
        double factor;
        double level;  // 0 = no loop
    };
    const Case cases[] = {
        {"full stamina", 1.0, 0.0},     {"0.8 exactly is silent", 0.8, 0.0}, {"0.7", 0.7, 0.25},
        {"0.6", 0.6, 0.5},              {"0.5", 0.5, 0.75},                  {"0.4 exactly is full", 0.4, 1.0},
        {"exhausted", 0.0, 1.0},        {"just under 0.8", 0.79, 0.025},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(crowdvox::detail::breath_intensity(c.factor), c.level, 1e-12);
        gs->breath_ch = 0;
        manager_.clear_log();
        FakeStamina::value = c.factor;
        crowdvox::process_player_breathing();
        if (c.level == 0.0) {
            EXPECT_TRUE(manager_.played.empty());
            EXPECT_EQ(gs->breath_ch, 0);
            continue;
        }
        ASSERT_EQ(manager_.played.size(), 1u);
        const auto& loop = manager_.played[0];
        EXPECT_EQ(loop.file, sound_file("Breathing/1.ogg"));
        EXPECT_NEAR(loop.volume, c.level, 1e-12);
        EXPECT_EQ(loop.pan, 0.0) << "centred";
        EXPECT_TRUE(loop.loop);
        EXPECT_EQ(loop.freq, 1.0);
        EXPECT_EQ(gs->breath_ch, loop.id);
        manager_.finish(loop.id);
    }
    EXPECT_GT(FakeStamina::calls, 0) << "the stamina model is asked";
}

TEST_F(CrowdvoxTest, PanicSprintingRaisesTheBreathingSmoothlyAndItFallsAfter) {
    // From rest: 0.12, 0.226 and 0.318 on the first three ticks, 0.472 after 5, 0.722 after 10, 0.922
    // after 20; the loop is re-levelled, never restarted.
    gs->panic = true;
    std::vector<double> levels;
    for (int tick = 1; tick <= 20; ++tick) {
        const std::size_t plays = manager_.played.size(), updates = manager_.updates.size();
        crowdvox::process_player_breathing();
        if (manager_.played.size() > plays) levels.push_back(manager_.played.back().volume);
        if (manager_.updates.size() > updates) {
            levels.push_back(*manager_.updates.back().volume);
            EXPECT_EQ(*manager_.updates.back().pan, 0.0);
            EXPECT_EQ(manager_.updates.back().id, gs->breath_ch);
        }
    }
    ASSERT_EQ(levels.size(), 20u);
    EXPECT_EQ(manager_.played.size(), 1u);
    EXPECT_NEAR(levels[0], 0.12, 1e-9);
    EXPECT_NEAR(levels[1], 0.226, 1e-3);
    EXPECT_NEAR(levels[2], 0.318, 1e-3);
    EXPECT_NEAR(levels[4], 0.472, 1e-3);
    EXPECT_NEAR(levels[9], 0.722, 1e-3);
    EXPECT_NEAR(levels[19], 0.922, 1e-3);

    // Stamina above the panic level wins.
    FakeStamina::value = 0.0;
    crowdvox::process_player_breathing();
    EXPECT_EQ(*manager_.updates.back().volume, 1.0);

    // After a full panic level the breathing fades and stops on the 31st tick.
    FakeStamina::value = 1.0;
    for (int i = 0; i < 200; ++i) crowdvox::process_player_breathing();  // as near full as it gets
    gs->panic = false;
    const auto loop = gs->breath_ch;
    int stopped_on = 0;
    for (int tick = 1; tick <= 40 && !stopped_on; ++tick) {
        crowdvox::process_player_breathing();
        if (gs->breath_ch == 0) stopped_on = tick;
    }
    EXPECT_EQ(stopped_on, 31);
    EXPECT_EQ(manager_.stops, (std::vector<sound::ChannelId>{loop}));
}

TEST_F(CrowdvoxTest, DeathStopsTheBreathingAndCalmsIt) {
    gs->panic = true;
    for (int i = 0; i < 10; ++i) crowdvox::process_player_breathing();
    const auto loop = gs->breath_ch;
    ASSERT_NE(loop, 0);
    gs->isdead = true;
    crowdvox::process_player_breathing();
    EXPECT_EQ(manager_.stops, (std::vector<sound::ChannelId>{loop}));
    EXPECT_EQ(gs->breath_ch, 0);
    EXPECT_EQ(crowdvox::detail::panic_breath(), 0.0);
    // Back alive and sprinting: the rise starts over from rest.
    gs->isdead = false;
    crowdvox::process_player_breathing();
    EXPECT_NEAR(manager_.played.back().volume, 0.12, 1e-12);
}

TEST_F(CrowdvoxTest, TheBreathingStyleChoosesTheFileAndAMissingFileIsTriedAgain) {
    FakeStamina::value = 0.0;
    gs->breath_style = 0;
    crowdvox::process_player_breathing();
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, sound_file("Breathing/1.ogg"));

    gs->breath_ch = 0;
    gs->breath_style = 2;
    crowdvox::process_player_breathing();
    EXPECT_EQ(manager_.played.back().file, sound_file("Breathing/2.ogg"));

    // A style the pack lacks stays silent until its file appears; the pack is asked for a missing
    // name again a second later (the clock, stepped here).
    std::int64_t& engine_ns = tbtest::SteppedClock::monotonic_ns;
    gs->breath_ch = 0;
    gs->breath_style = 9;
    manager_.clear_log();
    crowdvox::process_player_breathing();
    EXPECT_TRUE(manager_.played.empty());
    folder_.write("sounds/Breathing/9.ogg", "");
    engine_ns += 1'000'000'000;
    crowdvox::process_player_breathing();
    ASSERT_EQ(manager_.played.size(), 1u);
    EXPECT_EQ(manager_.played[0].file, sound_file("Breathing/9.ogg"));
}

// ---- The player's own burning ----

TEST_F(CrowdvoxTest, ThePlayerBurnsWhileTheBurningTimeLiesAhead) {
    gs->burning_until = now_ + 0.4;
    draws_.answers = {2};
    crowdvox::process_player_fire();
    EXPECT_EQ(draws_.asked, (Ranges{{1, 3}}));
    ASSERT_EQ(manager_.played.size(), 1u);
    const auto& loop = manager_.played[0];
    EXPECT_EQ(loop.file, sound_file("Ambience/Fire2.ogg"));
    EXPECT_EQ(loop.volume, 1.0);
    EXPECT_EQ(loop.pan, 0.0);
    EXPECT_TRUE(loop.loop);
    EXPECT_EQ(loop.freq, 1.0);
    EXPECT_EQ(gs->fire_ch, loop.id);

    // A running loop is left alone; one that ended starts again with a new draw.
    now_ += 0.2;
    crowdvox::process_player_fire();
    EXPECT_EQ(manager_.played.size(), 1u);
    EXPECT_TRUE(manager_.updates.empty());
    manager_.finish(loop.id);
    draws_.answers = {3};
    crowdvox::process_player_fire();
    ASSERT_EQ(manager_.played.size(), 2u);
    EXPECT_EQ(manager_.played[1].file, sound_file("Ambience/Fire3.ogg"));

    // The burning time reached exactly: it stops.
    const auto burning = gs->fire_ch;
    now_ = gs->burning_until;
    crowdvox::process_player_fire();
    EXPECT_EQ(manager_.stops, (std::vector<sound::ChannelId>{burning}));
    EXPECT_EQ(gs->fire_ch, 0);
    crowdvox::process_player_fire();
    EXPECT_EQ(manager_.played.size(), 2u);
}

TEST_F(CrowdvoxTest, DeathPutsTheBurningOut) {
    struct Case {
        const char* what;
        bool is_zombie;
    };
    for (const Case c : {Case{"a human", false}, Case{"a zombie", true}}) {
        SCOPED_TRACE(c.what);
        manager_.clear_log();
        gs->isdead = false;
        gs->fire_ch = 0;
        gs->is_zombie = c.is_zombie;
        gs->burning_until = now_ + 0.4;
        crowdvox::process_player_fire();
        const auto loop = gs->fire_ch;
        ASSERT_NE(loop, 0) << "both burn";
        gs->isdead = true;
        crowdvox::process_player_fire();
        EXPECT_EQ(manager_.stops, (std::vector<sound::ChannelId>{loop}));
        EXPECT_EQ(gs->fire_ch, 0);
    }
}

}  // namespace
