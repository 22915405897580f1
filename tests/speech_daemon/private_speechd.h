#pragma once
// What the speech daemon tests share: a speech-dispatcher session of the test's own, and the real
// program played offline on a virtual display beside it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/virtual_display.h"

namespace speechd_test {

namespace fs = std::filesystem;

inline constexpr const char* DAEMON = "/usr/bin/speech-dispatcher";
inline constexpr const char* ESPEAK_MODULE = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng";

inline void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }


// The lines the program spoke, from its standard output.
inline std::vector<std::string> said(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[SAY] ")) lines.push_back(line.substr(6));
    return lines;
}

// The program's console lines about the speech daemon.
inline std::vector<std::string> speech_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[SPEECH]")) lines.push_back(line);
    return lines;
}

// Whether a process runs: one of its threads has not ended. (A killed process's first thread shows
// as ended while the others still hold its files, and with them the daemon's lock.)
inline bool alive(pid_t pid) {
    if (pid <= 0) return false;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        const std::string stat = tbtest::read_file(task.path() / "stat");
        const auto state = stat.rfind(") ");
        if (state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z') return true;
    }
    return false;
}

inline const std::string SILENT_NO_ANSWER =
    "[SPEECH] speech-dispatcher did not answer in 10 s; speech is silent until it answers";
inline const std::string BACK = "[SPEECH] speech-dispatcher answers; speech is back";

// The program's console lines about the speech daemon after its start: a cold start slower than the
// program's patience (as on loaded cores) is said to leave speech silent until it is back.
inline std::vector<std::string> speech_lines_after_start(const std::string& out) {
    std::vector<std::string> lines = speech_lines(out);
    if (lines.size() >= 2 && lines[0] == SILENT_NO_ANSWER && lines[1] == BACK) lines.erase(lines.begin(), lines.begin() + 2);
    return lines;
}

// A speech-dispatcher session of the test's own: runtime, configuration and cache folders in `dir`;
// the configuration loads only the espeak-ng module, sends its audio to ALSA's null device (nowhere:
// nothing to hang on, nothing written) and logs every protocol line the daemons receive (appended,
// by every daemon of the session). A daemon the program asks for is started through a script that
// records each start and holds it until `open_gate`. The module is started through a script too,
// which holds it (and so the daemon, which listens only once its module answers) while the test
// holds it, and for `module_delay` seconds more. At the end every process of the session (the
// scripts, the daemons, their modules) is ended.
class PrivateSpeechd {
public:
    explicit PrivateSpeechd(const fs::path& dir)
        : run_(dir / "xdg-run"), config_(dir / "xdg-config"), cache_(dir / "xdg-cache"), log_(dir / "speechd-log"),
          spawns_(dir / "speechd-spawns.txt"), gate_(dir / "speechd-gate"), script_(dir / "start-speechd"),
          module_gate_(dir / "module-gate"), module_delay_(dir / "module-delay"), module_(dir / "start-module"),
          by_hand_(dir / "started-by-hand.txt") {
        fs::create_directories(run_);
        ::chmod(run_.c_str(), 0700);
        fs::create_directories(config_ / "speech-dispatcher");
        fs::create_directories(cache_);
        fs::create_directories(log_);
        write_file(config_ / "speech-dispatcher" / "speechd.conf",
                   "LogLevel 1\n"
                   "LogDir \"" + log_.string() + "\"\n"
                   "CustomLogFile \"protocol\" \"" + protocol_log().string() + "\"\n"
                   "AudioOutputMethod \"alsa\"\n"
                   "AudioALSADevice \"null\"\n"
                   "AddModule \"espeak-ng\" \"" + module_.string() + "\" \"espeak-ng.conf\"\n"
                   "DefaultModule espeak-ng\n");
        write_file(script_,
                   "#!/bin/sh\n"
                   "echo \"$$\" >> '" + spawns_.string() + "'\n"
                   "i=0\n"
                   "while [ ! -e '" + gate_.string() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                   "exec " + DAEMON + " \"$@\"\n");
        ::chmod(script_.c_str(), 0755);
        write_file(module_,
                   "#!/bin/sh\n"
                   "i=0\n"
                   "while [ ! -e '" + module_gate_.string() + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                   "[ -s '" + module_delay_.string() + "' ] && sleep \"$(cat '" + module_delay_.string() + "')\"\n"
                   "exec " + ESPEAK_MODULE + " \"$@\"\n");
        ::chmod(module_.c_str(), 0755);
        release_module();
    }
    ~PrivateSpeechd() { end_all(); }
    PrivateSpeechd(const PrivateSpeechd&) = delete;
    PrivateSpeechd& operator=(const PrivateSpeechd&) = delete;

    std::map<std::string, std::string> env() const {
        return {{"XDG_RUNTIME_DIR", run_.string()},
                {"XDG_CONFIG_HOME", config_.string()},
                {"XDG_CACHE_HOME", cache_.string()},
                {"SPEECHD_CMD", script_.string()}};
    }
    void open_gate() const { write_file(gate_, ""); }
    void hold_module() const { fs::remove(module_gate_); }
    void release_module() const { write_file(module_gate_, ""); }
    // Every module started from now on answers `seconds` late, as on a cold start.
    void module_delay(int seconds) const { write_file(module_delay_, std::to_string(seconds)); }

    // How often the program had a daemon started.
    std::size_t spawns() const { return tbtest::count_of(tbtest::read_file(spawns_), "\n"); }
    // Whether the daemon the program had started last has ended (its start answered).
    bool last_spawn_ended() const {
        const auto starts = tbtest::lines_of(tbtest::read_file(spawns_));
        return !starts.empty() && !alive(std::atoi(starts.back().c_str()));
    }
    fs::path protocol_log() const { return log_ / "protocol.log"; }
    fs::path socket() const { return run_ / "speech-dispatcher" / "speechd.sock"; }
    // The socket file now (its inode): a daemon that starts replaces it once it listens. None: none.
    std::optional<ino_t> socket_file() const {
        struct stat st {};
        if (::stat(socket().c_str(), &st) != 0) return std::nullopt;
        return st.st_ino;
    }
    // How many daemons of the session have begun to serve clients, as their log says (each writes
    // this once it listens and has become a daemon, as it enters its main loop).
    std::size_t serving() const {
        return tbtest::count_of(tbtest::read_file(log_ / "speech-dispatcher.log"), "started and waiting for clients");
    }
    // What the daemons said, for a failure: those started by hand on their output, then the end of
    // the daemons' own log (without the voice lists a module reports).
    std::string said_by_daemons() const {
        std::string log;
        for (const std::string& line : tbtest::lines_of(tbtest::read_file(log_ / "speech-dispatcher.log")))
            if (line.find("LINE here:") == std::string::npos) log += line + "\n";
        return "started by hand:\n" + tbtest::read_file(by_hand_) + "their log ends:\n" +
               log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    // The daemon that holds the session's lock, as its pid file names it (0: none).
    pid_t locked_by() const {
        return std::atoi(tbtest::read_file(run_ / "speech-dispatcher" / "pid" / "speech-dispatcher.pid").c_str());
    }

    // Starts a daemon as a desktop session does, without the program, in the background: it takes
    // the session's lock and forks once it listens, and never ends for want of clients. `options`
    // are added to its command line.
    void start_by_hand(const std::string& options = "") const {
        std::string cmd = "env -u SPEECHD_ADDRESS";
        for (const auto& [k, v] : env())
            if (k != "SPEECHD_CMD") cmd += " " + k + "='" + v + "'";
        cmd += std::string(" ") + DAEMON + " -d -t 0 " + options + " >>'" + by_hand_.string() + "' 2>&1 &";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not start: " << cmd;
    }

    // Every protocol line the daemons received, in order: commands and the lines of texts alike.
    std::vector<std::string> received() const {
        std::vector<std::string> data;
        const std::string log = tbtest::read_file(protocol_log());
        const std::string tag = ":DATA:|";
        for (auto at = log.find(tag); at != std::string::npos; at = log.find(tag, at + 1)) {
            const auto from = at + tag.size();
            auto end = log.find('\n', from);
            if (end == std::string::npos) break;
            std::string line = log.substr(from, end - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            data.push_back(line);
        }
        return data;
    }
    // The texts the daemons were given to speak, in order: the line after each SPEAK command.
    std::vector<std::string> spoken() const {
        const std::vector<std::string> data = received();
        std::vector<std::string> texts;
        for (std::size_t i = 0; i + 1 < data.size(); ++i)
            if (upper(data[i]) == "SPEAK") texts.push_back(data[i + 1]);
        return texts;
    }
    // The characters the daemons were given to speak, in order: the argument of each CHAR command, as
    // sent (the protocol names the space "space").
    std::vector<std::string> characters() const {
        const std::vector<std::string> data = received();
        std::vector<std::string> sent;
        bool in_text = false;  // a line of a text is never a command, whatever it reads
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (in_text) {
                in_text = data[i] != ".";
                continue;
            }
            in_text = upper(data[i]) == "SPEAK";
            if (upper(data[i].substr(0, 5)) == "CHAR ") sent.push_back(data[i].substr(5));
        }
        return sent;
    }

    // The processes of this session: those started with its runtime folder.
    std::vector<pid_t> processes() const {
        std::vector<pid_t> pids;
        const std::string mark = "XDG_RUNTIME_DIR=" + run_.string();
        DIR* proc = ::opendir("/proc");
        if (!proc) return pids;
        while (dirent* e = ::readdir(proc)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0 || pid == ::getpid()) continue;
            const std::string environ = tbtest::read_file(fs::path("/proc") / e->d_name / "environ");
            std::size_t at = 0;
            for (std::size_t end; (end = environ.find('\0', at)) != std::string::npos; at = end + 1) {
                if (environ.compare(at, end - at, mark) == 0) {
                    pids.push_back(pid);
                    break;
                }
            }
        }
        ::closedir(proc);
        return pids;
    }
    // The daemons of this session that are running.
    std::vector<pid_t> daemon_pids() const {
        std::vector<pid_t> pids;
        for (pid_t pid : processes()) {
            const std::string cmdline = tbtest::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
            if (cmdline.substr(0, cmdline.find('\0')) == DAEMON) pids.push_back(pid);
        }
        return pids;
    }
    std::size_t daemons() const { return daemon_pids().size(); }

private:
    void end_all() const {
        // The daemons first, so they end their modules themselves; then whatever is left, by force.
        for (pid_t pid : daemon_pids()) ::kill(pid, SIGTERM);
        for (pid_t pid : processes()) ::kill(pid, SIGTERM);
        if (!tbtest::wait_until([&] { return processes().empty(); }, std::chrono::seconds(5)))
            for (int round = 0; round < 50 && !processes().empty(); ++round) {
                for (pid_t pid : processes()) ::kill(pid, SIGKILL);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
    }

    static std::string upper(std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    fs::path run_, config_, cache_, log_, spawns_, gate_, script_, module_gate_, module_delay_, module_, by_hand_;
};

inline std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

inline fs::path crash_log(const tbtest::ProgramFolder& f) { return f.path() / "tarrowby2_crash.log"; }
// How many lines the program has spoken so far, from its crash log's breadcrumbs.
inline std::size_t spoken_so_far(const tbtest::ProgramFolder& f) { return tbtest::count_of(tbtest::read_file(crash_log(f)), "SAY[SAPI] "); }

// What runs beside the program: whether its window came up, and waits that end early when the
// program has ended.
struct Beside {
    bool window = false;
    const tbtest::LiveOutput* program = nullptr;
    // Waits for `done`; false when the bound ran out or the program ended without it.
    bool await(const std::function<bool()>& done, std::chrono::milliseconds limit = tbtest::WAIT_BOUND,
               std::chrono::milliseconds every = std::chrono::milliseconds(20)) const {
        bool held = false;
        tbtest::wait_until([&] { return (held = done()) || program->ended(); }, limit, every);
        return held;
    }
};

// The program offline on `display`, speaking to the daemons of `speechd` (started on demand by the
// program, through the session's script) when one is given, else as `env` names it. `player` runs
// beside it once its window is there (or the bound for it ran out), typing keys and watching; the
// window is closed when `player` returns, and the program ends as a player's close ends it.
inline tbtest::RunResult play(const tbtest::ProgramFolder& folder, const tbtest::VirtualDisplay& display,
                              const PrivateSpeechd* speechd, const std::map<std::string, std::string>& env,
                              const std::function<void(const Beside&)>& player) {
    tbtest::RunOptions o;
    o.args = {"--offline"};
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    for (const auto& [k, v] : env) o.env[k] = v;
    if (speechd) {
        // The session's own daemon, which the program starts: SPEECHD_ADDRESS (every test program
        // names a socket where none listens) is left out of its environment.
        o.env.erase("SPEECHD_ADDRESS");
        o.unset.push_back("SPEECHD_ADDRESS");
        for (const auto& [k, v] : speechd->env()) o.env[k] = v;
    }
    o.timeout = tbtest::RUN_BOUND;
    tbtest::LiveOutput live;
    o.live = &live;
    std::atomic<bool> done{false};
    o.close_once = [&] { return done.load(); };
    std::thread beside([&] {
        Beside b;
        b.program = &live;
        // Each look runs xdotool: a few a second.
        b.window = b.await([&] { return !display.xdotool("search --name '^Tarrowby 2$'").empty(); }, tbtest::WAIT_BOUND,
                           std::chrono::milliseconds(200));
        player(b);
        done = true;
    });
    tbtest::RunResult r = tbtest::run(folder.program(), o);
    beside.join();
    return r;
}

inline bool have_daemon() { return fs::exists(DAEMON) && fs::exists(ESPEAK_MODULE); }
inline bool have_display_tools() { return tbtest::have_tool("Xvfb") && tbtest::have_tool("xdotool"); }

}  // namespace speechd_test
