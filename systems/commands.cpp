#include "systems/commands.h"

namespace commands {

// Not built yet: does nothing until this module's own parts are built.
bool handle_local_command(const std::string&, Game&) { return false; }

}  // namespace commands
