/*
 * Plays a list of steps against each client that connects, and records what the client sends. One
 * I/O thread runs the io_context and does the socket work, while each connection has a script
 * thread that walks the steps. A script never touches a socket: it posts work to the I/O thread
 * through `on_io`, and waits on `changed` for frames that the read loop records under `lock`. The
 * public calls append steps before the start, and afterwards read the records under the same lock.
 * Counters of posted work, unwritten frames and activity let `quiet` tell when the servers are
 * only waiting for their clients.
 */
#include "support/ws_server.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <deque>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace tbtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// `text` holds the awaited type for Expect and the payload for Send; `ms` is used by Delay alone.
// The other kinds need neither.
struct Step {
    enum Kind { Expect, Send, Delay, StopPings, Close, Abort } kind;
    std::string text;
    std::chrono::milliseconds ms{0};
};

// Parsing runs with exceptions off, so malformed text gives a discarded value that is no object.
// That, a missing "type" and a \"type\" that is not a string all give "", so such frames are still
// recorded.
std::string type_of(const std::string& frame) {
    const auto j = nlohmann::ordered_json::parse(frame, nullptr, false);
    if (j.is_object() && j.contains("type") && j["type"].is_string()) return j["type"].get<std::string>();
    return "";
}

}  // namespace

// `lock` guards the records, flags and counters that several threads read. The steps and the
// expect time-out are read by the script threads without it, so they must be complete before
// `start`.
struct ScriptedServer::Impl {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread io_thread;
    std::vector<std::thread> script_threads;
    std::vector<Step> steps;
    std::chrono::milliseconds expect_timeout{WAIT_BOUND};

    // Mutable, because the const queries have to lock and wait too.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<std::string> frames;
    std::vector<std::string> errors;
    int connections = 0;
    int pings = 0;
    bool client_closed = false;
    bool script_done = false;
    bool stopping = false;
    // For `settled`: work handed to the I/O thread and not yet done there, and a count of everything
    // that happened (frames read and written, script steps).
    int posted = 0;
    std::uint64_t activity = 0;

    struct Out {
        bool close = false;
        std::string text;
    };
    // One client connection; the script and the server reach it through this base.
    struct ConnBase {
        virtual ~ConnBase() = default;
        virtual void start() = 0;
        virtual void write(Out o) = 0;
        virtual void stop_reading() = 0;
        virtual void drop() = 0;
        // Under the server's lock:
        std::vector<std::string> types;  // the types of this connection's frames
        std::size_t cursor = 0;          // the script's place in `types`
        enum class Script { Running, Expecting, Ended } script = Script::Running;
        std::string expecting;           // the type an expecting script waits for
        int unwritten = 0;               // frames handed to the connection and not yet written
        int fd = -1;                     // the socket, while the connection is open and read
        bool closed = false;             // the connection has ended
        // Whether the script waits for the client with nothing of its own under way.
        bool settled() const {
            // This test comes first because a connection that ends with frames still queued keeps
            // `unwritten` above zero, and would otherwise never count as settled.
            if (closed) return true;
            if (unwritten > 0 || script == Script::Running) return false;
            // The awaited frame may already be recorded while the script thread has not woken up
            // to take it. The script is then about to run on, so the connection is not at rest.
            if (script == Script::Expecting &&
                std::find(types.begin() + std::ptrdiff_t(cursor), types.end(), expecting) != types.end())
                return false;
            int unread = 0;
            // Bytes waiting in the kernel's socket buffer are client data the read loop has yet to
            // handle. With no descriptor, or when the query fails, nothing is counted as unread.
            return fd < 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0;
        }
    };

    // One body serves both the plain and the TLS stream. Every asynchronous handler holds a shared
    // pointer to the connection, so the object outlives the operations pending on it. The members
    // below are used on the I/O thread without a lock; those in the base are shared and need it.
    template <class Stream>
    struct Conn final : ConnBase, std::enable_shared_from_this<Conn<Stream>> {
        Impl& server;
        Stream ws;
        beast::flat_buffer in;
        std::deque<Out> out;
        bool open = false;
        bool writing = false;
        bool reading = true;
        bool read_ended = false;  // no read is under way, nor will be once `reading` is false
        bool ended = false;

        template <class... Args>
        Conn(Impl& s, Args&&... args) : server(s), ws(std::forward<Args>(args)...) {}

        // Reaches the TCP socket beneath the WebSocket layer, and beneath TLS where there is one.
        auto& socket() { return beast::get_lowest_layer(ws).socket(); }

        void start() override {
            auto self = this->shared_from_this();
            {
                std::lock_guard g(server.lock);
                fd = socket().native_handle();
            }
            // Beast calls this from within a read operation, so a ping is counted only while the
            // connection is being read.
            ws.control_callback([self](websocket::frame_type kind, beast::string_view) {
                if (kind != websocket::frame_type::ping) return;
                std::lock_guard g(self->server.lock);
                ++self->server.pings;
                self->server.changed.notify_all();
            });
            // The plain stream can go straight to the WebSocket handshake. A TLS stream must
            // finish its own handshake first, and a failure there ends the connection.
            if constexpr (std::is_same_v<Stream, websocket::stream<beast::tcp_stream>>) {
                accept_websocket();
            } else {
                ws.next_layer().async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                    if (ec) return self->end();
                    self->accept_websocket();
                });
            }
        }

        void accept_websocket() {
            ws.async_accept([self = this->shared_from_this()](beast::error_code ec) {
                if (ec) return self->end();
                // Steps may have queued frames during the handshake. `open` lets later writes go
                // out directly, and the `write_next` call here sends what has gathered so far.
                self->open = true;
                self->read();
                self->write_next();
            });
        }

        // Each completed read starts the next, so one read at most is under way. The loop stops
        // here when reading was switched off between two frames, and `read_ended` tells
        // `cancel_read` to stop trying.
        void read() {
            if (!reading || ended) {
                read_ended = true;
                return;
            }
            ws.async_read(in, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) {
                    if (self->reading) self->end();  // the client closed or dropped the connection
                    else self->read_ended = true;    // stopped on purpose
                    return;
                }
                std::string frame = beast::buffers_to_string(self->in.data());
                // The buffer would otherwise keep this frame and the next read would append to it,
                // so the two would be recorded as one.
                self->in.consume(self->in.size());
                {
                    // The type goes to this connection for its script, and the full text to the
                    // server's list over all connections. Both change under one lock before the
                    // waiters wake, so they see the two in step.
                    std::lock_guard g(self->server.lock);
                    self->types.push_back(type_of(frame));
                    self->server.frames.push_back(std::move(frame));
                    ++self->server.activity;
                    self->server.changed.notify_all();
                }
                self->read();
            });
        }

        void write(Out o) override {
            if (ended) return;
            out.push_back(std::move(o));
            // Counted as unwritten from the moment it is queued, even before the handshake is
            // done, so `settled` stays false until the frame has gone out.
            written(-1);
            if (open) write_next();
        }

        // `n` frames more written (negative: handed over to write).
        void written(int n) {
            std::lock_guard g(server.lock);
            // Subtracting a negative adds: handing over a frame passes -1 and takes 0 to 1, and
            // its completed write passes 1 and takes it back to 0.
            unwritten -= n;
            ++server.activity;
        }

        // Beast allows one write at a time on a stream, so `writing` holds back further calls, and
        // each completion starts the next frame. This keeps the frames in the order they were
        // queued.
        void write_next() {
            if (writing || out.empty() || ended) return;
            writing = true;
            if (out.front().close) {
                ws.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {
                    self->writing = false;
                    // Nothing can be sent after a close, so all that is left in the queue is
                    // dropped and counted off together. With the close and one later frame queued,
                    // the size is 2 and `unwritten` goes from 2 to 0.
                    self->written(int(self->out.size()));
                    self->out.clear();
                });
                return;
            }
            ws.text(true);
            // The write refers to the text inside the queue, so the front element stays there
            // until completion. Appending to a deque does not move its elements, so new frames may
            // be queued meanwhile.
            ws.async_write(asio::buffer(out.front().text),
                           [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               self->writing = false;
                               if (ec) return self->end();
                               self->out.pop_front();
                               self->written(1);
                               self->write_next();
                           });
        }

        void stop_reading() override {
            reading = false;
            {
                std::lock_guard g(server.lock);
                fd = -1;  // what the client sends now is left unread on purpose
            }
            cancel_read();  // the socket stays open
        }

        // Cancels the read under way until it has ended. Between two of the read's own steps (while
        // its handler is queued, say) nothing is pending on the socket and a cancel reaches nothing:
        // the read would go on, answering the client's pings.
        void cancel_read() {
            if (read_ended || ended) return;
            beast::error_code ignored;
            socket().cancel(ignored);
            // The handler holds the timer as well as the connection, since destroying the timer
            // would cancel the wait. The cancel is repeated every 10 ms until the read loop
            // reports its end.
            auto again = std::make_shared<asio::steady_timer>(ws.get_executor(), std::chrono::milliseconds(10));
            again->async_wait([self = this->shared_from_this(), again](beast::error_code) { self->cancel_read(); });
        }

        void drop() override {
            beast::error_code ignored;
            // Closing the socket makes pending operations complete with an error. Their handlers
            // may call `end` again, which then does nothing.
            socket().shutdown(tcp::socket::shutdown_both, ignored);
            socket().close(ignored);
            end();
        }

        void end() {
            if (ended) return;
            // `ended` is the I/O thread's own flag, while `closed` tells the same to other threads
            // under the lock. Clearing `fd` there too keeps `settled` from querying a descriptor
            // that is no longer in use.
            ended = true;
            std::lock_guard g(server.lock);
            server.client_closed = true;
            closed = true;
            fd = -1;
            ++server.activity;
            server.changed.notify_all();
        }
    };
    std::shared_ptr<ConnBase> current;  // I/O thread only
    std::vector<std::weak_ptr<ConnBase>> conns;  // under the lock: every connection accepted
    std::unique_ptr<ssl::context> tls;   // set: the server speaks "wss"

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            std::shared_ptr<ConnBase> conn;
            if (tls)
                conn = std::make_shared<Conn<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>>(
                    *this, std::move(socket), *tls);
            else
                conn = std::make_shared<Conn<websocket::stream<beast::tcp_stream>>>(*this, std::move(socket));
            // The newest connection takes over as the target of `push`; an older one lives on
            // through its handlers and its script.
            current = conn;
            {
                std::lock_guard g(lock);
                ++connections;
                // These two flags start afresh with each connection, whereas frames, errors and
                // pings add up over all of them.
                client_closed = false;
                script_done = false;
                conns.push_back(conn);
            }
            conn->start();
            script_threads.emplace_back([this, conn] { run_script(conn); });
            // An accept takes a single connection, so it is issued again for the next client.
            accept();
        });
    }

    // `posted` rises before the work is queued, so `settled` cannot see a gap between a step and
    // its effect. `f` runs without the lock because the connection methods take it themselves, and
    // the mutex is not recursive.
    void on_io(std::function<void()> f) {
        {
            std::lock_guard g(lock);
            ++posted;
        }
        asio::post(ioc, [this, f = std::move(f)] {
            f();
            std::lock_guard g(lock);
            --posted;
            ++activity;
        });
    }

    // Whether every connection's script waits for the client (or has ended) with nothing to write.
    bool settled() const {
        std::lock_guard g(lock);
        if (posted > 0) return false;
        for (const auto& weak : conns)
            if (const auto c = weak.lock(); c && !c->settled()) return false;
        return true;
    }

    void run_script(const std::shared_ptr<ConnBase>& conn) {
        // Marks the script as ended on every way out, early returns included. It is declared
        // before the locks taken below, so they are released before its destructor takes the same
        // mutex.
        struct Ended {
            Impl& server;
            ConnBase& conn;
            ~Ended() {
                std::lock_guard g(server.lock);
                conn.script = ConnBase::Script::Ended;
                ++server.activity;
            }
        } ended{*this, *conn};
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Expect: {
                    std::unique_lock g(lock);
                    conn->script = ConnBase::Script::Expecting;
                    conn->expecting = step.text;
                    bool found = false;
                    const bool ok = changed.wait_for(g, expect_timeout, [&] {
                        if (stopping) return true;
                        // The search starts behind the last match. With types login, move, select
                        // and the cursor at 1, expecting "select" matches index 2 and sets the
                        // cursor to 3; the move is passed over and cannot be matched later.
                        for (std::size_t i = conn->cursor; i < conn->types.size(); ++i) {
                            if (conn->types[i] == step.text) {
                                conn->cursor = i + 1;
                                found = true;
                                return true;
                            }
                        }
                        return false;
                    });
                    // Set before the lock is released, so no other thread sees a script that still
                    // seems to wait for a frame it has already taken.
                    conn->script = ConnBase::Script::Running;
                    ++activity;
                    // Shutdown also satisfies the wait, so it is told apart here and leaves no
                    // error behind.
                    if (stopping) return;
                    if (!ok || !found) {
                        errors.push_back("expected a \"" + step.text + "\" frame within " +
                                         std::to_string(expect_timeout.count()) + " ms");
                        return;
                    }
                    break;
                }
                // The script goes on once the frame is handed over, without waiting for it to be
                // written. Work posted by successive steps runs in order on the I/O thread.
                case Step::Send: on_io([conn, t = step.text] { conn->write({false, t}); }); break;
                case Step::Delay: {
                    std::unique_lock g(lock);
                    // Waiting on the condition instead of sleeping lets the destructor cut a long
                    // pause short. Other notifications do not shorten it, and the script counts as
                    // running throughout.
                    if (changed.wait_for(g, step.ms, [&] { return stopping; })) return;
                    break;
                }
                case Step::StopPings: on_io([conn] { conn->stop_reading(); }); break;
                case Step::Close: on_io([conn] { conn->write({true, {}}); }); break;
                case Step::Abort: on_io([conn] { conn->drop(); }); break;
            }
        }
        std::lock_guard g(lock);
        // Reached only when every step went through; a missing frame or a shutdown returns earlier
        // and leaves the flag false.
        script_done = true;
        changed.notify_all();
    }
};

namespace {

// The scripted servers alive in the process, for `quiet`.
std::mutex g_live_lock;
// Plain pointers, not owned: the constructor adds each one and the destructor removes it before
// tearing anything down.
std::vector<const ScriptedServer::Impl*> g_live;

}  // namespace

// The list lock is held throughout, so no server can be destroyed during the walk. `settled` locks
// and releases the server's mutex itself, so it is called before that mutex is taken here.
// Activity is summed: counts of 5 and 7 give 12. With no server alive the result is settled with a
// count of 0.
ScriptedServer::Quiet ScriptedServer::quiet() {
    std::lock_guard g(g_live_lock);
    Quiet q;
    for (const Impl* s : g_live) {
        q.settled = q.settled && s->settled();
        std::lock_guard l(s->lock);
        q.activity += s->activity;
    }
    return q;
}

ScriptedServer::ScriptedServer(std::optional<Tls> tls) : impl_(std::make_unique<Impl>()) {
    if (tls) {
        impl_->tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        impl_->tls->use_certificate_chain(asio::buffer(tls->certificate_pem));
        impl_->tls->use_private_key(asio::buffer(tls->private_key_pem), ssl::context::pem);
        secure_ = true;
    }
    // Port 0 lets the system pick a free port, which is read back after the bind. The socket
    // listens from here on, so a client connecting before `start` waits in the backlog.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    std::lock_guard g(g_live_lock);
    g_live.push_back(impl_.get());
}

ScriptedServer::~ScriptedServer() {
    {
        // Leaving the list first means `quiet` can no longer reach this server while it is taken
        // apart.
        std::lock_guard g(g_live_lock);
        std::erase(g_live, impl_.get());
    }
    {
        std::lock_guard g(impl_->lock);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    // Work posted to a server that was never started would not run, as no thread serves its
    // io_context.
    if (impl_->io_thread.joinable()) {
        impl_->on_io([impl = impl_.get()] {
            beast::error_code ignored;
            impl->acceptor.close(ignored);
            if (impl->current) impl->current->drop();
        });
    }
    // The scripts have been told to stop, and must be gone before the state they use is destroyed.
    // The I/O thread is stopped only afterwards; `stop` makes `run` return even with operations
    // pending.
    for (auto& t : impl_->script_threads) t.join();
    impl_->ioc.stop();
    if (impl_->io_thread.joinable()) impl_->io_thread.join();
}

ScriptedServer& ScriptedServer::expect(const std::string& type) {
    impl_->steps.push_back({Step::Expect, type});
    return *this;
}
ScriptedServer& ScriptedServer::send(const std::string& text) {
    impl_->steps.push_back({Step::Send, text});
    return *this;
}
ScriptedServer& ScriptedServer::delay(std::chrono::milliseconds ms) {
    impl_->steps.push_back({Step::Delay, {}, ms});
    return *this;
}
ScriptedServer& ScriptedServer::stop_answering_pings() {
    impl_->steps.push_back({Step::StopPings, {}});
    return *this;
}
ScriptedServer& ScriptedServer::close() {
    impl_->steps.push_back({Step::Close, {}});
    return *this;
}
ScriptedServer& ScriptedServer::abort() {
    impl_->steps.push_back({Step::Abort, {}});
    return *this;
}
ScriptedServer& ScriptedServer::expect_timeout(std::chrono::milliseconds ms) {
    impl_->expect_timeout = ms;
    return *this;
}

void ScriptedServer::start() {
    // The accept is queued before the thread starts, because `run` returns at once when the
    // io_context has no work.
    impl_->accept();
    impl_->io_thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

// `current` belongs to the I/O thread, so it is looked up there rather than here. The text is
// captured by copy, as the call returns before the frame is sent.
void ScriptedServer::push(const std::string& text) {
    impl_->on_io([impl = impl_.get(), text] {
        if (impl->current) impl->current->write({false, text});
    });
}

std::vector<std::string> ScriptedServer::frames() const {
    std::lock_guard g(impl_->lock);
    return impl_->frames;
}

std::vector<nlohmann::ordered_json> ScriptedServer::received(const std::string& type) const {
    std::vector<nlohmann::ordered_json> out;
    // Works on a copy of the frames, so parsing does not hold up the I/O thread. Frames that are
    // not valid JSON objects are passed over.
    for (const std::string& f : frames()) {
        auto j = nlohmann::ordered_json::parse(f, nullptr, false);
        if (j.is_object() && j.contains("type") && j["type"] == type) out.push_back(std::move(j));
    }
    return out;
}

bool ScriptedServer::wait_for_type(const std::string& type, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock g(impl_->lock);
    // All frames recorded so far are recounted at each wake-up, so those that came before the call
    // count as well. A `count` of 0 is met at once.
    return impl_->changed.wait_for(g, timeout, [&] {
        std::size_t n = 0;
        for (const std::string& f : impl_->frames)
            if (type_of(f) == type) ++n;
        return n >= count;
    });
}

bool ScriptedServer::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    // `done` reads the server through its own calls, which take the lock: check it outside the lock,
    // waking on every change and at least every 20 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so even a zero time-out gets one check. A
    // change between the check and the wait could be missed, and the 20 ms limit bounds that
    // delay.
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock g(impl_->lock);
        impl_->changed.wait_for(g, std::chrono::milliseconds(20));
    }
}

int ScriptedServer::connections() const {
    std::lock_guard g(impl_->lock);
    return impl_->connections;
}
int ScriptedServer::pings() const {
    std::lock_guard g(impl_->lock);
    return impl_->pings;
}
bool ScriptedServer::client_closed() const {
    std::lock_guard g(impl_->lock);
    return impl_->client_closed;
}
bool ScriptedServer::script_done() const {
    std::lock_guard g(impl_->lock);
    return impl_->script_done;
}
std::vector<std::string> ScriptedServer::errors() const {
    std::lock_guard g(impl_->lock);
    return impl_->errors;
}

}  // namespace tbtest
