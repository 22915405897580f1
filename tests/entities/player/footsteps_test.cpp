// The player's own footsteps: the cadence, alternating feet from foot 2, the sample point ahead of
// the foot, the surface rules, the numbered variants scanned once per folder, the "Deep" fallback and
// the steps volume.
#include <SDL.h>

#include <algorithm>
#include <memory>
#include <set>

#include "player_fixture.h"
#include "support/virtual_pad.h"
#include "systems/gamepad.h"

namespace {

using namespace playertest;

// Drives the footstep code at three depths: update_step_delay() adds to gs->stepdelay,
// process_footsteps() turns a full delay into a step and swaps feet, and play_footstep() plays the
// step of gs->nextfoot at once. What sounds is read back through played(), so a loop that counts
// sounds clears that record before each case.
class FootstepsTest : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Grass gets two variants, the rest one each. Lava gets no folder, which the "Deep"
        // fallback cases rely on.
        for (const char* f : {"Steps/Grass/Run1.ogg", "Steps/Grass/Run2.ogg", "Steps/Gravel/Run1.ogg",
                              "Steps/Deep/Run1.ogg", "Steps/Mud/Run1.ogg", "Steps/Rock/Run1.ogg"})
            put_sound(f);
    }
    // The surface folder of each footstep played.
    std::vector<std::string> folders() {
        // Expects each recorded path to start with the Steps folder of the pack: that prefix is
        // cut by length, without comparing it, and the surface is what stands before the next
        // slash.
        std::vector<std::string> out;
        const std::string steps = pack("Steps/");
        for (const Played& p : played()) {
            const std::string rest = p.path.substr(steps.size());
            out.push_back(rest.substr(0, rest.find('/')));
        }
        return out;
    }
};

TEST_F(FootstepsTest, TheCadence) {
    struct Case {
        const char* what;
        int movespeed;
        double speed;
        double added;
    };
    const std::vector<Case> cases = {
        {"run", 3, 0.3, 0.75 * 3.375},
        {"sneak: the 0.3 floor applies", 1, 0.066, 0.3 * 0.7425},
        {"walk", 2, 0.132, 0.33 * 1.485},
        {"any other mode counts as a run", 0, 0.3, 0.75 * 3.375},
        {"panicking run", 3, 0.45, 1.125 * 3.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs->movespeed = c.movespeed;
        // Starting from 1.0 instead of 0 shows that the delay is added to, not overwritten.
        gs->stepdelay = 1.0;
        player::detail::update_step_delay(c.speed);
        EXPECT_NEAR(gs->stepdelay, 1.0 + c.added, 1e-12);
    }
}

TEST_F(FootstepsTest, AStepEveryFourthMovingTickAtARunAndEveryThirtySixthSneaking) {
    struct Case {
        const char* what;
        int movespeed;
        std::vector<int> ticks;
    };
    const std::vector<Case> cases = {{"run", 3, {4, 8, 12, 16}}, {"sneak", 1, {36, 72}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string row(80, GRASS);
        // The row is far longer than the walk: 16 running ticks or 72 sneaking ones cover under
        // five tiles, so no wall or map edge disturbs the count.
        load({row, row, row}, 2.0, 2.0, 0);
        player::init_player();
        gs->movespeed = c.movespeed;
        gs->goingforward = 1;
        played().clear();
        std::vector<int> at;
        // Ends on the tick of the last expected step, which is why the delay can be compared with
        // exactly 0 after the loop.
        for (int tick = 1; tick <= c.ticks.back(); ++tick) {
            const std::size_t before = played().size();
            player::process_movement();
            if (played().size() > before) at.push_back(tick);
        }
        EXPECT_EQ(at, c.ticks);
        EXPECT_EQ(gs->stepdelay, 0.0) << "what went beyond a step is dropped";
    }
}

// process_footsteps() switches gs->nextfoot before it plays, so afterwards the field names the
// foot that has just sounded. The sample point lies 0.8 tiles away at 45 degrees to the facing,
// about 0.57 ahead and 0.57 to the side, and is rounded to the nearest tile.
TEST_F(FootstepsTest, TheFeetAlternateFromFoot2SamplingAheadLeftThenRight) {
    // Facing east at (10, 10): foot 2 samples (10.57, 9.44), tile (11, 9); foot 1 (10.57, 10.56),
    // tile (11, 11).
    std::vector<std::string> rows(12, std::string(12, GRASS));
    // Tiles count from 1 and strings from 0, and the row (y) comes first. Only foot 2's tile is
    // gravel, so the folder played tells which side was sampled.
    rows[9 - 1][11 - 1] = GRAVEL;
    load(rows, 10.0, 10.0, 0);
    gs->myspeed = 0.3;
    std::vector<int> feet;
    for (int i = 0; i < 4; ++i) {
        // Exactly 8 is already enough for a step. The delay has to be refilled each time because a
        // step uses it up.
        gs->stepdelay = 8.0;
        player::detail::process_footsteps();
        feet.push_back(gs->nextfoot);
    }
    EXPECT_EQ(feet, (std::vector<int>{2, 1, 2, 1}));
    EXPECT_EQ(folders(), (std::vector<std::string>{"Gravel", "Grass", "Gravel", "Grass"}));
    EXPECT_EQ(gs->current_surface, "Grass");
    // Below 8 nothing is due.
    gs->stepdelay = 7.999;
    player::detail::process_footsteps();
    EXPECT_EQ(played().size(), 4u);
    EXPECT_EQ(gs->nextfoot, 1);
}

// The longer reach depends on the size of the speed, not its sign, so a fast step backwards
// (-0.45) samples as far ahead as a fast one forwards. 0.33 still uses the short distance.
TEST_F(FootstepsTest, OnlyASpeedAboveAPlainRunSamplesFurtherAhead) {
    // Facing east at (9.7, 10), foot 1: 0.8 tiles ahead lands on tile (10, 11), 1.2 on (11, 11).
    std::vector<std::string> rows(12, std::string(12, GRASS));
    rows[11 - 1][11 - 1] = GRAVEL;
    load(rows, 9.7, 10.0, 0);
    struct Case {
        double myspeed;
        const char* folder;
    };
    for (const Case& c : {Case{0.3, "Grass"}, Case{0.33, "Grass"}, Case{0.45, "Gravel"}, Case{-0.45, "Gravel"}}) {
        SCOPED_TRACE(c.myspeed);
        played().clear();
        gs->myspeed = c.myspeed;
        gs->nextfoot = 1;
        player::detail::play_footstep();
        EXPECT_EQ(folders(), std::vector<std::string>{c.folder});
    }
}

// play_footstep() is called directly, so gs->nextfoot is the foot that gets sampled. From (5, 5)
// foot 1 reads tile (6, 6) and foot 2 tile (6, 4), both outside the single tile set to `under`.
// That tile matters only when the sampled one names a sound file instead of a folder.
TEST_F(FootstepsTest, TheSurfaceRules) {
    // The player stands on (5, 5) facing east; both feet sample tiles of the kind `around`.
    struct Case {
        const char* what;
        char around;
        char under;
        int foot;
        bool nest;
        std::string played;  // "" = no footstep
        std::string surface;
    };
    const std::vector<Case> cases = {
        {"the tile's folder", GRASS, GRASS, 1, false, "Steps/Grass/Run", "Grass"},
        {"void", VOID, GRASS, 1, false, "", ""},
        {"a tile without a sound", BARE, GRASS, 1, false, "", ""},
        {"a sound file: the player's own tile instead", BRICK, GRAVEL, 1, false, "Steps/Gravel/Run", "Gravel"},
        {"a sound file under the player too", BRICK, BRICK, 1, false, "", ""},
        {"a sound file, nothing under the player", BRICK, BARE, 1, false, "", ""},
        {"river water, foot 1: silent", POND, GRASS, 1, false, "", ""},
        {"river water, foot 2: deep", POND, GRASS, 2, false, "Steps/Deep/Run", "Deep"},
        {"a sound file, the player in the river, foot 2", BRICK, POND, 2, false, "Steps/Deep/Run", "Deep"},
        {"a nest on open ground: mud", GRASS, GRASS, 1, true, "Steps/Mud/Run", "Mud"},
        {"a nest on a wall: rock", BRICK, GRASS, 1, true, "Steps/Rock/Run", "Rock"},
        {"a nest over void: mud", VOID, GRASS, 1, true, "Steps/Mud/Run", "Mud"},
        {"no folder for the surface: deep", LAVA, GRASS, 1, false, "Steps/Deep/Run", "Deep (fallback from Lava)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rows(9, std::string(9, c.around));
        rows[5 - 1][5 - 1] = c.under;
        load(rows, 5.0, 5.0, 0);
        gs->nest_tiles.clear();
        // Covers the whole map on floor 0, so the sampled tile is a nest tile whichever foot is
        // used.
        if (c.nest)
            for (int x = 1; x <= 9; ++x)
                for (int y = 1; y <= 9; ++y) gs->nest_tiles[0].insert({x, y});
        gs->nest_tiles[2].insert({1, 1});  // another floor's nests do not count
        // A marker value: a silent outcome must leave the surface as it was, so the marker has to
        // survive.
        gs->current_surface = "before";
        gs->nextfoot = c.foot;
        gs->myspeed = 0.3;
        played().clear();
        player::detail::play_footstep();
        if (c.played.empty()) {
            EXPECT_TRUE(played().empty());
            EXPECT_EQ(gs->current_surface, "before");
        } else {
            // Stops here on a wrong count, because the checks below read the first element.
            ASSERT_EQ(played().size(), 1u);
            EXPECT_TRUE(played()[0].path.starts_with(pack(c.played))) << played()[0].path;
            EXPECT_EQ(gs->current_surface, c.surface);
            EXPECT_EQ(played()[0].pan, 0.0);
            EXPECT_EQ(played()[0].status, -1);
            EXPECT_EQ(played()[0].freq, 1.0);
            EXPECT_FALSE(played()[0].loop);
        }
    }
}

// Lava has no folder of its own and the fallback is removed before the first step. With neither,
// nothing plays and the surface noted earlier stays.
TEST_F(FootstepsTest, WithoutDeepEitherTheStepIsSilent) {
    std::filesystem::remove_all(dir_.path() / "sounds" / "Steps" / "Deep");
    std::vector<std::string> rows(9, std::string(9, LAVA));
    load(rows, 5.0, 5.0, 0);
    gs->current_surface = "Grass";
    player::detail::play_footstep();
    EXPECT_TRUE(played().empty());
    EXPECT_EQ(gs->current_surface, "Grass");
}

// The volume follows stepsvolume2 * 50 - 5300, capped at 0: 50 gives -2800, 106 reaches 0 exactly
// and 200 stays there. Zero and below do not follow the line but skip the sound altogether, so 0
// never turns into -5300.
TEST_F(FootstepsTest, TheStepsVolume) {
    std::vector<std::string> rows(9, std::string(9, GRASS));
    load(rows, 5.0, 5.0, 0);
    struct Case {
        int stepsvolume2;
        std::optional<double> volume;  // none: silent
    };
    const std::vector<Case> cases = {{100, -300.0}, {50, -2800.0}, {10, -4800.0}, {1, -5250.0}, {106, 0.0},
                                     {200, 0.0},    {0, std::nullopt}, {-5, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepsvolume2);
        played().clear();
        gs->stepsvolume2 = c.stepsvolume2;
        player::detail::play_footstep();
        if (c.volume) {
            ASSERT_EQ(played().size(), 1u);
            EXPECT_EQ(played()[0].volume, *c.volume);
        } else {
            EXPECT_TRUE(played().empty());
            EXPECT_EQ(gs->current_surface, "Grass") << "the surface is noted even when silent";
        }
    }
}

TEST_F(FootstepsTest, TheVariantScanReadsEachFolderOnce) {
    for (const char* f : {"Steps/Odd/run2.OGG", "Steps/Odd/Run10.ogg", "Steps/Odd/Run.ogg", "Steps/Odd/Runx.ogg",
                          "Steps/Odd/Run3.wav", "Steps/Odd/walk4.ogg", "Steps/Odd/Run+7.ogg"})
        put_sound(f);
    const std::string root = config::SOUND_PATH;
    // Letter case is ignored and "+7" reads as 7, while a missing number, other letters, another
    // extension or another stem drop the file. The result is in numeric order, 10 after 7,
    // whatever order the directory lists them in.
    EXPECT_EQ(player::detail::get_step_variants("Odd", root), (std::vector<int>{2, 7, 10}));
    EXPECT_EQ(player::detail::get_step_variants("Missing", root), std::vector<int>{1});
    std::filesystem::create_directories(dir_.path() / "sounds" / "Steps" / "Empty");
    // An existing folder without a usable file gives the same {1} as a missing one.
    EXPECT_EQ(player::detail::get_step_variants("Empty", root), std::vector<int>{1});
    // A pack made with other letter case.
    dir_.write("other/steps/cobbles/RUN4.ogg", "");
    EXPECT_EQ(player::detail::get_step_variants("Cobbles", (dir_.path() / "other").string()), std::vector<int>{4});
    // Files added later are not seen: each surface is scanned once.
    put_sound("Steps/Odd/Run1.ogg");
    put_sound("Steps/Empty/Run6.ogg");
    EXPECT_EQ(player::detail::get_step_variants("Odd", root), (std::vector<int>{2, 7, 10}));
    EXPECT_EQ(player::detail::get_step_variants("Empty", root), std::vector<int>{1});
}

TEST_F(FootstepsTest, EachStepDrawsOneOfTheFolder_sVariants) {
    // Added before the first step, since the grass folder is read just once.
    put_sound("Steps/Grass/Run5.ogg");
    std::vector<std::string> rows(9, std::string(9, GRASS));
    load(rows, 5.0, 5.0, 0);
    std::set<std::string> heard;
    // Enough draws that missing one of three variants by chance is practically impossible. The set
    // below drops the repeats.
    for (int i = 0; i < 200; ++i) {
        gs->nextfoot = 1 + i % 2;
        player::detail::play_footstep();
    }
    for (const Played& p : played()) heard.insert(p.path);
    EXPECT_EQ(heard, (std::set<std::string>{pack("Steps/Grass/Run1.ogg"), pack("Steps/Grass/Run2.ogg"),
                                            pack("Steps/Grass/Run5.ogg")}));
}

// A tile's sound name comes from the map and becomes part of a path, so a name with ".." in it
// must play nothing, both as a footstep and as a wall hit. The record is not cleared between the
// calls, so the single check at the end covers all three.
TEST_F(FootstepsTest, AMapSoundThatWouldLeaveItsFolderPlaysNothing) {
    put_sound("Obstacles/Steps/Grass/Run1.ogg");
    std::vector<std::string> rows(9, std::string(9, GRASS));
    load(rows, 5.0, 5.0, 0);
    gs->tilesound[1] = "../Obstacles";
    player::detail::play_footstep();
    player::detail::play_wall_hit_sound(5.0, 5.0);
    gs->tilesound[1] = "..";
    player::detail::play_footstep();
    EXPECT_TRUE(played().empty());
}

}  // namespace

namespace {

using namespace playertest;

// A panicking footfall is felt on the controller (a virtual one here), even with the steps silent.
class SprintRumbleTest : public FootstepsTest {
protected:
    void SetUp() override {
        FootstepsTest::SetUp();
        // Has to be set before SDL_Init(), which is when SDL reads it.
        env_.set("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // The pad can only be attached once SDL's joystick part is running, and it has to exist
        // before gamepad::init() looks for controllers.
        pad_ = std::make_unique<tbtest::VirtualPad>();
        ::testing::internal::CaptureStdout();
        gamepad::init();
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        // Undoes SetUp() in reverse: the gamepad code lets go of its controllers, then the virtual
        // pad goes, and only then SDL itself. This also runs when SDL_Init() failed, and then pad_
        // is still null.
        gamepad::detail::close_all();
        pad_.reset();
        SDL_Quit();
        FootstepsTest::TearDown();
    }
    std::unique_ptr<tbtest::VirtualPad> pad_;
    tbtest::ScopedEnv env_;
};

TEST_F(SprintRumbleTest, EachPanickingFootfallRumbles) {
    using Rumbles = std::vector<tbtest::VirtualPad::Rumble>;
    std::vector<std::string> rows(9, std::string(9, GRASS));
    // Foot 2 samples (6, 4), which stays grass, so the choice of foot alone decides between a
    // footfall and none.
    rows[6 - 1][6 - 1] = VOID;  // foot 1's sample point
    load(rows, 5.0, 5.0, 0);
    struct Case {
        const char* what;
        bool panic;
        int foot;
        int stepsvolume2;
        Rumbles expected;
        std::size_t played;
    };
    const std::vector<Case> cases = {
        {"a panicking footfall", true, 2, 100, {{8257, 4587}}, 1},
        {"felt even with the steps silent", true, 2, 0, {{8257, 4587}}, 0},
        {"no panic, no rumble", false, 2, 100, {}, 1},
        {"no footstep on void, no rumble", true, 1, 100, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stopping comes before clearing, so anything the stop itself sends to the pad is not
        // counted for the case.
        gamepad::stop_rumble();
        pad_->rumbles.clear();
        played().clear();
        gs->panic = c.panic;
        gs->nextfoot = c.foot;
        gs->stepsvolume2 = c.stepsvolume2;
        player::detail::play_footstep();
        EXPECT_EQ(pad_->rumbles, c.expected);
        EXPECT_EQ(played().size(), c.played);
    }
}

}  // namespace
