#pragma once
// The shared test harness: temporary folders, copies of the built program folder, and running the
// real program as a player would start it.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tbtest {

namespace fs = std::filesystem;

// How long a test waits for one thing it can observe (a line spoken, a frame, a file, a window) before
// it fails. Generous: on cores shared with other work a program may take many times its usual time,
// and a bound that runs out fails the test with what was seen, so only a real fault outlasts it.
inline constexpr std::chrono::seconds WAIT_BOUND{60};
// How long a program test lets the program run before killing it: past a scenario's waits on a loaded
// machine, and within the two minutes the suite gives a test, so the test itself reports what it saw.
inline constexpr std::chrono::seconds RUN_BOUND{100};

// Waits until `done()` holds, asking every `every`, for at most `bound` from now; true when it held.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound = WAIT_BOUND,
                std::chrono::milliseconds every = std::chrono::milliseconds(10));

// How many times `part` occurs in `text`.
std::size_t count_of(const std::string& text, const std::string& part);

class LiveOutput;
// Waits until `file` holds `text` at least `times` times (a record another process writes), or until
// `program`, when given, has ended without writing it.
bool await_in_file(const fs::path& file, const std::string& text, std::size_t times = 1,
                   std::chrono::milliseconds bound = WAIT_BOUND, const LiveOutput* program = nullptr);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    // Writes `bytes` to `relative` (creating folders) and returns the full path.
    fs::path write(const fs::path& relative, const std::string& bytes) const;

private:
    fs::path path_;
};

// Environment variables a test sets for its own length: the programs later tests start inherit this
// process's environment, so each is put back as it was (or removed again) when the guard ends.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv() { restore(); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);
    // Puts back every variable changed so far, the last change first.
    void restore();

private:
    void remember(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The built program folder (program, _internal/, data folders).
fs::path built_game_dir();
// The folder holding the test programs and tools.
fs::path built_tools_dir();
fs::path source_dir();

// The demo sound pack the build makes (tools/make_sound_pack), made once per build.
fs::path demo_sound_pack();
// Copies the demo sound pack into `sounds` (made when missing; files already there are replaced). False,
// with nothing copied, when the build made no pack (it needs sox and espeak-ng).
bool copy_demo_sound_pack(const fs::path& sounds);

// A copy of the built program folder in a temporary folder, so a test can change it freely.
class ProgramFolder : public TempDir {
public:
    ProgramFolder();
    fs::path program() const { return path() / "tarrowby2"; }
};

struct RunResult {
    int status = -1;        // exit status, or 128 + signal number when killed by a signal
    bool timed_out = false;
    std::string out;        // standard output
    std::string err;        // standard error
    // When each line of standard output was read, counted from the start, in the order of the lines;
    // and when the program ended.
    std::vector<std::chrono::milliseconds> out_line_at;
    std::chrono::milliseconds ended_at{0};
    // When the first line of standard output holding `text` was read; ended_at when none holds it.
    std::chrono::milliseconds seen_at(const std::string& text) const;
};

// The standard output of a running program as `run` reads it, for a thread that drives the program
// (types keys, closes its window) on what it has said so far.
class LiveOutput {
public:
    std::string text() const;
    // Whether the program has ended (a thread driving it then stops waiting on it).
    bool ended() const;
    // Waits until the output read so far holds `part` at least `times` times; false once the program
    // ended without it.
    bool await(const std::string& part, std::size_t times = 1, std::chrono::milliseconds bound = WAIT_BOUND) const;
    void append(const std::string& more);
    void finish();

private:
    mutable std::mutex mutex_;
    std::string text_;
    bool ended_ = false;
};

struct RunOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    // Left out of the program's environment, whether the test's environment or `env` holds them: what
    // the program must not find set, such as a video driver when it is to look for a display.
    std::vector<std::string> unset;
    std::chrono::milliseconds timeout{20000};
    std::string stdin_text;
    fs::path cwd;            // empty: the program's folder
    // Once standard output contains this text, the program is sent `close_signal`: SIGTERM, which the
    // media layer turns into a window close request, or SIGINT, a Ctrl+C in the terminal. Empty: never.
    std::string close_when;
    int close_signal = SIGTERM;
    // The same once this holds (checked about every 20 ms while the program runs). Empty: never.
    std::function<bool()> close_once;
    // When set, receives standard output while the program runs.
    LiveOutput* live = nullptr;
};

// Starts `program` and waits for it to end (or kills it at the time-out).
RunResult run(const fs::path& program, const RunOptions& options = {});
// Stamps the lines of `r.out` not yet stamped with the time since `start`, for a test that reads a
// program's output itself.
void stamp_lines(RunResult& r, std::chrono::steady_clock::time_point start);

// The environment every program test uses: no display, no audio device, no speech daemon.
std::map<std::string, std::string> headless_env();

// Reads a whole file; "" when it cannot be read.
std::string read_file(const fs::path& p);

// Runs `work` in a child process that may write no file past `max_bytes` (a write beyond fails as on
// a full disk) and waits for it: the child's exit status, 0 when `work` returned.
int run_with_file_size_limit(std::size_t max_bytes, void (*work)(const std::string&), const std::string& arg);
// The same with at most `more_bytes` of address space beyond what the process holds when the child
// starts: an allocation past it fails as when memory runs out.
int run_with_memory_limit(std::size_t more_bytes, void (*work)(const std::string&), const std::string& arg);

// The process id of a child that has ended and been reaped: no process runs under it now.
int ended_process_id();

// `text` cut at its line ends (the ends not kept).
std::vector<std::string> lines_of(const std::string& text);
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace tbtest
