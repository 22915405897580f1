/*
 * Runs one client connection as a chain of asynchronous steps on its own io_context: resolve,
 * connect, a TLS handshake for secure addresses, the WebSocket handshake, then a read loop, a ping
 * timer and a write queue side by side. Writing, closing and aborting are posted to that context,
 * so with one thread in run the flags and the queue need no lock. Each ending passes through
 * finish, which sets done_ and cancels what is pending; handlers that complete afterwards see the
 * flag and return, which leaves run without work.
 */
#include "network/websocket/websocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <type_traits>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace websocket {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace ws = beast::websocket;
using tcp = asio::ip::tcp;

// Frames are read in pieces of at most this size, so an oversized frame is noticed and discarded
// before it fills memory.
constexpr std::size_t READ_PIECE_BYTES = 64 * 1024;
// The WebSocket handshake's own limit, once the TCP (and TLS) connection is up.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{30};
// The most bytes one UTF-8 character takes.
constexpr std::size_t MAX_UTF8_BYTES = 4;

template <bool Secure>
class Stream final : public Link {
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    using WsStream = ws::stream<std::conditional_t<Secure, Tls, beast::tcp_stream>>;

    // One queued frame; text stays empty for Ping and Close.
    struct Out {
        enum Kind { Text, Ping, Close } kind;
        std::string text;
    };

public:
    // Posting only queues the start, so the owner hears nothing before run. The address is
    // captured by value because the caller's reference may be gone by then.
    Stream(Events& owner, const Options& options, const Address& address)
        : owner_(owner), options_(options), tls_(ssl::context::tls_client), ws_(make_stream()),
          resolver_(ioc_), ping_timer_(ioc_), pong_timer_(ioc_) {
        asio::post(ioc_, [this, address] { start(address); });
    }

    void run() override { ioc_.run(); }
    void write(std::string text) override {
        asio::post(ioc_, [this, t = std::move(text)]() mutable { write_now(std::move(t)); });
    }
    void close() override {
        asio::post(ioc_, [this] { close_now(); });
    }
    void abort() override {
        asio::post(ioc_, [this] { finish(""); });
    }
    // Called directly rather than posted, so it takes effect ahead of queued work; handlers not
    // yet run stay unrun, and on_close is not called if the connection had not ended.
    void stop() override { ioc_.stop(); }

private:
    void start(const Address& address) {
        // Kept because the TLS host name check and the WebSocket handshake need it after this call
        // has returned.
        address_ = address;
        resolver_.async_resolve(address.host, address.port,
                                [this](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return finish(ec.message());
                                    if (done_) return;
                                    beast::get_lowest_layer(ws_).async_connect(
                                        results, [this](beast::error_code ec2, const tcp::endpoint&) { on_connect(ec2); });
                                });
    }

    void write_now(std::string text) {
        // A text that comes after the end is still answered, so that an owner counting its pending
        // frames comes out even.
        if (done_) return owner_.on_written(false);
        outbox_.push_back({Out::Text, std::move(text)});
        // Before the handshake is done the frame just waits; handshake() pumps the queue once the
        // stream is open.
        if (open_) pump_writes();
    }

    void close_now() {
        if (done_) return;
        // Without an open WebSocket there is no closing handshake to make, so the connection ends
        // here, with no error line.
        if (!open_) return finish("");
        closing_ = true;
        outbox_.push_back({Out::Close, {}});
        pump_writes();
    }

    // Called from the constructor's initialiser list, so it may use only members declared before
    // ws_. The context is set up before the stream is made because a TLS stream takes over its
    // context's verify mode when it is constructed.
    WsStream make_stream() {
        if constexpr (Secure) {
            tls_.set_verify_mode(ssl::verify_peer);
            beast::error_code ignored;
            tls_.set_default_verify_paths(ignored);
            if (!options_.extra_ca_file.empty()) tls_.load_verify_file(options_.extra_ca_file, ignored);
            return WsStream(ioc_, tls_);
        } else {
            return WsStream(ioc_);
        }
    }

    void on_connect(beast::error_code ec) {
        if (done_) return;
        if (ec) return finish(ec.message());
        // Small frames (position, voice, shots) leave at once.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
        if constexpr (Secure) {
            auto& tls = ws_.next_layer();
            // The server name has to be set before the handshake, since it travels in the first
            // TLS message and lets a host with several certificates choose the right one.
            if (!SSL_set_tlsext_host_name(tls.native_handle(), address_.host.c_str()))
                return finish("cannot name the server for TLS");
            tls.set_verify_callback(ssl::host_name_verification(address_.host));
            tls.async_handshake(ssl::stream_base::client, [this](beast::error_code ec2) {
                if (done_) return;
                if (ec2) return finish(ec2.message());
                handshake();
            });
        } else {
            handshake();
        }
    }

    void handshake() {
        beast::get_lowest_layer(ws_).expires_never();  // the WebSocket stream keeps its own time-outs
        ws::stream_base::timeout t{};
        t.handshake_timeout = HANDSHAKE_TIMEOUT;
        t.idle_timeout = ws::stream_base::none();
        t.keep_alive_pings = false;  // our own pings, with the protocol's intervals
        ws_.set_option(t);
        ws_.read_message_max(0);  // sizes are limited piece by piece below
        // Beast calls this from within a read, so pongs are noticed only because the read loop
        // always has a read pending.
        ws_.control_callback([this](ws::frame_type kind, beast::string_view) {
            if (kind == ws::frame_type::pong) {
                awaiting_pong_ = false;
                pong_timer_.cancel();
            }
        });
        ws_.async_handshake(address_.host + ":" + address_.port, address_.target, [this](beast::error_code ec) {
            if (done_) return;
            if (ec) return finish(ec.message());
            // Set before the pump below, which sends the frames queued while connecting.
            open_ = true;
            owner_.on_open();
            schedule_ping();
            read();
            pump_writes();
        });
    }

    void read() {
        // Each call appends to in_, so a frame in several pieces gathers there until
        // is_message_done().
        ws_.async_read_some(in_, READ_PIECE_BYTES, [this](beast::error_code ec, std::size_t) {
            if (done_) return;
            if (ec) {
                // The server's close, or the answer to ours: no error line.
                if (ec == ws::error::closed || closing_) return finish("");
                return finish(ec.message());
            }
            // With a limit of 100000 and a frame of 200000 bytes in full pieces, the second piece
            // brings in_ to 131072: the head is saved, 131072 counted and the buffer emptied. The
            // later pieces add 65536 and 3392, so 200000 is reported.
            if (!oversized_ && in_.size() > options_.max_frame_bytes) {
                oversized_ = true;
                const auto* data = static_cast<const char*>(in_.data().data());
                // The head is cut by bytes, so its last character may be incomplete.
                oversized_head_.assign(data, std::min(in_.size(), options_.head_chars * MAX_UTF8_BYTES));
            }
            if (oversized_) {
                oversized_bytes_ += in_.size();
                in_.clear();
            }
            if (ws_.is_message_done()) {
                if (oversized_) {
                    owner_.on_oversized(oversized_bytes_, oversized_head_);
                    oversized_ = false;
                    oversized_bytes_ = 0;
                    oversized_head_.clear();
                } else {
                    // The view points into in_, which is cleared right after, so the owner must
                    // copy what it wants to keep.
                    owner_.on_message(std::string_view(static_cast<const char*>(in_.data().data()), in_.size()));
                }
                in_.clear();
            }
            read();
        });
    }

    void schedule_ping() {
        ping_timer_.expires_after(seconds(options_.ping_interval_s));
        ping_timer_.async_wait([this](beast::error_code ec) {
            if (ec || done_ || closing_) return;
            outbox_.push_back({Out::Ping, {}});
            pump_writes();
            // A deadline already running is not moved by later pings. With an interval of 5 s and
            // a timeout of 10 s, pings go out at 5, 10 and 15 s, yet a silent server is still
            // given up at 15 s.
            if (!awaiting_pong_) {
                awaiting_pong_ = true;
                pong_timer_.expires_after(seconds(options_.pong_timeout_s));
                pong_timer_.async_wait([this](beast::error_code ec2) {
                    // Cancelling a timer does not recall a handler already queued, so the flag
                    // decides whether the pong came in time.
                    if (ec2 || done_ || !awaiting_pong_) return;
                    char limit[32];
                    std::snprintf(limit, sizeof limit, "%g", options_.pong_timeout_s);
                    finish(std::string("no answer to a ping within ") + limit + " s");
                });
            }
            schedule_ping();
        });
    }

    static std::chrono::steady_clock::duration seconds(double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    }

    // Writes the outbox one frame at a time: a Beast stream takes one write at a time.
    void pump_writes() {
        if (writing_ || outbox_.empty() || done_) return;
        writing_ = true;
        // The frame stays at the front until on_write, because async_write only borrows its bytes;
        // appending to a deque leaves references to its elements valid.
        Out& out = outbox_.front();
        auto done = [this](beast::error_code ec, std::size_t = 0) { on_write(ec); };
        switch (out.kind) {
            case Out::Text:
                ws_.text(true);
                ws_.async_write(asio::buffer(out.text), done);
                break;
            case Out::Ping: ws_.async_ping({}, [done](beast::error_code ec) { done(ec); }); break;
            case Out::Close:
                // The result does not matter here: the connection ends either way. If the read
                // loop sees the close first, this finish does nothing.
                ws_.async_close(ws::close_code::normal, [this](beast::error_code) {
                    writing_ = false;
                    finish("");
                });
                break;
        }
    }

    void on_write(beast::error_code ec) {
        writing_ = false;
        // This check must come before front(), since finish has emptied the outbox by then and
        // already answered for the frame.
        if (done_) return;
        const auto kind = outbox_.front().kind;
        // Removed before any finish below, which would otherwise report the same text as given up
        // a second time.
        outbox_.pop_front();
        if (ec) {
            if (kind == Out::Text) {
                owner_.on_written(false);
                owner_.on_send_error(ec.message());
                // The cause has gone out through on_send_error, so the empty text keeps on_error
                // from repeating it.
                return finish("");
            }
            return finish(ec.message());
        }
        if (kind == Out::Text) owner_.on_written(true);
        pump_writes();
    }

    // The end of the connection, whatever caused it: the error line (when there is a cause to
    // report), the socket closed, the pending frames given up, then the close callback.
    void finish(const std::string& error_text) {
        if (done_) return;
        // Set before the cancels and the callbacks, so that this body runs once per connection; it
        // is never reset, and a new connection needs a new Stream.
        done_ = true;
        if (!error_text.empty()) owner_.on_error(error_text);
        beast::error_code ignored;
        resolver_.cancel();
        ping_timer_.cancel();
        pong_timer_.cancel();
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
        // This includes a text whose write is still under way, as it is still at the front.
        for (const Out& o : outbox_)
            if (o.kind == Out::Text) owner_.on_written(false);
        outbox_.clear();
        owner_.on_close();
    }

    Events& owner_;
    Options options_;
    // The order of declaration matters: options_, ioc_ and tls_ must exist before ws_ is made from
    // them, and ioc_ must outlive the stream, resolver and timers, which are destroyed first.
    asio::io_context ioc_;
    ssl::context tls_;
    WsStream ws_;
    tcp::resolver resolver_;
    asio::steady_timer ping_timer_;
    asio::steady_timer pong_timer_;
    Address address_;
    beast::flat_buffer in_;
    std::deque<Out> outbox_;
    bool open_ = false;
    bool done_ = false;
    bool closing_ = false;
    bool writing_ = false;
    bool awaiting_pong_ = false;
    bool oversized_ = false;
    std::size_t oversized_bytes_ = 0;
    std::string oversized_head_;
};

}  // namespace

// The address's secure flag, known only at run time, selects one of two separately compiled
// streams.
std::unique_ptr<Link> open(Events& events, const Options& options, const Address& address) {
    if (address.secure) return std::make_unique<Stream<true>>(events, options, address);
    return std::make_unique<Stream<false>>(events, options, address);
}

const Api& api() {
    static const Api table{.open = &websocket::open};
    return table;
}

}  // namespace websocket
