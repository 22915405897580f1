#pragma once
// What every benchmark checks of its own run, so that a figure stands for the work it names:
// - the work is counted (what it applied, played, drew, placed, parsed) and reported as a counter, and
//   a run that did none of it fails;
// - what the program's modules print while it runs (standard output and error) is read as it passes
//   through, and a refusal among it fails the run: a figure measured over refusals is the cost of
//   refusing.
// A benchmark opens a `benchcheck::Run` first thing and reports its counts through it:
//     benchcheck::Run run(state);
//     for (auto _ : state) ...
//     run.did("zombies_applied", applied);
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace benchcheck {

// The lines the program prints when it refuses what it was given (a server frame, a table, a file).
// bench/smoke.sh looks for the same lines in a whole program's output.
inline constexpr std::array<std::string_view, 4> REFUSALS{"[Net] bad ", "[Net] parse error", "refused", "rejected"};

inline bool is_refusal(std::string_view line) {
    for (const std::string_view tag : REFUSALS)
        if (line.find(tag) != std::string_view::npos) return true;
    return false;
}

// While it lives, standard output and error pass through a pipe each: every byte still reaches the
// console as it is written, and each line is looked at on the way. One at a time in the process.
class Console {
public:
    Console() {
        flush();
        for (int i = 0; i < 2; ++i) {
            int ends[2];
            if (pipe(ends) != 0) break;  // not read: the run is still measured, its lines only shown
            saved_[i] = dup(FDS[i]);
            read_[i] = ends[0];
            dup2(ends[1], FDS[i]);
            close(ends[1]);
        }
        if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        active() = this;
        // An exception nothing catches ends the process without unwinding to `release`: the console
        // is put back first, with all that was written to it, so the reason follows it there.
        previous_ = std::set_terminate([] {
            Console* c = active();
            const std::terminate_handler next = c ? c->previous_ : nullptr;
            if (c && std::this_thread::get_id() != c->reader_.get_id()) c->release();
            else if (c) c->restore();
            if (next) next();
            std::abort();
        });
        reader_ = std::thread([this] { pass_through(); });
    }
    ~Console() { release(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Puts the console back; afterwards `first_refusal` and `refusals` are final.
    void release() {
        if (!reader_.joinable()) return;
        flush();
        restore();
        // The reader takes what is left in the pipes and ends, whether or not a process the run
        // started (and left running) still holds their other ends.
        if (wake_[1] >= 0) {
            [[maybe_unused]] const ssize_t woke = write(wake_[1], "w", 1);
        }
        reader_.join();
        for (int* fds : {saved_, wake_})
            for (int i = 0; i < 2; ++i) {
                if (fds[i] >= 0) close(fds[i]);
                fds[i] = -1;
            }
        std::set_terminate(previous_);
        active() = nullptr;
    }

    std::string first_refusal;
    long refusals = 0;

private:
    static constexpr int FDS[2] = {STDOUT_FILENO, STDERR_FILENO};

    static Console*& active() {
        static Console* console = nullptr;
        return console;
    }

    void restore() {
        for (int i = 0; i < 2; ++i)
            if (saved_[i] >= 0) dup2(saved_[i], FDS[i]);
    }

    static void flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    void pass_through() {
        std::string line[2];
        bool woken = false;
        while (read_[0] >= 0 || read_[1] >= 0) {
            pollfd p[3] = {{read_[0], POLLIN, 0}, {read_[1], POLLIN, 0}, {woken ? -1 : wake_[0], POLLIN, 0}};
            // Once woken, only what is already in the pipes is taken.
            const int ready = poll(p, 3, woken ? 0 : -1);
            if (ready < 0) continue;
            if (p[2].revents != 0) woken = true;
            if (ready == 0 && woken) {
                for (int i = 0; i < 2; ++i) {
                    look_at(line[i]);
                    if (read_[i] >= 0) close(read_[i]);
                    read_[i] = -1;
                }
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (read_[i] < 0 || p[i].revents == 0) continue;
                char buf[4096];
                const ssize_t n = read(read_[i], buf, sizeof buf);
                if (n <= 0) {  // its end: every writer let go
                    look_at(line[i]);
                    close(read_[i]);
                    read_[i] = -1;
                    continue;
                }
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = write(saved_[i], buf + done, static_cast<std::size_t>(n - done));
                    if (w <= 0) break;
                    done += w;
                }
                for (ssize_t k = 0; k < n; ++k) {
                    if (buf[k] != '\n') {
                        line[i] += buf[k];
                        continue;
                    }
                    look_at(line[i]);
                    line[i].clear();
                }
            }
        }
    }

    void look_at(const std::string& line) {
        if (!is_refusal(line)) return;
        if (refusals++ == 0) first_refusal = line;
    }

    std::terminate_handler previous_ = nullptr;
    int saved_[2] = {-1, -1};
    int read_[2] = {-1, -1};
    int wake_[2] = {-1, -1};  // a byte in it: the console is back, the reader ends
    std::thread reader_;
};

// One run of a benchmark (one call of its function), checked when it ends.
class Run {
public:
    explicit Run(benchmark::State& state) : state_(state) {}
    ~Run() {
        console_.release();
        if (console_.refusals > 0)
            fail("the program refused what it was given (" + std::to_string(console_.refusals) +
                 " refusal line(s), the first: \"" + console_.first_refusal + "\")");
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Reports `count`, the work of kind `what` the run did, as the counter `what`: each iteration's
    // share by default, or as given with `flags`. The run fails when it did none of it, once it ran at
    // least `after` iterations (work that comes once in so many iterations, such as a footstep every
    // fourth tick, names how many).
    void did(const std::string& what, double count,
             benchmark::Counter::Flags flags = benchmark::Counter::kAvgIterations,
             benchmark::IterationCount after = 1) {
        state_.counters[what] = benchmark::Counter(count, flags);
        if (count <= 0 && state_.iterations() >= after) {
            char counted[32];
            std::snprintf(counted, sizeof counted, "%g", count);
            fail("did none of the work it names: " + what + " is " + counted + " after " +
                 std::to_string(state_.iterations()) + " iteration(s)");
        }
    }

    // Reports `count` as `did` does, for work the run is not required to have done.
    void counted(const std::string& what, double count,
                 benchmark::Counter::Flags flags = benchmark::Counter::kAvgIterations) {
        state_.counters[what] = benchmark::Counter(count, flags);
    }

    // Fails the run with `why` (the first failure is the one reported).
    void fail(const std::string& why) { state_.SkipWithError(why.c_str()); }

private:
    benchmark::State& state_;
    Console console_;
};

}  // namespace benchcheck
