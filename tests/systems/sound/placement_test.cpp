// Placing a sound (`hear`, `play_at`, `relevel_at`): the level and pan the positional model, the walls,
// the producer's boost and the floors give, the flags that reach the manager, and the 3-D angle that
// only a sound that plays takes.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "sound_fixtures.h"
#include "support/fake_sound.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

// A manager that records what it is asked (with the 3-D angle each call took) and can refuse or fail.
class PlacedManager final : public tbtest::QuietSoundManager {
public:
    // One recorded play call. Volume and pan are on the mixer's scale, which is why the tests
    // compare them with `ds_volume_to_mixer` and `ds_pan_to_mixer`. The angle is no argument of
    // the call: it is what `hrtf_take` returned at that moment, empty when nothing was waiting.
    struct Play {
        std::string file;
        double volume, pan;
        int status;
        bool loop, no_steal;
        double freq;
        bool mono;
        int muffle;
        std::optional<double> angle;
    };
    // One recorded re-level. An empty volume or pan means the caller passed none for it.
    struct Update {
        sound::ChannelId id;
        std::optional<double> volume, pan, angle;
    };
    // A refused call is recorded as well, a failing one is not. A test that counts plays after
    // some refusals has to clear this list first.
    std::vector<Play> plays;
    std::vector<Update> updates;
    bool refuse = false;  // answers 0, as with no free channel
    bool fail = false;    // throws, as a broken decoder might

    sound::ChannelId play(const std::string& file, double volume, double pan, int status, bool loop, bool no_steal,
                          double freq, bool mono, int muffle) override {
        // Taken before the failure and the refusal are decided, so a call that ends badly has used
        // up its angle just as a successful one has.
        const std::optional<double> angle = sd::hrtf_take();
        if (fail) throw std::runtime_error("no decoder");
        plays.push_back({file, volume, pan, status, loop, no_steal, freq, mono, muffle, angle});
        // The id is the number of calls recorded so far, so it is never 0 for a call that is
        // granted. Clearing `plays` starts the ids again at 1.
        return refuse ? 0 : static_cast<sound::ChannelId>(plays.size());
    }
    void update_channel(sound::ChannelId id, std::optional<double> volume, std::optional<double> pan) override {
        updates.push_back({id, volume, pan, sd::hrtf_take()});
    }
};

// The listener at (10.5, 20.5) facing east on a 40 by 40 ground floor; a wall three tiles thick, from
// (14, 24) to (16, 40); an upper floor (2) of one 40 by 40 piece with one air tile, at (32, 21).
constexpr double LX = 10.5, LY = 20.5;
// This lies on tile (21, 21), eleven columns from the air tile, so a sound here on floor 2 meets
// solid floor.
const sound::Point OPEN_AIR{20.5, 20.5};  // 10 tiles ahead, nothing between; far from the opening
// The straight line from the listener is a diagonal that enters the wall near (14, 24), its
// northern corner. Moving this point or the wall can clear the line, which the first test asserts
// against.
const sound::Point WALLED{20.5, 30.5};    // behind the wall
// This lies on tile (31, 21), one column from the air tile at (32, 21), and so within reach of the
// opening.
const sound::Point BY_OPENING{30.5, 20.5};

class PlacementTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        registry_.add("volume_overrides", &FakeRules::table());
        registry_.add("hrtf", &DownBackend::table());
        // The rules are reached through the class and not through the fixture, so they are emptied
        // here to keep one test's overrides out of the next test's levels.
        FakeRules::rules().clear();
        FakeClock::install();
        // The module works on this fixture's own manager, so what `play_at` and `relevel_at` send
        // can be read back from `manager_`.
        sd::reset_sound_module(&manager_);
        make_map(40, 40, [](int x, int y) { return x >= 14 && x <= 16 && y >= 24 ? WALL : OPEN; });
        FloorPiece p;
        p.w = p.h = 40;
        // Tiles are indexed from 1, so a piece 40 wide needs 41 entries; index 0 is padding.
        p.tile.assign(41, std::vector<int>(41, OPEN));
        p.tile[32][21] = AIR;
        p.passof = {{OPEN, 1}, {AIR, 3}};
        gs->floor_pieces[2] = {p};
        gs->mya = LX;
        gs->myb = LY;
        // Heading 0 faces east, towards greater x. OPEN_AIR is therefore dead ahead, which is
        // where the expected angle of 0.0 comes from.
        gs->mytheda = 0.0;
    }
    void TearDown() override {
        // Reset here, while `manager_` still exists: it is a member of the fixture and is
        // destroyed after TearDown has run.
        sd::reset_sound_module();
        StateTest::TearDown();
    }

    // The positional model alone from the listener, leaving no angle.
    static std::pair<int, int> model(sound::Point at, double muffle_factor = 0.0, double vertical = 0.0) {
        const auto vp = sound::sound2D_ds(LX, LY, 0.0, at.x, at.y, sound::DEFAULT_RANGE, muffle_factor, true, vertical);
        // With 3-D audio on the model leaves an angle behind. It is taken and dropped here, or a
        // later check that no angle is left would find this one.
        sd::hrtf_take();
        return vp;
    }
    // The wall term in the model's units, 0 or negative, measured from where the listener stands.
    static double walls(sound::Point at) { return sound::wall_muffle_ds(LX, LY, at.x, at.y); }

    PlacedManager manager_;
};

// Expected levels are put together from separate calls of the model and of the wall term, so the
// table checks how `hear` combines them and in what order, and not the model's own numbers. Each
// row goes through `hear` and then `play_at`, which must agree.
TEST_F(PlacementTest, TheLevelIsTheModelsWithTheWallsTheBoostAndTheFloorsInTheirOrder) {
    // Without a wall between, the rows that differ in how walls are counted would all expect the
    // same level and prove nothing.
    ASSERT_LT(walls(WALLED), 0.0) << "the wall stands between";
    ASSERT_EQ(walls(OPEN_AIR), 0.0);
    const auto open = model(OPEN_AIR);
    const auto walled = model(WALLED);
    const auto walled_own = model(WALLED, 0.5);
    // Makes sure that a factor of 2.0 really silences this source, as the row "takes it below
    // hearing" needs.
    ASSERT_LE(model(WALLED, 2.0).first, -10000);
    // The 10.0 is the height of one level in tiles, the distance the model has to be given for a
    // source on floor 2 with the listener on floor 0.
    const auto upstairs = model(OPEN_AIR, 0.0, 10.0);
    const auto upstairs_open = model(BY_OPENING, 0.0, 10.0);
    struct Case {
        const char* what;
        sound::Placement placement;
        // Empty means not heard: `hear` gives nothing and `play_at` answers 0 without calling the
        // manager.
        std::optional<sound::Heard> expected;
    };
    using sound::FloorRule;
    using sound::Walls;
    // The two 5000 boosts show that order matters. The boosted level is held at 0; with `counted`
    // the walls come off afterwards and remain audible as a loss, while with `counted_first` the
    // boost swallows them and the result is 0. In the other direction, ten tiles ahead is about
    // -1080, so a boost of -2000 leaves -3080, but -9000 gives -10080, past the -10000 limit, and
    // the sound is dropped.
    const std::vector<Case> cases = {
        {"open air, 10 tiles ahead", {.at = OPEN_AIR}, sound::Heard{double(open.first), double(open.second), 0}},
        {"beyond the range", {.at = OPEN_AIR, .range = 9.0}, std::nullopt},
        {"walls counted", {.at = WALLED, .walls = Walls::counted},
         sound::Heard{walled.first + walls(WALLED), double(walled.second), 0}},
        {"walls not counted", {.at = WALLED}, sound::Heard{double(walled.first), double(walled.second), 0}},
        {"a boost held at 0, then the walls", {.at = WALLED, .walls = Walls::counted, .boost_ds = 5000.0},
         sound::Heard{walls(WALLED), double(walled.second), 0}},
        {"the walls, then a boost held at 0", {.at = WALLED, .walls = Walls::counted_first, .boost_ds = 5000.0},
         sound::Heard{0.0, double(walled.second), 0}},
        {"a setting that lowers it", {.at = OPEN_AIR, .boost_ds = -2000.0},
         sound::Heard{open.first - 2000.0, double(open.second), 0}},
        {"a setting that lowers it below hearing", {.at = OPEN_AIR, .boost_ds = -9000.0}, std::nullopt},
        {"the model's own wall term", {.at = WALLED, .muffle_factor = 0.5},
         sound::Heard{double(walled_own.first), double(walled_own.second), 0}},
        {"the model's own wall term takes it below hearing", {.at = WALLED, .muffle_factor = 2.0}, std::nullopt},
        {"the model's own wall term and the walls once more",
         {.at = WALLED, .muffle_factor = 0.5, .walls = Walls::counted},
         sound::Heard{walled_own.first + walls(WALLED), double(walled_own.second), 0}},
        {"one floor up: farther and duller", {.at = OPEN_AIR, .floor = 2},
         sound::Heard{double(upstairs.first), double(upstairs.second), sound::MUFFLE_TAPS_FLOOR}},
        {"a loud sound through the solid floor", {.at = OPEN_AIR, .floor = 2, .through_floor = FloorRule::loud},
         sound::Heard{upstairs.first + double(sound::VERTICAL_PENALTY_DS), double(upstairs.second),
                      sound::MUFFLE_TAPS_FLOOR}},
        {"a quiet sound through the solid floor", {.at = OPEN_AIR, .floor = 2, .through_floor = FloorRule::quiet},
         std::nullopt},
        {"a quiet sound through an opening near it", {.at = BY_OPENING, .floor = 2, .through_floor = FloorRule::quiet},
         sound::Heard{double(upstairs_open.first), double(upstairs_open.second), sound::MUFFLE_TAPS_OPENING}},
        {"on the listener's floor", {.at = OPEN_AIR, .floor = 0, .through_floor = FloorRule::quiet},
         sound::Heard{double(open.first), double(open.second), 0}},
        {"another listener",
         {.at = OPEN_AIR, .scoped = false, .listener = sound::Listener{20.5, 10.5, 90.0}},
         [] {
             // This listener faces south (90) with the source ten tiles ahead of it. The last
             // argument is false to match `scoped = false` in the placement.
             const auto [v, p] = sound::sound2D_ds(20.5, 10.5, 90.0, 20.5, 20.5, sound::DEFAULT_RANGE, 0.0, false);
             return sound::Heard{double(v), double(p), 0};
         }()},
        {"unplaced: full and centred", {}, sound::Heard{0.0, 0.0, 0}},
    };
    for (const Case& c : cases) {
        const std::optional<sound::Heard> heard = sound::hear(c.placement);
        // An assertion and not an expectation, because `heard` is dereferenced further down once a
        // result is expected.
        ASSERT_EQ(heard.has_value(), c.expected.has_value()) << c.what;
        manager_.plays.clear();
        // The table's placements name no file, and a placement without one does not play, so a
        // copy gets a name before `play_at`.
        sound::Placement with_file = c.placement;
        with_file.file = "Tone.wav";
        const sound::ChannelId ch = sound::play_at(with_file);
        if (!c.expected) {
            EXPECT_EQ(ch, 0) << c.what;
            EXPECT_TRUE(manager_.plays.empty()) << c.what;
            continue;
        }
        EXPECT_EQ(heard->volume, c.expected->volume) << c.what;
        EXPECT_EQ(heard->pan, c.expected->pan) << c.what;
        EXPECT_EQ(heard->muffle, c.expected->muffle) << c.what;
        ASSERT_EQ(manager_.plays.size(), 1u) << c.what;
        EXPECT_NE(ch, 0) << c.what;
        const PlacedManager::Play& p = manager_.plays[0];
        // `hear` answers in the model's units while the manager receives mixer units, so the
        // expected value goes through the same conversion.
        EXPECT_EQ(p.volume, sound::ds_volume_to_mixer(c.expected->volume)) << c.what;
        EXPECT_EQ(p.pan, sound::ds_pan_to_mixer(c.expected->pan)) << c.what;
        EXPECT_EQ(p.muffle, c.expected->muffle) << c.what;
    }
}

TEST_F(PlacementTest, TheFlagsAndAProducersOwnLevelReachTheManagerAndATrackedSoundStaysPlaced) {
    // A balance other than 0 lets the cues below tell a pan that follows the balance (0.25) from
    // the mixer's fixed centre (0.0).
    gs->earbalance = 0.25;
    // A producer's own volume and pan replace the modelled ones: 0.3 and -0.2 arrive unchanged
    // although the sound has a position. The position still counts for tracking.
    const sound::ChannelId ch = sound::play_at({.file = "Loop.wav",
                                                .at = OPEN_AIR,
                                                .range = 30.0,
                                                .volume = 0.3,
                                                .pan = -0.2,
                                                .status = 7,
                                                .loop = true,
                                                .no_steal = true,
                                                .pitch = 1.5,
                                                .mono = true,
                                                .track = true});
    ASSERT_EQ(manager_.plays.size(), 1u);
    const PlacedManager::Play& p = manager_.plays[0];
    EXPECT_EQ(p.file, "Loop.wav");
    EXPECT_EQ(p.volume, 0.3);
    EXPECT_EQ(p.pan, -0.2);
    EXPECT_EQ(p.status, 7);
    EXPECT_TRUE(p.loop);
    EXPECT_TRUE(p.no_steal);
    EXPECT_EQ(p.freq, 1.5);
    EXPECT_TRUE(p.mono);
    // Tracked sounds are keyed by the channel id that `play_at` returned. The entry keeps the
    // source and the range, here 30.0 and not the default.
    const auto tracked = sd::tracked_sound_positions().find(ch);
    ASSERT_NE(tracked, sd::tracked_sound_positions().end());
    EXPECT_EQ(tracked->second.source_x, OPEN_AIR.x);
    EXPECT_EQ(tracked->second.source_y, OPEN_AIR.y);
    EXPECT_EQ(tracked->second.max_distance, 30.0);

    // A plain cue: full volume, centred with the hearing balance; the mixer's centre without it.
    sound::play_centred("Cue.wav");
    sound::play_at({.file = "Cue.wav", .pan = sound::MIXER_CENTRE});
    ASSERT_EQ(manager_.plays.size(), 3u);
    EXPECT_EQ(manager_.plays[1].volume, 1.0);
    EXPECT_EQ(manager_.plays[1].pan, 0.25);
    EXPECT_EQ(manager_.plays[2].pan, 0.0);
    EXPECT_EQ(sd::tracked_sound_positions().size(), 1u) << "only a placed sound asked to be tracked is";

    // A sound that does not play is not tracked.
    manager_.refuse = true;
    // The refused call returns 0, which is no channel, so an entry for it could never be matched
    // to a playing sound.
    EXPECT_EQ(sound::play_at({.file = "Loop.wav", .at = WALLED, .track = true}), 0);
    EXPECT_EQ(sd::tracked_sound_positions().size(), 1u);
}

// The angle waits in one shared slot between the placing and the manager's call. If a path that
// plays nothing left it there, the next sound would take a direction that is not its own.
TEST_F(PlacementTest, OnlyASoundThatPlaysTakesTheAngleNothingElseLeavesOne) {
    gs->hrtf_enabled = true;
    struct Case {
        const char* what;
        sound::Placement placement;
        // Sets up what a placement alone cannot express. It defaults to doing nothing, so most
        // rows leave it out.
        std::function<void()> arrange = [] {};
    };
    // The rows stop at different stages: before an angle is made (range), after it is made (boost,
    // floor, file), and in or near the manager. The boost row starts near -1080 and ends near
    // -10580.
    const std::vector<Case> cases = {
        {"beyond the range", {.file = "Tone.wav", .at = OPEN_AIR, .range = 5.0}},
        {"placed, then lowered below hearing by the setting", {.file = "Tone.wav", .at = OPEN_AIR, .boost_ds = -9500.0}},
        {"cut off by the floor", {.file = "Tone.wav", .at = OPEN_AIR, .floor = 2, .through_floor = sound::FloorRule::quiet}},
        {"no file", {.at = OPEN_AIR}},
        {"the file chosen is none", {.choose_file = [] { return std::string(); }, .at = OPEN_AIR}},
        {"the manager has no channel", {.file = "Tone.wav", .at = OPEN_AIR}, [this] { manager_.refuse = true; }},
        {"the focus mute", {.file = "Tone.wav", .at = OPEN_AIR}, [] { gs->focus_muted = true; }},
    };
    for (const Case& c : cases) {
        // Both switches are put back before `arrange`, so a row's setting does not carry over into
        // the next one.
        manager_.refuse = false;
        gs->focus_muted = false;
        c.arrange();
        sd::hrtf_stash(77.0);  // an angle some earlier placing left
        EXPECT_EQ(sound::play_at(c.placement), 0) << c.what;
        EXPECT_EQ(sd::hrtf_take(), std::nullopt) << c.what;
    }
    manager_.refuse = false;
    gs->focus_muted = false;
    // The row without a free channel was still recorded, and the count of 2 below needs an empty
    // list.
    manager_.plays.clear();

    // A placed sound takes the angle of its own placing (dead ahead); an unplaced one takes none.
    sd::hrtf_stash(77.0);
    ASSERT_NE(sound::play_at({.file = "Tone.wav", .at = OPEN_AIR}), 0);
    sd::hrtf_stash(77.0);
    ASSERT_NE(sound::play_centred("Cue.wav"), 0);
    ASSERT_EQ(manager_.plays.size(), 2u);
    EXPECT_EQ(manager_.plays[0].angle, 0.0);
    EXPECT_EQ(manager_.plays[1].angle, std::nullopt);

    // Asking how a sound is heard leaves no angle either.
    ASSERT_TRUE(sound::hear({.at = OPEN_AIR}));
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);

    // A play that fails on the way leaves none, and the failure goes on to the caller.
    manager_.fail = true;
    // The file comes from `choose_file` here, so the throw passes through the whole path: heard,
    // file chosen, manager called.
    EXPECT_THROW(sound::play_at({.choose_file = [] { return std::string("Tone.wav"); }, .at = OPEN_AIR}),
                 std::runtime_error);
    EXPECT_EQ(sd::hrtf_take(), std::nullopt);
}

TEST_F(PlacementTest, AReLevelTakesItsOwnAngleAndASilentSourceLeavesTheSoundAsItWas) {
    gs->hrtf_enabled = true;
    EXPECT_TRUE(sound::relevel_at(4, {.at = OPEN_AIR, .walls = sound::Walls::counted}));
    // Asked after the re-level, so it cannot supply the angle that update 4 recorded. Open air has
    // no wall term, so the plain model is the expected level even though walls are counted.
    const auto open = model(OPEN_AIR);
    EXPECT_FALSE(sound::relevel_at(5, {.at = OPEN_AIR, .range = 5.0}));
    EXPECT_FALSE(sound::relevel_at(6, {.at = OPEN_AIR, .boost_ds = -9500.0}));
    EXPECT_EQ(sd::hrtf_take(), std::nullopt) << "a source not heard leaves no angle";
    // The ids 5 and 6 must not appear: for a source that is not heard `relevel_at` returns false
    // and sends no update, not even one with volume 0.
    ASSERT_EQ(manager_.updates.size(), 1u);
    EXPECT_EQ(manager_.updates[0].id, 4);
    EXPECT_EQ(manager_.updates[0].volume, sound::ds_volume_to_mixer(open.first));
    EXPECT_EQ(manager_.updates[0].pan, sound::ds_pan_to_mixer(open.second));
    EXPECT_EQ(manager_.updates[0].angle, 0.0);
    // The producer's own level; an unplaced sound re-levelled takes no angle another left.
    sd::hrtf_stash(77.0);
    // No position means no model and no range check, so this returns true and the two values go
    // through unconverted.
    EXPECT_TRUE(sound::relevel_at(7, {.volume = 0.4, .pan = 0.1}));
    ASSERT_EQ(manager_.updates.size(), 2u);
    EXPECT_EQ(manager_.updates[1].volume, 0.4);
    EXPECT_EQ(manager_.updates[1].pan, 0.1);
    EXPECT_EQ(manager_.updates[1].angle, std::nullopt);
}

TEST_F(PlacementTest, TheFileIsChosenOnlyForASoundThatIsHeard) {
    int chosen = 0;
    // Counts its calls through a reference, so copies of the lambda held by the placements share
    // one counter. The number in the name shows which draw was used.
    const auto choose = [&] {
        ++chosen;
        return std::string("Step") + std::to_string(chosen) + ".wav";
    };
    EXPECT_EQ(sound::play_at({.choose_file = choose, .at = OPEN_AIR, .range = 5.0}), 0);
    EXPECT_EQ(sound::play_at({.choose_file = choose, .at = OPEN_AIR, .boost_ds = -9500.0}), 0);
    EXPECT_EQ(chosen, 0) << "no variant is drawn for a sound not heard";
    // When both are given the chooser wins over `file`. The name Step1.wav together with a count
    // of 1 shows it was asked exactly once.
    EXPECT_NE(sound::play_at({.file = "Ignored.wav", .choose_file = choose, .at = OPEN_AIR}), 0);
    EXPECT_EQ(chosen, 1);
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_EQ(manager_.plays[0].file, "Step1.wav");
}

}  // namespace
