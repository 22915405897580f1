#include "network/connection.h"

#include <chrono>
#include <cstdio>
#include <thread>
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
#include <nlohmann/json.hpp>

#include "platform/threads.h"

namespace network {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void console_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

namespace {

// The parse-error line shows this many characters of the frame.
constexpr std::size_t RAW_SHOWN_CHARS = 120;
// Frames are read in pieces of at most this size, so an oversized frame is noticed and discarded
// before it fills memory.
constexpr std::size_t READ_PIECE_BYTES = 64 * 1024;
// The WebSocket handshake's own limit, once the TCP (and TLS) connection is up.
constexpr std::chrono::seconds HANDSHAKE_TIMEOUT{30};
// How long `disconnect` lets the frames already handed over and the closing handshake take.
constexpr double CLOSE_WAIT_S = 1.0;

// The length of the UTF-8 character at `i` of `text`; 1 for a byte that does not start one.
std::size_t char_length(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) return 1;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return len;
}

// The first `n` characters of a UTF-8 text (a byte that is not UTF-8 counts as one).
std::string_view first_chars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count) i += char_length(text, i);
    return text.substr(0, i);
}

// A frame's text as the console may show it: control characters (C0, DEL and C1, which a terminal
// would take as commands) and bytes that are not UTF-8 written as "\xNN" per byte.
std::string shown(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = char_length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = len == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        const bool control = len == 1 && (c < 0x20 || c >= 0x7F);
        if (control || c1) {
            for (std::size_t k = 0; k < len; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                out += "\\x";
                out += HEX[b >> 4];
                out += HEX[b & 0xF];
            }
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

struct Address {
    bool secure = false;
    std::string host;
    std::string port;
    std::string target = "/";
};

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
    a.port = a.secure ? "443" : "80";
    if (!authority.empty() && authority.front() == '[') {  // [IPv6]:port
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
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
    if (a.host.empty() || a.port.empty() || a.port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return a;
}

}  // namespace

// ---- The I/O side --------------------------------------------------------------------------------------

struct Connection::Impl {
    virtual ~Impl() = default;
    asio::io_context ioc;
    std::thread thread;

    // Each runs on the I/O thread (posted there by the calls below).
    virtual void start(const Address& address) = 0;
    virtual void write(std::string text) = 0;
    virtual void close() = 0;
    virtual void abort() = 0;

    void post_write(std::string text) {
        asio::post(ioc, [this, t = std::move(text)]() mutable { write(std::move(t)); });
    }
    void post_close() {
        asio::post(ioc, [this] { close(); });
    }
    void post_abort() {
        asio::post(ioc, [this] { abort(); });
    }
};

namespace {

template <bool Secure>
class Link final : public Connection::Impl {
    using Tls = beast::ssl_stream<beast::tcp_stream>;
    using Stream = websocket::stream<std::conditional_t<Secure, Tls, beast::tcp_stream>>;

    struct Out {
        enum Kind { Text, Ping, Close } kind;
        std::string text;
    };

public:
    Link(Connection& owner, const ConnectionOptions& options)
        : owner_(owner), options_(options), tls_(ssl::context::tls_client), ws_(make_stream()),
          resolver_(ioc), ping_timer_(ioc), pong_timer_(ioc) {}

    void start(const Address& address) override {
        address_ = address;
        resolver_.async_resolve(address.host, address.port,
                                [this](beast::error_code ec, tcp::resolver::results_type results) {
                                    if (ec) return finish(ec.message());
                                    if (done_) return;
                                    beast::get_lowest_layer(ws_).async_connect(
                                        results, [this](beast::error_code ec2, const tcp::endpoint&) { on_connect(ec2); });
                                });
    }

    void write(std::string text) override {
        if (done_) return owner_.on_written(false);
        outbox_.push_back({Out::Text, std::move(text)});
        if (open_) pump_writes();
    }

    void close() override {
        if (done_) return;
        if (!open_) return finish("");
        closing_ = true;
        outbox_.push_back({Out::Close, {}});
        pump_writes();
    }

    void abort() override { finish(""); }

private:
    Stream make_stream() {
        if constexpr (Secure) {
            tls_.set_verify_mode(ssl::verify_peer);
            beast::error_code ignored;
            tls_.set_default_verify_paths(ignored);
            if (!options_.extra_ca_file.empty()) tls_.load_verify_file(options_.extra_ca_file, ignored);
            return Stream(ioc, tls_);
        } else {
            return Stream(ioc);
        }
    }

    void on_connect(beast::error_code ec) {
        if (done_) return;
        if (ec) return finish(ec.message());
        // Small frames (position, voice, shots) leave at once.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
        if constexpr (Secure) {
            auto& tls = ws_.next_layer();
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
        websocket::stream_base::timeout t{};
        t.handshake_timeout = HANDSHAKE_TIMEOUT;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;  // our own pings, with the protocol's intervals
        ws_.set_option(t);
        ws_.read_message_max(0);  // sizes are limited piece by piece below
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong) {
                awaiting_pong_ = false;
                pong_timer_.cancel();
            }
        });
        ws_.async_handshake(address_.host + ":" + address_.port, address_.target, [this](beast::error_code ec) {
            if (done_) return;
            if (ec) return finish(ec.message());
            open_ = true;
            owner_.on_open();
            schedule_ping();
            read();
            pump_writes();
        });
    }

    void read() {
        ws_.async_read_some(in_, READ_PIECE_BYTES, [this](beast::error_code ec, std::size_t) {
            if (done_) return;
            if (ec) {
                // The server's close, or the answer to ours: no error line.
                if (ec == websocket::error::closed || closing_) return finish("");
                return finish(ec.message());
            }
            if (!oversized_ && in_.size() > MAX_FRAME_BYTES) {
                oversized_ = true;
                const auto* data = static_cast<const char*>(in_.data().data());
                oversized_head_.assign(first_chars(std::string_view(data, in_.size()), RAW_SHOWN_CHARS));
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
            if (!awaiting_pong_) {
                awaiting_pong_ = true;
                pong_timer_.expires_after(seconds(options_.pong_timeout_s));
                pong_timer_.async_wait([this](beast::error_code ec2) {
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
        Out& out = outbox_.front();
        auto done = [this](beast::error_code ec, std::size_t = 0) { on_write(ec); };
        switch (out.kind) {
            case Out::Text:
                ws_.text(true);
                ws_.async_write(asio::buffer(out.text), done);
                break;
            case Out::Ping: ws_.async_ping({}, [done](beast::error_code ec) { done(ec); }); break;
            case Out::Close:
                ws_.async_close(websocket::close_code::normal, [this](beast::error_code) {
                    writing_ = false;
                    finish("");
                });
                break;
        }
    }

    void on_write(beast::error_code ec) {
        writing_ = false;
        if (done_) return;
        const auto kind = outbox_.front().kind;
        outbox_.pop_front();
        if (ec) {
            if (kind == Out::Text) {
                owner_.on_written(false);
                console_line("[Net] send error: " + ec.message());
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
        done_ = true;
        if (!error_text.empty()) owner_.on_error(error_text);
        beast::error_code ignored;
        resolver_.cancel();
        ping_timer_.cancel();
        pong_timer_.cancel();
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).socket().close(ignored);
        for (const Out& o : outbox_)
            if (o.kind == Out::Text) owner_.on_written(false);
        outbox_.clear();
        owner_.on_close();
    }

    Connection& owner_;
    ConnectionOptions options_;
    ssl::context tls_;
    Stream ws_;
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

// ---- The connection ----------------------------------------------------------------------------------

Connection::Connection(ConnectionOptions options) : options_(std::move(options)) {}

Connection::~Connection() {
    if (impl_ && impl_->thread.joinable()) {
        impl_->post_abort();
        // Give the abort a moment to run its handlers; then stop whatever is left.
        {
            std::unique_lock lock(queue_lock_);
            queue_cv_.wait_for(lock, std::chrono::milliseconds(500), [this] { return closed_; });
        }
        impl_->ioc.stop();
        impl_->thread.join();
    }
}

bool Connection::connect(const std::string& url, double timeout_s) {
    {
        std::lock_guard lock(event_lock_);
        connect_event_ = false;
    }
    if (impl_) return connected_.load();  // opened once, never re-opened
    const auto address = parse_url(url);
    if (!address) {
        console_line("[Net] error: not a WebSocket address: " + url);
        std::lock_guard lock(queue_lock_);
        closed_ = true;
        return false;
    }
    if (address->secure) impl_ = std::make_unique<Link<true>>(*this, options_);
    else impl_ = std::make_unique<Link<false>>(*this, options_);
    Impl* impl = impl_.get();
    asio::post(impl->ioc, [impl, a = *address] { impl->start(a); });
    impl->thread = platform::start_thread("ws-recv", [impl] { impl->ioc.run(); });
    {
        std::unique_lock lock(event_lock_);
        event_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [this] { return connect_event_; });
    }
    const bool ok = connected_.load();
    if (!ok) impl->post_abort();  // an attempt still unresolved is abandoned
    return ok;
}

void Connection::send(const nlohmann::ordered_json& msg) {
    if (!connected_.load() || !impl_) return;
    std::string text;
    try {
        text = msg.dump();
    } catch (const std::exception& e) {  // text that is not UTF-8
        console_line(std::string("[Net] send error: ") + e.what());
        return;
    }
    {
        std::lock_guard lock(write_lock_);
        ++writes_handed_;
    }
    impl_->post_write(std::move(text));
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
    if (queue_.empty()) return std::nullopt;
    Message m = std::move(queue_.front());
    queue_.pop_front();
    return m;
}

void Connection::put_back(std::vector<Message> messages) {
    std::lock_guard lock(queue_lock_);
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) queue_.push_front(std::move(*it));
}

bool Connection::flush(double timeout_s) {
    std::unique_lock lock(write_lock_);
    const std::uint64_t target = writes_handed_;
    return write_cv_.wait_for(lock, std::chrono::duration<double>(timeout_s), [&] { return writes_done_ >= target; }) &&
           connected_.load();
}

void Connection::disconnect() {
    connected_.store(false);
    if (!impl_ || !impl_->thread.joinable()) return;
    impl_->post_close();
    std::unique_lock lock(queue_lock_);
    if (!queue_cv_.wait_for(lock, std::chrono::duration<double>(CLOSE_WAIT_S), [this] { return closed_; })) {
        lock.unlock();
        impl_->post_abort();
        lock.lock();
        queue_cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return closed_; });
    }
    lock.unlock();
    impl_->ioc.stop();
    impl_->thread.join();
}

std::size_t Connection::qsize() const {
    std::lock_guard lock(queue_lock_);
    return queue_.size();
}

double Connection::msg_age_ms() const {
    const double last = last_recv_time_.load();
    if (last <= 0.0) return -1.0;
    return (monotonic_seconds() - last) * 1000.0;
}

// ---- Callbacks (I/O thread) -------------------------------------------------------------------------

void Connection::on_open() {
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
        console_line("[Net] parse error: " + error + "  raw=" + shown(first_chars(raw, RAW_SHOWN_CHARS)));
        return;
    }
    std::lock_guard lock(queue_lock_);
    queue_.push_back(std::move(*message));
    queue_cv_.notify_all();
}

void Connection::on_oversized(std::size_t bytes, std::string_view head) {
    last_recv_time_.store(monotonic_seconds());
    console_line("[Net] parse error: frame of " + std::to_string(bytes) + " bytes is larger than the limit of " +
                 std::to_string(MAX_FRAME_BYTES) + " bytes  raw=" + shown(head));
}

void Connection::on_error(const std::string& text) {
    console_line("[Net] error: " + text);
    std::lock_guard lock(event_lock_);
    connect_event_ = true;
    event_cv_.notify_all();
}

void Connection::on_close() {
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
    ++writes_done_;
    write_cv_.notify_all();
}

}  // namespace network
