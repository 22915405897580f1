#pragma once
// The start menu.
#include <string>

namespace start_menu {

// The start menu in a small window of its own: "multiplayer", "update" or "exit". Its introduction
// interrupts what is being said, except after a spoken outcome (back from "Check for updates"): it
// then waits behind that line, which would otherwise be cut off before it is heard.
std::string show_start_menu(bool after_spoken_outcome = false);

}  // namespace start_menu
