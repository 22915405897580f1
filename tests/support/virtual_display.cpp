#include "support/virtual_display.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/harness.h"

namespace tbtest {

bool have_tool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

VirtualDisplay::VirtualDisplay(const std::filesystem::path& dir) : dir_(dir) {
    const auto number = dir / "display", pid = dir / "xvfb.pid", log = dir / "xvfb.log";
    // No reset when the last client leaves: the start-up screens close their window before the game
    // opens its own, and a server resetting in between refuses the game, which SDL then runs off-screen.
    const std::string cmd = "Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>'" + number.string() +
                            "' >'" + log.string() + "' 2>&1 & echo $! >'" + pid.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "[virtual display] the shell could not start Xvfb\n");
        return;
    }
    pid_ = std::atoi(read_file(pid).c_str());
    // Xvfb writes its display number once it accepts clients; an Xvfb that ended will not.
    auto running = [this] { return pid_ > 0 && (kill(pid_, 0) == 0 || errno != ESRCH); };
    bool ended = false;
    wait_until([&] {
        const std::string n = read_file(number);
        if (!n.empty() && n.back() == '\n') name_ = ":" + n.substr(0, n.size() - 1);
        ended = name_.empty() && !running();
        return !name_.empty() || ended;
    });
    if (name_.empty()) {
        std::fprintf(stderr, "[virtual display] Xvfb (pid %d) %s; it wrote \"%s\" as its display and said:\n%s\n", pid_,
                     ended ? "ended" : ("gave no display number in " + std::to_string(WAIT_BOUND.count()) + " s").c_str(),
                     read_file(number).c_str(), read_file(log).c_str());
    }
}

namespace {

// Signals the X server, only while `pid` is still it: an Xvfb that ended is reaped by another, and its
// number may since belong to any process of the suite.
void signal_xvfb(int pid, int signal) {
    if (pid > 0 && read_file("/proc/" + std::to_string(pid) + "/comm").rfind("Xvfb", 0) == 0) kill(pid, signal);
}

}  // namespace

VirtualDisplay::~VirtualDisplay() { signal_xvfb(pid_, SIGTERM); }

void VirtualDisplay::stop() {
    signal_xvfb(pid_, SIGKILL);
    pid_ = 0;
}

std::string VirtualDisplay::xdotool(const std::string& args) const {
    const auto out = dir_ / "xdotool.out";
    // Bounded, so a window that never appears fails the test instead of holding it.
    const std::string cmd = "DISPLAY=" + name_ + " timeout " + std::to_string(WAIT_BOUND.count()) + " xdotool " +
                            args + " >'" + out.string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return "";
    return read_file(out);
}

RunOptions VirtualDisplay::offline_window(const std::filesystem::path& said) const {
    RunOptions o;
    o.args = {"--offline"};
    o.env = headless_env();
    o.env["DISPLAY"] = name_;
    o.env["SDL_VIDEODRIVER"] = "x11";
    o.env["TARROWBY_SAPI_RECORD"] = said.string();
    o.timeout = RUN_BOUND;
    return o;
}

}  // namespace tbtest
