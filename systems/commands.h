#pragma once
// The client's local slash commands.
#include <string>

class Game;

namespace commands {

// Runs a typed slash command and returns true, or false when the line is not one (it is then sent as chat).
bool handle_local_command(const std::string& text, Game& game);
// The same without the game object (the in-game chat editor): a command that needs the game's
// session runs as in offline play.
bool handle_local_command_without_game(const std::string& text);

}  // namespace commands
