#pragma once
// A lost display. When the X server that shows the game's window goes away (it was stopped, or the
// desktop session ended), Xlib calls its IO error handler, whose default prints one line and ends the
// process at once with status 1: nothing said, nothing logged, no final report to the server. The game
// puts its own ending in that place instead. Main thread only.
#include <SDL.h>

namespace display_watch {

// The exit status of a run that ended because its display was lost.
inline constexpr int EXIT_DISPLAY_LOST = 3;

// What the game does when its display is lost: it must end the process and never return. It runs
// inside Xlib, on the thread whose call found the connection broken (the game's window and the Tk
// chat entry are both driven from the main thread), so it may call nothing that talks to a display.
using LossHandler = void (*)(const char* display_name);

// Watches the X connection that shows `window`: `on_loss` runs when it breaks, and the process then
// ends with EXIT_DISPLAY_LOST should it return (or touch the display again while ending). The handler
// holds for every X connection of the process, the Tk chat entry's too. False, with nothing changed,
// when the window is not on X11 or Xlib cannot be reached. A later call replaces the handler.
bool watch(SDL_Window* window, LossHandler on_loss);

}  // namespace display_watch
