// Start to the first frame: the program as a player starts it (its start menu's window), the program
// started "--offline" (the game's own first frame), and beside them a bare SDL window of the same size,
// each a fresh process per iteration, timed from just before the process is made until it first puts a
// window's surface on screen (a preloaded probe reports that moment through a pipe; the process is then
// ended). The program runs from a copy of the built program folder; headless: SDL's dummy drivers,
// OpenAL Soft's null output, no speech daemon.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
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

void run(benchmark::State& st, const std::vector<std::string>& args, const fs::path& cwd) {
    for (auto _ : st) {
        const double s = time_to_first_frame(args, cwd);
        if (s < 0) {
            st.SkipWithError("no first frame within 30 s");
            return;
        }
        st.SetIterationTime(s);
    }
}

void BM_StartToFirstFrame_BareSdlWindow(benchmark::State& st) {
    run(st, {TB_BARE_WINDOW}, fs::temp_directory_path());
}

void BM_StartToFirstFrame_Program(benchmark::State& st) {
    const fs::path dir = program_folder();
    run(st, {(dir / "tarrowby2").string()}, dir);
}

void BM_StartToFirstFrame_ProgramOffline(benchmark::State& st) {
    const fs::path dir = program_folder();
    run(st, {(dir / "tarrowby2").string(), "--offline"}, dir);
}

// Alternating, so that the machine's load falls on all alike.
BENCHMARK(BM_StartToFirstFrame_BareSdlWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToFirstFrame_Program)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToFirstFrame_ProgramOffline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
