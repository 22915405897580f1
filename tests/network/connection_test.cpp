// The WebSocket connection against the scripted server on 127.0.0.1: opening and refusal, the queue
// and its waits, malformed and oversized frames, frames queued before a close, pings left
// unanswered, and writes from the main thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "network_fixture.h"

namespace {

using namespace std::chrono_literals;
using network::Connection;
using nettest::has_line;
using tbtest::ScriptedServer;

class ConnectionTest : public nettest::NetworkTest {};

// A port nobody listens on: bound, then closed again.
int free_port() {
    boost::asio::io_context ioc;
    // Port 0 lets the system choose a free port, which `local_endpoint` then reports. The acceptor
    // closes when the function returns, so a later connection to that port is refused.
    boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

TEST_F(ConnectionTest, NothingListeningFailsFastWithTheErrorLine) {
    Connection c;
    // The age is -1 until a first frame has arrived, and 0 or more after that.
    EXPECT_EQ(c.msg_age_ms(), -1.0);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    // A refusal ends the attempt at once, long before its time-out.
    const auto out = output_of([&] { ok = c.connect("ws://127.0.0.1:" + std::to_string(free_port()), 120.0); });
    EXPECT_FALSE(ok);
    // Half of the 120 s asked for: ample for a refusal on a slow machine, yet short enough to show
    // that the time-out did not end the attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_TRUE(has_line(out, "[Net] error: Connection refused")) << ::testing::PrintToString(out);
    EXPECT_FALSE(c.is_connected());
}

TEST_F(ConnectionTest, AServerThatNeverAnswersTheHandshakeFailsAtTheTimeOut) {
    // A socket that listens (the system completes the TCP connection) but never speaks.
    boost::asio::io_context ioc;
    // Must stay open until `connect` returns; closing it earlier would end the attempt with a
    // connection error instead of the time-out.
    boost::asio::ip::tcp::acceptor silent(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
    Connection c;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = c.connect("ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port()), 0.3);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(ok);
    // A little under 0.3 s, so that rounding in timers and clocks does not fail the test.
    EXPECT_GE(waited, 290ms);
    EXPECT_LT(waited, 6s) << "the time-out asked for, not the 8 s default";
    EXPECT_FALSE(c.is_connected());
}

TEST_F(ConnectionTest, AnAddressThatIsNotWebSocketIsRefused) {
    Connection c;
    bool ok = true;
    const auto out = output_of([&] { ok = c.connect("http://127.0.0.1:1/", 1.0); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has_line(out, "[Net] error: not a WebSocket address: http://127.0.0.1:1/"));
}

TEST_F(ConnectionTest, SendBeforeConnectOrAfterCloseSendsAndPrintsNothing) {
    ScriptedServer server;
    server.start();
    Connection c;
    // A message sent before connecting is dropped, not kept for later: the frames checked at the
    // end hold "first" alone, without "early".
    const auto before = output_of([&] { c.send({{"type", "early"}}); });
    EXPECT_TRUE(before.empty());
    ASSERT_TRUE(c.connect(server.url()));
    c.send({{"type", "first"}});
    c.disconnect();
    const auto after = output_of([&] { c.send({{"type", "late"}}); });
    EXPECT_TRUE(after.empty());
    // The frames are compared only once the server has seen the close, because until then "first"
    // could still be on its way.
    ASSERT_TRUE(server.wait_until([&] { return server.client_closed(); }));
    EXPECT_EQ(server.frames(), (std::vector<std::string>{R"({"type":"first"})"}));
}

TEST_F(ConnectionTest, RecvWaitReturnsAtOnceWithAMessageAndNoneAfterItsTimeOut) {
    ScriptedServer server;
    server.send(R"({"type":"hello"})");
    server.start();
    Connection c;
    ASSERT_TRUE(c.connect(server.url()));
    auto m = c.recv_wait(5.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), "hello");
    EXPECT_GE(c.msg_age_ms(), 0.0);
    const auto start = std::chrono::steady_clock::now();
    // The only message has been taken, so this wait finds an empty queue and must last its full
    // time.
    EXPECT_FALSE(c.recv_wait(0.2));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 8s) << "the time-out asked for, not the 10 s default";
    EXPECT_FALSE(c.recv());
}

TEST_F(ConnectionTest, AFrameThatIsNotJsonPrintsTheParseLineQueuesNothingAndStillCounts) {
    // The head is 16 characters and the whole 216. The parse line quotes the first 120, so the
    // head and 104 of the x's.
    const std::string junk = "not json at all " + std::string(200, 'x');
    ScriptedServer server;
    server.send(junk).send(R"({"type":"after"})");
    server.start();
    Connection c;
    std::optional<network::Message> m;
    const auto out = output_of([&] {
        // A failed ASSERT inside the lambda leaves only the lambda, not the test. The check on `m`
        // after it is what stops the test in that case.
        ASSERT_TRUE(c.connect(server.url()));
        m = c.recv_wait(5.0);
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), "after") << "the bad frame is dropped, the connection stays up";
    std::string parse_line;
    for (const auto& l : out)
        if (l.starts_with("[Net] parse error: ")) parse_line = l;
    ASSERT_FALSE(parse_line.empty()) << ::testing::PrintToString(out);
    EXPECT_TRUE(parse_line.ends_with("  raw=" + junk.substr(0, 120))) << parse_line;
    EXPECT_TRUE(c.is_connected());
}

TEST_F(ConnectionTest, AFrameThatFailsToParseStillCountsAsReceived) {
    ScriptedServer server;
    // The pause leaves a stretch in which the bad frame is the only one received. Without it the
    // good frame could already be queued when `qsize` is checked.
    server.send("{bad").delay(300ms).send(R"({"type":"x"})");
    server.start();
    Connection c;
    std::optional<network::Message> m;
    output_of([&] {
        ASSERT_TRUE(c.connect(server.url()));
        // Only the bad frame has arrived: the age already counts from it.
        ASSERT_TRUE(server.wait_until([&] { return c.msg_age_ms() >= 0.0; }, 30s));
        EXPECT_EQ(c.qsize(), 0u);
        m = c.recv_wait(5.0);
    });
    EXPECT_TRUE(m);
}

TEST_F(ConnectionTest, HostileFramesAreRefusedAndTheConnectionStaysUp) {
    // 200000 bytes, far below the frame limit, and the brackets match, so it can be refused only
    // for its nesting.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Well-formed JSON too, so only its size is at issue: 1000 letters over the limit plus 4 bytes
    // of brackets and quotes make it 1004 bytes too large.
    const std::string huge = "[\"" + std::string(network::MAX_FRAME_BYTES + 1000, 'a') + "\"]";
    ScriptedServer server;
    server.send(deep).send(huge).send(R"({"type":"fine"})");
    server.start();
    Connection c;
    std::optional<network::Message> m;
    const auto out = output_of([&] {
        ASSERT_TRUE(c.connect(server.url()));
        m = c.recv_wait(10.0);
    });
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type(), "fine");
    std::vector<std::string> parse_lines;
    for (const auto& l : out)
        if (l.starts_with("[Net] parse error: ")) parse_lines.push_back(l);
    // There is one line for each refused frame, in the order sent, so index 0 is the nested frame
    // and index 1 the oversized one.
    ASSERT_EQ(parse_lines.size(), 2u) << ::testing::PrintToString(out);
    EXPECT_NE(parse_lines[0].find("too deep"), std::string::npos) << parse_lines[0];
    EXPECT_TRUE(parse_lines[0].ends_with("raw=" + std::string(120, '['))) << parse_lines[0].substr(0, 200);
    EXPECT_NE(parse_lines[1].find("frame of " + std::to_string(huge.size()) +
                                  " bytes is larger than the limit of 4194304 bytes"),
              std::string::npos)
        << parse_lines[1].substr(0, 200);
    EXPECT_TRUE(c.is_connected());
}

TEST_F(ConnectionTest, TheParseLineShowsControlCharactersOfTheFrameEscaped) {
    struct Case {
        const char* what;
        std::string frame;
        std::string shown;  // the end of the parse line
    };
    // The first frame mixes bytes to be escaped with text to be kept: the two bytes C2 9B encode a
    // control character and are shown as hex, while C3 A9 is a printable letter and passes
    // unchanged. The literal is split after \x9B because the digits 31 would otherwise be read as
    // part of the escape. In the second, the 120 quoted bytes are counted before escaping: 5 for
    // the colour command and 115 letters.
    const std::vector<Case> cases = {
        {"terminal commands in a bad frame", "\x1b[2J\x1b]0;owned\x07 bad\r\n\t\x7f\xC2\x9B" "31m \xC3\xA9 end",
         "  raw=\\x1b[2J\\x1b]0;owned\\x07 bad\\x0d\\x0a\\x09\\x7f\\xc2\\x9b31m \xC3\xA9 end"},
        {"an oversized frame's head", "\x1b[31m" + std::string(network::MAX_FRAME_BYTES, 'a'),
         "  raw=\\x1b[31m" + std::string(115, 'a')},
    };
    for (const Case& c : cases) {
        ScriptedServer server;
        server.send(c.frame).send(R"({"type":"after"})");
        server.start();
        Connection conn;
        std::optional<network::Message> m;
        const auto out = output_of([&] {
            ASSERT_TRUE(conn.connect(server.url()));
            m = conn.recv_wait(10.0);
        });
        ASSERT_TRUE(m) << c.what;
        std::string parse_line;
        for (const auto& l : out)
            if (l.starts_with("[Net] parse error: ")) parse_line = l;
        EXPECT_TRUE(parse_line.ends_with(c.shown)) << c.what << ": " << parse_line.substr(0, 300);
        // The check above covers only the end of the line. This one searches all of it, since the
        // parser's own message in front could also quote raw bytes from the frame.
        EXPECT_EQ(parse_line.find_first_of(std::string("\x1b\x07\x7f\r", 4)), std::string::npos) << c.what;
    }
}

TEST_F(ConnectionTest, MessagesQueuedBeforeTheServerClosesAreStillRead) {
    ScriptedServer server;
    // (The pause lets `connect` see the open connection before it closes.)
    server.delay(200ms).send(R"({"type":"one"})").send(R"({"type":"two"})").close();
    server.start();
    Connection c;
    ASSERT_TRUE(c.connect(server.url()));
    // `recv` does not wait, so the test first waits for the connection to fall; by then both
    // messages must be in the queue, and the close must not have emptied it.
    ASSERT_TRUE(server.wait_until([&] { return !c.is_connected(); }));
    auto a = c.recv();
    auto b = c.recv();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->type(), "one");
    EXPECT_EQ(b->type(), "two");
    // A closed connection with an empty queue answers a wait at once.
    const auto start = std::chrono::steady_clock::now();
    // Asks for 120 s but must return within 60, so a wait that ignored the closed state would fail
    // here.
    EXPECT_FALSE(c.recv_wait(120.0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST_F(ConnectionTest, AnAbortedConnectionPrintsTheErrorAndFalls) {
    ScriptedServer server;
    // The pause lets `connect` succeed first, so the error comes from an open connection that
    // breaks and not from a failed attempt.
    server.delay(100ms).abort();
    server.start();
    Connection c;
    std::vector<std::string> out = output_of([&] {
        ASSERT_TRUE(c.connect(server.url()));
        ASSERT_TRUE(server.wait_until([&] { return !c.is_connected(); }));
    });
    bool error_line = false;
    // Only the prefix is matched, because the text after it can differ between systems.
    for (const auto& l : out) error_line |= l.starts_with("[Net] error: ");
    EXPECT_TRUE(error_line) << ::testing::PrintToString(out);
}

TEST_F(ConnectionTest, AServerThatStopsAnsweringPingsIsDropped) {
    ScriptedServer server;
    server.delay(300ms).stop_answering_pings();
    server.start();
    // Pings leave about every 0.1 s, so two or so are answered before the server stops at 0.3 s.
    // The connection falls only when a later ping has gone 0.3 s without an answer, which leaves
    // time for the check that it is still up.
    Connection c({.ping_interval_s = 0.1, .pong_timeout_s = 0.3});
    std::vector<std::string> out = output_of([&] {
        ASSERT_TRUE(c.connect(server.url()));
        // Pings are answered while the server reads...
        ASSERT_TRUE(server.wait_until([&] { return server.pings() >= 2; }, 30s));
        EXPECT_TRUE(c.is_connected());
        // ...and the connection falls once they are not.
        ASSERT_TRUE(server.wait_until([&] { return !c.is_connected(); }, 30s));
    });
    EXPECT_TRUE(has_line(out, "[Net] error: no answer to a ping within 0.3 s")) << ::testing::PrintToString(out);
}

TEST_F(ConnectionTest, SendsFromTheMainThreadLeaveInOrderAndFlushWaitsForThem) {
    ScriptedServer server;
    server.start();
    Connection c;
    ASSERT_TRUE(c.connect(server.url()));
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i) {
        c.send({{"type", "n"}, {"i", i}});
        // The text has "type" before "i", so a message must be written with its keys in the order
        // given, not sorted, and without spaces.
        expected.push_back(R"({"type":"n","i":)" + std::to_string(i) + "}");
    }
    EXPECT_TRUE(c.flush(5.0));
    // `flush` concerns only what leaves this side. The server may still be reading, so the test
    // waits for all 200 frames before comparing them.
    ASSERT_TRUE(server.wait_for_type("n", 200));
    EXPECT_EQ(server.frames(), expected);
}

TEST_F(ConnectionTest, PutBackGoesAheadOfWhatArrivedSince) {
    ScriptedServer server;
    server.send(R"({"type":"a"})").send(R"({"type":"b"})").send(R"({"type":"c"})");
    server.start();
    Connection c;
    ASSERT_TRUE(c.connect(server.url()));
    // With all three messages queued, both `recv` calls below are sure to return one and can be
    // dereferenced without a check.
    ASSERT_TRUE(server.wait_until([&] { return c.qsize() == 3; }));
    std::vector<network::Message> held;
    held.push_back(*c.recv());
    held.push_back(*c.recv());
    // Only "c" is left in the queue at this point. The held messages go in front of it in their
    // own order; adding them at the back would give c, a, b, and putting them in front one by one
    // would give b, a, c.
    c.put_back(std::move(held));
    std::vector<std::string> order;
    while (auto m = c.recv()) order.emplace_back(m->type());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

// "wss": the server's certificate must be trusted and name the host the address names.
TEST_F(ConnectionTest, SecureConnectionsCheckTheCertificateAndTheHostName) {
    const auto tls = tbtest::make_host_certificate("localhost");
    // The server's own certificate is also written out as the authority file, so a client given
    // this path trusts exactly that server.
    const std::string ca = dir_.write("ca.pem", tls.certificate_pem).string();
    struct Case {
        const char* what;
        std::string host;
        bool trusted;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"a trusted certificate for the host", "localhost", true, true},
        {"a certificate nobody vouches for", "localhost", false, false},
        {"a trusted certificate for another host", "127.0.0.1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(tls);
        server.send(R"({"type":"hi"})");
        server.start();
        Connection conn({.extra_ca_file = c.trusted ? ca : ""});
        // Starts as the opposite of what is expected, so the check below can pass only if
        // `connect` has really set it.
        bool ok = !c.opens;
        std::optional<network::Message> m;
        const auto out = output_of([&] {
            ok = conn.connect(server.url(c.host), 5.0);
            if (ok) m = conn.recv_wait(5.0);
        });
        EXPECT_EQ(ok, c.opens) << ::testing::PrintToString(out);
        if (c.opens) {
            ASSERT_TRUE(m);
            EXPECT_EQ(m->type(), "hi");
        } else {
            bool refused = false;
            // An unknown issuer and a wrong host name share this prefix, so one check serves both
            // refused cases. It also tells them apart from other failures, such as a refused
            // connection.
            for (const auto& l : out) refused |= l.starts_with("[Net] error: certificate verify failed");
            EXPECT_TRUE(refused) << ::testing::PrintToString(out);
        }
    }
}

}  // namespace
