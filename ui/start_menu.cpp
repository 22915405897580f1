#include "ui/start_menu.h"

namespace start_menu {

// Not built yet: does nothing until this module's own parts are built.
std::string show_start_menu() { return "exit"; }

}  // namespace start_menu
