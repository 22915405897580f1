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
#include "support/fake_speechd.h"

namespace {

using FakeDaemon = tbtest::FakeSpeechd;
using tbtest::spoken;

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

// Reached ahead of the first text, as the program's start asks: the daemon is connected to with no
// text waiting, and the first text goes over that connection; after an early attempt that failed, the
// first text reaches the daemon once it listens.
TEST_F(SapiDaemonTest, ADaemonPreparedForIsReachedBeforeTheFirstTextWhichItCarries) {
    using platform::sapi::SVSFlagsAsync;
    {
        FakeDaemon daemon(socket_path());
        platform::sapi::prepare();
        EXPECT_TRUE(eventually([&] { return daemon.clients() == 1 && !daemon.received().empty(); }))
            << ::testing::PrintToString(daemon.received());
        EXPECT_TRUE(spoken(daemon).empty());
        platform::sapi::SpVoice voice;
        voice.Speak("first", SVSFlagsAsync);
        EXPECT_TRUE(eventually([&] { return daemon.saw("first"); })) << ::testing::PrintToString(daemon.received());
        EXPECT_EQ(daemon.clients(), 1u) << "the text went over the prepared connection";
    }
    const std::string path = (dir_.path() / "late.sock").string();
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + path).c_str(), 1);
    {
        Refuser refuser(path);
        platform::sapi::prepare();
        ASSERT_TRUE(eventually([&] { return refuser.refused() >= 1; }));
    }
    std::filesystem::remove(path);
    FakeDaemon daemon(path);
    platform::sapi::SpVoice voice;
    voice.Speak("heard", SVSFlagsAsync);
    EXPECT_TRUE(eventually([&] { return daemon.saw("heard"); })) << ::testing::PrintToString(daemon.received());
}

}  // namespace
