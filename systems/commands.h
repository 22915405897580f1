#pragma once
// The client's local slash commands.
#include <string>

class Game;

namespace commands {

// Runs a typed slash command and returns true, or false when the line is not one (it is then sent as chat).
bool handle_local_command(const std::string& text, Game& game);

}  // namespace commands
