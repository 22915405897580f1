#include "systems/commands.h"

namespace commands {

// Not built yet: does nothing until this module's own parts are built.
bool handle_local_command(const std::string&, Game&) { return false; }
bool handle_local_command_without_game(const std::string&) { return false; }

}  // namespace commands
