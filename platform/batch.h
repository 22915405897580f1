#pragma once
// The command interpreter the updater's swap script is written for, as far as that script needs
// one: a line interpreter for exactly the constructs the generated script uses, and "opening" a
// script, which starts it in a detached runner process of our own that outlives the program.
//
// Constructs (after `%name%` and `%~f0` are expanded; anything else stops the script):
//   @echo off | :label | goto :label | goto :eof | set /a NAME=N | set /a NAME+=N
//   if [not] exist "PATH" <command> | if [not] errorlevel N <command> | if A lss B <command>
//   echo. | echo TEXT | timeout /t N /nobreak > nul | move /y "SRC" "DST" [> nul]
//   robocopy "SRC" "DST" /E /R:n /W:n /NFL /NDL /NJH /NJS > nul | rmdir /s /q "PATH"
//   start "" "PATH" | del "PATH"
// A number the runner cannot hold (a sum past the 64-bit range, a wait past timeout's 99999 seconds)
// stops the script like a line it does not know. Nested conditions are read in one pass over the line.
//
// Windows refuses to replace a program file while it runs; here a file counts as in use while a
// process runs it, so `move` fails on it the same way and the script's retry loop means the same.
//
// The swap is a transaction: everything `move` and `robocopy` replace is kept aside until the
// script ends, and a `robocopy` that fails puts every replaced file back (the moved program file
// included) before it reports error level 8, so whatever the script then starts has the libraries
// it was built with. Each merged file is written under a temporary name and renamed into place.
#include <filesystem>
#include <functional>
#include <string>

namespace platform::batch {

struct Options {
    // Waits of `timeout` and of robocopy's retries, in seconds (tests shorten them).
    std::function<void(double seconds)> sleep;
    // Starts a program detached (`start`); false when it could not be started.
    std::function<bool(const std::filesystem::path& program)> start;
    // Console output of `echo` and of stopping on a line it does not know.
    std::function<void(const std::string& line)> print;
};

// Options for the real runner: real sleeps scaled by the environment variable
// TARROWBY_BATCH_TIME_SCALE (a test hook; 1 when unset), detached starts, standard output.
Options runner_options();

// Runs the script at `script` (an absolute path) to its end. Returns 0 when it ended normally, 1
// when it could not be read or stopped at a line it does not interpret.
int run_script(const std::filesystem::path& script, const Options& options);

// True while some process runs `file` as its program.
bool file_in_use(const std::filesystem::path& file);

// The shell's "open" of a script: starts the runner program `runner` on `script` in a new session,
// detached from this process (it goes on after the program ends), with `cwd` as its folder.
bool open_script(const std::filesystem::path& runner, const std::filesystem::path& script,
                 const std::filesystem::path& cwd);

}  // namespace platform::batch
