// The swap script as the real runner plays it on temporary install folders.
#include <gmock/gmock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "platform/batch.h"
#include "support/sanitizers.h"
#include "tests/systems/updater/updater_fixture.h"

extern char** environ;

namespace tbtest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A program file that, when started, writes which build it is into "started" beside it.
std::string program(const std::string& build) {
    return "#!/bin/sh\necho " + build + " > \"$(dirname \"$0\")/started\"\n";
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = dir_.path() / "Tarrowby 2";  // blanks in the path
        write_program("tarrowby2", program("old"));
        write_program("tarrowby2.update", program("new"));
        write_bytes(app_ / "_internal" / "sound.so", "old sound");
        write_bytes(app_ / "_internal" / "keep.so", "kept");
        write_bytes(app_ / "_internal_update" / "sound.so", "new sound");
        write_bytes(app_ / "_internal_update" / "sub" / "radar.so", "new radar");
        write_bytes(app_ / "myversion.txt", "123");
        write_bytes(app_ / "myversion.txt.update", "124");
    }

    void write_program(const std::string& name, const std::string& text) {
        write_bytes(app_ / name, text);
        fs::permissions(app_ / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }

    // Writes the updater's script for this folder and runs it with the waits shortened; with
    // `memory_kib`, in that much address space at most.
    RunResult run_script(const std::string& script_text, int memory_kib = 0) {
        write_bytes(script(), script_text);
        const fs::path runner = built_game_dir() / "update_runner";
        RunOptions options;
        options.args = {script().string()};
        options.env = {{"TARROWBY_BATCH_TIME_SCALE", "0.001"}};
        options.cwd = app_;
        // No address-space limit can hold the sanitizer build (tbtest::UNDER_ADDRESS_SANITIZER): there the
        // script runs without one, and the plain build checks the bound.
        if (memory_kib == 0 || tbtest::UNDER_ADDRESS_SANITIZER) return run(runner, options);
        options.args = {"-c", "ulimit -v " + std::to_string(memory_kib) + " && exec \"$0\" \"$@\"", runner.string(),
                        script().string()};
        return run("/bin/sh", options);
    }
    RunResult run_update_script() { return run_script(updater::detail::apply_batch_text(app_)); }

    // The build the script started, once it has written its mark; "" when none started in time.
    std::string started() {
        tbtest::wait_until([&] { return !read_file(app_ / "started").empty(); });
        return read_file(app_ / "started");
    }

    fs::path script() const { return app_ / "apply_update.bat"; }

    TempDir dir_;
    fs::path app_;
};

TEST_F(RunnerTest, ANormalSwapMergesTheLibrariesSetsTheBuildAndStartsTheNewProgram) {
    const RunResult r = run_update_script();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(started(), "new\n");
    EXPECT_EQ(read_file(app_ / "tarrowby2"), program("new"));
    EXPECT_FALSE(fs::exists(app_ / "tarrowby2.update"));
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "new sound");
    EXPECT_EQ(read_file(app_ / "_internal" / "sub" / "radar.so"), "new radar");
    EXPECT_EQ(read_file(app_ / "_internal" / "keep.so"), "kept");
    EXPECT_FALSE(fs::exists(app_ / "_internal_update"));
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "124");
    EXPECT_FALSE(fs::exists(app_ / "myversion.txt.update"));
    EXPECT_FALSE(fs::exists(script()));
    EXPECT_FALSE(fs::exists(app_ / ".update_backup"));
}

TEST_F(RunnerTest, AnUpdateWithoutLibrariesOrBuildNumberStillSwapsTheProgram) {
    fs::remove_all(app_ / "_internal_update");
    fs::remove(app_ / "myversion.txt.update");
    const RunResult r = run_update_script();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(started(), "new\n");
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "old sound");
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "123");
}

TEST_F(RunnerTest, AProgramThatStaysInUseIsRetriedUntilTheLimitThenTheOldOneStarts) {
    // A real process runs the program file, as the game would while it is still ending.
    fs::copy_file("/bin/sleep", app_ / "tarrowby2", fs::copy_options::overwrite_existing);
    pid_t pid = 0;
    const std::string path = (app_ / "tarrowby2").string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    if (!tbtest::wait_until([&] { return platform::batch::file_in_use(app_ / "tarrowby2"); }, tbtest::WAIT_BOUND,
                            std::chrono::milliseconds(5))) {
        kill(pid, SIGKILL);
        FAIL() << "the program file was never in use";
    }

    const RunResult r = run_update_script();

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Could not apply the update - the program may be locked by\n"));
    EXPECT_THAT(r.out, HasSubstr("Starting the current version...\n"));
    EXPECT_EQ(read_file(app_ / "tarrowby2.update"), program("new"));
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "old sound");
    EXPECT_TRUE(fs::exists(app_ / "_internal_update"));
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "123");
    EXPECT_FALSE(fs::exists(script()));
}

TEST_F(RunnerTest, AFailedMergePutsBackEverythingItReplacedAndStartsTheOldBuild) {
    // A folder where the update has a file: the copy fails on every retry.
    fs::create_directories(app_ / "_internal" / "sub" / "radar.so");
    const RunResult r = run_update_script();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("The update could not fully apply (a file was locked, often by\n"));
    EXPECT_EQ(started(), "old\n");
    EXPECT_EQ(read_file(app_ / "tarrowby2"), program("old"));
    EXPECT_EQ(read_file(app_ / "tarrowby2.update"), program("new"));
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "old sound");
    EXPECT_EQ(read_file(app_ / "_internal" / "keep.so"), "kept");
    EXPECT_EQ(read_file(app_ / "_internal_update" / "sound.so"), "new sound");
    EXPECT_EQ(read_file(app_ / "myversion.txt"), "123");
    EXPECT_FALSE(fs::exists(script()));
    EXPECT_FALSE(fs::exists(app_ / ".update_backup"));
    // No temporary file is left behind.
    for (const auto& e : fs::recursive_directory_iterator(app_)) {
        EXPECT_THAT(e.path().filename().string(), Not(HasSubstr(".~update"))) << e.path();
    }
}

TEST_F(RunnerTest, AMissingStagedProgramEndsAtOnceAndKeepsTheScript) {
    fs::remove(app_ / "tarrowby2.update");
    const RunResult r = run_update_script();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(app_ / "started"));
    EXPECT_TRUE(fs::exists(script()));
    EXPECT_EQ(read_file(app_ / "_internal" / "sound.so"), "old sound");
}

TEST_F(RunnerTest, ALineItDoesNotKnowStopsTheScript) {
    const RunResult r = run_script("@echo off\r\necho one\r\nformat c: /q\r\necho two\r\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, HasSubstr("one\n"));
    EXPECT_THAT(r.out, HasSubstr("Unsupported line in apply_update.bat: format c: /q"));
    EXPECT_THAT(r.out, Not(HasSubstr("two")));
}

// The runner takes a line of thousands of nested conditions in one pass, in little memory: its
// command runs, or not, as the conditions say.
TEST_F(RunnerTest, ALongLineOfNestedConditionsRunsItsCommandAsTheyDecide) {
    std::string nest = "if not errorlevel 1 if exist \"" + script().string() + "\" ";
    while (nest.size() < 88 * 1024) nest += "if 1 lss 2 ";
    const struct Case {
        const char* what;
        const char* innermost;
        const char* out;
    } cases[] = {
        {"every condition holds", "if 1 lss 2", "reached\n"},
        {"the innermost fails", "if 2 lss 1", "not reached\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_script("@echo off\r\n" + nest + c.innermost +
                                           " goto :done\r\necho not reached\r\ngoto :eof\r\n:done\r\necho reached\r\n",
                                       256 * 1024);
        EXPECT_FALSE(r.timed_out) << c.what;
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.out, c.out) << c.what;
    }
}

// A number the runner cannot hold stops the script at its line; nothing after it runs.
TEST_F(RunnerTest, ANumberOutOfRangeStopsTheScript) {
    const struct Case {
        const char* before;
        const char* line;
    } cases[] = {
        {"set /a n=9223372036854775807", "set /a n+=1"},
        {"set /a n=-9223372036854775807", "set /a n+=-2"},
        {"set /a n=0", "set /a n=9223372036854775808"},
        {"set /a n=0", "timeout /t 9223372036854775807 /nobreak > nul"},
        {"set /a n=0", "timeout /t 100000 /nobreak > nul"},
    };
    for (const Case& c : cases) {
        const RunResult r = run_script(std::string("@echo off\r\n") + c.before + "\r\n" + c.line + "\r\necho after %n%\r\n");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_THAT(r.out, HasSubstr(std::string("Unsupported line in apply_update.bat: ") + c.line));
        EXPECT_THAT(r.out, Not(HasSubstr("after"))) << c.line;
    }
}

}  // namespace
}  // namespace tbtest
