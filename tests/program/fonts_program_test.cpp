// The real program remembers the face its start menu found in "fonts.cache" beside it: the next start
// takes it without writing the file again, and a memory that no longer holds is made again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

ino_t inode(const fs::path& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
}

TEST(FontsProgram, TheFaceTheStartFoundIsRememberedForTheNextStart) {
    tbtest::ProgramFolder folder;
    const fs::path memory = folder.path() / "fonts.cache";
    ASSERT_FALSE(fs::exists(memory));

    // The first start looks the face up and remembers it (the program is closed once it has).
    auto first = tbtest::run(folder.program(), {.env = tbtest::headless_env(), .timeout = tbtest::RUN_BOUND,
                                                .close_once = [&] { return fs::exists(memory); }});
    ASSERT_FALSE(first.timed_out) << first.out << first.err;
    const std::string remembered = tbtest::read_file(memory);
    const std::vector<std::string> lines = tbtest::lines_of(remembered);
    ASSERT_GE(lines.size(), 3u) << remembered;
    EXPECT_EQ(lines[0], "consolas");
    EXPECT_TRUE(fs::is_regular_file(lines[1])) << lines[1];

    // The next start takes it: the start menu comes up and the file is as it was.
    const ino_t was = inode(memory);
    auto second = tbtest::run(folder.program(), {.env = tbtest::headless_env(), .timeout = tbtest::RUN_BOUND,
                                                 .close_when = "[SAY] Tarrowby 2 main menu."});
    ASSERT_FALSE(second.timed_out) << second.out << second.err;
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("no menu font"), std::string::npos) << second.out;
    EXPECT_EQ(inode(memory), was);
    EXPECT_EQ(tbtest::read_file(memory), remembered);

    // A memory that no longer holds (here, of a face file that is gone) is made again.
    const std::string outdated = "consolas\n/nonexistent/face.ttf\n";
    tbtest::TempDir scratch;
    const fs::path stale = scratch.write("fonts.cache", outdated);
    fs::copy_file(stale, memory, fs::copy_options::overwrite_existing);
    auto third = tbtest::run(folder.program(), {.env = tbtest::headless_env(), .timeout = tbtest::RUN_BOUND,
                                                .close_once = [&] { return tbtest::read_file(memory) != outdated; }});
    ASSERT_FALSE(third.timed_out) << third.out << third.err;
    EXPECT_EQ(tbtest::read_file(memory), remembered);
}


// A "fonts.cache" of a gigabyte (a sparse file: no disk is spent on it) is not read: the start says it
// skipped it, finds the face as without one, and makes the file again.
TEST(FontsProgram, AFontsCacheFarLargerThanItsKindIsSkippedAndMadeAgain) {
    tbtest::ProgramFolder folder;
    const fs::path memory = folder.path() / "fonts.cache";
    constexpr std::uintmax_t GIGABYTE = 1ull << 30;
    {
        std::ofstream make(memory);
    }
    fs::resize_file(memory, GIGABYTE);
    // Closed as a player closes it once the start menu is up (the window then takes the close) and the
    // file is made again.
    tbtest::LiveOutput live;
    auto run = tbtest::run(folder.program(),
                           {.env = tbtest::headless_env(), .timeout = tbtest::RUN_BOUND,
                            .close_once =
                                [&] {
                                    std::error_code ec;
                                    return tbtest::contains(live.text(), "[SAY] Tarrowby 2 main menu.") &&
                                           fs::file_size(memory, ec) < GIGABYTE && !ec;
                                },
                            .live = &live});
    ASSERT_FALSE(run.timed_out) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(tbtest::contains(run.out, "[Fonts] skipped " + memory.string() + ": 1073741824 bytes, more than the "
                                          "1048576 bytes a file of its kind may hold\n"))
        << run.out;
    const std::vector<std::string> lines = tbtest::lines_of(tbtest::read_file(memory));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "consolas");
}

}  // namespace
