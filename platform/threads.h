#pragma once
// Named threads. Every background thread of the program is started here, so that the crash log can
// name the thread that wrote a line and so that an exception that escapes a thread is logged instead
// of ending the program.
#include <functional>
#include <string>
#include <thread>

namespace platform {

// Starts `body` on a new thread named `name` (at most 15 characters are shown by the system). An
// exception escaping `body` is reported to the exception handler and ends only that thread.
std::thread start_thread(std::string name, std::function<void()> body);

// Names the calling thread (the main thread names itself at start-up).
void set_thread_name(const std::string& name);
// The calling thread's name as given to `start_thread` or `set_thread_name`; "thread-<id>" otherwise.
std::string current_thread_name();

// Where exceptions of background threads go: (thread name, description). The crash log installs one;
// without it they go to standard error.
using ThreadExceptionHandler = void (*)(const std::string& thread, const std::string& what);
void set_thread_exception_handler(ThreadExceptionHandler handler);

}  // namespace platform
