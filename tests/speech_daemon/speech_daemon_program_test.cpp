// The real program offline on a virtual display, speaking to speech-dispatcher as a player's desktop
// has it: Debian's daemon with its espeak-ng module, started on demand by the program in a runtime
// folder of the test's own; and a daemon that accepts the connection and never answers.
#include <sys/socket.h>

#include <mutex>

#include "private_speechd.h"
#include "support/unix_listener.h"

namespace {

using namespace speechd_test;
using tbtest::VirtualDisplay;

// A unix socket that accepts every connection and never answers, as a daemon that hangs.
class SilentDaemon {
public:
    explicit SilentDaemon(const std::string& path) {
        listener_ = tbtest::listen_unix(path);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::lock_guard lk(m_);
                clients_.push_back(fd);
            }
        });
    }
    ~SilentDaemon() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int fd : clients_) ::close(fd);
    }
    std::size_t connections() const {
        std::lock_guard lk(m_);
        return clients_.size();
    }

private:
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<int> clients_;
};

// The key presses after the spoken zone, each a spoken line: the zone again, the health readout and
// the walk lock (which needs the player moving).
const std::vector<std::string> KEYS = {"v", "x", "l", "v", "x", "l", "v", "x", "l"};

TEST(SpeechDaemonProgram, TheFirstTenLinesOfAnOfflineStartReachTheDaemonItStartedInOrder) {
    if (!have_daemon())
        GTEST_SKIP() << "speech-dispatcher and speech-dispatcher-espeak-ng are not installed (scripts/install-deps.sh)";
    if (!have_display_tools()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    PrivateSpeechd speechd(folder.path());
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";

    std::string failed;  // the first step that did not happen
    std::size_t daemons_before_gate = 99, daemons_at_end = 0;
    const tbtest::RunResult r = play(folder, display, &speechd, {}, [&](const Beside& b) {
        if (!b.window) {
            failed = "the program's window never came up";
            return;
        }
        // The zone is spoken while the daemon the program asked for is held back: start-up went on.
        if (!b.await([&] { return spoken_so_far(folder) >= 1; })) {
            failed = "the program did not speak while its daemon was held back";
            return;
        }
        if (!b.await([&] { return speechd.spawns() >= 1; })) {
            failed = "the program never asked for a daemon";
            return;
        }
        daemons_before_gate = speechd.daemons();
        speechd.open_gate();
        for (std::size_t i = 0; i <= KEYS.size(); ++i) {
            if (i > 0) display.xdotool("key " + KEYS[i - 1]);
            if (!b.await([&] { return speechd.spoken().size() >= i + 1; })) {
                failed = "line " + std::to_string(i + 1) + " never reached the daemon";
                return;
            }
        }
        daemons_at_end = speechd.daemons();
    });
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(failed, "") << "spoken to the daemon: " << ::testing::PrintToString(speechd.spoken())
                          << "\nstarts asked: " << speechd.spawns() << "\n" << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(daemons_before_gate, 0u);
    EXPECT_EQ(speechd.spawns(), 1u) << "one start of the daemon for the whole run";
    EXPECT_EQ(daemons_at_end, 1u);
    const std::vector<std::string> lines = said(r.out);
    ASSERT_GE(lines.size(), 10u) << r.out;
    const std::vector<std::string> spoken = speechd.spoken();
    ASSERT_GE(spoken.size(), 10u) << tbtest::read_file(speechd.protocol_log()).substr(0, 4000);
    EXPECT_EQ(std::vector<std::string>(spoken.begin(), spoken.begin() + 10),
              std::vector<std::string>(lines.begin(), lines.begin() + 10));
    // Nothing to report but a cold start slower than the program's patience (on loaded cores),
    // whose lines waited.
    EXPECT_EQ(speech_lines_after_start(r.out), std::vector<std::string>{}) << r.out;
}

// A daemon that takes the connection and never answers: the game plays on (every key press is spoken
// at once, through the whole wait and after it), and one console line says speech is silent; nothing
// more is asked of it while the call it hangs in has not returned.
TEST(SpeechDaemonProgram, ADaemonThatNeverAnswersIsReportedWithOneLineAndTheGamePlaysOn) {
    if (!have_display_tools()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    const fs::path socket = folder.path() / "hung.sock";
    SilentDaemon daemon(socket.string());
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";

    constexpr int PRESSES = 14;  // one a second: past the 10 s the daemon is given
    int answered = 0;
    bool connected = false;
    const tbtest::RunResult r =
        play(folder, display, nullptr, {{"SPEECHD_ADDRESS", "unix_socket:" + socket.string()}}, [&](const Beside& b) {
            if (!b.window || !b.await([&] { return spoken_so_far(folder) >= 1; })) return;
            connected = b.await([&] { return daemon.connections() >= 1; });
            for (int i = 0; i < PRESSES; ++i) {
                const std::size_t before = spoken_so_far(folder);
                display.xdotool("key x");
                if (!b.await([&] { return spoken_so_far(folder) > before; })) break;
                ++answered;
                std::this_thread::sleep_for(std::chrono::seconds(1));  // the pace of the presses, not a wait
            }
        });
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(connected);
    EXPECT_EQ(answered, PRESSES) << r.out;
    EXPECT_EQ(speech_lines(r.out), std::vector<std::string>{SILENT_NO_ANSWER}) << r.out;
    EXPECT_EQ(daemon.connections(), 1u) << "no new attempt while the first hangs";
}

}  // namespace
