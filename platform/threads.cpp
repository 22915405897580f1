#include "platform/threads.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <sstream>

namespace platform {
namespace {

thread_local std::string t_name;
std::atomic<ThreadExceptionHandler> g_handler{nullptr};

void report(const std::string& thread, const std::string& what) {
    if (auto h = g_handler.load()) {
        try {
            h(thread, what);
            return;
        } catch (...) {
        }
    }
    std::fprintf(stderr, "Exception in thread %s: %s\n", thread.c_str(), what.c_str());
}

}  // namespace

void set_thread_name(const std::string& name) {
    t_name = name;
    // The system keeps 15 characters and the terminator.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::string current_thread_name() {
    if (!t_name.empty()) return t_name;
    std::ostringstream s;
    s << "thread-" << std::this_thread::get_id();
    return s.str();
}

void set_thread_exception_handler(ThreadExceptionHandler handler) { g_handler.store(handler); }

std::thread start_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        set_thread_name(name);
        try {
            body();
        } catch (const std::exception& e) {
            report(name, e.what());
        } catch (...) {
            report(name, "unknown exception");
        }
    });
}

}  // namespace platform
