// Named threads: names for the crash log, and exceptions that end only their own thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/threads.h"

namespace {

struct Reported {
    std::string thread, what;
};
// Held by record while it appends. The tests read and clear the list without it, which works
// because they join their threads before reading.
std::mutex g_reported_lock;
std::vector<Reported> g_reported;

// An exception_ptr cannot be inspected directly, so it is rethrown here to learn its type. It must
// not be null: rethrowing a null one is undefined.
void record(const std::string& thread, std::exception_ptr failure) {
    std::string what = "?";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        // Where a thrown int ends up, such as the 5 thrown in a test below.
        what = "not a standard exception";
    }
    std::lock_guard lock(g_reported_lock);
    g_reported.push_back({thread, what});
}

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is global and would otherwise carry reports over from an earlier test.
        g_reported.clear();
        platform::set_thread_exception_handler(record);
    }
    // The handler outlives the fixture unless it is removed; null brings back the report on
    // standard error.
    void TearDown() override { platform::set_thread_exception_handler(nullptr); }
};

TEST_F(ThreadsTest, ThreadsKnowTheirNamesAndTheSystemShowsThem) {
    // The threads write these by reference, so each join must come before the checks that read
    // them.
    std::string seen, seen_by_signal, system_name;
    platform::start_thread("sapi-tts", [&] {
        seen = platform::current_thread_name();
        char buf[64];
        platform::copy_current_thread_name(buf, sizeof buf);
        seen_by_signal = buf;
        // Linux limits a thread name to 15 characters and the terminating null, and the call fails
        // with a smaller buffer.
        char sys[16];
        pthread_getname_np(pthread_self(), sys, sizeof sys);
        system_name = sys;
    }).join();
    EXPECT_EQ(seen, "sapi-tts");
    EXPECT_EQ(seen_by_signal, "sapi-tts");
    EXPECT_EQ(system_name, "sapi-tts");

    // A long name is kept whole for the log; the system shows its first 15 characters.
    platform::start_thread("a-rather-long-thread-name", [&] {
        seen = platform::current_thread_name();
        char sys[16];
        pthread_getname_np(pthread_self(), sys, sizeof sys);
        system_name = sys;
        // Room for four characters and the null, so the copy is cut to "a-ra" and still
        // terminated.
        char small[5];
        platform::copy_current_thread_name(small, sizeof small);
        seen_by_signal = small;
    }).join();
    EXPECT_EQ(seen, "a-rather-long-thread-name");
    EXPECT_EQ(system_name, "a-rather-long-t");
    EXPECT_EQ(seen_by_signal, "a-ra");

    // A thread started elsewhere has no name of ours; a signal handler still gets the system's.
    std::thread([&] {
        // Set through the system alone, so current_thread_name falls back to a "thread-" name
        // while the copying function finds "sdl-audio".
        pthread_setname_np(pthread_self(), "sdl-audio");
        seen = platform::current_thread_name();
        char buf[64];
        platform::copy_current_thread_name(buf, sizeof buf);
        seen_by_signal = buf;
    }).join();
    // A prefix test: rfind from position 0 can match only at the start.
    EXPECT_EQ(seen.rfind("thread-", 0), 0u) << seen;
    EXPECT_EQ(seen_by_signal, "sdl-audio");
}

TEST_F(ThreadsTest, AnExceptionEndsOnlyItsThreadAndReachesTheHandler) {
    std::atomic<bool> after_throw{false};
    platform::start_thread("ws-recv", [&] {
        throw std::runtime_error("bad frame");
        // Would run only if the throw did not leave the thread's body, so the flag must stay
        // false.
        after_throw = true;
    }).join();
    // Each thread is joined before the next starts, which fixes the order of the reports checked
    // below.
    platform::start_thread("sapi-tts", [] { throw 5; }).join();
    std::atomic<bool> ran{false};
    platform::start_thread("ok", [&] { ran = true; }).join();
    EXPECT_FALSE(after_throw);
    EXPECT_TRUE(ran);
    // Stops the test here on a wrong count, since the lines after it index the list.
    ASSERT_EQ(g_reported.size(), 2u);
    EXPECT_EQ(g_reported[0].thread, "ws-recv");
    EXPECT_EQ(g_reported[0].what, "bad frame");
    EXPECT_EQ(g_reported[1].thread, "sapi-tts");
    EXPECT_EQ(g_reported[1].what, "not a standard exception");
}

TEST_F(ThreadsTest, WithoutAHandlerTheExceptionGoesToStandardError) {
    // Undoes the handler that SetUp installed.
    platform::set_thread_exception_handler(nullptr);
    testing::internal::CaptureStderr();
    platform::start_thread("ws-recv", [] { throw std::runtime_error("bad frame"); }).join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception in thread ws-recv: bad frame\n");
}

}  // namespace
