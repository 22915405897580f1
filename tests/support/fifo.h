#pragma once
// A FIFO where a file is expected, and a bounded wait for a call that must not open it as a file:
// opening a FIFO for reading waits until something opens it for writing, for ever in a program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace tbtest {

// Makes a FIFO at `path` (its folder must exist); false when it cannot be made.
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `call` on a thread of its own and waits a generous while for it to return. A call still
// waiting then is let go (the FIFO is opened for writing and closed, so a reader sees its end) and
// the answer is false; `*result` gets the call's result either way.
template <class F, class R>
bool returns_without_waiting(F call, const std::filesystem::path& fifo, R* result) {
    auto done = std::async(std::launch::async, call);
    const bool at_once = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!at_once) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // opens: a reader waits
        if (writer >= 0) ::close(writer);
    }
    *result = done.get();
    return at_once;
}

}  // namespace tbtest
