// The speech daemon's client library (libspeechd), loaded when the first line is spoken rather than
// linked, so that it is loaded on the speech worker beside the start instead of before the program's
// first line runs; and when to try reaching the daemon again after an attempt failed.
#pragma once

#include <libspeechd.h>

#include <chrono>
#include <optional>
#include <string>

namespace speech_dispatcher {

// The calls the speech engine makes, under the library's names without "spd_".
struct Calls {
    decltype(&spd_get_default_address) get_default_address = nullptr;
    decltype(&SPDConnectionAddress__free) address_free = nullptr;
    decltype(&spd_open2) open2 = nullptr;
    decltype(&spd_close) close = nullptr;
    decltype(&spd_set_voice_type) set_voice_type = nullptr;
    decltype(&spd_set_voice_rate) set_voice_rate = nullptr;
    decltype(&spd_set_volume) set_volume = nullptr;
    decltype(&spd_cancel) cancel = nullptr;
    decltype(&spd_say) say = nullptr;
    decltype(&spd_char) char_ = nullptr;  // one character, named as the daemon's language names it
};

// The library's calls, loaded on the first call (a caller meanwhile waits for it); null when the
// library cannot be loaded or lacks one of them, and then `load_error` says why. Speech is then silent,
// as it is without a daemon.
const Calls* calls();
const char* load_error();

// Whether a failed connection's error (spd_open2's) says that the daemon it started found another
// one already running: one that holds the session's daemon lock but does not listen yet, because it
// is still loading its speech module (as when a desktop session starts one while we start ours).
bool already_running(const std::string& open_error);

// When to try the daemon again. After an ordinary failure the attempts come about a second later,
// then twice as far apart each time, up to every 30 s. After an "already running" answer the daemon
// that runs is about to listen: it is only connected to (starting another would be refused again),
// at once and then every tenth of a second while it may still be loading its module, for at most
// STARTING_PATIENCE; after that the ordinary schedule goes on. A connection that breaks is made again
// at once. Times are passed in, so the schedule is the same whatever clock drives it.
class Reconnect {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds FIRST_DELAY{1000};
    static constexpr std::chrono::milliseconds LONGEST_DELAY{30000};
    // A daemon that took the lock listens as soon as its speech module is loaded: a second or two,
    // several under load. Polling its socket costs a failed connect, no process.
    static constexpr std::chrono::milliseconds STARTING_POLL{100};
    static constexpr std::chrono::milliseconds STARTING_PATIENCE{15000};

    // The attempt made at `now` failed; `already_running`: with that answer.
    void failed(Clock::time_point now, bool already_running);
    // The attempt connected: the next failure starts the schedule afresh.
    void connected();
    // The connection broke at `now` (or leads to a daemon that no longer listens where it did).
    void broke(Clock::time_point now);

    // When the next attempt may be made (at once when that is past).
    Clock::time_point next_attempt() const { return next_; }
    // Whether the next attempt may start a daemon, or only connect to the one that is starting.
    bool may_start_daemon() const { return !starting_until_; }

private:
    Clock::time_point next_{};
    int failures_ = 0;  // ordinary failures in a row
    std::optional<Clock::time_point> starting_until_;  // polling a daemon that answered running
};

// Which file a unix socket's path names now (its device and inode): a daemon that starts unlinks
// the socket it finds and binds its own, so a connection made before that leads to a daemon no one
// else can reach. None when the path names nothing.
struct SocketFile {
    unsigned long long device = 0, inode = 0;
    bool operator==(const SocketFile&) const = default;
};
std::optional<SocketFile> socket_file(const char* path);

}  // namespace speech_dispatcher
