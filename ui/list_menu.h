#pragma once
// The keys of a list menu (beacons, slash commands, mutes): what each key does is the menu's own, the
// order in which keys are tested and what moves the cursor is this one handler's. Main thread only.
#include <string>
#include <vector>

#include "ui/menu_draw.h"
#include "utils/function_ref.h"

namespace list_menu {

// A menu's answer to its keys, with where its cursor stands among how many rows.
struct Keys {
    int cursor;
    int count;
    FunctionRef<void()> fire;   // the Fire action, taken before any other key
    FunctionRef<void()> close;  // Escape
    FunctionRef<void()> enter;  // Enter or the keypad's Enter
    // Up or Down: the row one up or down, wrapping at both ends (0 without rows).
    FunctionRef<void(int row)> step;
    // A first letter (with rows) that finds a row other than the cursor's: that row.
    FunctionRef<void(int row)> jump;
    // The rows as the first-letter jump reads them; asked only for a letter, with rows.
    FunctionRef<std::vector<std::string>()> labels;
    // Left (-1) or Right (+1).
    FunctionRef<void(int step)> switch_view;
};

// Hands the press to the one of `keys` it is for, in this order: Fire, Escape, Enter, Up and Down, a
// first letter (`menu_draw::is_first_letter_key`), Left and Right. Any other key does nothing.
void handle_key(const menu_draw::KeyPress& press, const Keys& keys);

}  // namespace list_menu
