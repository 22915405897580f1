// The crash log of the real program: the session header and environment lines, rotation, failures
// on the main thread and in background threads, fatal signals, a read-only program folder, and
// runs without a console. Failures are injected through the program's test hook
// (TARROWBY_TEST_FAULT).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sapi.h"
#include "support/harness.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using tbtest::ProgramFolder;

// Starting the program the ways the harness does not: with standard streams closed or broken, as
// an unprivileged user, or signalled once it says it is ready.
struct Launch {
    std::string fault{};            // TARROWBY_TEST_FAULT; empty: none
    bool close_stdout = false;      // no standard output at all
    bool close_stderr = false;      // no standard error at all
    bool broken_stdout = false;     // standard output is a pipe nobody reads
    bool unprivileged = false;      // run as "nobody" when the tests run as root
    std::string ready_line{};       // when it appears on standard output, `on_ready` runs
    std::function<void(pid_t)> on_ready{};
    milliseconds timeout{60000};
};

// Its exit status, output, and when each line of standard output was read.
using Outcome = tbtest::RunResult;

// Whether the process has its own handler for SIGTERM: the media layer installs one when the start
// menu brings up its window.
bool catches_sigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1u;
    }
    return false;
}

Outcome launch(const fs::path& program, const Launch& l) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        if (auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : tbtest::headless_env()) env[k] = v;
    env.erase("TARROWBY_TEST_FAULT");
    // Speech takes the daemon's way (none answers), not the recording a test's environment may name.
    using namespace platform::sapi;
    for (const char* v : {RECORD_ENV, RECORD_VOICES_ENV, RECORD_FAIL_ENV}) env.erase(v);
    if (!l.fault.empty()) env["TARROWBY_TEST_FAULT"] = l.fault;
    std::vector<std::string> env_strings;
    for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
    const auto start = steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        dup2(null, 0);
        if (l.close_stdout) close(1);
        else dup2(out[1], 1);
        if (l.close_stderr) close(2);
        else dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
        if (l.unprivileged && geteuid() == 0) {
            const gid_t nogroup = 65534;
            if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        if (chdir(program.parent_path().c_str()) != 0) _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (l.broken_stdout) {
        close(out[0]);
        out[0] = -1;
    }
    Outcome o;
    bool ready_done = false;
    bool menu_closed = false;
    // This run's breadcrumbs come after what earlier runs logged.
    const std::size_t log_size_before = tbtest::read_file(program.parent_path() / "tarrowby2_crash.log").size();
    steady_clock::time_point handler_since = steady_clock::time_point::max();  // max: no handler now
    int status = 0;
    for (;;) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        poll(fds, 2, 10);
        char buf[4096];
        for (auto [fd, into] : {std::pair{out[0], &o.out}, std::pair{err[0], &o.err}}) {
            if (fd < 0) continue;
            fcntl(fd, F_SETFL, O_NONBLOCK);
            for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into->append(buf, size_t(n));
        }
        tbtest::stamp_lines(o, start);
        if (!ready_done && !l.ready_line.empty() && o.out.find(l.ready_line) != std::string::npos) {
            ready_done = true;
            l.on_ready(pid);
        }
        // Once the start menu is up, its window is closed (the media layer turns the signal into a window
        // close): it has spoken (on standard output, or in the log's breadcrumbs), or, with neither to
        // read, the media layer has held its signal handler for a while (the start's audio query holds
        // one only for a moment).
        if (!catches_sigterm(pid)) handler_since = steady_clock::time_point::max();
        else if (handler_since == steady_clock::time_point::max()) handler_since = steady_clock::now();
        const bool menu_up =
            o.out.find("[SAY] Tarrowby 2 main menu.") != std::string::npos ||
            tbtest::read_file(program.parent_path() / "tarrowby2_crash.log")
                    .find("SAY[SAPI] 'Tarrowby 2 main menu", log_size_before) != std::string::npos ||
            (handler_since != steady_clock::time_point::max() &&
             steady_clock::now() - handler_since > milliseconds(500));
        if (!menu_closed && menu_up) {
            menu_closed = true;
            kill(pid, SIGTERM);
        }
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (steady_clock::now() - start > l.timeout) {
            o.timed_out = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    o.ended_at = duration_cast<milliseconds>(steady_clock::now() - start);
    char buf[4096];
    for (auto [fd, into] : {std::pair{out[0], &o.out}, std::pair{err[0], &o.err}}) {
        if (fd < 0) continue;
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into->append(buf, size_t(n));
        close(fd);
    }
    tbtest::stamp_lines(o, start);
    if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) o.status = 128 + WTERMSIG(status);
    return o;
}

using tbtest::lines_of;
using tbtest::contains;

const std::regex SESSION_HEADER(R"(===== SESSION START \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} =====)");
const std::regex MAIN_BREADCRUMB(R"(\[\d{2}:\d{2}:\d{2}\.\d{3} \+[ \d]{5}\.\ds main\] (.*))");
const std::string SPOKEN_CRASH =
    "[SAY] The game hit an error and must close. A crash log was saved next to the game; please send it to the "
    "developer.\n";

// The start menu's introduction: the program ran on past its start into the start-up screens.
const std::string START_MENU = "[SAY] Tarrowby 2 main menu.";

fs::path log_of(const ProgramFolder& f) { return f.path() / "tarrowby2_crash.log"; }

TEST(CrashLogProgram, EachRunAppendsASessionHeaderAndTheEnvironmentLines) {
    ProgramFolder folder;
    for (int run = 0; run < 2; ++run) {
        auto r = launch(folder.program(), {});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    const auto lines = lines_of(tbtest::read_file(log_of(folder)));
    std::vector<size_t> headers;
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::regex_match(lines[i], SESSION_HEADER)) headers.push_back(i);
    ASSERT_EQ(headers.size(), 2u) << tbtest::read_file(log_of(folder));
    for (size_t h : headers) {
        ASSERT_GE(h, 1u);
        EXPECT_EQ(lines[h - 1], "") << "an empty line before each header";
    }
    // Between the headers: the first run's environment lines, each a breadcrumb of the main thread; the
    // breadcrumbs of the start menu (its speech) follow them, those other threads left while the lines
    // were gathered first or not, as the threads ran.
    std::vector<std::string> events;
    for (size_t i = headers[0] + 1; i + 1 < headers[1]; ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, MAIN_BREADCRUMB) || !std::string(m[1]).starts_with("ENV ")) break;
        events.push_back(m[1]);
    }
    ASSERT_GE(events.size(), 5u) << tbtest::read_file(log_of(folder));
    EXPECT_TRUE(std::regex_match(events[0], std::regex(R"(ENV os=Linux .+ packaged=True)"))) << events[0];
    EXPECT_EQ(events[1], "ENV build=1 game_version=1");
    EXPECT_TRUE(std::regex_match(events[2], std::regex(R"(ENV SDL2=\d+\.\d+\.\d+)"))) << events[2];
    EXPECT_TRUE(contains(tbtest::read_file(log_of(folder)), "ENV audio_out"));
    // No speech daemon answers here, and none is asked: the voices are the daemon's voice types.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2],
              "ENV SAPI 8 voice(s): MALE1 | MALE2 | MALE3 | FEMALE1 | FEMALE2 | FEMALE3 | CHILD_MALE | CHILD_FEMALE");
    EXPECT_EQ(events.back(), "ENV SAPI current voice: speech-dispatcher default voice");
}

TEST(CrashLogProgram, ALogAboveFiveMillionBytesIsMovedAsideAtStart) {
    struct Case {
        std::uintmax_t size;
        bool moved;
    };
    for (const Case& c : {Case{5'000'000, false}, Case{5'000'001, true}}) {
        SCOPED_TRACE(c.size);
        ProgramFolder folder;
        folder.write("tarrowby2_crash.log", "FIRST LINE OF THE OLD LOG\n");
        fs::resize_file(log_of(folder), c.size);
        folder.write("tarrowby2_crash.log.old", "an older log\n");
        auto r = launch(folder.program(), {});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string log = tbtest::read_file(log_of(folder));
        const std::string old = tbtest::read_file(folder.path() / "tarrowby2_crash.log.old");
        if (c.moved) {
            EXPECT_EQ(old.size(), c.size);
            EXPECT_EQ(old.rfind("FIRST LINE OF THE OLD LOG\n", 0), 0u);
            EXPECT_EQ(log.rfind("\n===== SESSION START ", 0), 0u) << log.substr(0, 80);
        } else {
            EXPECT_EQ(old, "an older log\n");
            EXPECT_EQ(log.rfind("FIRST LINE OF THE OLD LOG\n", 0), 0u);
            EXPECT_GT(log.size(), c.size);
            EXPECT_EQ(log.substr(c.size, 21), "\n===== SESSION START ");
        }
    }
}

TEST(CrashLogProgram, AFailureOnTheMainThreadIsLoggedSpokenAndEndsTheProgramFourSecondsLater) {
    ProgramFolder folder;
    auto r = launch(folder.program(), {.fault = "main"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The run holds the four-second wait, and the program ends soon after it: not by another time-out.
    EXPECT_GE(r.ended_at, milliseconds(4000));
    EXPECT_LT(r.ended_at - r.seen_at("[Crash] Logged (main thread)"), milliseconds(4000 + 5000)) << r.out;
    EXPECT_TRUE(contains(r.out, "[Crash] Logged (main thread)\n" + SPOKEN_CRASH)) << r.out;
    // No shutdown and nothing after the failure.
    EXPECT_FALSE(contains(r.out, START_MENU)) << r.out;
    const auto lines = lines_of(tbtest::read_file(log_of(folder)));
    size_t at = 0;
    while (at < lines.size() && lines[at].rfind("===== CRASH in ", 0) != 0) ++at;
    ASSERT_LT(at, lines.size()) << tbtest::read_file(log_of(folder));
    EXPECT_TRUE(std::regex_match(lines[at],
                                 std::regex(R"(===== CRASH in main thread \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} =====)")))
        << lines[at];
    EXPECT_EQ(lines[at - 1], "");
    ASSERT_GE(lines.size(), at + 4);
    EXPECT_EQ(lines[at + 1], "Stack at the throw (outermost call first):");
    // The block ends with the failure's type and message; breadcrumbs of the speech worker, which
    // speaks the crash, may follow it.
    size_t end = at;
    while (end < lines.size() && lines[end] != "std::runtime_error: test fault on the main thread") ++end;
    ASSERT_LT(end, lines.size()) << tbtest::read_file(log_of(folder));
    // The stack ends with the function that threw, and names the program's own functions.
    EXPECT_TRUE(contains(lines[end - 1], "throw_test_fault")) << lines[end - 1];
    EXPECT_TRUE(contains(lines[end - 2], "fail_on_main_thread")) << lines[end - 2];
    for (size_t i = at + 2; i < end; ++i) EXPECT_EQ(lines[i].rfind("[", 0), std::string::npos) << "a breadcrumb inside the block: " << lines[i];
}

TEST(CrashLogProgram, AFailureInABackgroundThreadIsLoggedAndTheProgramGoesOn) {
    ProgramFolder folder;
    auto r = launch(folder.program(), {.fault = "thread"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "[Crash] Logged (background thread 'test-worker')\n[Test] the main thread goes on\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, START_MENU)) << r.out;
    EXPECT_FALSE(contains(r.out, SPOKEN_CRASH)) << r.out;
    // The worker's failure holds the main thread for no fatal wait: it goes on at once.
    EXPECT_LT(r.seen_at("[Test] the main thread goes on") - r.seen_at("[Crash] Logged (background thread"),
              milliseconds(4000))
        << r.out;
    const std::string log = tbtest::read_file(log_of(folder));
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(\n\n===== CRASH in background thread 'test-worker' \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} =====\n)"
                        R"(Stack at the throw \(outermost call first\):\n(  .+\n)+)"
                        R"(std::runtime_error: test fault in a background thread\n(\[.*\n)*$)")))
        << log;
}

TEST(CrashLogProgram, AFatalSignalWritesTheStackOfEveryThread) {
    struct Case {
        const char* name;
        Launch launch;
        const char* first_thread;  // the thread that took the signal writes first
        const char* other_thread;
    };
    const std::vector<Case> cases = {
        {"SIGSEGV sent to the process",
         {.fault = "hold", .ready_line = "[Test] holding\n", .on_ready = [](pid_t pid) { kill(pid, SIGSEGV); }},
         "main",
         "test-worker"},
        {"a fault in a background thread", {.fault = "segv"}, "test-worker", "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        auto r = launch(folder.program(), c.launch);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 128 + SIGSEGV) << r.out << r.err;
        const std::string log = tbtest::read_file(log_of(folder));
        const auto start = log.find("\n===== FATAL SIGSEGV (signal 11) =====\n");
        ASSERT_NE(start, std::string::npos) << log;
        const std::string dump = log.substr(start);
        const auto first = dump.find("Stack of the thread '" + std::string(c.first_thread) + "' (tid ");
        const auto other = dump.find("\n--- thread '" + std::string(c.other_thread) + "' (tid ");
        const auto end = dump.find("===== END OF FATAL DUMP =====\n");
        ASSERT_NE(first, std::string::npos) << dump;
        ASSERT_NE(other, std::string::npos) << dump;
        ASSERT_NE(end, std::string::npos) << dump;
        EXPECT_LT(first, other);
        EXPECT_LT(other, end);
        EXPECT_FALSE(contains(dump, "did not answer")) << dump;
        // Each stack has frames of the program itself.
        EXPECT_TRUE(contains(dump.substr(first, other - first), "tarrowby2(")) << dump;
        EXPECT_TRUE(contains(dump.substr(other, end - other), "tarrowby2(")) << dump;
    }
}

// Every file under `dir` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> listing(const fs::path& dir) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return out;
}

TEST(CrashLogProgram, AReadOnlyProgramFolderRunsAndNothingIsWritten) {
    struct Case {
        const char* name;
        Launch launch;
        int status;
        const char* stderr_has;
    };
    const std::vector<Case> cases = {
        {"with a console", {.unprivileged = true}, 0, nullptr},
        {"without a console", {.close_stdout = true, .close_stderr = true, .unprivileged = true}, 0, nullptr},
        // The crash block cannot be logged: it and the reason go to standard error.
        {"a background failure", {.fault = "thread", .unprivileged = true}, 0, "===== CRASH in background thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        fs::permissions(folder.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        const auto before = listing(folder.path());
        auto r = launch(folder.program(), c.launch);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(listing(folder.path()), before) << "nothing is written";
        if (c.stderr_has) {
            EXPECT_TRUE(contains(r.err, c.stderr_has)) << r.err;
            EXPECT_TRUE(contains(r.err, "[Crash] Could not write ")) << r.err;
        }
        if (!c.launch.close_stdout) {
            EXPECT_TRUE(contains(r.out, START_MENU)) << r.out;
        }
    }
}

TEST(CrashLogProgram, WithoutAConsoleStandardErrorIsAppendedToTheLog) {
    struct Case {
        const char* name;
        Launch launch;
        bool error_in_log;
    };
    const std::vector<Case> cases = {
        {"stdout and stderr closed", {.fault = "console", .close_stdout = true, .close_stderr = true}, true},
        {"only stderr closed", {.fault = "console", .close_stderr = true}, true},
        {"stdout closed, stderr kept", {.fault = "console", .close_stdout = true}, false},
        {"stdout read by nobody", {.fault = "console", .broken_stdout = true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        auto r = launch(folder.program(), c.launch);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string log = tbtest::read_file(log_of(folder));
        EXPECT_FALSE(contains(log, "[Test] a console line")) << "standard output never goes to the log";
        EXPECT_EQ(contains(log, "\n[Test] an error line\n"), c.error_in_log) << log;
        if (!c.launch.close_stderr) {
            EXPECT_EQ(r.err, "[Test] an error line\n");
        }
    }
    // A background failure without a console: still logged, and the program goes on.
    ProgramFolder folder;
    auto r = launch(folder.program(), {.fault = "thread", .close_stdout = true, .close_stderr = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(tbtest::read_file(log_of(folder)), "===== CRASH in background thread 'test-worker'"));
}

}  // namespace
