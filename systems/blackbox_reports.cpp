// What the crash log reports: the environment lines at the start of each run (the crash log's own, then
// those the modules registered), gathered on a thread of their own while breadcrumbs wait for them, and
// the state line, with the fields the modules registered.
#include "systems/blackbox.h"

#include <SDL.h>
#include <gnu/libc-version.h>
#include <sys/utsname.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#if __has_include(<boost/beast/version.hpp>)
#include <boost/beast/version.hpp>
#endif

#include "config.h"
#include "game_state.h"
#include "platform/threads.h"
#include "systems/audio_devices.h"
#include "systems/blackbox_local.h"
#include "utils/text.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using namespace local;

// ---------------------------------------------------------------------------------------------
// What the modules registered.

struct EnvironmentSource {
    std::string name;
    std::function<std::vector<std::string>()> lines;
};
constexpr std::size_t STATE_FIELDS = 4;
static_assert(static_cast<std::size_t>(StateField::available) + 1 == STATE_FIELDS, "a field for each of StateField");

std::mutex g_registered_lock;
std::vector<EnvironmentSource> g_environment_sources;                   // under g_registered_lock
std::array<std::function<std::string()>, STATE_FIELDS> g_state_sources;  // under g_registered_lock

// ---------------------------------------------------------------------------------------------
// The gathering of the environment lines, on a thread of their own (`start_environment_lines`): asking
// the audio-device library for its default output probes every sound card, and the voices are asked
// of the speech engine, which takes milliseconds here and can take far longer on a desktop with a
// sound server. The start does not wait for them, and they wait for the start's first frame, so that
// the probe's work does not slow it. Until they are written the recorder holds the breadcrumbs of
// every other thread (blackbox_local.h).

// Set once the environment lines are written (or given up), for those that must wait for them.
std::mutex g_environment_lock;
std::condition_variable g_environment_written;
bool g_environment_pending = false;
// Set when the gathering may begin: the first frame is up, or the run ends.
std::condition_variable g_environment_go;
std::atomic<bool> g_environment_may_go{false};  // set and cleared under g_environment_lock

// Lets the gathering of the environment lines begin.
void let_environment_go() {
    if (g_environment_may_go.load()) return;  // every frame asks: no lock once they may go
    std::lock_guard lock(g_environment_lock);
    if (g_environment_may_go) return;
    g_environment_may_go = true;
    g_environment_go.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The crash log's own environment lines.

void env_line(const std::string& text) { bc("ENV " + text); }

void env_os() {
    utsname u{};
    std::string os = "?";
    if (uname(&u) == 0) os = std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
    const bool packaged = fs::is_directory(fs::path(config::APP_PATH) / "_internal");
    env_line("os=" + os + " runtime=g++-" + __VERSION__ + "/glibc-" + gnu_get_libc_version() +
             " packaged=" + flag_text(packaged));
}

void env_build() {
    env_line("build=" + std::to_string(config::BUILD_VERSION) + " game_version=" + std::to_string(config::GAME_VERSION));
}

void env_libraries() {
    // The program keeps sample frames in plain vectors and has no array library, so that line is
    // never written.
    SDL_version v{};
    SDL_GetVersion(&v);
    env_line("SDL2=" + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch));
    // Voice chat's audio-device library, loaded here when it can be.
    if (const audio_devices::Calls* pa = audio_devices::calls()) {
        const char* version = pa->GetVersionText();
        env_line(std::string("PortAudio=") + (version && *version ? version : "?"));
    }
#ifdef BOOST_BEAST_VERSION
    env_line("Boost.Beast=" + std::to_string(BOOST_BEAST_VERSION));
#endif
}

// What a registered source reports, written as it was registered.
void env_registered() {
    std::vector<EnvironmentSource> sources;
    {
        std::lock_guard lock(g_registered_lock);
        sources = g_environment_sources;
    }
    for (const EnvironmentSource& source : sources) {
        try {
            for (const std::string& line : source.lines()) env_line(line);
        } catch (...) {
            // Silent: a source that fails leaves its lines out; the next ones are still written.
        }
    }
}

// A registered field of the state line, "?" when none is registered or it cannot be read.
std::string state_field(StateField field) {
    std::function<std::string()> read;
    {
        std::lock_guard lock(g_registered_lock);
        read = g_state_sources[static_cast<std::size_t>(field)];
    }
    if (!read) return "?";
    try {
        return read();
    } catch (...) {
        return "?";
    }
}

}  // namespace

void add_environment_source(std::string name, std::function<std::vector<std::string>()> lines) {
    std::lock_guard lock(g_registered_lock);
    for (EnvironmentSource& source : g_environment_sources) {
        if (source.name != name) continue;
        source.lines = std::move(lines);
        return;
    }
    g_environment_sources.push_back({std::move(name), std::move(lines)});
}

void set_state_source(StateField field, std::function<std::string()> read) {
    std::lock_guard lock(g_registered_lock);
    g_state_sources[static_cast<std::size_t>(field)] = std::move(read);
}

std::string flag_text(bool on) { return on ? "True" : "False"; }

void first_frame_shown() { let_environment_go(); }

void startup_info() {
    if (!g_file.load()) return;
    for (void (*item)() : {env_os, env_build, env_libraries, env_registered}) {
        try {
            item();
        } catch (...) {
            // Silent: one missing start-up fact (a library, a device) leaves its line out; the others are still
            // written.
        }
    }
}

void snapshot(std::string_view reason) {
    try {
        if (!g_file.load()) return;
        std::string line = "STATE [" + std::string(reason) + "] reader=" + state_field(StateField::reader);
        const GameState* s = gs;
        line += " echo_typed=" + (s ? std::to_string(s->echo_typed) : "?");
        line += " talking=" + state_field(StateField::talking) + " monitor=" + state_field(StateField::monitor) +
                " available=" + state_field(StateField::available);
        line += " pos=(" + (s ? text::repr(s->mya) : "?") + "," + (s ? text::repr(s->myb) : "?") + ")";
        line += " dead=" + (s ? flag_text(s->isdead) : "?");
        bc(line);
    } catch (...) {
        // Silent: a state line is best effort, like every breadcrumb.
    }
}

namespace detail {

void start_environment_lines(std::function<void()> gather) {
    if (!g_file.load()) return;
    platform::copy_current_thread_name(g_start_thread_name, sizeof g_start_thread_name);
    {
        std::lock_guard lock(g_environment_lock);
        g_environment_pending = true;
        g_environment_may_go = false;
    }
    {
        std::lock_guard lock(g_lock);
        g_holding = true;
    }
    // Gathers and writes the lines, then the held breadcrumbs, on whichever thread runs it.
    const auto gather_and_write = [gather = std::move(gather)] {
        t_environment_writer = g_start_thread_name;
        try {
            gather();
        } catch (...) {
            // Silent: the lines gathered so far are written; the held breadcrumbs follow them.
        }
        t_environment_writer = nullptr;
        {
            std::lock_guard lock(g_lock);
            if (g_holding) release_held_locked();
        }
        std::lock_guard lock(g_environment_lock);
        g_environment_pending = false;
        g_environment_written.notify_all();
    };
    try {
        platform::start_thread("startup-info", [gather_and_write] {
            {
                std::unique_lock lock(g_environment_lock);
                g_environment_go.wait_for(lock, ENVIRONMENT_HOLD_BACK, [] { return g_environment_may_go.load(); });
            }
            gather_and_write();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the start gathers them itself.
        gather_and_write();
    }
}

bool finish_environment_lines(std::chrono::milliseconds limit) {
    let_environment_go();
    bool done = false;
    {
        std::unique_lock lock(g_environment_lock);
        done = g_environment_written.wait_for(lock, limit, [] { return !g_environment_pending; });
    }
    std::lock_guard lock(g_lock);
    if (g_holding) release_held_locked();
    return done;
}


void forget_registrations() {
    {
        std::lock_guard lock(g_registered_lock);
        g_environment_sources.clear();
        g_state_sources = {};
    }
    set_fatal_notice(nullptr);
}

}  // namespace detail
}  // namespace blackbox
