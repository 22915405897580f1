/*
 * Checks how text read from files is decoded, split, stripped and lowered, and how a file is saved
 * whole. The text checks compare exact bytes, including input that is not valid UTF-8. The saving
 * checks work in a temporary folder and look at three things after a save: the returned errno
 * value, the file's bytes and mode, and the full list of names in the folder, which gives away any
 * temporary file left behind. The last test covers the clearing of temporaries that belong to
 * ended processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <string>
#include <vector>

#include "support/harness.h"
#include "utils/files.h"
#include "utils/text.h"

namespace {

TEST(PlayerFileText, InvalidUtf8ReadsAsReplacementCharacters) {
    // C0 can never start a character and A0 may not follow ED, so in those rows each byte becomes
    // its own replacement. E2 82 is a correct beginning cut short, so the two bytes share one. A
    // leading byte order mark is kept. The literal before "A" is split because a hex escape would
    // otherwise take the A as another digit.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        // A broken sequence's valid beginning is one replacement; the next byte starts afresh.
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBB\xBFhead", "\xEF\xBB\xBFhead"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::decode_utf8_replace(in), out) << text::repr(in);
}

TEST(PlayerFileText, SplitsAtEveryLineEnd) {
    using V = std::vector<std::string>;
    // CR LF counts as one line end, and a line end closes a line without opening another: "a\n" is
    // one line, "a\n\n" two. A form feed does not split, though Python's str.splitlines would
    // split there.
    EXPECT_EQ(text::split_lines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(text::split_lines("a\n"), (V{"a"}));
    EXPECT_EQ(text::split_lines("a\n\n"), (V{"a", ""}));
    EXPECT_EQ(text::split_lines("\r\n\r"), (V{"", ""}));
    EXPECT_EQ(text::split_lines(""), V{});
    EXPECT_EQ(text::split_lines("a\fb"), (V{"a\fb"}));
}

TEST(PlayerFileText, StripAndLowerAsPython) {
    EXPECT_EQ(text::strip(" \t a b \r\n"), "a b");
    // The no-break space and the ideographic space are stripped as whole characters of two and
    // three bytes; a stray byte, as in the check of E9 below, is no space and stays.
    EXPECT_EQ(text::strip("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(text::rstrip("  x  "), "  x");
    EXPECT_EQ(text::strip("\xE9 "), "\xE9");
    EXPECT_EQ(text::lower("Fire WEAPON"), "fire weapon");
    EXPECT_EQ(text::lower("\xC3\x84RGER"), "\xC3\xA4rger");
    EXPECT_EQ(text::lower("Bad\xE9"), "bad\xE9");
}

// The ASCII form lowers the ASCII letters alone: a letter beyond ASCII, and any other byte, stay.
TEST(PlayerFileText, LowerAsciiLowersOnlyAsciiLetters) {
    EXPECT_EQ(text::lower_ascii("Sounds\\Menu/SELECT.OGG"), "sounds\\menu/select.ogg");
    EXPECT_EQ(text::lower_ascii("\xC3\x84RGER"), "\xC3\x84rger");
    // The characters @, [, ` and { sit directly beside the ASCII letter ranges, so a range check
    // that is off by one shows here.
    EXPECT_EQ(text::lower_ascii("Bad\xE9@[`{"), "bad\xE9@[`{");
    EXPECT_EQ(text::lower_ascii(""), "");
}

}  // namespace

namespace {

// ---- writing a file whole ----

class WriteReplacingTest : public ::testing::Test {
protected:
    tbtest::TempDir dir_;
    std::string file(const char* name = "keyconfig.ini") const { return (dir_.path() / name).string(); }
    // Lists everything in the folder, so a leftover temporary shows up as an extra name. Sorted
    // because directory iteration has no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(WriteReplacingTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
    EXPECT_EQ(files::write_replacing(file(), "first\n"), 0);
    EXPECT_EQ(tbtest::read_file(file()), "first\n");
    ::chmod(file().c_str(), 0640);
    EXPECT_EQ(files::write_replacing(file(), "second, longer\n"), 0);
    EXPECT_EQ(tbtest::read_file(file()), "second, longer\n");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(files::write_replacing(file(), ""), 0);
    EXPECT_EQ(tbtest::read_file(file()), "");
    EXPECT_EQ(names(), std::vector<std::string>{"keyconfig.ini"}) << "no temporary file is left";
}

TEST_F(WriteReplacingTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::size_t disk_room;  // bytes a file may grow to before writes fail
    };
    const Case cases[] = {{.what = "the disk fills half way", .disk_room = 100},
                          {.what = "the disk is full", .disk_room = 0}};
    const std::string old_bytes(1000, 'o');
    for (const Case& c : cases) {
        dir_.write("keyconfig.ini", old_bytes);
        // The write ends its process with the errno value as exit status, so it has to run apart
        // from the test's own process. With room for 100 bytes the 5000-byte save fails part way;
        // with none it fails at the first byte. The 1000 old bytes must survive both.
        const int status = tbtest::run_with_file_size_limit(
            c.disk_room,
            [](const std::string& path) { std::_Exit(files::write_replacing(path, std::string(5000, 'n'))); },
            file());
        EXPECT_EQ(status, EFBIG) << c.what << ": the failure's errno";
        EXPECT_EQ(tbtest::read_file(file()), old_bytes) << c.what;
        EXPECT_EQ(names(), std::vector<std::string>{"keyconfig.ini"}) << c.what;
    }
    EXPECT_EQ(files::write_replacing((dir_.path() / "missing" / "x.ini").string(), "x"), ENOENT);
}

// Someone who may write into the folder plants a link at the file's name or at the temporary name the
// program will use, pointing at a file of the player's: the save replaces the link, never writes
// through it.
TEST_F(WriteReplacingTest, ALinkPlantedAtTheFileOrItsTemporaryNameIsNeverWrittenThrough) {
    // Must match the name write_replacing builds, its process number included. If that naming
    // changed, the planted link would stay in the folder and the check of the names below would
    // fail.
    const std::string temporary = file() + "." + std::to_string(::getpid()) + ".tmp";
    struct Case {
        const char* what;
        std::string planted;  // where the link stands
    };
    const Case cases[] = {{.what = "a link at the file", .planted = file()},
                          {.what = "a link at the temporary name", .planted = temporary}};
    for (const Case& c : cases) {
        // Clears what the previous round saved, since create_symlink throws when the name is
        // taken. In the second round the save therefore starts with no old file.
        std::filesystem::remove(file());
        const auto victim = dir_.write("victim.txt", "the player's");
        ::chmod(victim.c_str(), 0600);
        std::filesystem::create_symlink(victim, c.planted);
        EXPECT_EQ(files::write_replacing(file(), "saved\n"), 0) << c.what;
        EXPECT_EQ(tbtest::read_file(victim), "the player's") << c.what;
        EXPECT_FALSE(std::filesystem::is_symlink(file())) << c.what;
        EXPECT_EQ(tbtest::read_file(file()), "saved\n") << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(file().c_str(), &st), 0);
        // On Linux a link itself reports mode 0777, so copying the mode of whatever stands at the
        // name would open the saved file to everyone.
        EXPECT_NE(st.st_mode & 07777, 0777u) << c.what << ": a link's own mode is not taken";
        EXPECT_EQ(names(), (std::vector<std::string>{"keyconfig.ini", "victim.txt"})) << c.what;
    }
}

TEST_F(WriteReplacingTest, AModeOfItsOwnReplacesTheOldFilesPermissions) {
    ASSERT_EQ(files::write_replacing(file(), "first\n"), 0);
    ::chmod(file().c_str(), 0666);
    // An explicit mode wins over the one found on the old file: 0666 before, 0600 after.
    ASSERT_EQ(files::write_replacing(file(), "private\n", 0600), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(tbtest::read_file(file()), "private\n");
}

// A save killed half way leaves "<file>.<pid>.tmp" beside the file. Only those named exactly so, of
// processes that no longer run, are removed; whatever else stands beside the file stays.
TEST_F(WriteReplacingTest, TemporaryFilesOfSavesThatDiedAreRemoved) {
    // The folder and the link need process numbers of their own, because their names would
    // otherwise clash with the regular file's in the same directory.
    const std::string dead = std::to_string(tbtest::ended_process_id());
    const std::string dead_folder = std::to_string(tbtest::ended_process_id());
    const std::string dead_link = std::to_string(tbtest::ended_process_id());
    const std::string running = std::to_string(::getpid());
    // The number must be written just as a save writes it. For an ended process 1234, "01234" and
    // "+1234" could parse to the same value but are not names a save makes. The twenty-digit
    // number exceeds even 64 bits and must not be cut down to some other process.
    const struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"keyconfig.ini." + dead + ".tmp", true},
        {"keyconfig.ini." + running + ".tmp", false},  // a copy of the program that is saving now
        {"keyconfig.ini.0" + dead + ".tmp", false},
        {"keyconfig.ini.+" + dead + ".tmp", false},
        {"keyconfig.ini.-" + dead + ".tmp", false},
        {"keyconfig.ini.0.tmp", false},
        {"keyconfig.ini.99999999999999999999.tmp", false},
        {"keyconfig.ini..tmp", false},
        {"keyconfig.ini.tmp", false},
        {"keyconfig.ini." + dead + ".tmp.old", false},
        {"keyconfig.ini." + dead + ".TMP", false},
        {"Keyconfig.ini." + dead + ".tmp", false},
        {"my keyconfig.ini." + dead + ".tmp", false},
        {"progress.ini." + dead + ".tmp", false},  // another file's
    };
    dir_.write("keyconfig.ini", "bindings\n");
    for (const Case& c : cases) dir_.write(c.name, "half a save");
    std::filesystem::create_directory(dir_.path() / ("keyconfig.ini." + dead_folder + ".tmp"));
    // The link points at the real file, so the checks at the end show that neither the link nor
    // its target was touched.
    std::filesystem::create_symlink(file(), dir_.path() / ("keyconfig.ini." + dead_link + ".tmp"));

    files::remove_stale_temporaries(file());

    for (const Case& c : cases) EXPECT_EQ(!std::filesystem::exists(dir_.path() / c.name), c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / ("keyconfig.ini." + dead_folder + ".tmp")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / ("keyconfig.ini." + dead_link + ".tmp")));
    EXPECT_EQ(tbtest::read_file(file()), "bindings\n");
}

}  // namespace
