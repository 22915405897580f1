// The start of the run (the log opened, the fatal-signal handler and the thread hook installed), the
// crash blocks, and the fatal-error guard around the program's body.
#include "systems/blackbox.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/threads.h"
#include "systems/blackbox_local.h"
#include "systems/file_writer.h"
#include "utils/console.h"
#include "utils/text.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using namespace local;

// ---------------------------------------------------------------------------------------------
// The fatal path's wait, replaceable by tests, and what the player is told before it.

std::mutex g_wait_lock;
std::function<void(std::chrono::milliseconds)> g_fatal_wait;  // under g_wait_lock
std::function<void()> g_fatal_notice;                         // under g_wait_lock

void fatal_wait(std::chrono::milliseconds d) {
    std::function<void(std::chrono::milliseconds)> w;
    {
        std::lock_guard lock(g_wait_lock);
        w = g_fatal_wait;
    }
    if (w) w(d);
    else std::this_thread::sleep_for(d);
}

void tell_player() {
    std::function<void()> notice;
    {
        std::lock_guard lock(g_wait_lock);
        notice = g_fatal_notice;
    }
    if (notice) notice();
}

// ---------------------------------------------------------------------------------------------
// The start of the run.

std::atomic<bool> g_interrupted{false};

void on_interrupt(int) {
    // A second Ctrl+C before the main loop took the first ends the process the usual way.
    if (g_interrupted.exchange(true)) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
    }
}

void on_thread_failure(const std::string& thread, std::exception_ptr failure) {
    detail::crash_log(failure, "background thread '" + thread + "'", false);
}

bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

void set_fatal_notice(std::function<void()> tell_player) {
    std::lock_guard lock(g_wait_lock);
    g_fatal_notice = std::move(tell_player);
}

void check_interrupt() {
    if (g_interrupted.exchange(false)) throw KeyboardInterrupt{};
}

void open_crash_log() {
    // Standard streams that do not exist (the program runs without a console) are given /dev/null
    // first, so that no file opened from here on takes their numbers and receives console lines.
    bool had_stdout = true, had_stderr = true;
    try {
        had_stdout = fd_is_open(1);
        had_stderr = fd_is_open(2);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd_is_open(fd)) continue;
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                ::close(null);
            }
        }
        // A console that went away must not end the program when it writes a line.
        signal(SIGPIPE, SIG_IGN);
    } catch (...) {
        // Silent: standard streams that cannot be checked or replaced are left as they are; the game runs on.
    }

    const std::string path = crash_log_path();
    try {
        detail::rotate(path);
    } catch (...) {
        // Silent: a log that cannot be rotated is appended to as it is.
    }

    std::FILE* log = nullptr;
    try {
        log = std::fopen(path.c_str(), "ae");
        if (log) {
            const std::string header = "\n===== SESSION START " + now_date_time() + " =====\n";
            std::fwrite(header.data(), 1, header.size(), log);
            std::fflush(log);
            install_fatal_handler(fileno(log));
            attach(log);
            detail::start_environment_lines(startup_info);
            // A run that ends at once still has its environment lines and the breadcrumbs held for them.
            std::atexit([] { detail::finish_environment_lines(ENVIRONMENT_EXIT_WAIT); });
        }
    } catch (...) {
        // Silent: without a crash log the game runs on; nothing else can record that it is missing.
    }

    try {
        // Without a console, standard output stays discarded and standard error goes to the log.
        if (!had_stderr && log) dup2(fileno(log), 2);
        (void)had_stdout;
    } catch (...) {
        // Silent: standard error stays where it is.
    }

    try {
        platform::set_thread_exception_handler(on_thread_failure);
    } catch (...) {
        // Silent: thread failures are then reported on standard error by the thread runner itself.
    }
}

int run_guarded(const std::function<int()>& body) {
    struct sigaction previous{};
    struct sigaction interrupt{};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    sigaction(SIGINT, &interrupt, &previous);
    try {
        const int status = body();
        sigaction(SIGINT, &previous, nullptr);
        return status;
    } catch (...) {
        detail::crash_log(std::current_exception());
    }
    // No shutdown on this path: the parts that would shut down may be what failed. The player's saves
    // the writer has in hand are waited for (its own thread writes them), for a bounded time.
    file_writer::flush_all(FATAL_SAVE_WAIT);
    // Only the console: flushing every stream would wait on a stream another thread holds, such as
    // the speech daemon's connection while it does not answer.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

namespace detail {

void set_fatal_wait(std::function<void(std::chrono::milliseconds)> wait) {
    std::lock_guard lock(g_wait_lock);
    g_fatal_wait = std::move(wait);
}

bool rotate(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size <= CRASH_LOG_ROTATE_BYTES) return false;
    fs::rename(path, path + ".old", ec);
    return !ec;
}

void crash_log(std::exception_ptr failure, const std::string& where, bool fatal) {
    try {
        // Breadcrumbs held for the environment lines arose before the failure: they go first.
        std::lock_guard lock(g_lock);
        if (g_holding) release_held_locked();
    } catch (...) {
        // Silent: they are written with the environment lines then.
    }
    try {
        if (!failure) failure = std::current_exception();
        std::string block = "\n===== CRASH in " + where + " " + now_date_time() + " =====\n";
        block += failure ? describe_failure(failure) : "(no failure)\n";
        const std::string path = crash_log_path();
        std::FILE* f = std::fopen(path.c_str(), "ae");
        bool written = false;
        int error = errno;
        if (f) {
            written = std::fwrite(block.data(), 1, block.size(), f) == block.size();
            if (std::fflush(f) != 0) written = false;
            error = errno;
            if (std::fclose(f) != 0) written = false;
        }
        if (written) {
            console::linef("[Crash] Logged (%s)", where.c_str());
        } else {
            // The failure and then what kept it from the log, so neither is lost.
            for (const std::string& line : text::split_lines(block)) console::error(line);
            console::errorf("[Crash] Could not write %s: %s", path.c_str(), std::strerror(error));
        }
    } catch (...) {
        // Silent: the crash block could not be written or shown: nothing is left to report it with.
    }
    if (!fatal) return;
    try {
        tell_player();
    } catch (...) {
        // Silent: telling the player (speech) may be what failed; the crash block above already holds the failure.
    }
    try {
        fatal_wait(std::chrono::duration_cast<std::chrono::milliseconds>(FATAL_EXIT_DELAY));
    } catch (...) {
        // Silent: the process ends next whatever the wait does.
    }
}

}  // namespace detail
}  // namespace blackbox
