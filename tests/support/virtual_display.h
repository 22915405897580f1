#pragma once
// A virtual X display (Xvfb) of a test's own, for the real program's window, the Tk chat entry and
// key presses typed by xdotool as a player types them.
#include <filesystem>
#include <string>

#include "support/harness.h"

namespace tbtest {

// Whether a command is on the PATH.
bool have_tool(const char* tool);

class VirtualDisplay {
public:
    // Starts Xvfb with its files in `dir`; `name()` is empty when it did not start.
    explicit VirtualDisplay(const std::filesystem::path& dir);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    // Runs xdotool on this display and returns its standard output ("" when it failed or took
    // more than tbtest::WAIT_BOUND).
    std::string xdotool(const std::string& args) const;
    // Ends the X server at once (SIGKILL), as a display goes away under its clients.
    void stop();
    // The real program started `--offline` with its window on this display, its spoken lines recorded
    // in `said`, within tbtest::RUN_BOUND; a test adds what is its own.
    RunOptions offline_window(const std::filesystem::path& said) const;

private:
    std::filesystem::path dir_;
    std::string name_;
    int pid_ = 0;
};

}  // namespace tbtest
