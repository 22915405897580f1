// The console: every line the program writes goes out through utils/console, with the control
// characters of whatever text it carries escaped, and nothing else in the program writes to standard
// output or standard error.
#include "utils/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// The server's text in a line: a screen clear, a line end, a forged line and a C1 command.
const std::string HOSTILE = "\x1b[2J\r\n[Net] forged name\xc2\x9b";
// ... as the console shows it.
const std::string SHOWN = "\\x1b[2J\\x0d\\x0a[Net] forged name\\xc2\\x9b";

TEST(Console, EveryWayOfWritingALineEscapesTheTextItCarries) {
    struct Case {
        const char* what;
        void (*write)();
        std::string out;
        std::string err;
    };
    static std::string hostile;
    hostile = HOSTILE;
    const std::vector<Case> cases = {
        {"a line", [] { console::line("Mode   : online (" + hostile + ")"); },
         "Mode   : online (" + SHOWN + ")\n", ""},
        {"a line built from arguments",
         [] { console::linef("[Map] Loaded %s  start=(%.0f,%d)", hostile.c_str(), 2.0, 3); },
         "[Map] Loaded " + SHOWN + "  start=(2,3)\n", ""},
        {"an error line", [] { console::error(hostile); }, "", SHOWN + "\n"},
        {"an error line built from arguments",
         [] { console::errorf("[Sound] %s would not stop", hostile.c_str()); }, "",
         "[Sound] " + SHOWN + " would not stop\n"},
        {"a meter drawn over its line", [] { console::overwrite("level [" + hostile + "]"); },
         "\rlevel [" + SHOWN + "]", ""},
        {"text that is not UTF-8, and a tab", [] { console::line("a\xff\tb \xc3\xa9"); }, "a\\xff\\x09b \xc3\xa9\n", ""},
        {"an empty line", [] { console::line(""); }, "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.write();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

// The program's own sources (the tests, benchmarks and data tools are not the program): a direct
// write to standard output or standard error anywhere but utils/console.cpp is a line that could carry
// outside text unescaped.
TEST(Console, NothingButTheConsoleWritesToTheProgramsStandardStreams) {
    const fs::path root = tbtest::source_dir();
    const std::vector<std::string> not_the_program = {"tests", "bench", "tools", "build", "data", "scripts", ".git"};
    const std::regex direct(
        R"((^|[^\w:])(std::)?(printf|vprintf|puts|putchar)\s*\()"
        R"(|\b(fprintf|vfprintf|fputs|fputc|putc|fwrite|fflush_unlocked|fputs_unlocked)\s*\([^;]*\b(stdout|stderr)\b)"
        R"(|\bstd::(cout|cerr|clog|wcout|wcerr)\b)"
        R"(|(^|[^\w:])(::)?write\s*\(\s*(1|2|STDOUT_FILENO|STDERR_FILENO)\s*,)");
    std::vector<std::string> found;
    std::size_t units = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (it->is_directory()) {
            if (std::find(not_the_program.begin(), not_the_program.end(), relative.begin()->string()) !=
                not_the_program.end())
                it.disable_recursion_pending();
            continue;
        }
        const std::string ext = relative.extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        if (relative == fs::path("utils") / "console.cpp") continue;
        ++units;
        std::ifstream in(it->path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = line.substr(0, line.find("//"));
            if (std::regex_search(code, direct))
                found.push_back(relative.string() + ":" + std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(units, 100u) << "the program's sources were not found under " << root;
    std::ostringstream listed;
    for (const std::string& f : found) listed << "\n  " << f;
    EXPECT_TRUE(found.empty()) << "write these lines through utils/console.h:" << listed.str();
}

}  // namespace
