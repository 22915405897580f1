#pragma once
// What the crash log's units share. Nobody outside them includes this header.
//
// The crash log is one module in six units, one concern each:
// - blackbox.cpp: the recorder (the attached log, breadcrumbs, the breadcrumbs held while the
//   environment lines are gathered) and the call sites breadcrumbs name;
// - blackbox_reports.cpp: the environment lines and the state line, with what the modules register;
// - blackbox_stacks.cpp: the stack at each throw and a failure's report;
// - blackbox_signals.cpp: the fatal-signal handler, which dumps every thread's stack;
// - blackbox_run.cpp: the start of the run, crash blocks and the fatal-error guard;
// - blackbox_faults.cpp: the test hook's faults.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace blackbox::local {

using Clock = std::chrono::steady_clock;

// ---- The recorder (blackbox.cpp) ----

// The attached log; null until `attach`.
extern std::atomic<std::FILE*> g_file;
// Serialises the writing of lines, so lines of different threads never interleave.
extern std::mutex g_lock;

// While the environment lines are gathered, the breadcrumbs of every other thread are held here, in
// order, and written right after them, so the log still reads header, environment lines, breadcrumbs.
// The buffer is fixed, so the fatal-signal handler can write what it holds; a breadcrumb that does not
// fit releases the held ones first.
inline constexpr std::size_t HELD_BYTES = 64 * 1024;
extern char g_held[HELD_BYTES];
extern std::atomic<std::size_t> g_held_size;
extern bool g_holding;  // under g_lock
// The thread gathering the environment lines writes them straight through, under the name of the
// thread that started the run (this array): they are the start's own lines.
extern thread_local const char* t_environment_writer;
extern char g_start_thread_name[64];

// Writes the held breadcrumbs and stops holding. Under g_lock.
void release_held_locked();

// "tarrowby2_crash.log" in the program folder.
std::string crash_log_path();
// The local date and time as "yyyy-mm-dd hh:mm:ss".
std::string now_date_time();
// A type's readable name from its mangled one ("?" for none).
std::string demangle(const char* name);

// ---- The fatal-signal handler (blackbox_signals.cpp) ----

// How long a dying process waits for the player's saves still being written: a write takes
// milliseconds; a disk that needs longer is one the dying program cannot help.
inline constexpr std::chrono::seconds FATAL_SAVE_WAIT{2};

// Installs the handler of the fatal signals, which writes into `fd`, for every thread.
void install_fatal_handler(int fd);

}  // namespace blackbox::local
