// Start to the first frame: the program as a player starts it (its start menu's window), the program
// started "--offline" (the game's own first frame), and beside them a bare SDL window of the same size,
// each a fresh process, timed from just before the process is made until it first puts a window's
// surface on screen (a preloaded probe reports that moment through a pipe; the process is then ended).
// The three start in turn, round after round, so that a machine whose speed drifts weighs on all alike;
// the counters give each one's fastest and median start and their ratios to the bare window's. The
// program runs from a copy of the built program folder with the demo sound pack copied into its
// "sounds" (as the tests copy it); the argument is the pack's size in files: 0 for the demo pack as it
// is, more for the demo pack filled up to that many files with further sounds in folders of their own
// (a large pack). Headless: SDL's dummy drivers, OpenAL Soft's null output, no speech daemon.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_checks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int files_in(const fs::path& folder) {
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator e(folder, ec), end; !ec && e != end; e.increment(ec))
        n += e->is_regular_file(ec) ? 1 : 0;
    return n;
}

// Sound files per filler folder: a large pack's sounds are spread over many folders.
constexpr int FILLER_PER_FOLDER = 100;

// A copy of the built program folder (the program and its libraries copied, as the program finds its
// folder from its own path; the other data folders linked) whose "sounds" is the demo pack, filled up
// to `pack_files` sound files when it has fewer; "" when it could not be made (`error` says why). The
// filler are links to one of the pack's own files, under names no sound is asked by, in folders that
// sort after the pack's own.
fs::path program_folder(int pack_files, std::string& error) {
    const fs::path d = fs::temp_directory_path() / "tarrowby-start-bench" / std::to_string(pack_files);
    std::error_code ec;
    fs::remove_all(d, ec);
    fs::create_directories(d, ec);
    for (fs::directory_iterator e(TB_GAME_DIR, ec), end; !ec && e != end; e.increment(ec)) {
        const fs::path to = d / e->path().filename();
        if (e->path().filename() == "sounds") continue;
        if (e->is_directory() && e->path().filename() != "_internal")
            fs::create_directory_symlink(e->path(), to, ec);
        else
            fs::copy(e->path(), to, fs::copy_options::recursive, ec);
        if (ec) break;
    }
    const fs::path sounds = d / "sounds";
    if (!ec) fs::copy(TB_DEMO_SOUNDS_DIR, sounds, fs::copy_options::recursive, ec);
    const fs::path sample = sounds / "Menu" / "Menu.ogg";
    if (ec || !fs::is_regular_file(sample, ec)) {
        error = "the program folder with the demo sound pack could not be made (build the target demo_sounds)";
        return {};
    }
    for (int k = 0, files = files_in(sounds); files < pack_files; ++k, ++files) {
        const fs::path folder = sounds / "zz_filler" / std::to_string(k / FILLER_PER_FOLDER);
        if (k % FILLER_PER_FOLDER == 0) fs::create_directories(folder, ec);
        fs::create_hard_link(sample, folder / ("filler_" + std::to_string(k) + ".ogg"), ec);
        if (ec) {
            error = "the filler files could not be made: " + ec.message();
            return {};
        }
    }
    return d;
}

// Seconds from just before the process is made until its first frame; negative when none came.
double time_to_first_frame(const std::vector<std::string>& args, const fs::path& cwd) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1.0;
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
    }
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    env["ALSOFT_DRIVERS"] = "null";
    env["SPEECHD_ADDRESS"] = "unix_socket:/nonexistent/speechd.sock";
    env["LD_PRELOAD"] = TB_FIRST_FRAME_PROBE;
    env["TB_FIRST_FRAME_FD"] = std::to_string(pipe_fds[1]);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_copy = args;
    for (auto& s : args_copy) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    double seconds = -1.0;
    if (pid > 0) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        char byte = 0;
        if (poll(&p, 1, 30000) == 1 && read(pipe_fds[0], &byte, 1) == 1)
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(pipe_fds[0]);
    return seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One round per iteration: the bare window, the program, the program "--offline". The iteration's time
// is the program's start.
void BM_StartToFirstFrame(benchmark::State& st) {
    benchcheck::Run run(st);
    std::string error;
    const fs::path dir = program_folder(static_cast<int>(st.range(0)), error);
    if (dir.empty()) {
        run.fail(error);
        return;
    }
    const std::vector<std::pair<const char*, std::vector<std::string>>> starts = {
        {"bare", {TB_BARE_WINDOW}},
        {"program", {(dir / "tarrowby2").string()}},
        {"offline", {(dir / "tarrowby2").string(), "--offline"}},
    };
    std::map<std::string, std::vector<double>> ms;
    for (auto _ : st) {
        for (const auto& [name, args] : starts) {
            const double s = time_to_first_frame(args, name == std::string("bare") ? fs::temp_directory_path() : dir);
            if (s < 0) {
                run.fail(std::string(name) + ": no first frame within 30 s");
                return;
            }
            ms[name].push_back(s * 1000.0);
            if (name == std::string("program")) st.SetIterationTime(s);
        }
    }
    st.counters["pack_files"] = static_cast<double>(files_in(dir / "sounds"));
    run.did("first_frames", static_cast<double>(ms["program"].size() + ms["offline"].size()),
            benchmark::Counter::kDefaults);
    const double bare_min = *std::min_element(ms["bare"].begin(), ms["bare"].end());
    const double bare_median = median(ms["bare"]);
    for (const auto& [name, times] : ms) {
        const double fastest = *std::min_element(times.begin(), times.end());
        st.counters[name + "_min_ms"] = fastest;
        st.counters[name + "_median_ms"] = median(times);
        if (name != "bare") {
            st.counters[name + "_x_bare_min"] = fastest / bare_min;
            st.counters[name + "_x_bare_median"] = median(times) / bare_median;
        }
    }
}

// Twenty rounds for the figures; one for CI's smoke run (TB_BENCH_SMOKE set, bench/smoke.sh).
int rounds() {
    const char* smoke = std::getenv("TB_BENCH_SMOKE");
    return smoke && *smoke ? 1 : 20;
}

// The demo pack as it is, and filled up to 5,000 and to 20,000 files.
BENCHMARK(BM_StartToFirstFrame)
    ->ArgName("pack_files")
    ->Arg(0)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(rounds());

}  // namespace
