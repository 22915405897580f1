#include "platform/threads.h"
#include "utils/console.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// The thread's name, kept twice: as a string for ordinary callers and as a fixed buffer that a
// signal handler may read.
constexpr std::size_t NAME_BUFFER = 64;
thread_local std::string t_name;
thread_local char t_name_buf[NAME_BUFFER] = {};

// A fatal-signal handler needs a stack of its own to report a thread that ran out of stack.
constexpr std::size_t SIGNAL_STACK_BYTES = 64 * 1024;

std::atomic<ThreadExceptionHandler> g_handler{nullptr};

void report(const std::string& thread, std::exception_ptr failure) {
    if (auto h = g_handler.load()) {
        try {
            h(thread, failure);
            return;
        } catch (...) {
            // Silent: the handler failed, so the line below reports the thread's failure instead.
        }
    }
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        // Not a standard exception: reported below as "unknown exception".
    }
    console::errorf("Exception in thread %s: %s", thread.c_str(), what.c_str());
}

bool is_main_thread() { return gettid() == getpid(); }

}  // namespace

void set_thread_name(const std::string& name) {
    t_name = name;
    std::strncpy(t_name_buf, name.c_str(), NAME_BUFFER - 1);
    // The system keeps 15 characters and the terminator; the main thread's system name is the
    // program's, which tools use to find the process.
    if (!is_main_thread()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name() {
    if (!t_name.empty()) return t_name;
    std::ostringstream s;
    s << "thread-" << std::this_thread::get_id();
    return s.str();
}

void copy_current_thread_name(char* buf, std::size_t size) noexcept {
    if (size == 0) return;
    const char* src = t_name_buf;
    char sys[17] = {};
    if (src[0] == '\0' && prctl(PR_GET_NAME, sys, 0, 0, 0) == 0) src = sys;
    std::size_t i = 0;
    for (; i + 1 < size && src[i] != '\0'; ++i) buf[i] = src[i];
    buf[i] = '\0';
}

void set_thread_exception_handler(ThreadExceptionHandler handler) { g_handler.store(handler); }

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        set_thread_name(name);
        std::vector<char> signal_stack(SIGNAL_STACK_BYTES);
        stack_t ss{};
        ss.ss_sp = signal_stack.data();
        ss.ss_size = signal_stack.size();
        const bool has_signal_stack = sigaltstack(&ss, nullptr) == 0;
        try {
            body();
        } catch (...) {
            report(name, std::current_exception());
        }
        if (has_signal_stack) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
    });
}

}  // namespace platform
