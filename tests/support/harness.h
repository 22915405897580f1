#pragma once
// The shared test harness: temporary folders, copies of the built program folder, and running the
// real program as a player would start it.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tbtest {

namespace fs = std::filesystem;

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

// The built program folder (program, _internal/, data folders).
fs::path built_game_dir();
// The folder holding the test programs and tools.
fs::path built_tools_dir();
fs::path source_dir();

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
};

struct RunOptions {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
    std::chrono::milliseconds timeout{20000};
    std::string stdin_text;
    fs::path cwd;            // empty: the program's folder
    // Once standard output contains this text, the program is sent `close_signal`: SIGTERM, which the
    // media layer turns into a window close request, or SIGINT, a Ctrl+C in the terminal. Empty: never.
    std::string close_when;
    int close_signal = SIGTERM;
};

// Starts `program` and waits for it to end (or kills it at the time-out).
RunResult run(const fs::path& program, const RunOptions& options = {});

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

}  // namespace tbtest
