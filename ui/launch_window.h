#pragma once
// The one window the start-up screens share: brought up by the first screen, resized and renamed by
// each, closed by the start-up sequence before the game opens its own. Main thread only.
#include <SDL.h>
#include <SDL_ttf.h>

#include <functional>
#include <string>

namespace launch_window {

// The screens' background, RGB (10, 10, 20).
inline constexpr SDL_Color BACKGROUND{10, 10, 20, 255};
// The screens run at 30 frames a second (the game itself at 60).
inline constexpr Uint32 FRAME_MS = 1000 / 30;

// Brings up the display and the text fonts (nothing when they are up) and gives the window this size
// and caption, creating it the first time. False when there is no display to draw on; the screens then
// still run by ear.
bool open(int width, int height, const std::string& caption);
// Draws a whole frame: the background, then `draw` on the window's surface, then shows it.
void present(const std::function<void(SDL_Surface*)>& draw);
// Begins a frame of a screen's loop and gives its start (SDL ticks) for `hold_frame_rate`. A Ctrl+C
// from the terminal since the last frame ends the program here, as it does in play.
Uint32 begin_frame();
// Waits out the rest of the frame that began at `frame_start` (SDL ticks), holding 30 frames a second.
void hold_frame_rate(Uint32 frame_start);
// How long closing waits for the keys still held on the screens to be let go.
inline constexpr Uint32 KEY_RELEASE_WAIT_MS = 5000;
// Closes the window and the display (the game opens its own). A key pressed on the screens ends with
// them: the window stays until every held key is let go (at most KEY_RELEASE_WAIT_MS), since the
// keyboard's repeat of a key still held would reach the game's window as a fresh press, and the keys
// the screens left unread are dropped.
void close_display();

// A face of the screens ("consolas", else the default face) kept open until the display closes.
TTF_Font* face(int points);

// A key press that is the keyboard's own repeat of a held key: the screens run with key repeat off.
inline bool is_repeat(const SDL_Event& e) { return e.type == SDL_KEYDOWN && e.key.repeat != 0; }

}  // namespace launch_window
