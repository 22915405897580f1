// The real program offline on a virtual display, speaking to speech-dispatcher as a player's desktop
// has it: Debian's daemon with its espeak-ng module, started on demand by the program in a runtime
// folder of the test's own; and a daemon that accepts the connection and never answers.
#include <gtest/gtest.h>

#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/unix_listener.h"
#include "support/virtual_display.h"

namespace {

namespace fs = std::filesystem;

using tbtest::VirtualDisplay;

constexpr const char* DAEMON = "/usr/bin/speech-dispatcher";
constexpr const char* ESPEAK_MODULE = "/usr/lib/speech-dispatcher-modules/sd_espeak-ng";

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        SDL_Delay(20);
    }
    return true;
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The lines the program spoke, from its standard output.
std::vector<std::string> said(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("[SAY] ")) lines.push_back(line.substr(6));
    return lines;
}

// SPEECHD_ADDRESS left out of the environment the program inherits while this lives (every test
// program names a socket where no daemon listens): the program then uses, and starts, the session's
// own daemon.
class NoNamedDaemon {
public:
    NoNamedDaemon() {
        if (const char* v = std::getenv("SPEECHD_ADDRESS")) saved_ = v;
        ::unsetenv("SPEECHD_ADDRESS");
    }
    ~NoNamedDaemon() {
        if (saved_) ::setenv("SPEECHD_ADDRESS", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

// A speech-dispatcher session of the test's own: runtime, configuration and cache folders in `dir`;
// the configuration loads only the espeak-ng module, sends its audio to ALSA's null device (nowhere:
// nothing to hang on, nothing written) and logs every protocol line the daemon receives. The
// daemon is started through a script that records each start and holds it until `open_gate`, so
// that the test sees the program play before any daemon exists. At the end every process of the
// session (the script, the daemon, its module) is ended.
class PrivateSpeechd {
public:
    explicit PrivateSpeechd(const fs::path& dir)
        : run_(dir / "xdg-run"), config_(dir / "xdg-config"), cache_(dir / "xdg-cache"), log_(dir / "speechd-log"),
          spawns_(dir / "speechd-spawns.txt"), gate_(dir / "speechd-gate"), script_(dir / "start-speechd") {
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
                                  "AddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                                  "DefaultModule espeak-ng\n");
        write_file(script_,
                                  "#!/bin/sh\n"
                                  "echo \"$$\" >> '" + spawns_.string() + "'\n"
                                  "i=0\n"
                                  "while [ ! -e '" + gate_.string() + "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"
                                  "exec " + DAEMON + " \"$@\"\n");
        ::chmod(script_.c_str(), 0755);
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
    // How often the program had a daemon started.
    std::size_t spawns() const { return count_of(tbtest::read_file(spawns_), "\n"); }
    fs::path protocol_log() const { return log_ / "protocol.log"; }

    // The texts the daemon was given to speak, in order: the line after each SPEAK command.
    std::vector<std::string> spoken() const {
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
        std::vector<std::string> texts;
        for (std::size_t i = 0; i + 1 < data.size(); ++i) {
            std::string command = data[i];
            for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (command == "SPEAK") texts.push_back(data[i + 1]);
        }
        return texts;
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
    std::size_t daemons() const {
        std::size_t n = 0;
        for (pid_t pid : processes()) {
            const std::string cmdline = tbtest::read_file(fs::path("/proc") / std::to_string(pid) / "cmdline");
            if (cmdline.substr(0, cmdline.find('\0')) == DAEMON) ++n;
        }
        return n;
    }

private:
    void end_all() const {
        // The daemon first, as its pid file names it, so it ends its module itself; then whatever is
        // left, by force.
        const pid_t daemon = std::atoi(tbtest::read_file(run_ / "speech-dispatcher" / "pid" / "speech-dispatcher.pid").c_str());
        if (daemon > 0) ::kill(daemon, SIGTERM);
        for (pid_t pid : processes()) ::kill(pid, SIGTERM);
        if (!eventually([&] { return processes().empty(); }, std::chrono::seconds(5)))
            for (int round = 0; round < 50 && !processes().empty(); ++round) {
                for (pid_t pid : processes()) ::kill(pid, SIGKILL);
                SDL_Delay(100);
            }
    }

    fs::path run_, config_, cache_, log_, spawns_, gate_, script_;
};

// A unix socket that accepts every connection and never answers, as a daemon that hangs.
class SilentDaemon {
public:
    explicit SilentDaemon(const std::string& path) {
        listener_ = tbtest::listen_unix(path);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) return;
                std::lock_guard lk(m_);
                clients_.push_back(fd);
            }
        });
    }
    ~SilentDaemon() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
        for (int fd : clients_) ::close(fd);
    }
    std::size_t connections() const {
        std::lock_guard lk(m_);
        return clients_.size();
    }

private:
    int listener_ = -1;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<int> clients_;
};

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

tbtest::RunOptions offline_on(const VirtualDisplay& display) {
    tbtest::RunOptions o;
    o.args = {"--offline"};
    o.env = tbtest::headless_env();
    o.unset = {"SDL_VIDEODRIVER"};
    o.env["DISPLAY"] = display.name();
    o.timeout = std::chrono::milliseconds(90000);
    return o;
}

fs::path crash_log(const tbtest::ProgramFolder& f) { return f.path() / "tarrowby2_crash.log"; }

// The key presses after the spoken zone, each a spoken line: the zone again, the health readout and
// the walk lock (which needs the player moving).
const std::vector<std::string> KEYS = {"v", "x", "l", "v", "x", "l", "v", "x", "l"};

TEST(SpeechDaemonProgram, TheFirstTenLinesOfAnOfflineStartReachTheDaemonItStartedInOrder) {
    if (!fs::exists(DAEMON) || !fs::exists(ESPEAK_MODULE))
        GTEST_SKIP() << "speech-dispatcher and speech-dispatcher-espeak-ng are not installed (scripts/install-deps.sh)";
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    PrivateSpeechd speechd(folder.path());
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    tbtest::RunOptions o = offline_on(display);
    o.env.erase("SPEECHD_ADDRESS");
    for (const auto& [k, v] : speechd.env()) o.env[k] = v;

    bool played_before_daemon = false, spawn_asked = false, all_reached = false;
    std::size_t daemons_before_gate = 99, daemons_at_end = 0, reached = 0;
    std::thread player([&] {
        const std::string window = first_line(display.xdotool("search --sync --name '^Tarrowby 2$'"));
        // The zone is spoken while the daemon the program asked for is held back: start-up went on.
        played_before_daemon = eventually([&] { return count_of(tbtest::read_file(crash_log(folder)), "SAY[SAPI] ") >= 1; },
                                          std::chrono::seconds(30));
        spawn_asked = eventually([&] { return speechd.spawns() >= 1; }, std::chrono::seconds(10));
        daemons_before_gate = speechd.daemons();
        speechd.open_gate();
        const auto reach = [&](std::size_t n) {
            return eventually([&] { return speechd.spoken().size() >= n; }, std::chrono::seconds(20));
        };
        all_reached = reach(1);
        for (std::size_t i = 0; all_reached && i < KEYS.size(); ++i) {
            display.xdotool("key " + KEYS[i]);
            all_reached = reach(i + 2);
        }
        reached = speechd.spoken().size();
        daemons_at_end = speechd.daemons();
        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid > 0) kill(pid, SIGTERM);  // a window close: the program ends
    });
    tbtest::RunResult r;
    {
        NoNamedDaemon session_daemon;
        r = tbtest::run(folder.program(), o);
    }
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(played_before_daemon) << "the program did not speak while its daemon was held back\n" << r.out;
    EXPECT_TRUE(spawn_asked) << "the program never asked for a daemon\n" << r.out;
    EXPECT_EQ(daemons_before_gate, 0u);
    EXPECT_TRUE(all_reached) << reached << " line(s) reached the daemon\n" << r.out;
    EXPECT_EQ(speechd.spawns(), 1u) << "one start of the daemon for the whole run";
    EXPECT_EQ(daemons_at_end, 1u);
    const std::vector<std::string> lines = said(r.out);
    ASSERT_GE(lines.size(), 10u) << r.out;
    const std::vector<std::string> spoken = speechd.spoken();
    ASSERT_GE(spoken.size(), 10u) << tbtest::read_file(speechd.protocol_log()).substr(0, 4000);
    EXPECT_EQ(std::vector<std::string>(spoken.begin(), spoken.begin() + 10),
              std::vector<std::string>(lines.begin(), lines.begin() + 10));
    EXPECT_EQ(count_of(r.out, "[SPEECH]"), 0u) << r.out;
}

// A daemon that takes the connection and never answers: the game plays on (every key press is spoken
// at once, through the whole wait and after it), and one console line gives the daemon up.
TEST(SpeechDaemonProgram, ADaemonThatNeverAnswersIsGivenUpWithOneLineAndTheGamePlaysOn) {
    if (!tbtest::have_tool("Xvfb") || !tbtest::have_tool("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    const fs::path socket = folder.path() / "hung.sock";
    SilentDaemon daemon(socket.string());
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";
    tbtest::RunOptions o = offline_on(display);
    o.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket.string();

    constexpr int PRESSES = 14;  // one a second: past the 10 s the daemon is given
    int answered = 0;
    bool connected = false;
    std::thread player([&] {
        const std::string window = first_line(display.xdotool("search --sync --name '^Tarrowby 2$'"));
        const auto spoken = [&] { return count_of(tbtest::read_file(crash_log(folder)), "SAY[SAPI] "); };
        if (eventually([&] { return spoken() >= 1; }, std::chrono::seconds(30))) {
            connected = eventually([&] { return daemon.connections() >= 1; }, std::chrono::seconds(10));
            for (int i = 0; i < PRESSES; ++i) {
                const std::size_t before = spoken();
                display.xdotool("key x");
                if (!eventually([&] { return spoken() > before; }, std::chrono::seconds(5))) break;
                ++answered;
                SDL_Delay(1000);
            }
        }
        const int pid = std::atoi(display.xdotool("getwindowpid " + window).c_str());
        if (pid > 0) kill(pid, SIGTERM);
    });
    const tbtest::RunResult r = tbtest::run(folder.program(), o);
    player.join();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(connected);
    EXPECT_EQ(answered, PRESSES) << r.out;
    EXPECT_EQ(count_of(r.out, "[SPEECH] speech-dispatcher did not answer in 10 s; speech is silent, next try in 30 s\n"), 1u)
        << r.out;
    EXPECT_EQ(count_of(r.out, "[SPEECH]"), 1u) << r.out;
    EXPECT_EQ(daemon.connections(), 1u) << "no new attempt for each line";
}

}  // namespace
