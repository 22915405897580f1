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

// A text of one character is spoken as a character, which the speech engine names (a space, a
// punctuation mark); every other text as a line. The choice, as the recording engine writes it and as
// the daemon receives it: its character command (which takes "space" for the space) or a text.
struct OneCharacterCase {
    const char* what;
    std::string text;
    int flags;
    std::string recorded;    // the recording engine's line
    std::string character;   // the daemon's character command's argument; empty: none
    std::string line;        // the text the daemon is given to speak; empty: none
};
const std::vector<OneCharacterCase>& one_character_cases() {
    using platform::sapi::SVSFlagsAsync;
    constexpr int PURGING = platform::sapi::SVSFlagsAsync | platform::sapi::SVSFPurgeBeforeSpeak;
    static const std::vector<OneCharacterCase> cases = {
        {"a letter", "a", PURGING, "char 3 'a'", "a", ""},
        {"a letter, queued", "b", SVSFlagsAsync, "char 1 'b'", "b", ""},
        {"a space", " ", PURGING, "char 3 ' '", "space", ""},
        {"a full stop", ".", PURGING, "char 3 '.'", ".", ""},
        {"a comma", ",", PURGING, "char 3 ','", ",", ""},
        {"a letter of two bytes", "é", PURGING, "char 3 'é'", "é", ""},
        {"a character of four bytes", "𝄞", PURGING, "char 3 '𝄞'", "𝄞", ""},
        {"two letters", "ab", PURGING, "speak 3 'ab'", "", "ab"},
        {"a letter and a space", "a ", PURGING, "speak 3 'a '", "", "a "},
        {"a space and a full stop", " .", PURGING, "speak 3 ' .'", "", " ."},
        {"a letter and a combining accent: two code points", "e\u0301", PURGING, "speak 3 'e\u0301'", "", "e\u0301"},
        {"a tab: a control character", "\t", PURGING, "speak 3 '\\t'", "", "\t"},
        {"nothing: silencing only", "", PURGING, "speak 3 ''", "", ""},
    };
    return cases;
}

TEST(SapiRecording, ATextOfOneCharacterIsRecordedAsACharacterAndAnyOtherAsALine) {
    tbtest::TempDir dir;
    tbtest::ScopedEnv env;
    const std::filesystem::path record = dir.path() / "sapi.log";
    env.set(platform::sapi::RECORD_ENV, record.string());
    platform::sapi::SpVoice voice;
    for (const OneCharacterCase& c : one_character_cases()) {
        SCOPED_TRACE(c.what);
        voice.Speak(c.text, c.flags);
        const std::vector<std::string> lines = tbtest::lines_of(tbtest::read_file(record));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.recorded) << "Speak(" << ::testing::PrintToString(c.text) << ", " << c.flags << ")";
    }
}

TEST_F(SapiDaemonTest, ATextOfOneCharacterReachesTheDaemonAsACharacterAndAnyOtherAsALine) {
    using platform::sapi::SVSFlagsAsync;
    FakeDaemon daemon(socket_path());
    platform::sapi::SpVoice voice;
    std::size_t n = 0;
    for (const OneCharacterCase& c : one_character_cases()) {
        SCOPED_TRACE(c.what);
        // A line after each case marks where its commands end.
        const std::string end = "end of case " + std::to_string(++n);
        const std::size_t from = daemon.received().size();
        voice.Speak(c.text, c.flags);
        voice.Speak(end, SVSFlagsAsync);
        ASSERT_TRUE(eventually([&] { return daemon.saw(end); })) << ::testing::PrintToString(daemon.received());
        const std::vector<std::string> all = daemon.received();
        const std::vector<std::string> got(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        std::vector<std::string> characters, lines;
        bool cancelled_first = false;  // a cancel came before what was spoken
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] == "SPEAK" || got[i] == "speak") {
                if (i + 1 < got.size() && got[i + 1] != end) lines.push_back(got[i + 1]);
                ++i;
            } else if (got[i].starts_with("CHAR ")) {
                characters.push_back(got[i].substr(5));
            } else if (got[i] == "CANCEL SELF") {
                cancelled_first = characters.empty() && lines.empty();
            }
        }
        const auto expected = [](const std::string& s) { return s.empty() ? std::vector<std::string>{} : std::vector{s}; };
        // A lone full stop as a line would go as "..", the protocol's escape: a character goes as itself.
        EXPECT_EQ(characters, expected(c.character)) << ::testing::PrintToString(got);
        EXPECT_EQ(lines, expected(c.line)) << ::testing::PrintToString(got);
        EXPECT_EQ(cancelled_first, (c.flags & platform::sapi::SVSFPurgeBeforeSpeak) != 0)
            << "a purging text cancels what is spoken first, a character as a line\n" << ::testing::PrintToString(got);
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
