#pragma once
// A scripted WebSocket server for tests: Boost.Beast on 127.0.0.1, on a free port, in the test
// process. It plays the game server's side of a conversation from a script, and records every frame
// the client sent so a test can assert on them.
//
//   tbtest::ScriptedServer server;
//   server.expect("login")                           // wait for the client's "login"
//         .send(R"({"type":"auth_ok","characters":["Ann"]})")
//         .expect("select")
//         .send(R"({"type":"game_start"})");
//   server.start();                                  // listen; every connection runs the script
//   ... run the client against server.url() ...
//   server.wait_for_type("move");                    // frames arrive on the server's own thread
//   auto moves = server.received("move");           // parsed, key order kept
//
// Steps run in order, on a thread of their own per connection, while the connection reads frames
// all the time (so pings are answered and frames recorded between steps):
// - expect(type): waits (up to the expect time-out) for the next frame of that type not yet
//   expected; frames of other types are recorded and skipped. A missing frame ends the script and is
//   reported by `errors()`.
// - send(text): one text frame, sent as given (malformed JSON included).
// - delay(ms): a pause.
// - stop_answering_pings(): stops reading, so the client's pings go unanswered (and its frames are
//   no longer recorded), while the TCP connection stays open.
// - close(): the closing handshake (normal close). abort(): drops the TCP connection at once.
// After the last step the connection stays open and goes on recording frames until the client
// closes it. `push(text)` sends a frame on the current connection at any time, outside the script.
//
// TLS: `ScriptedServer(ScriptedServer::Tls{cert, key})` speaks "wss"; `make_host_certificate` (below)
// makes a self-signed certificate for a host name, which a client trusts only when told to.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/harness.h"

namespace tbtest {

class ScriptedServer {
public:
    // With a certificate and its key (PEM), the server speaks "wss" (TLS) instead of "ws".
    struct Tls {
        std::string certificate_pem;
        std::string private_key_pem;
    };
    explicit ScriptedServer(std::optional<Tls> tls = std::nullopt);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // ---- The script (build it before `start`) ----
    ScriptedServer& expect(const std::string& type);
    ScriptedServer& send(const std::string& text);
    ScriptedServer& send(const char* text) { return send(std::string(text)); }
    ScriptedServer& send_json(const nlohmann::ordered_json& msg) { return send(msg.dump()); }
    ScriptedServer& delay(std::chrono::milliseconds ms);
    ScriptedServer& stop_answering_pings();
    ScriptedServer& close();
    ScriptedServer& abort();
    // How long `expect` waits for its frame (WAIT_BOUND by default).
    ScriptedServer& expect_timeout(std::chrono::milliseconds ms);

    // Starts listening on 127.0.0.1 (the port is chosen at construction and known before).
    void start();
    int port() const { return port_; }
    // "ws://127.0.0.1:{port}" ("wss://" with TLS); `host` replaces the address in the URL (a TLS
    // test names the host its certificate is for).
    std::string url(const std::string& host = "127.0.0.1") const {
        return (secure_ ? "wss://" : "ws://") + host + ":" + std::to_string(port_);
    }

    // Sends a text frame on the current connection now (nothing when none is open).
    void push(const std::string& text);

    // ---- What happened ----
    // Every text frame the client sent, in order, over all connections.
    std::vector<std::string> frames() const;
    // The frames of one "type", parsed (keys in the client's order).
    std::vector<nlohmann::ordered_json> received(const std::string& type) const;
    // Waits until `count` frames of `type` have arrived (or the time-out); true when they did.
    bool wait_for_type(const std::string& type, std::size_t count = 1, std::chrono::milliseconds timeout = WAIT_BOUND) const;
    // Waits until `done()` holds for the recorded state (checked whenever something happens).
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = WAIT_BOUND) const;
    int connections() const;
    int pings() const;              // pings the client sent that were read
    bool client_closed() const;     // the client ended the connection (close frame or socket)
    bool script_done() const;       // the current connection's script ran to its end
    std::vector<std::string> errors() const;  // steps that failed, e.g. an expected frame that never came

    // Over every scripted server alive in the process: whether each waits for its client (an expected
    // frame that has not come, or the script's end) with nothing of its own under way (no frame being
    // written, no unread bytes, no step running), and a count that moves whenever anything happens on
    // any of them. A test's virtual clock moves on only while they are settled and the count stands.
    struct Quiet {
        bool settled = true;
        std::uint64_t activity = 0;
    };
    static Quiet quiet();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    bool secure_ = false;
};

// A self-signed certificate (PEM) for the DNS name `host` alone, with its private key, valid for a day:
// a client that trusts it still refuses it for any other host name.
ScriptedServer::Tls make_host_certificate(const std::string& host);

}  // namespace tbtest
