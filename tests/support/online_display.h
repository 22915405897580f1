#pragma once
// The real program online on a virtual display, as a player starts it with "--account": the scripted
// server lets the account in with one character, the character screen's Enter chooses it, and play
// begins in the game window, which then holds the keyboard focus.
#include <filesystem>
#include <functional>
#include <string>

#include "support/harness.h"
#include "support/virtual_display.h"
#include "support/ws_server.h"

namespace tbtest {

// The server's side of a login of "alice" with the character "Ann", who enters the bundled map carrying a
// pistol and its rounds.
void script_login_with_one_character(ScriptedServer& server);

// A run of the program in `folder` with "--account alice" against `server`, on `display`, its speech
// recorded in `said`, while `player` drives it from a thread of its own: `player` gives "" when every
// step went, or names the step that could not be taken, and the program is then closed at once.
struct DisplayRun {
    RunResult result;
    std::string failed;  // the step `player` named
};
DisplayRun run_online_on_display(const ProgramFolder& folder, const VirtualDisplay& display,
                                 const std::filesystem::path& said, const ScriptedServer& server,
                                 const std::function<std::string()>& player);

// From the character screen into play: Enter on the first character, then the game window, given the
// keyboard focus. The window's id, or "" (with a line on standard error saying which step failed).
std::string enter_play(const VirtualDisplay& display, const std::filesystem::path& said, const ScriptedServer& server);

}  // namespace tbtest
