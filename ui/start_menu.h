#pragma once
// The start menu.
#include <string>

namespace start_menu {

// The start menu in a small window of its own: "multiplayer", "update" or "exit".
std::string show_start_menu();

}  // namespace start_menu
