#pragma once
// The crash log and the black-box recorder.
//
// One diagnostic file in the program folder, "tarrowby2_crash.log", only ever appended to: a session
// header and environment lines at the start of each run, breadcrumbs and state lines while it runs,
// a crash block for every failure that reaches the top of the main thread or ends a background
// thread, and the stacks of every thread when the process dies from a fatal signal. Nothing here
// ever raises into its caller or slows the game: without an open log every call returns at once.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <source_location>
#include <string_view>
#include <vector>

namespace blackbox {

// "file:line function" of a call site, as breadcrumbs name the code that caused them
// ("usersettings.cpp:120 choose" for "void ui::chooser::choose(int)" in .../usersettings.cpp).
std::string call_site(const std::source_location& where);

// The log's file name in the program folder, and the size above which start-up moves it aside
// (to the same name with ".old" added) so that a log players send stays small.
inline constexpr std::string_view CRASH_LOG_NAME = "tarrowby2_crash.log";
inline constexpr std::uintmax_t CRASH_LOG_ROTATE_BYTES = 5'000'000;
// How long the fatal path waits after the spoken crash line before the process ends, so the
// player hears it.
inline constexpr std::chrono::seconds FATAL_EXIT_DELAY{4};

// The start of the run: moves an oversized log aside, opens the log and writes the session header,
// installs the fatal-signal handler, attaches the recorder and writes the environment lines,
// gives a missing standard output or error somewhere to go, and routes exceptions of background
// threads to the crash log. Each step that fails is skipped; the run goes on.
void open_crash_log();

// The fatal-error guard around the body of the program: returns the body's status. A failure that
// escapes the body is written to the crash log as a failure of the main thread and spoken; the
// process then ends with status 1 after FATAL_EXIT_DELAY, without any shutdown. (std::exit inside
// the body passes through unchanged.)
int run_guarded(const std::function<int()>& body);

// The recorder writes into `file` from now on (nullptr: nothing is written). The recorder does not
// own the file.
void attach(std::FILE* file);

// Appends one breadcrumb "[hh:mm:ss.mmm +uptime s thread] event". Silent before the log is open.
// May be called from any thread except the audio callbacks, which must never block on its lock.
void bc(std::string_view event);

// Writes the "ENV " lines describing this machine: the crash log's own (the system, the build, the
// libraries), then those the modules registered. Nothing when no log is attached.
void startup_info();
// How long a run that ends waits for its environment lines before it goes.
inline constexpr std::chrono::seconds ENVIRONMENT_EXIT_WAIT{2};
// The environment lines are gathered once the start has put its first frame up (`first_frame_shown`),
// so that their device probe does not slow the start, or after this long without one.
inline constexpr std::chrono::seconds ENVIRONMENT_HOLD_BACK{1};

// The start's first frame is on screen: the environment lines held back are gathered now. Any thread;
// cheap enough for every frame.
void first_frame_shown();

// Writes one "STATE [reason] ..." line from the game state and the fields the modules registered. Main
// thread only.
void snapshot(std::string_view reason = "heartbeat");

// ---- What the modules report here: they register it, so that the crash log knows nothing of them ----
// Register before `open_crash_log` (the program does so at start): the environment lines are gathered
// soon after it.

// The environment lines a module reports (each the text after "ENV "). They follow the crash log's own
// lines, each source in the order it was first registered; a source registered again under its name
// keeps its place. A source that throws leaves its lines out; the others are still written.
void add_environment_source(std::string name, std::function<std::vector<std::string>()> lines);

// The fields of the state line that modules read: the speech mode, voice chat's flags.
enum class StateField { reader, talking, monitor, available };
// How `field` is read when a state line is written (main thread): "?" while none is registered and
// whenever the read throws.
void set_state_source(StateField field, std::function<std::string()> read);
// A flag as the log prints it: "True" or "False".
std::string flag_text(bool on);

// What the player is told when the game must close (the program speaks its crash line): the fatal path
// calls it after the crash block, then waits FATAL_EXIT_DELAY so that it is heard. None: nothing is said.
void set_fatal_notice(std::function<void()> tell_player);

// Raised on the main thread by `check_interrupt` after the player pressed Ctrl+C (an interrupt
// from the keyboard ends the program through the fatal path, like any other failure).
struct KeyboardInterrupt : std::exception {
    const char* what() const noexcept override { return "interrupted from the keyboard"; }
};
// Throws KeyboardInterrupt when an interrupt arrived since the last call. The main loop calls it
// once a frame; outside `run_guarded` an interrupt ends the process as usual.
void check_interrupt();

// Test hook, read from the environment variable TARROWBY_TEST_FAULT in this one place, so program
// tests can make the real program fail the ways the crash log must handle: "main" throws on the main
// thread, "thread" throws in a background thread (the program goes on), "segv" faults in a
// background thread, "console" writes one line to standard output and one to standard error,
// "hold" keeps the program waiting (up to 60 s) for a signal from the test.
// Unset or anything else: nothing happens.
void run_test_fault_hook();

// The lines the game object writes when the window loses or gains the focus: the program registers this
// table and the game object calls through it, so that the game object's tests put a logging fake in its
// place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&blackbox::bc) bc;
    decltype(&blackbox::snapshot) snapshot;
    decltype(&blackbox::check_interrupt) check_interrupt;
    decltype(&blackbox::first_frame_shown) first_frame_shown;
};
const Api& api();

namespace detail {

// Writes a crash block for `failure` (the current exception when null) by the log's path, through
// a handle of its own, and prints "[Crash] Logged ({where})". When fatal, tells the player (the fatal
// notice) and waits FATAL_EXIT_DELAY (through the waiter below). Never throws.
void crash_log(std::exception_ptr failure, const std::string& where = "main thread", bool fatal = true);

// Moves `path` to `path` + ".old" (replacing it) when it is larger than CRASH_LOG_ROTATE_BYTES.
// Returns whether it moved; a failure leaves the log where it is.
bool rotate(const std::string& path);

// One breadcrumb line, without the line break, from its parts: the wall clock, the seconds since
// start, the thread's name and the event.
std::string format_breadcrumb(std::chrono::system_clock::time_point now, double uptime,
                              std::string_view thread, std::string_view event);

// The failure's report: the stack at the throw (outermost call first, when it was recorded), then
// its type and message.
std::string describe_failure(std::exception_ptr failure);

// Gathers and writes the environment lines through `gather` (`startup_info` in the program) on a
// thread of its own, "startup-info", under the calling thread's name. Until `gather` returns, the
// breadcrumbs of every other thread are held and then written right after the lines, so the start
// does not wait for the device and voice queries and the log keeps its order. Without a spare thread
// the caller gathers them itself. Nothing when no log is attached.
void start_environment_lines(std::function<void()> gather);
// Waits up to `limit` for the environment lines, then writes the held breadcrumbs whatever came of
// them (later environment lines are then written as they come). True when the lines were written.
bool finish_environment_lines(std::chrono::milliseconds limit);

// Test seam: replaces the fatal path's wait (nullptr restores the real one).
void set_fatal_wait(std::function<void(std::chrono::milliseconds)> wait);

// Test seam: forgets every environment source, state source and the fatal notice registered.
void forget_registrations();

}  // namespace detail

}  // namespace blackbox
