// What the program costs the machine while it is played, measured on the real program started as a
// player starts it, on a virtual X display (Xvfb), beside a bare SDL window on the same display:
//
//   busy_play [--seconds N] [--settle N] [--lookup-seconds N] [--only bare|online|offline]
//
// - the bare window: an SDL window of the game's size filled and presented 60 times a second, the
//   floor under anything a window of this size can cost;
// - busy online play: the scripted server lets "alice" in, the character screen's Enter starts play,
//   and the server sends a busy world every 70 ms (300 zombies and 50 players walking about the
//   bundled map, some bots breathing in a style the demo pack lacks, trucks, fires, nests, loot);
//   after the settling the sound folder's file-system look-ups are counted under strace, when it is
//   there, for `lookup-seconds` (8), and then the CPU is measured;
// - standing still offline: "--offline" on the bundled map with the demo sound pack.
// Each is left alone `settle` seconds (8) to start, then its CPU is read from /proc over `seconds`
// (60): the whole process, its main thread, and each thread alive throughout. While a span is
// measured the program's id is printed, for `perf record -g -t <id>` beside it.
#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/harness.h"
#include "support/online_display.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ---- Options ----

struct Options {
    double seconds = 60.0;        // each measured span
    double settle = 8.0;          // left alone before a span, so start-up is not counted
    double lookup_seconds = 8.0;  // the sound folder's look-ups are counted this long
    std::string only;             // "", "bare", "online" or "offline"
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--seconds" && has_value) o.seconds = std::atof(argv[++i]);
        else if (a == "--settle" && has_value) o.settle = std::atof(argv[++i]);
        else if (a == "--lookup-seconds" && has_value) o.lookup_seconds = std::atof(argv[++i]);
        else if (a == "--only" && has_value) o.only = argv[++i];
        else return std::nullopt;
    }
    if (!(o.seconds > 0) || !(o.settle >= 0) || !(o.lookup_seconds >= 0)) return std::nullopt;
    if (!o.only.empty() && o.only != "bare" && o.only != "online" && o.only != "offline") return std::nullopt;
    return o;
}

// ---- The bare window (this program, started again with "--bare-window") ----

// The game's window size and frame rate, and its way of presenting: through the window system's own
// image (the game's choice where GL is a software renderer, as on a virtual display).
constexpr int BARE_WIDTH = 900, BARE_HEIGHT = 600, BARE_FPS = 60;

int bare_window() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, BARE_WIDTH,
                                          BARE_HEIGHT, 0);
    if (!window) return 1;
    Uint64 due = SDL_GetTicks64();
    for (bool running = true; running;) {
        for (SDL_Event e; SDL_PollEvent(&e);)
            if (e.type == SDL_QUIT) running = false;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface) return 1;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 20, 20, 20));
        SDL_UpdateWindowSurface(window);
        due += 1000 / BARE_FPS;
        const Uint64 now = SDL_GetTicks64();
        if (due > now) SDL_Delay(static_cast<Uint32>(due - now));
        else due = now;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// ---- CPU from /proc ----

std::string slurp(const fs::path& p) { return tbtest::read_file(p); }

// The fields of a /proc stat line after the command name (which may hold spaces), counted from 3.
std::vector<std::string> stat_fields(const std::string& line) {
    std::vector<std::string> f;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return f;
    std::istringstream in(line.substr(close + 1));
    for (std::string w; in >> w;) f.push_back(w);
    return f;
}

// utime + stime of a process (all its threads, the ended ones included), in seconds.
double process_cpu(int pid) {
    const auto f = stat_fields(slurp("/proc/" + std::to_string(pid) + "/stat"));
    if (f.size() < 13) return 0.0;
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Time on a processor of each live thread (by id, with its name), in seconds, to the nanosecond.
struct ThreadCpu {
    std::string name;
    double seconds = 0.0;
};
std::map<int, ThreadCpu> threads_cpu(int pid) {
    std::map<int, ThreadCpu> out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(task.c_str());
    if (!dir) return out;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int tid = std::atoi(e->d_name);
        std::string name = slurp(task + "/" + e->d_name + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        const std::string sched = slurp(task + "/" + e->d_name + "/schedstat");
        out[tid] = {name, sched.empty() ? 0.0 : std::stod(sched) / 1e9};
    }
    closedir(dir);
    return out;
}

// The id of a process whose parent is `parent` and whose name is `name`; 0 when there is none.
int child_named(int parent, const std::string& name) {
    DIR* dir = opendir("/proc");
    if (!dir) return 0;
    int found = 0;
    while (const dirent* e = readdir(dir)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const auto f = stat_fields(stat);
        if (stat.substr(open + 1, close - open - 1) == name && f.size() > 1 && std::atoi(f[1].c_str()) == parent) {
            found = pid;
            break;
        }
    }
    closedir(dir);
    return found;
}

// A span's CPU, in milliseconds of CPU per second of wall time.
struct Usage {
    double process = 0.0, main_thread = 0.0, x_server = 0.0;
    std::vector<std::pair<std::string, double>> threads;  // the busiest first
};

Usage measure(int pid, int x_server, double seconds) {
    const auto t0 = Clock::now();
    const double p0 = process_cpu(pid), x0 = x_server ? process_cpu(x_server) : 0.0;
    const auto th0 = threads_cpu(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double p1 = process_cpu(pid), x1 = x_server ? process_cpu(x_server) : 0.0;
    const auto th1 = threads_cpu(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    Usage u;
    u.process = (p1 - p0) * 1000.0 / wall;
    u.x_server = (x1 - x0) * 1000.0 / wall;
    for (const auto& [tid, after] : th1) {
        const auto before = th0.find(tid);
        if (before == th0.end()) continue;
        const double ms = (after.seconds - before->second.seconds) * 1000.0 / wall;
        if (tid == pid) u.main_thread = ms;
        u.threads.emplace_back(after.name + (tid == pid ? " (main)" : ""), ms);
    }
    std::sort(u.threads.begin(), u.threads.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return u;
}

void report(const char* what, const Usage& u, bool threads) {
    std::printf("%-34s process %6.1f ms/s   main thread %6.1f ms/s   X server %6.1f ms/s\n", what, u.process,
                u.main_thread, u.x_server);
    if (!threads) return;
    std::printf("    threads:");
    for (const auto& [name, ms] : u.threads)
        if (ms >= 0.5) std::printf("  %s %.1f", name.c_str(), ms);
    std::printf("\n");
    std::fflush(stdout);
}

// ---- The busy world ----

// Within the bundled map (about 42 by 40 tiles), where the player stands, so all of it is heard and
// most of it seen.
constexpr double WORLD_LO = 2.0, WORLD_HI = 40.0;
constexpr int ZOMBIES = 300, PLAYERS = 50, TRUCKS = 4, FIRES = 10, NESTS = 6, BASES = 5, LOOT = 70;
// Everyone walks a circle of this radius (tiles), a little of it each tick: about 1.4 tiles a second.
constexpr double WALK_RADIUS = 2.0, WALK_STEP = 0.05;
// A breathing style the demo pack has no file for ("Breathing/5.ogg").
constexpr int MISSING_BREATH = 5;

class BusyWorld {
public:
    BusyWorld() {
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> at(WORLD_LO + WALK_RADIUS, WORLD_HI - WALK_RADIUS), turn(0.0, 6.283);
        for (auto& h : homes_) h = {at(rng), at(rng), turn(rng)};
    }
    // The server's "tick" frame number `n`.
    std::string tick(long n) const {
        std::size_t next = 0;
        auto place = [&](nlohmann::ordered_json& o) {
            const Home& h = homes_[next++];
            const double a = h.phase + WALK_STEP * static_cast<double>(n);
            o["x"] = two_places(h.x + WALK_RADIUS * std::cos(a));
            o["y"] = two_places(h.y + WALK_RADIUS * std::sin(a));
        };
        // Fires, nests, safe zones and loot stay where they are.
        auto stay = [&](nlohmann::ordered_json& o) {
            const Home& h = homes_[next++];
            o["x"] = two_places(h.x);
            o["y"] = two_places(h.y);
        };
        nlohmann::ordered_json t{{"type", "tick"}};
        auto& zombies = t["zombies"] = nlohmann::ordered_json::array();
        for (int i = 0; i < ZOMBIES; ++i) {
            nlohmann::ordered_json z{{"idx", i}, {"type", 1 + i % 7}, {"state", i % 5}};
            place(z);
            z["floor"] = 0;
            z["burning"] = i % 17 == 0;
            zombies.push_back(std::move(z));
        }
        auto& fires = t["fires"] = nlohmann::ordered_json::array();
        for (int i = 0; i < FIRES; ++i) {
            nlohmann::ordered_json f{{"idx", i}};
            stay(f);
            f["floor"] = 0;
            fires.push_back(std::move(f));
        }
        auto& players = t["players"] = nlohmann::ordered_json::array();
        for (int i = 1; i <= PLAYERS; ++i) {
            const bool bot = i % 3 == 0;
            nlohmann::ordered_json p{{"id", i}, {"name", "Player " + std::to_string(i)}};
            place(p);
            p["floor"] = 0;
            p["noise"] = 2;
            p["bot"] = bot;
            p["goal"] = 7;
            p["voice"] = 3;
            p["breath"] = bot ? MISSING_BREATH : 1 + i % 2;
            p["tired"] = 0.25;
            p["pitch"] = 1.05;
            p["mine"] = false;
            p["guard"] = i % 5 == 0;
            p["behFlee"] = false;
            p["zombie"] = false;
            p["burrowed"] = false;
            p["burning"] = false;
            players.push_back(std::move(p));
        }
        auto& trucks = t["trucks"] = nlohmann::ordered_json::array();
        for (int i = 1; i <= TRUCKS; ++i) {
            nlohmann::ordered_json k{{"id", i}};
            place(k);
            k["heading"] = 45.5;
            k["speed"] = 1.2;
            trucks.push_back(std::move(k));
        }
        auto& nests = t["nests"] = nlohmann::ordered_json::array();
        for (int i = 1; i <= NESTS; ++i) {
            nlohmann::ordered_json k{{"id", i}};
            stay(k);
            k["floor"] = 0;
            k["r"] = 6;
            nests.push_back(std::move(k));
        }
        auto& bases = t["bases"] = nlohmann::ordered_json::array();
        for (int i = 1; i <= BASES; ++i) {
            nlohmann::ordered_json b{{"name", "Safe zone " + std::to_string(i)}};
            stay(b);
            b["floor"] = 0;
            b["cond"] = 80;
            bases.push_back(std::move(b));
        }
        auto& loot = t["loot"] = nlohmann::ordered_json::array();
        for (int i = 1; i <= LOOT; ++i) {
            nlohmann::ordered_json l{{"id", i}};
            stay(l);
            l["floor"] = 0;
            l["name"] = "9mm ammo";
            l["file"] = "Ammo";
            l["type"] = 1;
            loot.push_back(std::move(l));
        }
        return t.dump();
    }

private:
    static double two_places(double v) { return std::round(v * 100.0) / 100.0; }
    struct Home {
        double x, y, phase;
    };
    std::array<Home, ZOMBIES + FIRES + PLAYERS + TRUCKS + NESTS + BASES + LOOT> homes_;
};

// ---- The runs ----

// The environment of a player's start on the virtual display: no audio device, no speech daemon (the
// spoken lines go to `said`).
tbtest::RunOptions on_display(const tbtest::VirtualDisplay& display, const fs::path& said, Clock::duration length) {
    tbtest::RunOptions o;
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(length) + 4 * tbtest::WAIT_BOUND;
    return o;
}

// Waits for this process's child `name` to appear; 0 when it did not within the harness's bound.
int await_child(const std::string& name) {
    int pid = 0;
    tbtest::wait_until([&] { return (pid = child_named(getpid(), name)) != 0; });
    return pid;
}

int x_server_of(const fs::path& display_dir) { return std::atoi(slurp(display_dir / "xvfb.pid").c_str()); }

void settle(const Options& o, const char* what, int pid) {
    std::printf("[busy_play] %s: program id %d; %.0f s to settle, then %.0f s measured\n", what, pid, o.settle,
                o.seconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.settle));
}

std::optional<Usage> run_bare(const Options& o, const tbtest::VirtualDisplay& display, const fs::path& display_dir,
                              const fs::path& self) {
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        execl(self.c_str(), self.c_str(), "--bare-window", static_cast<char*>(nullptr));
        _exit(127);
    }
    settle(o, "bare window", pid);
    const Usage u = measure(pid, x_server_of(display_dir), o.seconds);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("[busy_play] the bare window failed (status %d)\n", status);
        return std::nullopt;
    }
    return u;
}

// File-system calls naming the sound folder, counted under strace for `seconds`, by the call and path
// (empty without strace).
std::map<std::string, long> sound_lookups(int pid, const fs::path& sounds, double seconds, const fs::path& dir) {
    std::map<std::string, long> counts;
    if (!tbtest::have_tool("strace") || seconds <= 0) return counts;
    const fs::path log = dir / "strace.log";
    const pid_t tracer = fork();
    if (tracer < 0) return counts;
    if (tracer == 0) {
        const std::string p = std::to_string(pid);
        execlp("strace", "strace", "-f", "-qq", "-e", "trace=%file", "-o", log.c_str(), "-p", p.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(tracer, SIGINT);  // detaches from the program and ends
    waitpid(tracer, nullptr, 0);
    // "<id> <call>(<arguments>) = <result>": the call and its first quoted path.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(sounds.string()) == std::string::npos) continue;
        const auto space = line.find(' '), paren = line.find('(');
        const auto quote = line.find('"'), end = line.find('"', quote + 1);
        if (space == std::string::npos || paren == std::string::npos || end == std::string::npos) continue;
        ++counts[line.substr(space + 1, paren - space - 1) + " " + line.substr(quote + 1, end - quote - 1)];
    }
    return counts;
}

struct OnlineResult {
    Usage usage;
    bool counted = false;                 // strace was there
    std::map<std::string, long> lookups;  // by call and path
};

std::optional<OnlineResult> run_online(const Options& o, const tbtest::VirtualDisplay& display,
                                       const fs::path& display_dir) {
    tbtest::ProgramFolder folder;
    if (!tbtest::copy_demo_sound_pack(folder.path() / "sounds"))
        std::printf("[busy_play] the build made no demo sound pack: play without one\n");
    const fs::path said = folder.path() / "said.log";
    tbtest::ScriptedServer server;
    tbtest::script_login_with_one_character(server);
    server.start();

    const auto length = std::chrono::duration<double>(o.settle + o.seconds + o.lookup_seconds);
    tbtest::RunOptions run = on_display(display, said, std::chrono::duration_cast<Clock::duration>(length));
    run.args = {"--account", "alice"};
    run.env["TARROWBY_WS_URL"] = server.url();
    std::atomic<bool> done{false};
    run.close_once = [&] { return done.load(); };

    std::optional<OnlineResult> result;
    std::thread player([&] {
        struct Close {
            std::atomic<bool>& done;
            ~Close() { done = true; }
        } close{done};
        if (tbtest::enter_play(display, said, server).empty()) return;
        const int pid = await_child("tarrowby2");
        if (!pid) return;
        // The world, every 70 ms, on its own thread.
        std::atomic<bool> ticking{true};
        std::thread world([&] {
            const BusyWorld busy;
            auto due = Clock::now();
            for (long n = 0; ticking; ++n) {
                server.push(busy.tick(n));
                due += 70ms;
                std::this_thread::sleep_until(due);
            }
        });
        settle(o, "busy online play", pid);
        // The look-ups first, right after the start: the strace has detached before the CPU is measured.
        OnlineResult r;
        r.counted = tbtest::have_tool("strace");
        r.lookups = sound_lookups(pid, folder.path() / "sounds", o.lookup_seconds, folder.path());
        r.usage = measure(pid, x_server_of(display_dir), o.seconds);
        result = r;
        ticking = false;
        world.join();
    });
    const tbtest::RunResult ran = tbtest::run(folder.program(), run);
    player.join();
    if (!result) {
        std::printf("[busy_play] busy online play did not run (status %d); its output:\n%s\n%s\n", ran.status,
                    ran.out.c_str(), ran.err.c_str());
    }
    return result;
}

std::optional<Usage> run_offline(const Options& o, const tbtest::VirtualDisplay& display,
                                 const fs::path& display_dir) {
    tbtest::ProgramFolder folder;
    if (!tbtest::copy_demo_sound_pack(folder.path() / "sounds"))
        std::printf("[busy_play] the build made no demo sound pack: play without one\n");
    tbtest::RunOptions run = on_display(display, folder.path() / "said.log",
                                        std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.settle + o.seconds)));
    run.args = {"--offline"};
    tbtest::LiveOutput live;
    run.live = &live;
    std::atomic<bool> done{false};
    run.close_once = [&] { return done.load(); };
    std::optional<Usage> result;
    std::thread player([&] {
        struct Close {
            std::atomic<bool>& done;
            ~Close() { done = true; }
        } close{done};
        if (!live.await("Walking Prototype")) return;
        const int pid = await_child("tarrowby2");
        if (!pid) return;
        settle(o, "standing still offline", pid);
        result = measure(pid, x_server_of(display_dir), o.seconds);
    });
    const tbtest::RunResult ran = tbtest::run(folder.program(), run);
    player.join();
    if (!result) {
        std::printf("[busy_play] offline play did not run (status %d); its output:\n%s\n%s\n", ran.status,
                    ran.out.c_str(), ran.err.c_str());
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--bare-window") == 0) return bare_window();
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: %s [--seconds N] [--settle N] [--lookup-seconds N] [--only bare|online|offline]\n",
                     argv[0]);
        return 2;
    }
    const Options& o = *options;
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) {
        std::fprintf(stderr, "[busy_play] needs Xvfb and xdotool\n");
        return 2;
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const tbtest::TempDir display_dir;
    const tbtest::VirtualDisplay display(display_dir.path());
    if (display.name().empty()) return 1;

    std::optional<Usage> bare, offline;
    std::optional<OnlineResult> online;
    const bool all = o.only.empty();
    if (all || o.only == "bare") bare = run_bare(o, display, display_dir.path(), self);
    if (all || o.only == "online") online = run_online(o, display, display_dir.path());
    if (all || o.only == "offline") offline = run_offline(o, display, display_dir.path());

    std::printf("\nCPU over %.0f s after %.0f s to settle, on one Xvfb display (ms of CPU a second):\n", o.seconds,
                o.settle);
    bool ok = true;
    auto line = [&](const char* what, bool asked, const std::optional<Usage>& u) {
        if (!asked) return;
        if (u) report(what, *u, true);
        else {
            std::printf("%-34s did not run\n", what);
            ok = false;
        }
    };
    line("bare SDL window, 60 fps", all || o.only == "bare", bare);
    line("busy online play", all || o.only == "online", online ? std::optional<Usage>(online->usage) : std::nullopt);
    if (online) {
        if (!online->counted) {
            std::printf("sound folder look-ups: not counted (no strace)\n");
        } else {
            long total = 0;
            for (const auto& [what, n] : online->lookups) total += n;
            std::printf("sound folder look-ups in %.0f s of busy play: %ld\n", o.lookup_seconds, total);
            for (const auto& [what, n] : online->lookups) std::printf("    %5ld  %s\n", n, what.c_str());
        }
    }
    line("standing still offline", all || o.only == "offline", offline);
    return ok ? 0 : 1;
}
