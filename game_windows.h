#pragma once
// The windows that take input, as one table: every window the game object hands input to, in the
// order a key is offered to them. The routing, the drawing and the menu-open test all read it, and
// nothing beside it.
#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/menu_draw.h"

class Game;

// Where the global keys (volume, speech, screen reader ...) stand while a window is open.
enum class GlobalKeys {
    ACT_FIRST,  // they act before the window is offered the key
    TAKEN,      // the window is offered every key before they act, and is drawn last (on top)
    WITHHELD,   // they do not act at all: every key goes to the windows
};

// What a mouse button or a controller's Fire does while a window is open.
enum class WindowTakes {
    EVERYTHING,  // the window swallows it
    FIRE,        // Fire goes to the window's own Fire (if it has one); anything else does nothing
    NOTHING,     // play goes on as if the window were closed
};

// One window. A row names its fields (`{.name = "nest", .is_open = ...}`); what a row leaves out
// is the default.
struct MenuWindow {
    std::string name{};
    std::function<bool()> is_open{};
    // While open it takes every event but the window's quit, before anything else is asked.
    std::function<void(const SDL_Event&)> every_event{};
    // A key press with the text it typed; the game object, for what closing the window asks of it.
    std::function<void(Game&, const menu_draw::KeyPress&)> keydown{};
    std::function<void()> fire{};  // the Fire action inside it; empty: it has none
    std::function<void(SDL_Surface*)> draw{};  // empty: it draws nothing
    GlobalKeys global_keys = GlobalKeys::ACT_FIRST;
    WindowTakes mouse = WindowTakes::NOTHING;
    WindowTakes pad_fire = WindowTakes::NOTHING;
    bool swallows_wheel = false;
    // While open the primary tick's play steps rest (no walking, turning, firing; the world stays
    // audible) and the pointer's turning is dropped.
    bool rests_play = true;
};
using MenuTable = std::vector<MenuWindow>;
