#pragma once
// The game window's picture on an X display, handed to the X server without waiting for it.
//
// SDL shows a window's surface on X through a shared-memory image and then waits, at every frame, for
// the server's reply (XSync), so that the next frame does not write the image while the server still
// reads it: a round trip a frame, the main thread asleep in between. The image here is shared the same
// way, but each hand-over asks the server for a note once it has read the image, and a frame waits
// only when that note has not come by the time it writes again (it comes with the events the frame
// reads anyway). Where there is no X display, or one that cannot share the program's memory (a display
// across the network), or a pixel layout other than 32-bit RGB, SDL's own surface serves, as before.
// Main thread only; for one window at a time (the game's).
#include <SDL.h>

#include <cstdint>

namespace platform {

// The surface `window`'s frames are drawn into, made at its size at the first call: the shared image,
// or SDL's window surface.
SDL_Surface* window_surface(SDL_Window* window);
// Before a frame writes that surface: waits, if it must, until the server has read what the last frame
// handed over.
void window_surface_ready(SDL_Window* window);
// Shows the parts `rects` of the surface in the window (all of it when `rects` is null).
void show_window_surface(SDL_Window* window, const SDL_Rect* rects, int count);
// Whether `surface` is a shared image the X server reads (written best past the processor's cache).
bool is_window_image(const SDL_Surface* surface);
// Frees the shared image of `window`, before the window itself is destroyed.
void forget_window_surface(SDL_Window* window);

// The game object shows its frames through this table (its tests put one of their own in the registry
// to see what a frame showed).
namespace window_image {
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&platform::window_surface) window_surface;
    decltype(&platform::window_surface_ready) window_surface_ready;
    decltype(&platform::show_window_surface) show_window_surface;
    decltype(&platform::forget_window_surface) forget_window_surface;
};
const Api& api();
}  // namespace window_image

}  // namespace platform
