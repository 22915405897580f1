// The real program started on a folder where earlier saves were killed half way: their temporary
// files go at start, the one of a copy that is still saving and the player's files stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

TEST(PlayerFilesProgram, TemporaryFilesOfKilledSavesAreRemovedAtStart) {
    tbtest::ProgramFolder folder;
    // The suffix of each temporary file carries a process id. This one belongs to a process that
    // has already ended, so its saves can never finish.
    const std::string dead = std::to_string(tbtest::ended_process_id());
    // The test's own id stays alive for the whole run, so a file bearing it looks like a save
    // still in progress.
    const std::string running = std::to_string(::getpid());
    // Same ending and dead id as the files to be removed, but the name in front is the player's:
    // matching on the suffix alone would delete it.
    const std::string players_own = "my notes.ini." + dead + ".tmp";
    folder.write("volumes.txt", "growl = 50\n");
    folder.write(players_own, "the player's");
    const struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"progress.ini." + dead + ".tmp", true},
        {"keyconfig.ini." + dead + ".tmp", true},
        {"volumes.txt." + dead + ".tmp", true},
        {"beacons.json." + dead + ".tmp", true},
        {"volumes.txt." + running + ".tmp", false},
    };
    for (const auto& c : cases) folder.write(c.name, "half a save");

    auto env = tbtest::headless_env();
    // SDL's disk driver writes the sound to a file, so no audio device is needed.
    env["SDL_AUDIODRIVER"] = "disk";
    env["SDL_DISKAUDIOFILE"] = (folder.path() / "audio.raw").string();
    env["TARROWBY_SAPI_RECORD"] = (folder.path() / "sapi.txt").string();
    const auto r = tbtest::run(folder.program(), {.args = {"--offline"},
                                                  .env = env,
                                                  .timeout = tbtest::RUN_BOUND,
                                                  .close_when = "[Map] Loaded"});
    ASSERT_FALSE(r.timed_out) << r.out << r.err;

    // Checked both ways: a leftover that survives fails, and so does the running process's file if
    // it is gone.
    for (const auto& c : cases) EXPECT_EQ(!fs::exists(folder.path() / c.name), c.removed) << c.name;
    EXPECT_EQ(tbtest::read_file(folder.path() / players_own), "the player's");
    // Still the full text, not "half a save": no temporary file was moved over the real one.
    EXPECT_EQ(tbtest::read_file(folder.path() / "volumes.txt"), "growl = 50\n");
}

}  // namespace
