#pragma once
// Named threads. Every background thread of the program is started here, so that the crash log can
// name the thread that wrote a line and so that an exception that escapes a thread is logged instead
// of ending the program.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace platform {

// Starts `body` on a new thread named `name` (at most 15 characters are shown by the system). An
// exception escaping `body` is reported to the exception handler and ends only that thread.
std::thread start_thread(std::string name, std::function<void()> body);

// Names the calling thread (the main thread names itself at start-up). The main thread's name is
// kept for the program's own use only: the system keeps showing the program's name for it.
void set_thread_name(const std::string& name);
// The calling thread's name as given to `start_thread` or `set_thread_name`; "thread-<id>" otherwise.
std::string current_thread_name();
// The same for a signal handler (async-signal-safe): copies the calling thread's name, or the name
// the system knows it by when it was never named here, into `buf` (always terminated).
void copy_current_thread_name(char* buf, std::size_t size) noexcept;

// Where exceptions of background threads go: the thread's name and the failure. It is called on the
// failing thread, while the failure is being handled. The crash log installs one; without it the
// failure goes to standard error.
using ThreadExceptionHandler = void (*)(const std::string& thread, std::exception_ptr failure);
void set_thread_exception_handler(ThreadExceptionHandler handler);

}  // namespace platform
