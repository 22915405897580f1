/*
 * Runs a WebSocket link on a thread of its own and exchanges data with the caller's threads under
 * three separate locks, of which no two are held together here. `connect` starts the thread and
 * sleeps until `on_open`, `on_error` or `on_close` sets `connect_event_`. Incoming frames go from
 * `on_message` into `queue_`, which `recv` and `recv_wait` empty; outgoing ones are counted in
 * `send` and again in `on_written`, and `flush` compares the two counts. `closed_` is the end mark
 * that `recv_wait`, `disconnect` and the destructor wait for.
 */
#include "network/connection.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/threads.h"
#include "utils/console.h"
#include "utils/text.h"

namespace network {

// The steady clock is not moved by changes to the system time. Its zero point is arbitrary, so
// only differences between two readings mean anything.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

// The parse-error line shows this many characters of the frame.
constexpr std::size_t RAW_SHOWN_CHARS = 120;
// How long `disconnect` lets the frames already handed over and the closing handshake take.
constexpr double CLOSE_WAIT_S = 1.0;

// The length of the UTF-8 character at `i` of `text`; 1 for a byte that does not start one.
std::size_t char_length(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 0x6, so 2 bytes; 0xE2 >> 4 is 0xE, so
    // 3.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A character cut off by the end of the text counts as one byte, so a caller stepping by the
    // result never passes the end.
    if (i + len > text.size()) return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

// The first `n` characters of a UTF-8 text (a byte that is not UTF-8 counts as one).
std::string_view first_chars(std::string_view text, std::size_t n) {
    // Steps by whole characters, so the cut never splits a valid one. The result is a view into
    // `text` and must not outlive it.
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) i += char_length(text, i);
    return text.substr(0, i);
}

using websocket::Address;

std::optional<Address> parse_url(const std::string& url) {
    Address a;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        a.secure = true;
        rest = url.substr(6);
    } else {
        return std::nullopt;
    }
    const std::size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    if (slash != std::string::npos) a.target = rest.substr(slash);
    // The scheme's default port is set first; an explicit port below overwrites it.
    a.port = a.secure ? "443" : "80";
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        // For "[::1]:9000", `close` is 4, the host is the 3 characters "::1" and the port starts
        // at index 6.
        a.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            a.port = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        a.host = authority.substr(0, colon);
        if (colon != std::string::npos) a.port = authority.substr(colon + 1);
    }
    // Also catches a colon with nothing after it, which leaves the port empty.
    if (a.host.empty() || a.port.empty() || a.port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return a;
}

}  // namespace

// ---- The connection ----------------------------------------------------------------------------------

Connection::Connection(ConnectionOptions options) : options_(std::move(options)) {}

// After `disconnect` the thread is no longer joinable and all this is skipped. Otherwise it must
// be joined here, because destroying a joinable `std::thread` ends the program.
Connection::~Connection() {
    if (link_ && io_thread_.joinable()) {
        link_->abort();
        // Give the abort a moment to run its handlers; then stop whatever is left.
        {
            std::unique_lock lock(queue_lock_);
            queue_cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return closed_; });
        }
        link_->stop();
        io_thread_.join();
    }
}

bool Connection::connect(const std::string& url, double timeout_s) {
    {
        std::lock_guard lock(event_lock_);
        connect_event_ = false;
    }
    if (link_) return connected_.load();  // opened once, never re-opened
    const auto address = parse_url(url);
    std::string failure = address ? "" : "not a WebSocket address: " + url;
    if (address) {
        const websocket::Options options{.ping_interval_s = options_.ping_interval_s,
                                         .pong_timeout_s = options_.pong_timeout_s,
                                         .max_frame_bytes = MAX_FRAME_BYTES,
                                         .head_chars = RAW_SHOWN_CHARS,
                                         .extra_ca_file = options_.extra_ca_file};
        // An exception from opening becomes a failure text, so the caller sees false and a console
        // line.
        try {
            link_ = websocket::open(*this, options, *address);  // the first loads the I/O side's library
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!link_) {
        console::line("[Net] error: " + failure);
        std::lock_guard lock(queue_lock_);
        // No thread will ever call `on_close` in this case; without the mark `recv_wait` would
        // sleep for its whole time-out.
        closed_ = true;
        return false;
    }
    websocket::Link* link = link_.get();
    io_thread_ = platform::start_thread("ws-recv", [link] { link->run(); });
    {
        std::unique_lock lock(event_lock_);
        // The flag keeps an outcome that arrives before the wait begins from being missed.
        event_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [this] { return connect_event_; });
    }
    // The event only says that the attempt was resolved, since errors and closing set it too;
    // `connected_` tells which way.
    const bool ok = connected_.load();
    if (!ok) link->abort();  // an attempt still unresolved is abandoned
    return ok;
}

void Connection::send(const nlohmann::ordered_json& msg) {
    if (!connected_.load() || !link_) return;
    std::string text;
    try {
        text = msg.dump();
    } catch (const std::exception& e) {  // text that is not UTF-8
        console::line(std::string("[Net] send error: ") + e.what());
        return;
    }
    {
        // Counted before the hand-over, so `on_written` cannot count a frame as done before it
        // counts as handed.
        std::lock_guard lock(write_lock_);
        ++writes_handed_;
    }
    link_->write(std::move(text));
}

std::optional<Message> Connection::recv() {
    std::lock_guard lock(queue_lock_);
    if (queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

std::optional<Message> Connection::recv_wait(double timeout_s) {
    std::unique_lock lock(queue_lock_);
    queue_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [this] { return !queue_.empty() || closed_; });
    // The queue is looked at before giving up, so messages left from before the close are still
    // delivered one by one.
    if (queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

void Connection::put_back(std::vector<Message> messages) {
    std::lock_guard lock(queue_lock_);
    // Pushing from the last to the first keeps the order: [a, b] put back before [c] gives [a, b,
    // c].
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) queue_.push_front(std::move(*it));
}

bool Connection::flush(double timeout_s) {
    std::unique_lock lock(write_lock_);
    // The target is fixed on entry, so frames that other threads send meanwhile do not prolong the
    // wait.
    const std::uint64_t target = writes_handed_;
    return write_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return writes_done_ >= target; }) &&
           connected_.load();
}

// Must not run on the I/O thread, which would then join itself. Clearing `connected_` first makes
// `send` refuse new messages while the closing goes on.
void Connection::disconnect() {
    connected_.store(false);
    if (!link_ || !io_thread_.joinable()) return;
    link_->close();
    std::unique_lock lock(queue_lock_);
    if (!queue_cv_.wait_for(lock, std::chrono::duration<double>(CLOSE_WAIT_S), [this] { return closed_; })) {
        // `on_close` needs this lock to set `closed_`, so it is not held across the abort.
        lock.unlock();
        link_->abort();
        lock.lock();
        queue_cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return closed_; });
    }
    lock.unlock();
    link_->stop();
    io_thread_.join();
}

std::size_t Connection::qsize() const {
    std::lock_guard lock(queue_lock_);
    return queue_.size();
}

double Connection::msg_age_ms() const {
    const double last = last_recv_time_.load();
    // No frame has arrived yet; -1.0 cannot be mistaken for an age.
    if (last <= 0.0) return -1.0;
    return (monotonic_seconds() - last) * 1000.0;
}

// ---- Callbacks (I/O thread) -------------------------------------------------------------------------

void Connection::on_open() {
    // Set before the event, so that `connect` finds it true when it wakes.
    connected_.store(true);
    std::lock_guard lock(event_lock_);
    connect_event_ = true;
    event_cv_.notify_all();
}

void Connection::on_message(std::string_view raw) {
    last_recv_time_.store(monotonic_seconds());  // before parsing: a frame that fails still counts
    std::string error;
    auto message = Message::parse(raw, &error);
    if (!message) {
        console::line("[Net] parse error: " + error + "  raw=" + std::string(first_chars(raw, RAW_SHOWN_CHARS)));
        return;
    }
    // Taken only after parsing, so a large frame does not hold up readers of the queue.
    std::lock_guard lock(queue_lock_);
    queue_.push_back(std::move(*message));
    queue_cv_.notify_all();
}

void Connection::on_oversized(std::size_t bytes, std::string_view head) {
    last_recv_time_.store(monotonic_seconds());
    console::line("[Net] parse error: frame of " + std::to_string(bytes) + " bytes is larger than the limit of " +
                 std::to_string(MAX_FRAME_BYTES) + " bytes  raw=" + std::string(first_chars(head, RAW_SHOWN_CHARS)));
}

void Connection::on_send_error(const std::string& text) { console::line("[Net] send error: " + text); }

void Connection::on_error(const std::string& text) {
    console::line("[Net] error: " + text);
    std::lock_guard lock(event_lock_);
    // Ends the wait in `connect` at once; `connected_` is left alone, so a failed attempt still
    // reads as false.
    connect_event_ = true;
    event_cv_.notify_all();
}

void Connection::on_close() {
    // Cleared before any waiter is woken, so each of them sees the connection as gone.
    connected_.store(false);
    {
        std::lock_guard lock(event_lock_);
        connect_event_ = true;
        event_cv_.notify_all();
    }
    {
        std::lock_guard lock(queue_lock_);
        closed_ = true;
        queue_cv_.notify_all();
    }
    std::lock_guard lock(write_lock_);
    write_cv_.notify_all();
}

void Connection::on_written(bool) {
    std::lock_guard lock(write_lock_);
    // A failed write counts as well, so `flush` does not wait out its time for a frame that will
    // never go.
    ++writes_done_;
    write_cv_.notify_all();
}

}  // namespace network
