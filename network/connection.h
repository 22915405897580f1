#pragma once
// The session's WebSocket connection (`WSConnection`): "ws://" plainly, "wss://" over TLS with the
// server's certificate and host name verified against the system's trust store. Its I/O side is the
// extension module `websocket` (Boost.Beast and OpenSSL), loaded at the first connection.
//
// One I/O thread, "ws-recv", owns the socket: it connects, reads every frame, parses it (see
// message.h) and appends it to the receive queue, writes the frames that `send` hands to it one at a
// time in the order given, pings the server every `ping_interval_s` and drops the connection when a
// ping goes unanswered for `pong_timeout_s`. Nothing else touches the socket, so a send from the main
// thread never races the reader. The connection is opened once and never re-opened; messages queued
// before it closed stay readable.
//
// Console lines: "[Net] error: {text}" (a failure, including a refused or unreachable server and an
// unanswered ping), "[Net] send error: {text}", and "[Net] parse error: {reason}  raw={first 120
// characters}" for a frame that is not valid JSON, nests deeper than MAX_DEPTH or is larger than
// MAX_FRAME_BYTES; such a frame is dropped (after counting as received) and the connection stays up.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "network/message.h"
#include "network/session.h"
#include "network/websocket/websocket.h"

namespace network {

struct ConnectionOptions {
    double ping_interval_s = 20.0;  // a keep-alive ping this often
    double pong_timeout_s = 10.0;   // the connection drops when a ping's answer is this late
    // A further certificate (PEM file) to trust for "wss://", besides the system's store. Tests use it
    // for a server of their own; the program never sets it.
    std::string extra_ca_file;
};

class Connection final : public WSConnection, private websocket::Events {
public:
    explicit Connection(ConnectionOptions options = {});
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the connection to `url` ("ws://host[:port][/path]" or "wss://...") and waits at most
    // `timeout_s` for the outcome; true when it is open. Once per object; an attempt still unresolved
    // at the time-out is abandoned.
    bool connect(const std::string& url, double timeout_s = 8.0);
    // Hands one message to the I/O thread as one text frame (the JSON text of `msg`, keys in its
    // order). Does nothing unless connected.
    void send(const nlohmann::ordered_json& msg);
    // The oldest queued message, or none; never waits.
    std::optional<Message> recv();
    // The oldest queued message, waiting up to `timeout_s` for one; none on time-out, and at once
    // when the queue is empty and the connection has closed.
    std::optional<Message> recv_wait(double timeout_s = 10.0);
    // Puts messages taken earlier back at the head of the queue, in their order, ahead of everything
    // that arrived since (the blocking flows hold aside what they do not want).
    void put_back(std::vector<Message> messages);
    // Waits until every frame handed to `send` so far has been written (or the connection ended),
    // at most `timeout_s`; true when they were written.
    bool flush(double timeout_s);
    // Closes the connection (the frames already handed over are written first, within about a
    // second) and ends the I/O thread. Messages still queued stay readable.
    void disconnect();

    bool is_connected() const override { return connected_.load(); }
    std::size_t qsize() const override;
    double msg_age_ms() const override;
    // Monotonic seconds when the last frame arrived; 0.0 before the first.
    double last_recv_time() const { return last_recv_time_.load(); }

private:
    // What the I/O side tells, on the I/O thread only.
    void on_open() override;
    void on_message(std::string_view raw) override;
    void on_oversized(std::size_t bytes, std::string_view head) override;
    void on_error(const std::string& text) override;
    void on_send_error(const std::string& text) override;
    void on_close() override;
    void on_written(bool ok) override;

    ConnectionOptions options_;
    std::unique_ptr<websocket::Link> link_;
    std::thread io_thread_;
    std::atomic<bool> connected_{false};
    std::atomic<double> last_recv_time_{0.0};

    mutable std::mutex queue_lock_;
    std::condition_variable queue_cv_;
    std::deque<Message> queue_;
    bool closed_ = false;  // under queue_lock_: the I/O side has ended

    std::mutex event_lock_;
    std::condition_variable event_cv_;
    bool connect_event_ = false;

    std::mutex write_lock_;
    std::condition_variable write_cv_;
    std::uint64_t writes_handed_ = 0;
    std::uint64_t writes_done_ = 0;
};

// Monotonic seconds, the clock of `last_recv_time` and `msg_age_ms`.
double monotonic_seconds();
}  // namespace network
