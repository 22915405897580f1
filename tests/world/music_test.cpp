// Region music on the mixer's music stream (SDL's dummy audio driver): regions, the fade to silence at
// the midline, the switch in silence, floors and the nest track.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdlib>

#include "systems/music.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;

// Steps the region music one tick at a time through a real SDL mixer on the dummy driver and reads
// the current track and volume after each step. A test fills gs->loot with music entries, collects
// them with init_music, places the listener and ticks. Each tick picks a target, moves the volume
// by at most 0.06 towards its level, and changes the track only once the volume has come down to
// 0.02 or less. Volumes depend on the steps before them, so the step counts in the tests matter.
LootEntry source(int x, int y, const std::string& stem, int floor = 0) {
    LootEntry e;
    e.name = "music";
    e.x = x;
    e.y = y;
    e.type = 8;
    e.file = stem;
    e.floor = floor;
    return e;
}

class MusicTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        if (!soundtest::have_sox()) GTEST_SKIP() << "sox makes the test tracks";
        // SDL reads the driver name when its audio subsystem starts, so this has to come before
        // SDL_InitSubSystem.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
        ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0) << Mix_GetError();
        music::detail::reset();
        gs->mymap = "testmap";
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the music state goes while the mixer is
        // still open, then the mixer, then SDL's audio.
        music::detail::reset();
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        WorldTest::TearDown();
    }
    // A short looping track "Music/{name}".
    std::string track(const std::string& name) {
        const auto path = dir_.path() / "sounds" / "Music" / name;
        std::filesystem::create_directories(path.parent_path());
        const std::string cmd = "sox -q -n -r 44100 -c 2 '" + path.string() + "' synth 0.5 sine 440 vol 0.3";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        // Both stores of file names are dropped after the file is written, so a look-up made
        // earlier in the test cannot hide the new track.
        sound::detail::forget_folder_listings();
        sound_names::forget();
        return path.string();
    }
    // Runs `n` steps; the volume after each.
    static std::vector<double> steps(int n) {
        std::vector<double> v;
        for (int i = 0; i < n; ++i) {
            music::tick_music();
            v.push_back(music::detail::volume());
        }
        return v;
    }
    // It returns void because ASSERT_EQ needs that. The size check comes first and leaves the
    // helper on a mismatch, so the loop cannot read past the end of want.
    static void expect_volumes(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
        ASSERT_EQ(got.size(), want.size()) << what;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << ", step " << i;
    }
};

TEST_F(MusicTest, SourcesAreTheMapsMusicEntriesElseItsOwnTrackFromTheCentreElseNone) {
    struct Case {
        const char* what;
        std::string map;
        std::vector<LootEntry> loot;
        std::vector<std::tuple<double, double, int, std::string>> sources;
    };
    LootEntry no_file = source(3, 3, "");
    LootEntry ambience = source(4, 4, "wind");
    ambience.type = 3;
    // Only entries of type 8 with a file name count, so the type 3 entry and the empty stem drop
    // out. A single usable entry is enough to keep the map's own track away.
    const std::vector<Case> cases = {
        {"music entries in map order", "multi1", {source(10, 20, "Hall", 2), ambience, no_file, source(5, 6, "Yard")},
         {{10, 20, 2, "Hall"}, {5, 6, 0, "Yard"}}},
        {"none: the map's own track from its centre", "multi1", {ambience}, {{50, 50, 0, "Map1"}}},
        {"another table entry", "Qoutpostoffice", {}, {{50, 50, 0, "Quest"}}},
        {"the name is compared exactly", "Multi1", {}, {}},
        {"a map without music", "island", {}, {}},
    };
    for (const Case& c : cases) {
        gs->mymap = c.map;
        gs->loot = c.loot;
        music::init_music();
        std::vector<std::tuple<double, double, int, std::string>> got;
        for (const auto& s : music::detail::sources()) got.emplace_back(s.x, s.y, s.floor, s.stem);
        EXPECT_EQ(got, c.sources) << c.what;
        // Collecting the sources chooses nothing; the first track becomes current in a later tick.
        EXPECT_FALSE(music::detail::current()) << c.what;
    }
}

TEST_F(MusicTest, AFreshTrackSwitchesInSilenceAndRisesBySixHundredthsToItsEdgeLevel) {
    const std::string file = track("Hall.ogg");
    gs->loot = {source(10, 10, "Hall")};
    music::init_music();
    gs->musicvolume = 0.2;
    listener(12, 10);
    // The switch step, then 0.06 a step to the full master volume (one source: edge 1).
    expect_volumes(steps(5), {0.0, 0.06, 0.12, 0.18, 0.2}, "one source");
    EXPECT_EQ(music::detail::current(), "Hall");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    // Passing -1 only asks for the volume. 0.2 x 128 = 25.6, which must be rounded to 26 and not
    // cut to 25.
    EXPECT_EQ(Mix_VolumeMusic(-1), static_cast<int>(std::lround(0.2 * MIX_MAX_VOLUME)));
}

TEST_F(MusicTest, TheNearestTrackPlaysAtItsEdgeLevelAndTiesGoToTheStemThatSortsFirst) {
    track("Hall.ogg");
    track("Yard.ogg");
    gs->musicvolume = 1.0;
    struct Case {
        const char* what;
        double x;
        std::string target;
        double settles_at;
    };
    // Hall at x 20, Yard at x 60 (y 50); the listener on y 50.
    const std::vector<Case> cases = {
        {"10 and 30 tiles away: 0.8", 30, "Hall", 0.8},
        {"nearer Yard: 20 and 20 + 25 beyond", 80, "Yard", 1.0},
        {"at equal distances: silent, Hall sorts first", 40, "Hall", 0.0},
    };
    for (const Case& c : cases) {
        // Yard is listed first on purpose, so a tie settled by map order would pick the wrong
        // track.
        gs->loot = {source(60, 50, "Yard"), source(20, 50, "Hall")};
        music::init_music();
        listener(c.x, 50);
        steps(30);
        EXPECT_EQ(music::detail::current(), c.target) << c.what;
        EXPECT_NEAR(music::detail::volume(), c.settles_at, 1e-9) << c.what;
    }
}

TEST_F(MusicTest, CrossingTheMidlineFadesOutSwitchesOnlyAtOrBelowTwoHundredthsAndFadesIn) {
    track("Hall.ogg");
    track("Yard.ogg");
    // 0.25 a step below 0.31 reaches 0.07 and then 0.01: no value lands on the threshold itself.
    gs->musicvolume = 0.25;
    gs->loot = {source(20, 50, "Hall"), source(60, 50, "Yard")};
    music::init_music();
    listener(10, 50);
    steps(10);
    ASSERT_EQ(music::detail::current(), "Hall");
    ASSERT_NEAR(music::detail::volume(), 0.25, 1e-9);
    listener(50, 50);  // Yard nearest now: Hall fades out, Yard comes in at the switch
    const std::vector<double> got = steps(4);
    // The step that reaches 0.01 also makes the switch, so Yard is current before the volume
    // begins to rise.
    expect_volumes(got, {0.19, 0.13, 0.07, 0.01}, "fading out");
    EXPECT_EQ(music::detail::current(), "Yard") << "switched at 0.01";
    listener(50, 50);
    music::tick_music();
    // Yard at 10, Hall at 30: edge 0.8 of 0.25.
    EXPECT_NEAR(music::detail::volume(), 0.07, 1e-9);
    steps(10);
    EXPECT_NEAR(music::detail::volume(), 0.2, 1e-9);
}

TEST_F(MusicTest, TheSwitchWaitsWhileTheVolumeIsAboveTheThreshold) {
    track("Hall.ogg");
    track("Yard.ogg");
    gs->musicvolume = 0.25;
    gs->loot = {source(20, 50, "Hall"), source(60, 50, "Yard")};
    music::init_music();
    listener(10, 50);
    steps(10);
    listener(50, 50);
    steps(3);  // 0.07: above the threshold
    EXPECT_EQ(music::detail::current(), "Hall");
}

TEST_F(MusicTest, ANestOverridesTheRegionsAtFullMasterWithoutTheEdge) {
    track("Hall.ogg");
    track("Nest.ogg");
    gs->musicvolume = 0.25;
    // Both sources carry the same stem and still count as two places: at 10 and 30 tiles the edge
    // is 0.8, so 0.25 settles at 0.2.
    gs->loot = {source(20, 50, "Hall"), source(60, 50, "Hall")};
    music::init_music();
    listener(30, 50);
    steps(10);
    ASSERT_EQ(music::detail::current(), "Hall");
    ASSERT_NEAR(music::detail::volume(), 0.2, 1e-9) << "edge 0.8";
    gs->nest_tiles[0] = {{30, 50}};
    // The position is rounded to the nearest tile, 29.6 to 30 and 50.2 to 50. Cutting off the
    // fraction would give tile 29 and miss the nest.
    listener(29.6, 50.2);  // the tile (30, 50)
    expect_volumes(steps(4), {0.14, 0.08, 0.02, 0.0}, "the region track fades out");
    EXPECT_EQ(music::detail::current(), "Nest");
    // The switch happened on the step that reached 0.0, so these five are all rises. The last ends
    // at 0.25, not at the regions' 0.2.
    expect_volumes(steps(5), {0.06, 0.12, 0.18, 0.24, 0.25}, "the nest track at the full master volume");
    // A nest on another floor does not count.
    gs->floor = 2;
    steps(10);
    EXPECT_EQ(music::detail::current(), "Hall");
}

TEST_F(MusicTest, AFloorWithoutSourcesUsesTheGroundFloorsAndThenAllSources) {
    track("Hall.ogg");
    track("Loft.ogg");
    track("Cellar.ogg");
    gs->musicvolume = 1.0;
    struct Case {
        const char* what;
        int floor;
        std::vector<LootEntry> loot;
        std::string target;
    };
    // In the first case Hall is much nearer, yet the far Loft wins because it shares the
    // listener's floor. In the second, Hall and Cellar are equally far from (11, 11) and Cellar
    // would win the tie by name, so Hall shows that the ground floor is tried before all floors
    // together.
    const std::vector<Case> cases = {
        {"own floor", 2, {source(90, 90, "Loft", 2), source(10, 10, "Hall", 0)}, "Loft"},
        {"ground floor's", 2, {source(10, 10, "Hall", 0), source(12, 12, "Cellar", 1)}, "Hall"},
        {"all", 2, {source(90, 90, "Cellar", 1)}, "Cellar"},
    };
    for (const Case& c : cases) {
        gs->loot = c.loot;
        music::init_music();
        gs->floor = c.floor;
        listener(11, 11);
        // Three steps reach at most 0.12, which the next case can fade out in two steps and still
        // switch in time.
        steps(3);
        EXPECT_EQ(music::detail::current(), c.target) << c.what;
    }
}

TEST_F(MusicTest, TrackFilesPreferMp3AreFoundInAnyLetterCaseAndNeverOutsideThePack) {
    dir_.write("sounds/Music/Both.mp3", "ID3");  // only its presence counts here
    sound_names::forget();
    track("Both.ogg");
    track("only.OGG");
    // The file really exists two folders above Music, where "../../Outside" leads, so the empty
    // answer below comes from the name being refused.
    dir_.write("Outside.ogg", sound_bytes());
    EXPECT_EQ(std::filesystem::path(music::track_path("Both")).filename(), "Both.mp3");
    EXPECT_EQ(std::filesystem::path(music::track_path("ONLY")).filename(), "only.OGG");
    EXPECT_EQ(music::track_path("Missing"), "");
    EXPECT_EQ(music::track_path("../../Outside"), "");
    EXPECT_EQ(music::track_path("/etc/passwd"), "");
}

TEST_F(MusicTest, ATrackWithoutAFileBecomesCurrentAndTheStreamKeepsWhatItHeld) {
    track("Hall.ogg");
    gs->musicvolume = 1.0;
    gs->loot = {source(20, 50, "Hall"), source(90, 50, "Silent")};
    music::init_music();
    listener(20, 50);
    steps(20);
    ASSERT_EQ(music::detail::current(), "Hall");
    listener(90, 50);
    // Fading from 1.0 takes 17 steps, so 20 steps get past the switch to the stem that has no
    // file.
    steps(20);
    EXPECT_EQ(music::detail::current(), "Silent");
    EXPECT_EQ(Mix_PlayingMusic(), 1) << "the old track goes on, at the new target's level";
}

TEST_F(MusicTest, NothingChangesWhileTheMixerIsClosedAndTheOfflineMapIsCollectedOnTheFirstStep) {
    track("Map1.ogg");
    gs->mymap = "multi1";
    gs->loot.clear();
    Mix_CloseAudio();
    steps(5);
    EXPECT_TRUE(music::detail::sources().empty());
    EXPECT_FALSE(music::detail::current());
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024), 0);
    listener(50, 50);
    steps(2);
    ASSERT_EQ(music::detail::sources().size(), 1u);
    EXPECT_EQ(music::detail::current(), "Map1");
    // One step to collect and switch, one to rise. Had the five steps on the closed mixer counted,
    // the volume would be higher.
    EXPECT_NEAR(music::detail::volume(), 0.06, 1e-9);
}

}  // namespace
