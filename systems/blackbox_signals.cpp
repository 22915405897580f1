// The fatal-signal handler: the thread that receives a fatal signal writes its own stack, then asks
// every other thread in turn, with a real-time signal, to write its stack, and finally lets the
// signal end the process. Everything it does in the handler is async-signal-safe.
#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>

#include "platform/threads.h"
#include "systems/blackbox_local.h"
#include "systems/file_writer.h"

namespace blackbox::local {
namespace {

// Async-signal-safe output for the fatal-signal handler: plain write(2) of texts and numbers.

void put_bytes(int fd, const char* s, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void put(int fd, const char* s) {
    std::size_t n = 0;
    while (s[n]) ++n;
    put_bytes(fd, s, n);
}

void put_number(int fd, long v) {
    char buf[24];
    char* p = buf + sizeof buf - 1;
    *p = '\0';
    const bool negative = v < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (negative) *--p = '-';
    put(fd, p);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int DUMP_FRAMES = 64;
// How long the dumping thread waits for each other thread to write its stack; a thread that blocks
// signals never answers, and the dump must not hang the dying process.
constexpr long DUMP_ANSWER_NS = 500'000'000;
constexpr long DUMP_POLL_NS = 1'000'000;
constexpr std::size_t MAIN_SIGNAL_STACK_BYTES = 64 * 1024;
constexpr long FATAL_SAVE_WAIT_NS = std::chrono::nanoseconds(FATAL_SAVE_WAIT).count();

int g_fatal_fd = -1;
int g_dump_signal = 0;
std::atomic<pid_t> g_dumper{0};  // the thread writing the dump
std::atomic<pid_t> g_asked{0};   // the thread asked to write its stack now; 0 once it has
alignas(16) char g_main_signal_stack[MAIN_SIGNAL_STACK_BYTES];

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void dump_own_stack(int fd, const char* heading) {
    char name[64];
    platform::copy_current_thread_name(name, sizeof name);
    put(fd, heading);
    put(fd, " thread '");
    put(fd, name);
    put(fd, "' (tid ");
    put_number(fd, current_tid());
    put(fd, "):\n");
    void* pcs[DUMP_FRAMES];
    const int n = backtrace(pcs, DUMP_FRAMES);
    backtrace_symbols_fd(pcs, n, fd);
}

void on_dump_signal(int) {
    const int saved_errno = errno;
    if (g_asked.load() == current_tid() && g_fatal_fd >= 0) {
        dump_own_stack(g_fatal_fd, "\n---");
        g_asked.store(0);
    }
    errno = saved_errno;
}

void sleep_ns(long ns) {
    timespec ts{0, ns};
    nanosleep(&ts, nullptr);
}

// Asks each other thread of the process, one at a time, to write its stack.
void dump_other_threads(int fd) {
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const pid_t self = current_tid();
    alignas(8) char buf[4096];
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
        if (n <= 0) break;
        for (long off = 0; off < n;) {
            const auto* d = reinterpret_cast<const dirent64*>(buf + off);
            off += d->d_reclen;
            pid_t tid = 0;
            bool number = d->d_name[0] != '\0';
            for (const char* c = d->d_name; *c; ++c) {
                if (*c < '0' || *c > '9') number = false;
                else tid = tid * 10 + (*c - '0');
            }
            if (!number || tid == self) continue;
            g_asked.store(tid);
            if (syscall(SYS_tgkill, getpid(), tid, g_dump_signal) != 0) continue;
            // A thread on its way out blocks every signal and never answers; one that has ended by
            // the time the wait is over had nothing left to show and is not reported as silent.
            long waited = 0;
            bool ended = false;
            while (g_asked.load() == tid && waited < DUMP_ANSWER_NS && !ended) {
                sleep_ns(DUMP_POLL_NS);
                waited += DUMP_POLL_NS;
                ended = syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
            }
            if (g_asked.exchange(0) == tid && !ended) {
                put(fd, "\n--- thread tid ");
                put_number(fd, tid);
                put(fd, " did not answer\n");
            }
        }
    }
    ::close(dir);
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    const int fd = g_fatal_fd;
    pid_t expected = 0;
    const pid_t self = current_tid();
    if (fd >= 0 && g_dumper.compare_exchange_strong(expected, self)) {
        // Breadcrumbs held for the environment lines come first: they arose before the fault.
        put_bytes(fd, g_held, g_held_size.load(std::memory_order_acquire));
        put(fd, "\n===== FATAL ");
        put(fd, signal_name(sig));
        put(fd, " (signal ");
        put_number(fd, sig);
        put(fd, ") =====\n");
        dump_own_stack(fd, "Stack of the");
        dump_other_threads(fd);
        put(fd, "===== END OF FATAL DUMP =====\n");
    } else if (fd >= 0 && expected != self) {
        // Another thread is writing the dump and will end the process; this one answers its
        // request for a stack from here and waits.
        for (;;) pause();
    }
    // The player's saves the writer has in hand reach the disk before the process goes. The writing
    // stays on the writer's own thread, where it may take locks and allocate; this only waits for it,
    // reading one lock-free counter between sleeps (async-signal-safe), and not when the writer's
    // thread is the one that failed.
    file_writer::await_from_signal_handler(FATAL_SAVE_WAIT_NS);
    // Let the signal end the process the way it would have without us.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void install_fatal_handler(int fd) {
    g_fatal_fd = fd;
    // The first backtrace loads the unwinder, which a signal handler must not do.
    void* warm[4];
    backtrace(warm, 4);
    stack_t ss{};
    ss.ss_sp = g_main_signal_stack;
    ss.ss_size = sizeof g_main_signal_stack;
    sigaltstack(&ss, nullptr);

    // A real-time signal the program uses for nothing else (glibc keeps the first ones for itself
    // and SIGRTMIN already accounts for them).
    g_dump_signal = SIGRTMIN + 3;
    struct sigaction dump{};
    dump.sa_handler = on_dump_signal;
    dump.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&dump.sa_mask);
    sigaction(g_dump_signal, &dump, nullptr);

    struct sigaction fatal{};
    fatal.sa_sigaction = on_fatal_signal;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fatal.sa_mask);
    for (int sig : FATAL_SIGNALS) sigaction(sig, &fatal, nullptr);
}

}  // namespace blackbox::local
