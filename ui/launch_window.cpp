/*
 * Holds one SDL window and a cache of fonts by size, both in module variables, and paces the loops
 * that draw on them. A screen calls `open`, then for each frame `begin_frame`, `present` and
 * `hold_frame_rate`, the last taking the tick count the first gave. `close_display` empties both
 * variables, so a later `open` starts afresh.
 */
#include "ui/launch_window.h"

#include <cstdio>
#include <map>

#include "systems/blackbox.h"
#include "ui/menu_draw.h"
#include "utils/console.h"

namespace launch_window {

namespace {

SDL_Window* window = nullptr;
std::map<int, TTF_Font*> faces;

}  // namespace

bool open(int width, int height, const std::string& caption) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        console::linef("[Start] No display: %s", SDL_GetError());
        return false;
    }
    if (!TTF_WasInit() && TTF_Init() != 0) console::linef("[Start] No text fonts: %s", TTF_GetError());
    if (!window) {
        window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_SHOWN);
        if (!window) {
            console::linef("[Start] No window: %s", SDL_GetError());
            return false;
        }
    } else {
        SDL_SetWindowSize(window, width, height);
        SDL_SetWindowTitle(window, caption.c_str());
    }
    return true;
}

void present(const std::function<void(SDL_Surface*)>& draw) {
    if (!window) return;
    // Fetched anew each frame, because a resize in `open` makes the earlier surface invalid.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));
    draw(surface);
    SDL_UpdateWindowSurface(window);
    blackbox::first_frame_shown();
}

Uint32 begin_frame() {
    blackbox::check_interrupt();
    return SDL_GetTicks();
}

void hold_frame_rate(Uint32 frame_start) {
    // Unsigned, so the difference survives the tick counter's wrap. FRAME_MS is 33: a frame that
    // took 12 ms waits 21, one of 40 not at all.
    const Uint32 spent = SDL_GetTicks() - frame_start;
    if (spent < FRAME_MS) SDL_Delay(FRAME_MS - spent);
}

namespace {

bool any_key_held() {
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int i = 0; i < count; ++i)
        if (state[i]) return true;
    return false;
}

// Lets the held keys go while the window that saw them pressed still has the keyboard.
void await_key_release() {
    if (!window) return;
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        // Refreshes the state `any_key_held` reads; without it a release would go unseen and the
        // loop would run to its limit.
        SDL_PumpEvents();
        if (!any_key_held() || SDL_GetTicks() - start >= KEY_RELEASE_WAIT_MS) break;
        SDL_Delay(10);
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

}  // namespace

void close_display() {
    await_key_release();
    for (auto& [points, font] : faces)
        if (font) TTF_CloseFont(font);
    faces.clear();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TTF_Font* face(int points) {
    auto it = faces.find(points);
    // A failed open is kept as null, so that size is not tried again before `close_display`.
    if (it == faces.end()) it = faces.emplace(points, menu_draw::open_face(points)).first;
    return it->second;
}

}  // namespace launch_window
