/*
 * Binds the speech client library's functions into one table, and holds the retry state and socket
 * check that decide when to connect again. `calls` and `load_error` read the same load result, so
 * asking for either one triggers the load. `Reconnect` does no waiting or connecting itself: the
 * caller reports each outcome with the time, then reads `next_attempt` and `may_start_daemon`.
 */
#include "platform/speech_dispatcher.h"

#include <sys/stat.h>

#include <algorithm>

#include "utils/dynamic_library.h"

namespace speech_dispatcher {
namespace {

constexpr const char* LIBRARY = "libspeechd.so.2";

using dynamic_library::bind;

const dynamic_library::Loaded<Calls>& loaded() {
    // Initialised once even when threads race here. The result is held by pointer and not deleted,
    // so the table and error text stay valid during static destruction.
    static const auto* const l = dynamic_library::load<Calls>(LIBRARY, [](void* library, Calls& c) {
        return bind(library, c.get_default_address, "spd_get_default_address") &&
               bind(library, c.address_free, "SPDConnectionAddress__free") && bind(library, c.open2, "spd_open2") &&
               bind(library, c.close, "spd_close") && bind(library, c.set_voice_type, "spd_set_voice_type") &&
               bind(library, c.set_voice_rate, "spd_set_voice_rate") &&
               bind(library, c.set_volume, "spd_set_volume") && bind(library, c.cancel, "spd_cancel") &&
               bind(library, c.say, "spd_say") && bind(library, c.char_, "spd_char");
    });
    return *l;
}

}  // namespace

const Calls* calls() { return loaded().table(); }

const char* load_error() { return loaded().error.c_str(); }

// The daemon writes this to its standard error, which the library quotes in its autospawn report.
bool already_running(const std::string& open_error) {
    return open_error.find("Speech Dispatcher already running") != std::string::npos;
}

void Reconnect::failed(Clock::time_point now, bool already_running) {
    if (already_running) {
        // Only the first such answer sets the deadline; repeats do not extend it.
        if (!starting_until_) starting_until_ = now + STARTING_PATIENCE;
        next_ = now;
        return;
    }
    // Failures while polling leave `failures_` alone, so the ordinary schedule later resumes where
    // it stood.
    if (starting_until_ && now < *starting_until_) {
        next_ = now + STARTING_POLL;
        return;
    }
    starting_until_.reset();
    // FIRST_DELAY doubled for each failure before this one, up to LONGEST_DELAY (32 is past it).
    const int doublings = std::min(failures_, 5);
    // With `failures_` at 0, 3 and 5 the delay is 1000, 8000 and 30000 ms (32000 capped). Limiting
    // the doublings also keeps the shift from overflowing as failures mount.
    next_ = now + std::min<std::chrono::milliseconds>(FIRST_DELAY * (1 << doublings), LONGEST_DELAY);
    ++failures_;
}

void Reconnect::connected() {
    failures_ = 0;
    starting_until_.reset();
}

void Reconnect::broke(Clock::time_point now) {
    // Clears the failure count and any polling deadline, so the immediate retry may start a
    // daemon.
    connected();
    next_ = now;
}

std::optional<SocketFile> socket_file(const char* path) {
    struct stat st {};
    // Any `stat` failure, not just a missing file, gives none.
    if (!path || ::stat(path, &st) != 0) return std::nullopt;
    return SocketFile{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace speech_dispatcher
