// The real program's speech when its daemon goes away and another comes: killed and started again by
// hand as a desktop session restarts it, replaced at its socket by another, or too slow on a cold
// start. Speech comes back soon, and no daemon the program started is left running beside another.
#include <cstdio>

#include "platform/speech_dispatcher.h"
#include "private_speechd.h"

namespace {

using namespace speechd_test;
using tbtest::VirtualDisplay;
using Clock = std::chrono::steady_clock;
using speech_dispatcher::Reconnect;

// How soon speech is back once the daemon started again serves, under load: the program connects to
// a daemon that answered "already running" within a tenth of a second, and a waiting readout goes
// at once. (How long the daemon itself takes to start is the machine's; the test reports it.)
constexpr std::chrono::milliseconds BACK_WITHIN{5000};
// Readouts while waiting: a few a second, as a player asking for their health again and again.
constexpr std::chrono::milliseconds PRESS_EVERY{250};

// A predicate that presses the readout keys at PRESS_EVERY while it is asked, until `reached` holds.
std::function<bool()> pressing_until(const VirtualDisplay& display, std::function<bool()> reached) {
    auto last = std::make_shared<Clock::time_point>();
    auto n = std::make_shared<int>(0);
    return [&display, reached = std::move(reached), last, n] {
        if (reached()) return true;
        if (Clock::now() - *last >= PRESS_EVERY) {
            display.xdotool(++*n % 2 ? "key x" : "key v");
            *last = Clock::now();
        }
        return reached();
    };
}

class SpeechDaemonRestart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_daemon())
            GTEST_SKIP() << "speech-dispatcher and speech-dispatcher-espeak-ng are not installed (scripts/install-deps.sh)";
        if (!have_display_tools()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(display_.name().empty()) << "the virtual display did not start";
    }
    // What was seen when a step did not happen.
    std::string seen(const tbtest::RunResult& r) const {
        return "spoken to the daemons: " + ::testing::PrintToString(speechd_.spoken()) +
               "\ndaemons running: " + ::testing::PrintToString(speechd_.daemon_pids()) +
               "\nstarts asked by the program: " + std::to_string(speechd_.spawns()) + "\n" +
               speechd_.said_by_daemons() + "\nthe program ended with " + std::to_string(r.status) + "; it said:\n" + r.out +
               r.err;
    }

    // Whether the program's window came up and its first line reached the daemon it started; else
    // `failed` says which did not.
    bool first_line_reached(const Beside& b, std::string& failed) const {
        if (!b.window)
            failed = "the program's window never came up";
        else if (!b.await([&] { return speechd_.spoken().size() >= 1; }))
            failed = "the program's first line never reached the daemon it started";
        return failed.empty();
    }

    tbtest::ProgramFolder folder_;
    PrivateSpeechd speechd_{folder_.path()};
    VirtualDisplay display_{folder_.path()};
};

// The daemon is killed and a new one started by hand while the program plays; the new one holds the
// session's lock but loads its module until the program has tried to start its own (which is refused
// as "already running"), so that the two race as they do when a desktop session restarts it. The
// readouts pressed meanwhile are heard from the new daemon within BACK_WITHIN of its serving (the
// test reports how long after its start that was), it is the only daemon left, and the console says
// once that speech was silent and once that it is back.
TEST_F(SpeechDaemonRestart, SpeechIsBackSoonAfterTheDaemonIsKilledAndStartedAgainByHand) {
    speechd_.open_gate();
    std::string failed;
    std::optional<std::chrono::milliseconds> back_after, serving_after;
    std::vector<pid_t> left;
    const tbtest::RunResult r = play(folder_, display_, &speechd_, {}, [&](const Beside& b) {
        if (!first_line_reached(b, failed)) return;
        const std::vector<pid_t> first = speechd_.daemon_pids();
        if (first.size() != 1) {
            failed = "not one daemon before the kill";
            return;
        }
        ::kill(first[0], SIGKILL);
        if (!b.await([&] { return !alive(first[0]); })) {
            failed = "the killed daemon did not end";
            return;
        }
        speechd_.hold_module();
        const std::size_t spoken_before = speechd_.spoken().size(), spawns_before = speechd_.spawns(),
                          serving_before = speechd_.serving();
        const Clock::time_point restarted = Clock::now();
        speechd_.start_by_hand();
        if (!b.await([&] { return speechd_.locked_by() != first[0] && alive(speechd_.locked_by()); })) {
            failed = "the daemon started by hand never took the session's lock";
            return;
        }
        bool released = false;
        const bool back = b.await(pressing_until(display_, [&] {
            if (!released && speechd_.spawns() > spawns_before && speechd_.last_spawn_ended()) {
                speechd_.release_module();
                released = true;
            }
            if (!serving_after && speechd_.serving() > serving_before)
                serving_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
            return speechd_.spoken().size() > spoken_before;
        }));
        if (!released) speechd_.release_module();
        if (!back) {
            failed = released ? "no readout reached the daemon started by hand"
                              : "the program never tried to start a daemon of its own beside the one started by hand";
            return;
        }
        back_after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - restarted);
        // Speech stays, and only the daemon started by hand runs.
        const std::size_t more = speechd_.spoken().size() + 2;
        if (!b.await(pressing_until(display_, [&] { return speechd_.spoken().size() >= more; }))) {
            failed = "speech did not stay after it came back";
            return;
        }
        left = speechd_.daemon_pids();
    });
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(failed, "") << seen(r);
    ASSERT_TRUE(back_after);
    ASSERT_TRUE(serving_after) << "the daemon started by hand never said it serves\n" << seen(r);
    std::printf("[  FIGURE  ] speech back %lld ms after the daemon was started again by hand, which served after %lld ms\n",
                static_cast<long long>(back_after->count()), static_cast<long long>(serving_after->count()));
    RecordProperty("speech_back_ms", static_cast<int>(back_after->count()));
    RecordProperty("daemon_serving_ms", static_cast<int>(serving_after->count()));
    EXPECT_LE(*back_after - *serving_after, BACK_WITHIN) << seen(r);
    EXPECT_EQ(left.size(), 1u) << seen(r);
    // The program's first start and the one refused as already running; a daemon that takes longer
    // to start than the program polls it is asked for again once per polling.
    EXPECT_GE(speechd_.spawns(), 2u);
    EXPECT_LE(speechd_.spawns(), 2u + static_cast<std::size_t>(*back_after / Reconnect::STARTING_PATIENCE));
    // Why speech went silent depends on when the program's line met the killed daemon's end: its
    // start refused as already running, or a connection that it closed as it ended.
    const auto console = speech_lines_after_start(r.out);
    ASSERT_EQ(console.size(), 2u) << r.out;
    EXPECT_TRUE(console[0].starts_with("[SPEECH] speech-dispatcher ")) << console[0];
    EXPECT_TRUE(console[0].ends_with("; speech is silent until it answers")) << console[0];
    EXPECT_EQ(console[1], BACK);
    EXPECT_EQ(r.status, 0) << r.err;
}

// Another daemon takes the session's socket while the program speaks to the one it started (one
// that did not see ours: as when two start in the same instant, here through a lock file of its
// own). The program leaves ours, which then ends for want of clients, and speaks to the other.
TEST_F(SpeechDaemonRestart, ADaemonTakingTheSocketIsSpokenToAndTheOneTheProgramStartedEnds) {
    speechd_.open_gate();
    const fs::path other_lock = folder_.path() / "other-daemon.pid";
    std::string failed;
    std::vector<pid_t> ours, left;
    const tbtest::RunResult r = play(folder_, display_, &speechd_, {}, [&](const Beside& b) {
        if (!first_line_reached(b, failed)) return;
        ours = speechd_.daemon_pids();
        if (ours.size() != 1) {
            failed = "not one daemon before the other started";
            return;
        }
        const auto ours_socket = speechd_.socket_file();
        speechd_.start_by_hand("-P '" + other_lock.string() + "'");
        if (!b.await([&] { return speechd_.socket_file() && speechd_.socket_file() != ours_socket; })) {
            failed = "the other daemon never took the socket";
            return;
        }
        if (!b.await(pressing_until(display_, [&] { return !alive(ours[0]); }))) {
            failed = "the daemon the program started did not end";
            return;
        }
        left = speechd_.daemon_pids();
        const std::size_t more = speechd_.spoken().size() + 1;
        if (!b.await(pressing_until(display_, [&] { return speechd_.spoken().size() >= more; })))
            failed = "no line reached the daemon left";
    });
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(failed, "") << seen(r);
    // The other daemon's lock file names it once it has become a daemon.
    const pid_t other = std::atoi(tbtest::read_file(other_lock).c_str());
    EXPECT_EQ(left, std::vector<pid_t>{other}) << "the program's daemon was " << ours[0] << "\n" << seen(r);
    EXPECT_EQ(speechd_.spawns(), 1u);
    EXPECT_EQ(speech_lines_after_start(r.out), std::vector<std::string>{}) << "speech was never silent";
    EXPECT_EQ(r.status, 0) << r.err;
}

// A cold start slower than the program's 10 s patience: the console says speech is silent, the
// lines spoken meanwhile wait, and they and the next ones are heard once the daemon answers, with
// no second start.
TEST_F(SpeechDaemonRestart, AColdDaemonSlowerThanThePatienceIsSpokenToOnceItAnswers) {
    speechd_.module_delay(12);
    speechd_.open_gate();
    std::string failed;
    const tbtest::RunResult r = play(folder_, display_, &speechd_, {}, [&](const Beside& b) {
        if (!first_line_reached(b, failed)) return;
        if (!b.await(pressing_until(display_, [&] { return speechd_.spoken().size() >= 2; })))
            failed = "no readout reached the daemon once it answered";
    });
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_EQ(failed, "") << seen(r);
    const std::vector<std::string> lines = said(r.out), spoken = speechd_.spoken();
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_EQ(spoken.front(), lines.front()) << "the first line waited for the daemon\n" << seen(r);
    EXPECT_EQ(speechd_.spawns(), 1u);
    EXPECT_EQ(speech_lines(r.out), (std::vector<std::string>{SILENT_NO_ANSWER, BACK})) << r.out;
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
