// The writer of the player's files: saves handed over return at once and are written by the writer's
// own thread, the newest content of a file replaces one still waiting, whoever waits for a save hears
// how the file ended, reads wait for a save of their file, and a fork's child starts a writer of its own.
#include "systems/file_writer.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"
#include "utils/files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { file_writer::flush_all(); }
    void TearDown() override { file_writer::flush_all(); }

    std::string path(const char* name = "progress.ini") const { return (dir_.path() / name).string(); }

    tbtest::TempDir dir_;
};

TEST_F(FileWriterTest, ASaveIsWrittenByTheWritersThreadAndTheCallerGoesOnAtOnce) {
    std::atomic<long> writer_tid{0};
    const long caller_tid = ::syscall(SYS_gettid);
    {
        // The disk has stalled: the save must not wait for it.
        file_writer::detail::HoldBack stalled(tbtest::WAIT_BOUND);
        file_writer::save({.path = path(),
                           .bytes = "saved\n",
                           .before =
                               [&writer_tid] {
                                   writer_tid = ::syscall(SYS_gettid);
                                   return true;
                               },
                           .after = {},
                           .then = {}});
        EXPECT_FALSE(fs::exists(path())) << "nothing is written while the writer is held back";
        EXPECT_EQ(file_writer::detail::busy_files(), 1);
        EXPECT_FALSE(stalled.lapsed());
    }
    file_writer::flush(path());
    EXPECT_EQ(tbtest::read_file(path()), "saved\n");
    EXPECT_NE(writer_tid.load(), 0);
    EXPECT_NE(writer_tid.load(), caller_tid);
    EXPECT_EQ(file_writer::detail::busy_files(), 0);
}

TEST_F(FileWriterTest, TheNewestContentReplacesOneStillWaitingAndEveryWaiterHearsHowTheFileEnded) {
    std::vector<std::string> written;  // by the `before` of the contents that were written
    std::vector<std::pair<int, int>> told;  // (which save, outcome), in the order told
    {
        file_writer::detail::HoldBack stalled(tbtest::WAIT_BOUND);
        for (int i = 1; i <= 3; ++i)
            file_writer::save({.path = path(),
                               .bytes = "volume " + std::to_string(i) + "\n",
                               .before =
                                   [&written, i] {
                                       written.push_back("volume " + std::to_string(i));
                                       return true;
                                   },
                               .after = {},
                               .then = [&told, i](int err) { told.emplace_back(i, err); }});
        file_writer::save({.path = path("keyconfig.ini"), .bytes = "bindings\n", .before = {}, .after = {}, .then = {}});
        EXPECT_EQ(file_writer::detail::busy_files(), 2) << "one waiting content a file";
    }
    file_writer::flush_all();
    EXPECT_EQ(written, std::vector<std::string>{"volume 3"}) << "the older contents are never written";
    EXPECT_EQ(tbtest::read_file(path()), "volume 3\n");
    EXPECT_EQ(tbtest::read_file(path("keyconfig.ini")), "bindings\n");
    EXPECT_TRUE(told.empty()) << "told only on the thread that delivers";
    file_writer::deliver();
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}}));
    file_writer::deliver();
    EXPECT_EQ(told.size(), 3u) << "told once";
}

TEST_F(FileWriterTest, FailuresAreReportedOnTheWritersThreadAndToWhoeverWaits) {
    struct Case {
        const char* what;
        std::string path;
        bool go;            // what the check before the write answers
        int outcome;        // what `after` and `then` hear
        bool after_called;  // a refused write has said why itself
    };
    const Case cases[] = {
        {.what = "written", .path = path(), .go = true, .outcome = 0, .after_called = true},
        {.what = "a folder that is not there",
         .path = (dir_.path() / "gone" / "progress.ini").string(),
         .go = true,
         .outcome = ENOENT,
         .after_called = true},
        {.what = "refused by its check", .path = path("beacons.json"), .go = false, .outcome = ECANCELED,
         .after_called = false},
    };
    for (const Case& c : cases) {
        int after = -1, then = -1;
        file_writer::save({.path = c.path,
                           .bytes = "x",
                           .before = [&c] { return c.go; },
                           .after = [&after](int err) { after = err; },
                           .then = [&then](int err) { then = err; }});
        file_writer::flush_all();
        file_writer::deliver();
        EXPECT_EQ(after, c.after_called ? c.outcome : -1) << c.what;
        EXPECT_EQ(then, c.outcome) << c.what;
        EXPECT_EQ(fs::exists(c.path), c.outcome == 0) << c.what;
    }
}

TEST_F(FileWriterTest, AReadWaitsForASaveOfItsFileStillBeingWritten) {
    {
        file_writer::detail::HoldBack stalled(200ms);
        file_writer::save({.path = path(), .bytes = "new\n", .before = {}, .after = {}, .then = {}});
        // Held back, the read can only see the save once the hold has run out.
        const auto read = files::read_capped(path(), {.max_bytes = 100, .tag = {}});
        ASSERT_TRUE(read.bytes) << read.why;
        EXPECT_EQ(*read.bytes, "new\n");
        EXPECT_TRUE(stalled.lapsed()) << "the read waited for the writer";
    }
    // A file nothing is saved to is read at once.
    dir_.write("other.ini", "other\n");
    EXPECT_EQ(files::read_capped(path("other.ini"), {.max_bytes = 100, .tag = {}}).bytes, "other\n");
}

// The child of a fork has only the thread that forked: it starts a writer of its own, whatever the
// parent's writer was doing at the fork.
TEST_F(FileWriterTest, AForksChildSavesThroughAWriterOfItsOwn) {
    file_writer::save({.path = path("parent.ini"), .bytes = "parent\n", .before = {}, .after = {}, .then = {}});
    file_writer::flush_all();  // the parent's writer runs, waiting for work
    const std::string child_file = path("child.ini");
    const pid_t pid = ::fork();
    if (pid == 0) {
        file_writer::save({.path = child_file, .bytes = "child\n", .before = {}, .after = {}, .then = {}});
        ::_exit(file_writer::flush_all(5s) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's save was written";
    EXPECT_EQ(tbtest::read_file(child_file), "child\n");
}

}  // namespace
