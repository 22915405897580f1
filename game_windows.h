#pragma once
// The windows that take input, as one table. Keys are offered to the open windows in the table's
// order; the routing, the drawing and the menu-open test all read it.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/menu_draw.h"

// What a mouse button or a controller's Fire does while a window is open.
enum class WindowTakes {
    EVERYTHING,  // the window swallows it
    FIRE,        // Fire goes to the window's own Fire (if it has one); anything else does nothing
    NOTHING,     // play goes on as if the window were closed
};

// One window. Keys are offered to the open windows in the table's order; the windows that take the
// global keys too are offered the key first, and drawn last (on top).
struct MenuWindow {
    std::string name;
    std::function<bool()> is_open;
    std::function<void(const menu_draw::KeyPress&)> keydown;  // with the text the press typed
    std::function<void()> fire;  // the Fire action inside it; empty: it has none
    std::function<void(SDL_Surface*)> draw;
    bool takes_global_keys = false;
    bool settings = false;      // the settings menu: may ask to quit; closing it gives the pointer back
    WindowTakes mouse = WindowTakes::NOTHING;
    WindowTakes pad_fire = WindowTakes::NOTHING;
    bool swallows_wheel = false;
};
using MenuTable = std::vector<MenuWindow>;
