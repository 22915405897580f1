// The recorder: the attached log, breadcrumbs and the breadcrumbs held while the environment lines are
// gathered; the call sites breadcrumbs name.
#include "systems/blackbox.h"

#include <cxxabi.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "config.h"
#include "platform/threads.h"
#include "systems/blackbox_local.h"

namespace blackbox {

namespace local {

std::atomic<std::FILE*> g_file{nullptr};
std::mutex g_lock;
char g_held[HELD_BYTES];
std::atomic<std::size_t> g_held_size{0};
bool g_holding = false;
thread_local const char* t_environment_writer = nullptr;
// A plain array: a thread still gathering when the process ends must not find it destroyed.
char g_start_thread_name[64];

namespace {

// When the unit was loaded (the program's start): breadcrumbs count their uptime from here.
const Clock::time_point g_t0 = Clock::now();

std::string local_date_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

void write_line(std::FILE* f, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
}

// Holds `line` while the environment lines are being gathered; false when it is to be written now.
// Under g_lock.
bool hold_locked(std::string_view line) {
    if (!g_holding || t_environment_writer) return false;
    const std::size_t size = g_held_size.load();
    if (size + line.size() > HELD_BYTES) {
        release_held_locked();
        return false;
    }
    std::memcpy(g_held + size, line.data(), line.size());
    g_held_size.store(size + line.size(), std::memory_order_release);
    return true;
}

double uptime() { return std::chrono::duration<double>(Clock::now() - g_t0).count(); }

}  // namespace

void release_held_locked() {
    if (std::FILE* f = g_file.load()) write_line(f, std::string_view(g_held, g_held_size.load()));
    g_held_size.store(0);
    g_holding = false;
}

std::string crash_log_path() { return (std::filesystem::path(config::APP_PATH) / CRASH_LOG_NAME).string(); }

std::string now_date_time() { return local_date_time(std::time(nullptr)); }

std::string demangle(const char* name) {
    if (!name) return "?";
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = (status == 0 && out) ? out : name;
    std::free(out);
    return s;
}

}  // namespace local

using namespace local;

void attach(std::FILE* file) { g_file.store(file); }

void bc(std::string_view event) {
    try {
        if (!g_file.load()) return;
        std::string line = detail::format_breadcrumb(
            std::chrono::system_clock::now(), uptime(),
            t_environment_writer ? std::string(t_environment_writer) : platform::current_thread_name(), event);
        line += '\n';
        std::lock_guard lock(g_lock);
        if (hold_locked(line)) return;
        if (std::FILE* f = g_file.load()) write_line(f, line);
    } catch (...) {
        // Silent: a breadcrumb is best effort: the crash log never stops the game, and has no log of its own to report
        // to.
    }
}

namespace detail {

std::string format_breadcrumb(std::chrono::system_clock::time_point now, double uptime, std::string_view thread,
                              std::string_view event) {
    using namespace std::chrono;
    std::tm tm{};
    // Milliseconds of the current second, truncated (floor also for times before 1970).
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const long long within = ((ms % 1000) + 1000) % 1000;
    const std::time_t whole = static_cast<std::time_t>((ms - within) / 1000);
    localtime_r(&whole, &tm);
    char head[64];
    std::snprintf(head, sizeof head, "[%02d:%02d:%02d.%03lld +%7.1fs ", tm.tm_hour, tm.tm_min, tm.tm_sec, within, uptime);
    std::string line = head;
    line += thread;
    line += "] ";
    line += event;
    return line;
}

}  // namespace detail

std::string call_site(const std::source_location& where) {
    // The bare function name: "choose" of "void ui::chooser::choose(int)".
    std::string f = where.function_name();
    for (std::size_t p; (p = f.find("(anonymous namespace)")) != std::string::npos;)
        f.erase(p, std::string_view("(anonymous namespace)").size());
    if (auto p = f.find('('); p != std::string::npos) f.resize(p);
    if (auto p = f.rfind("::"); p != std::string::npos) f.erase(0, p + 2);
    if (auto p = f.rfind(' '); p != std::string::npos) f.erase(0, p + 1);
    return std::filesystem::path(where.file_name()).filename().string() + ":" + std::to_string(where.line()) + " " + f;
}

const Api& api() {
    static const Api table{.bc = bc,
                           .snapshot = snapshot,
                           .check_interrupt = check_interrupt,
                           .first_frame_shown = first_frame_shown};
    return table;
}

}  // namespace blackbox
