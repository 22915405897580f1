// The SAPI voice on speech-dispatcher, against a daemon of the test's own: a unix socket served by a
// thread that answers the speech-dispatcher protocol's few commands the voice sends and keeps every
// line it received. No real daemon is started (SPEECHD_ADDRESS names the test's socket, a new one
// for each test, so no test meets the connection of another).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sapi.h"
#include "support/harness.h"
#include "support/unix_listener.h"

namespace {

class FakeDaemon {
public:
    // `held`: it answers only once `release` is called, as a daemon still loading its speech module.
    explicit FakeDaemon(const std::string& socket_path, bool held = false) : held_(held) {
        listener_ = tbtest::listen_unix(socket_path);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeDaemon() {
        {
            std::lock_guard lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        {
            std::lock_guard lk(m_);
            for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        }
        thread_.join();
    }
    void release() {
        {
            std::lock_guard lk(m_);
            held_ = false;
        }
        cv_.notify_all();
    }
    std::vector<std::string> received() const {
        std::lock_guard lk(m_);
        return lines_;
    }
    // Connections accepted and not yet closed by the voice.
    std::size_t clients() const {
        std::lock_guard lk(m_);
        return clients_.size() - closed_;
    }
    bool saw(const std::string& line) const {
        const auto l = received();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool saw_command(const std::string& command) const {
        for (std::string l : received()) {
            for (char& c : l) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (l == command) return true;
        }
        return false;
    }

private:
    void serve() {
        while (!stop_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            {
                std::lock_guard lk(m_);
                clients_.push_back(fd);
            }
            talk(fd);
            ::close(fd);
            std::lock_guard lk(m_);
            ++closed_;
        }
    }
    void talk(int fd) {
        std::string buf;
        bool in_text = false;
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return;
            buf.append(chunk, static_cast<std::size_t>(n));
            for (std::size_t end; (end = buf.find("\r\n")) != std::string::npos;) {
                const std::string line = buf.substr(0, end);
                buf.erase(0, end + 2);
                {
                    std::lock_guard lk(m_);
                    lines_.push_back(line);
                }
                {
                    std::unique_lock lk(m_);
                    cv_.wait(lk, [&] { return !held_ || stop_; });
                }
                std::string reply;
                std::string command = line;  // commands are case-insensitive; the text is not a command
                for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (in_text) {
                    if (line == ".") {
                        in_text = false;
                        reply = "225-1\r\n225 OK MESSAGE QUEUED\r\n";
                    }
                } else if (command == "SPEAK") {
                    in_text = true;
                    reply = "230 OK RECEIVING DATA\r\n";
                } else if (command == "LIST VOICES") {
                    for (const char* v : {"MALE1", "MALE2", "MALE3", "FEMALE1", "FEMALE2", "FEMALE3", "CHILD_MALE",
                                          "CHILD_FEMALE"})
                        reply += std::string("249-") + v + "\r\n";
                    reply += "249 OK VOICE LIST SENT\r\n";
                } else if (command == "LIST SYNTHESIS_VOICES") {
                    for (int i = 0; i < 2000; ++i) reply += "249-voice" + std::to_string(i) + "\tnone\tnone\r\n";
                    reply += "249 OK VOICE LIST SENT\r\n";
                } else if (command == "GET OUTPUT_MODULE") {
                    reply = "251-espeak-ng\r\n251 OK GET RETURNED\r\n";
                } else {
                    reply = "200 OK\r\n";
                }
                if (!reply.empty() && ::write(fd, reply.data(), reply.size()) < 0) return;
            }
        }
    }

    bool held_;  // guarded by m_
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::vector<int> clients_;
    std::size_t closed_ = 0;
};

class SapiDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv(platform::sapi::RECORD_ENV);
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket_path()).c_str(), 1);
    }
    void TearDown() override { ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1); }
    std::string socket_path() const { return (dir_.path() / "speechd.sock").string(); }

    tbtest::TempDir dir_;
};

// The texts the daemon was given to speak, in order.
std::vector<std::string> spoken(const FakeDaemon& daemon) {
    std::vector<std::string> texts;
    const auto lines = daemon.received();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "SPEAK" || lines[i] == "speak") texts.push_back(lines[i + 1]);
    return texts;
}

bool eventually(const std::function<bool()>& done) { return tbtest::wait_until(done); }

const std::vector<std::string> VOICE_TYPES = {"MALE1",   "MALE2",   "MALE3",      "FEMALE1",
                                              "FEMALE2", "FEMALE3", "CHILD_MALE", "CHILD_FEMALE"};

TEST_F(SapiDaemonTest, TheVoicesAreTheDaemonsVoiceTypesAndTextIsQueuedInTheChosenOne) {
    FakeDaemon daemon(socket_path());
    platform::sapi::SpVoice voice;
    EXPECT_EQ(voice.GetVoices(), VOICE_TYPES);
    EXPECT_TRUE(voice.HasVoice());
    EXPECT_EQ(voice.GetDescription(), "speech-dispatcher default voice");
    voice.SelectVoice(3);
    EXPECT_EQ(voice.GetDescription(), "FEMALE1");
    voice.SetRate(4);
    voice.Speak("hello there", platform::sapi::SVSFlagsAsync | platform::sapi::SVSFPurgeBeforeSpeak);
    EXPECT_TRUE(eventually([&] { return daemon.saw("hello there"); })) << ::testing::PrintToString(daemon.received());
    EXPECT_TRUE(daemon.saw("SET SELF VOICE_TYPE FEMALE1")) << ::testing::PrintToString(daemon.received());
    EXPECT_TRUE(daemon.saw_command("SET SELF RATE 40")) << ::testing::PrintToString(daemon.received());
    EXPECT_FALSE(daemon.saw_command("LIST VOICES")) << "the voice types are known without asking";
    EXPECT_FALSE(daemon.saw_command("LIST SYNTHESIS_VOICES")) << "every synthesis variant is never asked for";
    EXPECT_THROW(voice.SelectVoice(8), platform::com::ComError);
}

// Nothing is asked of the daemon before the first text: the voices are listed where none runs.
TEST_F(SapiDaemonTest, TheVoicesAreListedWithoutADaemon) {
    platform::sapi::SpVoice voice;
    EXPECT_EQ(voice.GetVoices(), VOICE_TYPES);
    EXPECT_TRUE(voice.HasVoice());
}

// A daemon still loading its speech module: the texts spoken meanwhile wait, in order, and go when
// it answers; a purging text replaces those waiting before it. Speak returns at once throughout.
TEST_F(SapiDaemonTest, TextsWaitInOrderUntilTheDaemonAnswersAndAPurgingOneReplacesThoseWaiting) {
    using platform::sapi::SVSFlagsAsync;
    using platform::sapi::SVSFPurgeBeforeSpeak;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> said;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"queued texts", {{"one", SVSFlagsAsync}, {"two", SVSFlagsAsync}, {"three", SVSFlagsAsync}},
         {"one", "two", "three"}},
        {"a purging text in between",
         {{"one", SVSFlagsAsync}, {"two", SVSFlagsAsync | SVSFPurgeBeforeSpeak}, {"three", SVSFlagsAsync}},
         {"two", "three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_.path() / (std::string("held-") + std::to_string(&c - cases.data()))).string();
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str(), 1);
        FakeDaemon daemon(path, /*held=*/true);
        platform::sapi::SpVoice voice;
        for (const auto& [text, flags] : c.said) voice.Speak(text, flags);
        EXPECT_TRUE(eventually([&] { return !daemon.received().empty(); })) << "the voice connects on its own thread";
        EXPECT_TRUE(spoken(daemon).empty());
        daemon.release();
        EXPECT_TRUE(eventually([&] { return spoken(daemon).size() >= c.heard.size(); }))
            << ::testing::PrintToString(daemon.received());
        voice.Speak("last", SVSFlagsAsync);
        EXPECT_TRUE(eventually([&] { return daemon.saw("last"); }));
        std::vector<std::string> expected = c.heard;
        expected.push_back("last");
        EXPECT_EQ(spoken(daemon), expected);
    }
}

// The daemon the voice speaks to ends, or another binds its socket while it runs (two daemons
// started in the same instant): the next text reaches the daemon now at the socket, over a
// connection made at once. A text lost with a daemon that ended is sent again; a daemon left running
// keeps no client of ours, so that it ends.
TEST_F(SapiDaemonTest, TextsGoToTheDaemonNowAtTheSocket) {
    using platform::sapi::SVSFlagsAsync;
    struct Case {
        const char* what;
        bool first_ends;
    };
    const Case cases[] = {{"the daemon ended", true}, {"another took its socket", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (dir_.path() / (std::string("moved-") + std::to_string(&c - cases))).string();
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str(), 1);
        platform::sapi::SpVoice voice;
        auto first = std::make_unique<FakeDaemon>(path);
        voice.Speak("one", SVSFlagsAsync);
        ASSERT_TRUE(eventually([&] { return first->saw("one"); })) << ::testing::PrintToString(first->received());
        if (c.first_ends) first.reset();
        std::filesystem::remove(path);
        FakeDaemon second(path);
        voice.Speak("two", SVSFlagsAsync);
        EXPECT_TRUE(eventually([&] { return second.saw("two"); })) << ::testing::PrintToString(second.received());
        EXPECT_EQ(spoken(second), std::vector<std::string>{"two"});
        if (first) {
            EXPECT_TRUE(eventually([&] { return first->clients() == 0; })) << "the first daemon keeps a client";
            EXPECT_EQ(spoken(*first), std::vector<std::string>{"one"});
        }
    }
}

// A socket that closes every connection at once, as a daemon that ends: the voice's attempt fails.
class Refuser {
public:
    explicit Refuser(const std::string& path) : listener_(tbtest::listen_unix(path)) {
        thread_ = std::thread([this] {
            for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                ::close(fd);
                ++refused_;
            }
        });
    }
    ~Refuser() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int refused() const { return refused_; }

private:
    int listener_;
    std::atomic<int> refused_{0};
    std::thread thread_;
};

// An attempt fails: the texts spoken after it wait for the next attempt, about a second later (not
// dropped until one 30 s later), and a purging text replaces those waiting.
TEST_F(SapiDaemonTest, TextsSpokenAfterAFailedAttemptWaitForTheNextOne) {
    using platform::sapi::SVSFlagsAsync;
    using platform::sapi::SVSFPurgeBeforeSpeak;
    platform::sapi::SpVoice voice;
    {
        Refuser refuser(socket_path());
        voice.Speak("nobody hears this", SVSFlagsAsync | SVSFPurgeBeforeSpeak);
        ASSERT_TRUE(eventually([&] { return refuser.refused() >= 1; }));
    }
    std::filesystem::remove(socket_path());
    voice.Speak("nor this", SVSFlagsAsync);
    voice.Speak("heard", SVSFlagsAsync | SVSFPurgeBeforeSpeak);
    voice.Speak("and this", SVSFlagsAsync);
    FakeDaemon daemon(socket_path());
    EXPECT_TRUE(eventually([&] { return spoken(daemon).size() >= 2; })) << ::testing::PrintToString(daemon.received());
    EXPECT_EQ(spoken(daemon), (std::vector<std::string>{"heard", "and this"}));
}

}  // namespace
