// The test hook: program tests make the real program fail the ways the crash log must handle.
#include "systems/blackbox.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/threads.h"
#include "utils/console.h"

namespace blackbox {
namespace {

// The test hook's failures, a few calls deep so that the logged stack shows more than one frame.
[[gnu::noinline]] void throw_test_fault(const char* what) { throw std::runtime_error(what); }
[[gnu::noinline]] void fail_on_main_thread() { throw_test_fault("test fault on the main thread"); }
int* volatile g_nowhere = nullptr;
// A real invalid write, which the sanitizer build's null check would otherwise report before it happens.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void write_nowhere() { *g_nowhere = 1; }

}  // namespace

void run_test_fault_hook() {
    // TEST HOOK: lets program tests make the real program fail. Never set outside the tests.
    const char* value = std::getenv("TARROWBY_TEST_FAULT");
    if (!value) return;
    // The faults come after the environment lines, as they would in a run that has been going a while.
    detail::finish_environment_lines(std::chrono::seconds(30));
    const std::string_view fault = value;
    if (fault == "main") {
        fail_on_main_thread();
    } else if (fault == "thread") {
        platform::start_thread("test-worker", [] { throw_test_fault("test fault in a background thread"); }).join();
        console::line("[Test] the main thread goes on");
    } else if (fault == "segv") {
        platform::start_thread("test-worker", [] { write_nowhere(); }).join();
    } else if (fault == "console") {
        console::line("[Test] a console line");
        console::error("[Test] an error line");
    } else if (fault == "hold") {
        // The worker has its name before the test hears that the program is ready.
        std::promise<void> named;
        auto ready = named.get_future();
        platform::start_thread("test-worker", [&named] {
            named.set_value();
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }).detach();
        ready.wait();
        console::line("[Test] holding");
        std::this_thread::sleep_for(std::chrono::seconds(60));
    }
}

}  // namespace blackbox
