#include "systems/file_writer.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/threads.h"
#include "utils/console.h"
#include "utils/files.h"

namespace file_writer {
namespace {

using Clock = std::chrono::steady_clock;

// The newest content of one file, and whoever waits to hear how it ended.
struct Entry {
    std::string path;
    std::string bytes;
    std::function<bool()> before;
    std::function<void(int)> after;
    std::vector<std::function<void(int)>> then;
};

struct State {
    std::mutex lock;
    std::condition_variable work;  // the writer's thread: something to write, or the hold ended
    std::condition_variable idle;  // the waiters: a file was written
    std::deque<Entry> waiting;     // one entry a file, oldest first
    std::optional<std::string> writing;  // the file being written now
    std::vector<std::pair<std::function<void(int)>, int>> finished;  // for `deliver`
    bool running = false;                // the writer's thread runs in this process
    std::optional<Clock::time_point> hold_until;
    bool hold_lapsed = false;
};

// Never destroyed: the writer's thread may still wait on it while the process ends. A child of fork()
// gets a fresh one (see below).
std::atomic<State*> g_state{nullptr};

State& state() {
    State* s = g_state.load();
    if (s) return *s;
    State* fresh = new State;
    if (g_state.compare_exchange_strong(s, fresh)) return *fresh;
    delete fresh;  // another thread made it first
    return *s;
}

// Files waiting or being written, read by a fatal-signal handler.
std::atomic<int> g_busy{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<pid_t> g_writer_tid{0};

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
bool on_writer_thread() { return g_writer_tid.load() == current_tid(); }

// Called with the lock held.
void publish_busy(const State& s) {
    g_busy.store(static_cast<int>(s.waiting.size()) + (s.writing ? 1 : 0));
}

bool has_waiting(const State& s, const std::string& path) {
    for (const Entry& e : s.waiting)
        if (e.path == path) return true;
    return false;
}

// A hook that fails reports itself; the writer goes on with the next file.
template <class F>
void guarded(const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        console::linef("[files] %s failed: %s", what, e.what());
    } catch (...) {
        console::linef("[files] %s failed", what);
    }
}

int write_entry(Entry& e) {
    bool go = true;
    if (e.before) guarded("the check before a save", [&] { go = e.before(); });
    const int err = go ? files::write_replacing(e.path, e.bytes) : ECANCELED;
    if (go && e.after) guarded("a save's report", [&] { e.after(err); });
    return err;
}

// Writes the oldest waiting file, with the lock held on entry and on return.
void write_next(State& s, std::unique_lock<std::mutex>& l) {
    Entry e = std::move(s.waiting.front());
    s.waiting.pop_front();
    s.writing = e.path;
    l.unlock();
    const int err = write_entry(e);
    l.lock();
    s.writing.reset();
    for (auto& t : e.then) s.finished.emplace_back(std::move(t), err);
    publish_busy(s);
    s.idle.notify_all();
}

void run_writer() {
    g_writer_tid.store(current_tid());
    State& s = state();
    std::unique_lock l(s.lock);
    for (;;) {
        if (s.waiting.empty()) {
            s.work.wait(l);
            continue;
        }
        if (s.hold_until) {
            if (Clock::now() < *s.hold_until) {
                s.work.wait_until(l, *s.hold_until);
                continue;
            }
            s.hold_until.reset();
            s.hold_lapsed = true;
        }
        write_next(s, l);
    }
}

// A child of fork() has only the thread that forked: the parent's writer and what it had in hand stay
// with the parent, and the child starts afresh (its copies of the lock and of the condition variables
// the parent's writer waits on are of no use to it). The lock is held across the fork, so that no
// other thread of the parent is changing the state while it is copied.
void before_fork() { state().lock.lock(); }
void after_fork_in_parent() { state().lock.unlock(); }
void after_fork_in_child() {
    g_state.store(new State);  // the copy is left as it is: its lock is held
    g_busy.store(0);
    g_writer_tid.store(0);
}

void wait_before_reading(const std::string& path) { flush(path); }

// The files that wait or are being written.
std::vector<std::string> unwritten() {
    State& s = state();
    std::lock_guard l(s.lock);
    std::vector<std::string> paths;
    if (s.writing) paths.push_back(*s.writing);
    for (const Entry& e : s.waiting) paths.push_back(e.path);
    return paths;
}

// A run that ends through std::exit or a return from main writes what it handed over, waiting at most
// EXIT_WAIT; past that it names what is left and ends with `status` at once.
void finish_at_exit(int status, void*) {
    if (flush_all(EXIT_WAIT)) return;
    for (const std::string& path : unwritten())
        console::line("[files] " + path + " was not written: the disk did not finish it within " +
                      std::to_string(EXIT_WAIT.count()) + " s; the file keeps its last saved content");
    std::_Exit(status);  // each console line is flushed as it is written
}

// Once a process: the read barrier, the fork handlers and the wait at exit.
void set_up_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        files::set_read_barrier(&wait_before_reading);
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        // glibc's on_exit, unlike atexit, hands over the exit status, which the end past the wait keeps.
        ::on_exit(finish_at_exit, nullptr);
    });
}

}  // namespace

void save(Save save) {
    set_up_once();
    State& s = state();
    std::unique_lock l(s.lock);
    Entry entry{std::move(save.path), std::move(save.bytes), std::move(save.before), std::move(save.after), {}};
    if (save.then) entry.then.push_back(std::move(save.then));
    bool replaced = false;
    for (Entry& e : s.waiting) {
        if (e.path != entry.path) continue;
        // The older content is never written: whoever waits for it hears how the newer one ends.
        for (auto& t : entry.then) e.then.push_back(std::move(t));
        e.bytes = std::move(entry.bytes);
        e.before = std::move(entry.before);
        e.after = std::move(entry.after);
        replaced = true;
        break;
    }
    if (!replaced) s.waiting.push_back(std::move(entry));
    publish_busy(s);
    if (!s.running) {
        try {
            platform::start_thread("file-writer", run_writer).detach();
            s.running = true;
        } catch (const std::exception& e) {
            // No thread to be had: the save is written here, as it was before there was a writer.
            console::linef("[files] could not start the writer: %s", e.what());
            while (!s.waiting.empty()) write_next(s, l);
            return;
        }
    }
    l.unlock();
    s.work.notify_one();
}

void flush(const std::string& path) {
    if (on_writer_thread()) return;
    State& s = state();
    std::unique_lock l(s.lock);
    s.idle.wait(l, [&] { return s.writing != path && !has_waiting(s, path); });
}

bool flush_all(std::chrono::milliseconds limit) {
    if (on_writer_thread()) return false;
    State& s = state();
    std::unique_lock l(s.lock);
    const auto done = [&] { return !s.writing && s.waiting.empty(); };
    if (limit == std::chrono::milliseconds::max()) {
        s.idle.wait(l, done);
        return true;
    }
    return s.idle.wait_for(l, limit, done);
}

void deliver() {
    std::vector<std::pair<std::function<void(int)>, int>> ready;
    {
        State& s = state();
        std::lock_guard l(s.lock);
        ready.swap(s.finished);
    }
    for (auto& [then, err] : ready) guarded("telling how a save ended", [&] { then(err); });
}

void await_from_signal_handler(long limit_ns) noexcept {
    if (on_writer_thread()) return;
    constexpr long POLL_NS = 1'000'000;
    for (long waited = 0; g_busy.load() > 0 && waited < limit_ns; waited += POLL_NS) {
        timespec ts{0, POLL_NS};
        nanosleep(&ts, nullptr);
    }
}

namespace detail {

HoldBack::HoldBack(std::chrono::milliseconds lapse) {
    State& s = state();
    std::lock_guard l(s.lock);
    s.hold_until = Clock::now() + lapse;
    s.hold_lapsed = false;
}

HoldBack::~HoldBack() {
    State& s = state();
    {
        std::lock_guard l(s.lock);
        s.hold_until.reset();
    }
    s.work.notify_one();
}

bool HoldBack::lapsed() const {
    State& s = state();
    std::lock_guard l(s.lock);
    return s.hold_lapsed;
}

int busy_files() { return g_busy.load(); }

}  // namespace detail

}  // namespace file_writer
