// Start to the first frame: the program as a player starts it (its start menu's window), the program
// started "--offline" (the game's own first frame), and beside them a bare SDL window of the same size,
// each a fresh process, timed from just before the process is made until it first puts a window's
// surface on screen (a preloaded probe reports that moment through a pipe; the process is then ended).
// The three start in turn, round after round, so that a machine whose speed drifts weighs on all alike;
// the counters give each one's fastest and median start and their ratios to the bare window's. The
// program runs from a copy of the built program folder; headless: SDL's dummy drivers, OpenAL Soft's
// null output, no speech daemon.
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

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of the built program folder: the program and its libraries copied (the program finds its
// folder from its own path), the data folders linked.
fs::path program_folder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / "tarrowby-start-bench";
        fs::remove_all(d);
        fs::create_directories(d);
        for (const auto& e : fs::directory_iterator(TB_GAME_DIR)) {
            const fs::path to = d / e.path().filename();
            if (e.is_directory() && e.path().filename() != "_internal")
                fs::create_directory_symlink(e.path(), to);
            else
                fs::copy(e.path(), to, fs::copy_options::recursive);
        }
        return d;
    }();
    return dir;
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
    const fs::path dir = program_folder();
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
                st.SkipWithError("no first frame within 30 s");
                return;
            }
            ms[name].push_back(s * 1000.0);
            if (name == std::string("program")) st.SetIterationTime(s);
        }
    }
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

BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds());

}  // namespace
