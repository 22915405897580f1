#pragma once
// The WebSocket connection's I/O side (extension module `websocket`), on Boost.Beast: "ws://" plainly,
// "wss://" over TLS with the server's certificate and host name verified against the system's trust
// store. A library of its own, loaded at the first connection, so that a start that never goes online
// (the start menu, "--offline") does not load the TLS library.
//
// A `Link` runs on the thread that calls its `run`, one per connection ("ws-recv", started by its
// owner): it connects, reads every frame, writes the frames handed to it one at a time in the order
// given, pings the server every `ping_interval_s` and ends the connection when a ping goes unanswered
// for `pong_timeout_s`. Nothing else touches the socket. It tells its owner what happens through
// `Events`, always on that thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace websocket {

// Where to connect: "ws://" or "wss://", host, port and the request target.
struct Address {
    bool secure = false;
    std::string host;
    std::string port;
    std::string target = "/";
};

struct Options {
    double ping_interval_s = 20.0;  // a keep-alive ping this often
    double pong_timeout_s = 10.0;   // the connection ends when a ping's answer is this late
    // A frame larger than this is read in pieces and discarded (`Events::on_oversized`).
    std::size_t max_frame_bytes = 0;
    // The head of an oversized frame handed on: enough bytes for this many UTF-8 characters.
    std::size_t head_chars = 0;
    // A further certificate (PEM file) to trust for "wss://", besides the system's store.
    std::string extra_ca_file;
};

// What a link tells its owner, on the link's thread.
class Events {
public:
    // The WebSocket handshake succeeded.
    virtual void on_open() = 0;
    // One whole frame within the size limit.
    virtual void on_message(std::string_view raw) = 0;
    // A frame of `bytes` over the limit, discarded; `head` holds its first bytes.
    virtual void on_oversized(std::size_t bytes, std::string_view head) = 0;
    // The cause of the connection's end, when there is one to report.
    virtual void on_error(const std::string& text) = 0;
    // A frame handed over could not be written (`text` says why); the connection then ends.
    virtual void on_send_error(const std::string& text) = 0;
    // The connection has ended, whatever the cause; the last call.
    virtual void on_close() = 0;
    // One frame handed to `write` was written (`ok`) or given up.
    virtual void on_written(bool ok) = 0;

protected:
    ~Events() = default;
};

// One connection's I/O side. `write`, `close` and `abort` may be called from any thread: each is
// carried out on the link's thread.
class Link {
public:
    virtual ~Link() = default;
    // Connects, then serves the connection; returns once it has ended or `stop` was called.
    virtual void run() = 0;
    // Hands one text frame over.
    virtual void write(std::string text) = 0;
    // The closing handshake, after the frames already handed over.
    virtual void close() = 0;
    // Ends the connection at once.
    virtual void abort() = 0;
    // Makes `run` return, whatever is left undone.
    virtual void stop() = 0;
};

// A link to `address` reporting to `events`, which must outlive it; it connects once `run` is called.
std::unique_ptr<Link> open(Events& events, const Options& options, const Address& address);

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&websocket::open) open;
};
const Api& api();

}  // namespace websocket
