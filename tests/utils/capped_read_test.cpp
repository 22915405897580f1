// Reading a file whole within its cap: the size and the kind of file are checked before anything is
// read, and what is skipped is said on the console with the reader's tag.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/fifo.h"
#include "support/harness.h"
#include "utils/files.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t CAP = 1000;

// A file of `size` bytes that takes no room on the disk (a hole), so a huge one costs nothing to make.
fs::path sparse_file(const tbtest::TempDir& dir, const char* name, unsigned long long size) {
    const fs::path p = dir.write(name, "");
    EXPECT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0) << p;
    return p;
}

TEST(CappedRead, TheSizeAndKindAreCheckedBeforeReadingAndWhatIsSkippedIsSaid) {
    tbtest::TempDir dir;
    const std::string at_cap(CAP, 'a');
    struct Case {
        const char* what;
        std::function<fs::path()> make;       // the file, made for the case
        std::string_view tag;                 // the reader's tag
        std::optional<std::string> bytes;     // what is read
        bool missing;
        std::string line;                     // the console's, "{path}" for the file's path; "" none
    };
    const std::vector<Case> cases = {
        {"a file as large as its cap is read whole", [&] { return dir.write("at_cap", at_cap); }, "[test]", at_cap,
         false, ""},
        {"an empty file", [&] { return dir.write("empty", ""); }, "[test]", "", false, ""},
        {"one byte over the cap is skipped", [&] { return sparse_file(dir, "over", CAP + 1); }, "[test]",
         std::nullopt, false, "[test] skipped {path}: 1001 bytes, more than the 1000 bytes a file of its kind may hold\n"},
        {"a file of 64 GiB is skipped without a byte read",
         [&] { return sparse_file(dir, "huge", 64ull << 30); }, "[keyconfig]", std::nullopt, false,
         "[keyconfig] skipped {path}: 68719476736 bytes, more than the 1000 bytes a file of its kind may hold\n"},
        {"a folder", [&] { return dir.write("folder/inside", "x").parent_path(); }, "[test]", std::nullopt, false,
         "[test] skipped {path}: not a regular file\n"},
        {"a missing file is left to the caller", [&] { return dir.path() / "missing"; }, "[test]", std::nullopt, true,
         ""},
        {"a caller without a tag says itself what was skipped",
         [&] { return sparse_file(dir, "quiet", CAP + 1); }, "", std::nullopt, false, ""},
        // The kernel's files give their size as 0 and are read to their end all the same.
        {"a file whose size is not known before reading", [] { return fs::path("/proc/self/stat"); }, "[test]",
         "(its text)", false, ""},
        {"... is read up to one byte past its cap", [] { return fs::path("/proc/self/maps"); }, "[test]",
         std::nullopt, false, "[test] skipped {path}: more than the 1000 bytes a file of its kind may hold\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = c.make();
        ::testing::internal::CaptureStdout();
        const files::ReadResult read = files::read_capped(path.string(), {.max_bytes = CAP, .tag = c.tag});
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.bytes == "(its text)") {
            ASSERT_TRUE(read.bytes);
            EXPECT_GT(read.bytes->size(), 0u);
        } else {
            EXPECT_EQ(read.bytes, c.bytes);
        }
        EXPECT_EQ(read.missing, c.missing);
        EXPECT_EQ(read.bytes.has_value(), read.why.empty()) << read.why;
        std::string line = c.line;
        if (const auto at = line.find("{path}"); at != std::string::npos) line.replace(at, 6, path.string());
        EXPECT_EQ(out, line);
    }
}

TEST(CappedRead, AFifoIsNeitherOpenedAsAFileNorWaitedFor) {
    tbtest::TempDir dir;
    const fs::path fifo = dir.path() / "keyconfig.ini";
    ASSERT_TRUE(tbtest::make_fifo(fifo));
    struct Case {
        const char* what;
        std::function<bool()> read;  // whether it gave the file's bytes
        std::string line;
    };
    const std::vector<Case> cases = {
        {"the capped reader", [&] { return files::read_capped(fifo.string(), {.max_bytes = CAP, .tag = "[keyconfig]"}).bytes.has_value(); },
         "[keyconfig] skipped " + fifo.string() + ": not a regular file\n"},
        {"the capped reader, silent",
         [&] { return files::read_capped(fifo.string(), {.max_bytes = CAP, .tag = {}}).bytes.has_value(); }, ""},
        {"opening for a stream", [&] {
             const int fd = files::open_regular(fifo.string());
             if (fd >= 0) ::close(fd);
             return fd >= 0;
         }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool read = true;
        ::testing::internal::CaptureStdout();
        const bool at_once = tbtest::returns_without_waiting(c.read, fifo, &read);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        EXPECT_TRUE(at_once) << "it waited for a writer";
        EXPECT_FALSE(read);
    }
}

TEST(ConsoleText, ControlCharactersAndBrokenBytesAreEscapedAndPrintableTextKept) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "plain text, caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"\x1b[2J\r\n[Net] fake", "\\x1b[2J\\x0d\\x0a[Net] fake"},
        {std::string("nul\0tab\t", 8), "nul\\x00tab\\x09"},
        {"del\x7f c1\xC2\x9B" "31m nbsp\xC2\xA0", "del\\x7f c1\\xc2\\x9b31m nbsp\xC2\xA0"},
        // Not UTF-8: a stray byte, an overlong escape, a cut sequence at the end.
        {"\xFF\xC0\x9B x \xE2\x80", "\\xff\\xc0\\x9b x \\xe2\\x80"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::escape_controls(in), out) << text::repr(in);
}

}  // namespace
