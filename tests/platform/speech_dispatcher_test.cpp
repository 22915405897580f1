// When the speech stand-in tries its daemon again: the schedule, driven by the times the test gives
// it, and the answer that says another daemon is starting.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/speech_dispatcher.h"

namespace {

using speech_dispatcher::Reconnect;
using std::chrono::milliseconds;

// Failed and AlreadyRunning both go to Reconnect::failed and differ only in its second argument;
// Connected takes no time at all.
enum class Event { Failed, AlreadyRunning, Connected, Broke };

// Times count from the start of the case, and next_ms is a point in time, not a delay: a failure
// at 3000 expecting 7000 means a wait of 4000 ms.
struct Step {
    Event event;
    int at_ms;          // when it happened
    // Not compared after a Connected step.
    int next_ms;        // when the next attempt may be made
    bool start_daemon;  // whether it may start a daemon
};

struct Case {
    const char* what;
    std::vector<Step> steps;
};

TEST(SpeechDaemonReconnect, AttemptsBackOffFromASecondToThirtyAndComeAtOnceForAStartingDaemon) {
    // The waits run 1000, 2000, 4000, 8000 and 16000 ms; doubling again would give 32000, so the
    // failure at 31000 shows the cap with 61000. An "already running" answer opens a 15 s window
    // of 100 ms retries: a failure 14950 ms after it still gets 15050. In the third case the
    // answer came at 1000, so the failure at 16000 falls outside the window and waits 2000 ms, the
    // second step of the back-off, which the answer and the quick retries did not advance.
    const std::vector<Case> cases = {
        {"failures: a second, then twice as long each time, up to 30 s",
         {{Event::Failed, 0, 1000, true},
          {Event::Failed, 1000, 3000, true},
          {Event::Failed, 3000, 7000, true},
          {Event::Failed, 7000, 15000, true},
          {Event::Failed, 15000, 31000, true},
          {Event::Failed, 31000, 61000, true},
          {Event::Failed, 61000, 91000, true}}},
        {"already running: connect at once, then every tenth of a second, starting nothing",
         {{Event::AlreadyRunning, 0, 0, false},
          {Event::Failed, 0, 100, false},
          {Event::Failed, 100, 200, false},
          {Event::Failed, 14950, 15050, false},
          {Event::Connected, 15000, 15000, true}}},
        {"a starting daemon that never listens: the schedule goes on after 15 s",
         {{Event::Failed, 0, 1000, true},
          {Event::AlreadyRunning, 1000, 1000, false},
          {Event::Failed, 1000, 1100, false},
          {Event::Failed, 16000, 18000, true},
          {Event::AlreadyRunning, 18000, 18000, false}}},
        {"a connection starts the schedule afresh",
         {{Event::Failed, 0, 1000, true},
          {Event::Failed, 1000, 3000, true},
          {Event::Connected, 3000, 3000, true},
          {Event::Failed, 5000, 6000, true}}},
        {"a broken connection is made again at once",
         {{Event::Failed, 0, 1000, true},
          {Event::Connected, 1000, 1000, true},
          {Event::Broke, 9000, 9000, true},
          {Event::Failed, 9000, 10000, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reconnect::Clock::time_point t0{};
        // A new object for each case: the back-off and the window carry over from step to step,
        // but not between cases.
        Reconnect r;
        // A fresh schedule holds the clock's default time point, the same value as t0, so no wait
        // comes before the first attempt.
        EXPECT_EQ(r.next_attempt(), t0) << "the first attempt comes at once";
        for (const Step& s : c.steps) {
            const auto at = t0 + milliseconds(s.at_ms);
            switch (s.event) {
                case Event::Failed: r.failed(at, false); break;
                case Event::AlreadyRunning: r.failed(at, true); break;
                case Event::Connected: r.connected(); break;
                case Event::Broke: r.broke(at); break;
            }
            // A connection sets no time: the next attempt follows a break or failure.
            if (s.event != Event::Connected) {
                EXPECT_EQ(std::chrono::duration_cast<milliseconds>(r.next_attempt() - t0).count(), s.next_ms)
                    << "after the step at " << s.at_ms << " ms";
            }
            // Checked after a connection too, because connecting inside the window gives the
            // permission back, as the last step of the second case shows.
            EXPECT_EQ(r.may_start_daemon(), s.start_daemon) << "after the step at " << s.at_ms << " ms";
        }
    }
}

TEST(SpeechDaemonReconnect, OnlyTheDaemonsOwnAnswerSaysAnotherIsRunning) {
    struct Answer {
        const char* error;
        bool running;
    };
    // The first and third answers share the "Autospawn failed" and "refused to start with error
    // code" wording and differ in the reason that follows, so a match on the shared part would
    // take a pid file error for a running daemon. An empty error counts as not running.
    const Answer answers[] = {
        {"Error: Can't connect to unix socket /run/user/1000/speech-dispatcher/speechd.sock: Connection refused. "
         "Autospawn: Autospawn failed. Speech Dispatcher refused to start with error code, stating this as a "
         "reason: Speech Dispatcher already running.",
         true},
        {"Error: Can't connect to unix socket /tmp/s.sock: No such file or directory. Autospawn: Autospawn disabled",
         false},
        {"Error: Can't connect to unix socket /tmp/s.sock: Connection refused. Autospawn: Autospawn failed. Speech "
         "Dispatcher refused to start with error code, stating this as a reason: Can't create pid file in "
         "/run/user/1000/speech-dispatcher/pid/speech-dispatcher.pid, wrong permissions?",
         false},
        {"", false},
    };
    for (const Answer& a : answers) EXPECT_EQ(speech_dispatcher::already_running(a.error), a.running) << a.error;
}

}  // namespace
