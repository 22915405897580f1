// The black-box recorder and the crash logger, in this process: line formats, the recorder's lock,
// what the modules register for the environment lines and the state line, rotation, and crash blocks
// with the thrower's stack.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "platform/threads.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "systems/blackbox.h"
#include "systems/file_writer.h"
#include "systems/speech.h"
#include "systems/voice.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using tbtest::lines_of;

// "[hh:mm:ss.mmm +uuuuu.us thread] event"
const std::regex BREADCRUMB(R"(^\[\d{2}:\d{2}:\d{2}\.\d{3} \+[ \d]{5}\.\ds ([^\]]+)\] (.*)$)");

system_clock::time_point local_time(int hour, int minute, int second, microseconds extra) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm)) + extra;
}

TEST(BreadcrumbFormat, ClockToTheMillisecondTruncatedAndUptimeSevenWide) {
    struct Case {
        microseconds into_second;
        double uptime;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {microseconds(42'999), 10.0, "[14:03:07.042 +   10.0s main] hello"},
        {microseconds(0), 123.4, "[14:03:07.000 +  123.4s main] hello"},
        {microseconds(999'999), 0.04, "[14:03:07.999 +    0.0s main] hello"},
        {microseconds(500), 0.05, "[14:03:07.000 +    0.1s main] hello"},
        {microseconds(1'000), 99999.94, "[14:03:07.001 +99999.9s main] hello"},
        {microseconds(1'000), 1234567.8, "[14:03:07.001 +1234567.8s main] hello"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(blackbox::detail::format_breadcrumb(local_time(14, 3, 7, c.into_second), c.uptime, "main", "hello"),
                  c.expected);
    }
}

// A fresh program folder and an attached log for each test.
class RecorderTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        config::init(dir_.path().string());
        log_path_ = dir_.path() / "tarrowby2_crash.log";
        log_ = std::fopen(log_path_.c_str(), "a");
        ASSERT_NE(log_, nullptr);
        blackbox::attach(log_);
        platform::set_thread_name("main");
    }
    void TearDown() override {
        blackbox::attach(nullptr);
        blackbox::detail::forget_registrations();
        std::fclose(log_);
        config::init("");
        StateTest::TearDown();
    }
    std::vector<std::string> log_lines() const { return lines_of(tbtest::read_file(log_path_)); }

    tbtest::TempDir dir_;
    fs::path log_path_;
    std::FILE* log_ = nullptr;
};

TEST_F(RecorderTest, BreadcrumbsNameTheirThreadAndNothingIsWrittenWithoutALog) {
    blackbox::attach(nullptr);
    blackbox::bc("dropped");
    blackbox::snapshot();
    blackbox::startup_info();
    blackbox::attach(log_);
    blackbox::bc("kept");
    platform::start_thread("ws-recv", [] { blackbox::bc("from the network"); }).join();
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u) << tbtest::read_file(log_path_);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, BREADCRUMB)) << lines[0];
    EXPECT_EQ(m[1], "main");
    EXPECT_EQ(m[2], "kept");
    ASSERT_TRUE(std::regex_match(lines[1], m, BREADCRUMB)) << lines[1];
    EXPECT_EQ(m[1], "ws-recv");
    EXPECT_EQ(m[2], "from the network");
}

TEST_F(RecorderTest, LinesOfThreadsWritingAtOnceNeverInterleave) {
    constexpr int THREADS = 4, LINES = 400;
    const std::string payload(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.push_back(platform::start_thread("writer-" + std::to_string(t), [&payload] {
            for (int i = 0; i < LINES; ++i) blackbox::bc("line " + std::to_string(i) + " " + payload);
        }));
    for (auto& t : threads) t.join();
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), size_t(THREADS * LINES));
    std::vector<int> next(THREADS, 0);
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, BREADCRUMB)) << line;
        const int t = std::stoi(m[1].str().substr(7));
        // Each thread's lines appear whole and in its own order.
        EXPECT_EQ(m[2], "line " + std::to_string(next[t]++) + " " + payload);
    }
}

TEST_F(RecorderTest, StateLineReadsTheGameState) {
    // The speech mode and voice chat's flags, as those modules register them.
    speech::report_to_crash_log();
    voice::report_to_crash_log();
    struct Case {
        double x, y;
        bool dead;
        int echo;
        const char* reason;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0.0, 0.0, false, 0, nullptr,
         "STATE [heartbeat] reader=SAPI echo_typed=0 talking=False monitor=False available=False pos=(0.0,0.0) dead=False"},
        {12.5, 0.1, true, 2, "focus-lost",
         "STATE [focus-lost] reader=SAPI echo_typed=2 talking=False monitor=False available=False pos=(12.5,0.1) dead=True"},
        // Full precision: the shortest text that reads back the same.
        {1.0 / 3.0, -7e-06, false, 1, "focus-lost",
         "STATE [focus-lost] reader=SAPI echo_typed=1 talking=False monitor=False available=False pos=(0.3333333333333333,-7e-06) "
         "dead=False"},
    };
    for (const auto& c : cases) {
        gs->mya = c.x;
        gs->myb = c.y;
        gs->isdead = c.dead;
        gs->echo_typed = c.echo;
        if (c.reason) blackbox::snapshot(c.reason);
        else blackbox::snapshot();
    }
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, BREADCRUMB)) << lines[i];
        EXPECT_EQ(m[2], cases[i].expected);
    }
}

TEST_F(RecorderTest, EnvironmentLinesDescribeThisMachine) {
    // The audio query asks the media layer; tests never reach a real device.
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string saved_value = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The voices come from the SAPI stand-in in its recording mode, with two voices installed.
    const std::string record = (std::filesystem::temp_directory_path() / "tarrowby-env-voices.txt").string();
    setenv("TARROWBY_SAPI_RECORD", record.c_str(), 1);
    setenv("TARROWBY_SAPI_RECORD_VOICES", "2", 1);
    // Voice chat's device and the speech voices, registered as the program registers them.
    voice::report_to_crash_log();
    speech::report_to_crash_log();
    blackbox::startup_info();
    unsetenv("TARROWBY_SAPI_RECORD");
    unsetenv("TARROWBY_SAPI_RECORD_VOICES");
    std::filesystem::remove(record);
    if (saved) setenv("SDL_AUDIODRIVER", saved_value.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    std::vector<std::string> events;
    for (const auto& line : log_lines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, BREADCRUMB)) << line;
        EXPECT_EQ(m[1], "main");
        events.push_back(m[2]);
    }
    const std::vector<std::regex> expected = {
        std::regex(R"(ENV os=Linux \S+ .+ runtime=g\+\+-[\d.]+/glibc-[\d.]+ packaged=(True|False))"),
        std::regex(R"(ENV build=\d+ game_version=\d+)"),
        std::regex(R"(ENV SDL2=\d+\.\d+\.\d+)"),
        std::regex(R"(ENV audio_out='[^']*' default_sr=(\d+|\?) hostapi=(\d+|\?)|ENV audio_out query failed: \S+: .*)"),
        std::regex(R"(ENV SAPI 2 voice\(s\): Recording voice 1 \| Recording voice 2)"),
        std::regex(R"(ENV SAPI current voice: Recording voice 1)"),
    };
    // The audio-device and WebSocket libraries have a line only where they are installed.
    std::vector<std::string> fixed;
    for (const auto& e : events)
        if (e.rfind("ENV PortAudio=", 0) != 0 && e.rfind("ENV Boost.Beast=", 0) != 0) fixed.push_back(e);
    ASSERT_EQ(fixed.size(), expected.size()) << tbtest::read_file(log_path_);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(std::regex_match(fixed[i], expected[i])) << fixed[i];
    EXPECT_EQ(fixed[1], "ENV build=" + std::to_string(config::BUILD_VERSION) +
                            " game_version=" + std::to_string(config::GAME_VERSION));
}

// A gathering of the environment lines that writes its first line, then waits for the test.
class SlowEnvironment {
public:
    std::function<void()> gather() {
        return [this] {
            blackbox::bc("ENV first");
            std::unique_lock lock(m_);
            started_ = true;
            started_at_ = std::chrono::steady_clock::now();
            cv_.notify_all();
            cv_.wait(lock, [this] { return released_; });
            blackbox::bc("ENV last");
        };
    }
    // Until the first line is written (`limit` at most).
    bool wait_started(milliseconds limit = seconds(30)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [this] { return started_; });
    }
    void release() {
        std::lock_guard lock(m_);
        released_ = true;
        cv_.notify_all();
    }
    // When the first line was written.
    std::chrono::steady_clock::time_point started_at() {
        std::lock_guard lock(m_);
        return started_at_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::chrono::steady_clock::time_point started_at_;
    bool started_ = false;
    bool released_ = false;
};

// (thread, event) of each breadcrumb line.
std::vector<std::pair<std::string, std::string>> breadcrumbs(const std::vector<std::string>& lines) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, BREADCRUMB)) out.emplace_back(m[1], m[2]);
    }
    return out;
}

// What the modules register: their environment lines after the crash log's own, each source where it was
// first registered, one that fails left out; the state line's fields in their places, "?" where none is
// registered or the read fails.
TEST_F(RecorderTest, RegisteredReportsTakeTheirPlacesInTheLog) {
    using Lines = std::vector<std::string>;
    blackbox::add_environment_source("first", [] { return Lines{"first=1", "first=2"}; });
    blackbox::add_environment_source("failing", []() -> Lines { throw std::runtime_error("no device"); });
    blackbox::add_environment_source("last", [] { return Lines{"last=1"}; });
    blackbox::add_environment_source("first", [] { return Lines{"first=again"}; });  // replaced where it was
    blackbox::startup_info();
    const auto written = breadcrumbs(log_lines());
    Lines own, registered;
    for (const auto& [thread, event] : written) {
        const bool is_own = event.starts_with("ENV os=") || event.starts_with("ENV build=") ||
                            event.starts_with("ENV SDL2=") || event.starts_with("ENV PortAudio=") ||
                            event.starts_with("ENV Boost.Beast=");
        (is_own ? own : registered).push_back(event);
    }
    EXPECT_GE(own.size(), 3u) << tbtest::read_file(log_path_);
    EXPECT_EQ(registered, (Lines{"ENV first=again", "ENV last=1"})) << tbtest::read_file(log_path_);
    ASSERT_EQ(written.size(), own.size() + registered.size());
    EXPECT_EQ(written[own.size()].second, "ENV first=again") << "the crash log's own lines come first";

    blackbox::set_state_source(blackbox::StateField::reader, [] { return std::string("NVDA"); });
    blackbox::set_state_source(blackbox::StateField::monitor, []() -> std::string { throw std::runtime_error("gone"); });
    blackbox::set_state_source(blackbox::StateField::available, [] { return blackbox::flag_text(true); });
    gs->mya = 1.5;
    gs->myb = 2.0;
    gs->isdead = false;
    gs->echo_typed = 1;
    blackbox::snapshot("check");
    EXPECT_EQ(breadcrumbs(log_lines()).back().second,
              "STATE [check] reader=NVDA echo_typed=1 talking=? monitor=? available=True pos=(1.5,2.0) dead=False");
}

TEST_F(RecorderTest, BreadcrumbsWrittenWhileTheEnvironmentIsGatheredFollowItsLines) {
    SlowEnvironment env;
    blackbox::detail::start_environment_lines(env.gather());
    blackbox::first_frame_shown();
    blackbox::bc("said at start");
    platform::start_thread("sapi-tts", [] { blackbox::bc("spoken meanwhile"); }).join();
    // Held while the lines are gathered: the log has only the first environment line.
    ASSERT_TRUE(env.wait_started());
    EXPECT_EQ(breadcrumbs(log_lines()), (std::vector<std::pair<std::string, std::string>>{{"main", "ENV first"}}));
    env.release();
    ASSERT_TRUE(blackbox::detail::finish_environment_lines(seconds(30)));
    // The lines are the start's own and carry its thread's name; the held ones follow in order.
    EXPECT_EQ(breadcrumbs(log_lines()), (std::vector<std::pair<std::string, std::string>>{{"main", "ENV first"},
                                                                                          {"main", "ENV last"},
                                                                                          {"main", "said at start"},
                                                                                          {"sapi-tts", "spoken meanwhile"}}));
    blackbox::bc("after");
    EXPECT_EQ(breadcrumbs(log_lines()).back(), (std::pair<std::string, std::string>{"main", "after"}));
}

TEST_F(RecorderTest, TheEnvironmentIsGatheredOnceTheFirstFrameIsUpOrTheRunEndsOrAfterASecond) {
    std::future<bool> ending;  // a run that ends waits for the lines
    struct Case {
        const char* what;
        std::function<void()> let_go;  // what the start does after it asked for the lines
    };
    const std::vector<Case> cases = {
        {"the first frame", [] { blackbox::first_frame_shown(); }},
        {"the run ends",
         [&ending] {
             ending = std::async(std::launch::async,
                                 [] { return blackbox::detail::finish_environment_lines(seconds(30)); });
         }},
        {"no frame", [] {}},
    };
    for (const Case& c : cases) {
        std::fclose(log_);
        fs::remove(log_path_);
        log_ = std::fopen(log_path_.c_str(), "a");
        blackbox::attach(log_);
        SlowEnvironment env;
        const auto asked = std::chrono::steady_clock::now();
        blackbox::detail::start_environment_lines(env.gather());
        blackbox::bc("before");
        // Held back: the start's own work comes first (a starved test may reach this past the hold-back).
        if (env.wait_started(milliseconds(100))) {
            EXPECT_GE(env.started_at() - asked, blackbox::ENVIRONMENT_HOLD_BACK) << c.what;
        }
        c.let_go();
        ASSERT_TRUE(env.wait_started()) << c.what;  // without a frame, after ENVIRONMENT_HOLD_BACK
        env.release();
        if (ending.valid()) {
            EXPECT_TRUE(ending.get()) << c.what;
        }
        ASSERT_TRUE(blackbox::detail::finish_environment_lines(seconds(30))) << c.what;
        EXPECT_EQ(breadcrumbs(log_lines()), (std::vector<std::pair<std::string, std::string>>{
                                                {"main", "ENV first"}, {"main", "ENV last"}, {"main", "before"}}))
            << c.what;
    }
}

TEST_F(RecorderTest, HeldBreadcrumbsAreWrittenWhenTheEnvironmentIsLateOrTheyOutgrowTheirRoom) {
    SlowEnvironment env;
    blackbox::detail::start_environment_lines(env.gather());
    blackbox::first_frame_shown();
    blackbox::bc("held");
    ASSERT_TRUE(env.wait_started());
    // A run that ends waits a while, then writes what it held; the lines still to come follow.
    EXPECT_FALSE(blackbox::detail::finish_environment_lines(milliseconds(50)));
    EXPECT_EQ(breadcrumbs(log_lines()),
              (std::vector<std::pair<std::string, std::string>>{{"main", "ENV first"}, {"main", "held"}}));
    blackbox::bc("straight through");
    env.release();
    ASSERT_TRUE(blackbox::detail::finish_environment_lines(seconds(30)));
    EXPECT_EQ(breadcrumbs(log_lines()), (std::vector<std::pair<std::string, std::string>>{{"main", "ENV first"},
                                                                                          {"main", "held"},
                                                                                          {"main", "straight through"},
                                                                                          {"main", "ENV last"}}));

    // More than the held room: what was held is written first, then the line that did not fit.
    SlowEnvironment env2;
    std::fclose(log_);
    fs::remove(log_path_);
    log_ = std::fopen(log_path_.c_str(), "a");
    blackbox::attach(log_);
    blackbox::detail::start_environment_lines(env2.gather());
    blackbox::first_frame_shown();
    const std::string big(40 * 1024, 'x');
    ASSERT_TRUE(env2.wait_started());
    blackbox::bc("one " + big);
    blackbox::bc("two " + big);
    const auto written = breadcrumbs(log_lines());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1].second, "one " + big);
    EXPECT_EQ(written[2].second, "two " + big);
    env2.release();
    ASSERT_TRUE(blackbox::detail::finish_environment_lines(seconds(30)));
}

[[gnu::noinline]] void innermost_thrower() { throw std::out_of_range("slot 9 of 8"); }
[[gnu::noinline]] void outer_caller() { innermost_thrower(); }

// "===== CRASH in {where} yyyy-mm-dd hh:mm:ss ====="
std::regex crash_header(const std::string& where) {
    return std::regex(R"(===== CRASH in )" + where + R"( \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} =====)");
}

class CrashLogTest : public RecorderTest {
protected:
    void SetUp() override {
        RecorderTest::SetUp();
        blackbox::detail::set_fatal_wait([this](milliseconds d) {
            waits_.push_back(d);
            steps_.push_back("waited");
        });
        // The program's notice speaks its crash line (the program's tests hear it); this one notes the call.
        blackbox::set_fatal_notice([this] { steps_.push_back("told the player"); });
    }
    void TearDown() override {
        blackbox::detail::set_fatal_wait(nullptr);
        RecorderTest::TearDown();
    }
    std::vector<milliseconds> waits_;
    std::vector<std::string> steps_;  // the fatal path's notice and wait, in order
};

TEST_F(CrashLogTest, ABlockWithTheThrowersStackOutermostFirstThenTypeAndMessage) {
    struct Case {
        bool fatal;
        std::string where;
    };
    for (const Case& c : {Case{false, "background thread 'ws-recv'"}, Case{true, "main thread"}}) {
        SCOPED_TRACE(c.where);
        fs::remove(log_path_);
        waits_.clear();
        steps_.clear();
        testing::internal::CaptureStdout();
        try {
            outer_caller();
        } catch (...) {
            blackbox::detail::crash_log(std::current_exception(), c.where, c.fatal);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const auto lines = log_lines();
        ASSERT_GE(lines.size(), 5u) << tbtest::read_file(log_path_);
        EXPECT_EQ(lines[0], "");
        EXPECT_TRUE(std::regex_match(lines[1], crash_header(c.where)))
            << lines[1];
        EXPECT_EQ(lines[2], "Stack at the throw (outermost call first):");
        EXPECT_EQ(lines.back(), "std::out_of_range: slot 9 of 8");
        // The outer caller comes before the thrower, which is the innermost frame.
        std::string stack;
        for (size_t i = 3; i + 1 < lines.size(); ++i) stack += lines[i] + "\n";
        const auto outer = stack.find("outer_caller");
        const auto inner = stack.find("innermost_thrower");
        ASSERT_NE(outer, std::string::npos) << stack;
        ASSERT_NE(inner, std::string::npos) << stack;
        EXPECT_LT(outer, inner) << stack;
        EXPECT_NE(lines[lines.size() - 2].find("innermost_thrower"), std::string::npos) << stack;

        EXPECT_NE(out.find("[Crash] Logged (" + c.where + ")\n"), std::string::npos) << out;
        if (c.fatal) {
            EXPECT_EQ(steps_, (std::vector<std::string>{"told the player", "waited"}));
            EXPECT_EQ(waits_, std::vector<milliseconds>{milliseconds(4000)});
        } else {
            EXPECT_EQ(out.find("[SAY]"), std::string::npos) << out;
            EXPECT_TRUE(steps_.empty());
        }
    }
}

TEST_F(CrashLogTest, AFailureThatIsNoStandardExceptionIsNamedByItsType) {
    testing::internal::CaptureStdout();
    try {
        throw 42;
    } catch (...) {
        blackbox::detail::crash_log(nullptr, "main thread", false);  // null: the failure being handled
    }
    testing::internal::GetCapturedStdout();
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "int: (no message)");
}

TEST_F(CrashLogTest, AnUnwritableLogSendsTheBlockAndTheWritingFailureToStandardError) {
    config::init((dir_.path() / "no such folder").string());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        outer_caller();
    } catch (...) {
        blackbox::detail::crash_log(std::current_exception(), "main thread", true);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("===== CRASH in main thread"), std::string::npos) << err;
    EXPECT_NE(err.find("std::out_of_range: slot 9 of 8"), std::string::npos) << err;
    EXPECT_NE(err.find("[Crash] Could not write " + (dir_.path() / "no such folder" / "tarrowby2_crash.log").string() +
                       ": No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find("[Crash] Logged"), std::string::npos) << out;
    // Still fatal: the player is told, then the wait.
    EXPECT_EQ(steps_, (std::vector<std::string>{"told the player", "waited"}));
    EXPECT_EQ(waits_.size(), 1u);
}

TEST(CrashLogRotation, MovesALogAboveTheLimitAsideReplacingAnOlderOne) {
    struct Case {
        std::uintmax_t size;
        bool moved;
    };
    for (const Case& c : {Case{4'999'999, false}, Case{5'000'000, false}, Case{5'000'001, true}}) {
        SCOPED_TRACE(c.size);
        tbtest::TempDir dir;
        const fs::path log = dir.write("tarrowby2_crash.log", "");
        const fs::path old = dir.write("tarrowby2_crash.log.old", "an older log\n");
        fs::resize_file(log, c.size);
        EXPECT_EQ(blackbox::detail::rotate(log.string()), c.moved);
        EXPECT_EQ(fs::exists(log), !c.moved);
        EXPECT_EQ(fs::file_size(old), c.moved ? c.size : 13u);
    }
    tbtest::TempDir empty;
    EXPECT_FALSE(blackbox::detail::rotate((empty.path() / "tarrowby2_crash.log").string()));
    EXPECT_TRUE(fs::is_empty(empty.path()));
}

TEST(FatalGuard, ReturnsTheBodysStatusAndTurnsCtrlCIntoAFailureOfTheMainThread) {
    EXPECT_EQ(blackbox::run_guarded([] { return 0; }), 0);
    EXPECT_NO_THROW(blackbox::check_interrupt());
    // Inside the guard, Ctrl+C is held until the main loop asks, and then raised as a failure.
    const int status = blackbox::run_guarded([] {
        std::raise(SIGINT);
        try {
            blackbox::check_interrupt();
        } catch (const blackbox::KeyboardInterrupt&) {
            // The next call has nothing pending.
            blackbox::check_interrupt();
            return 7;
        }
        return 0;
    });
    EXPECT_EQ(status, 7);
}

// A save handed to the writer just before the program fails still reaches the disk: both crash paths
// wait for the writer's thread (a bounded time). Here the writer is held back for a moment, as a slow
// disk would hold it, so a path that did not wait would end the process with nothing written.
TEST(CrashPaths, ASaveTheWriterHasInHandReachesTheDiskBeforeTheProcessEnds) {
    struct Case {
        const char* what;
        void (*fail)();
        int status;  // how the process ends: 128 + a signal, or the exit status
    };
    const Case cases[] = {
        {.what = "a fatal signal", .fail = [] { std::raise(SIGSEGV); }, .status = 128 + SIGSEGV},
        {.what = "a failure that reaches the top of the main thread",
         .fail =
             [] {
                 blackbox::detail::set_fatal_wait([](std::chrono::milliseconds) {});
                 blackbox::run_guarded([]() -> int { throw std::runtime_error("the test's failure"); });
             },
         .status = 1},
    };
    for (const Case& c : cases) {
        tbtest::TempDir dir;
        const std::string file = (dir.path() / "progress.ini").string();
        std::fflush(stdout);
        const pid_t pid = ::fork();
        if (pid == 0) {
            config::init(dir.path().string());
            blackbox::open_crash_log();
            file_writer::detail::HoldBack slow_disk(std::chrono::milliseconds(300));
            file_writer::save({.path = file, .bytes = "saved\n", .before = {}, .after = {}, .then = {}});
            c.fail();
            ::_exit(99);  // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid) << c.what;
        const int ended = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        EXPECT_EQ(ended, c.status) << c.what;
        EXPECT_EQ(tbtest::read_file(file), "saved\n") << c.what;
    }
}

}  // namespace
