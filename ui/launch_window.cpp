#include "ui/launch_window.h"

#include <cstdio>
#include <map>

#include "ui/menu_draw.h"

namespace launch_window {

namespace {

SDL_Window* window = nullptr;
std::map<int, TTF_Font*> faces;

}  // namespace

bool open(int width, int height, const std::string& caption) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::printf("[Start] No display: %s\n", SDL_GetError());
        return false;
    }
    if (!TTF_WasInit() && TTF_Init() != 0) std::printf("[Start] No text fonts: %s\n", TTF_GetError());
    if (!window) {
        window = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_SHOWN);
        if (!window) {
            std::printf("[Start] No window: %s\n", SDL_GetError());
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
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));
    draw(surface);
    SDL_UpdateWindowSurface(window);
}

void hold_frame_rate(Uint32 frame_start) {
    const Uint32 spent = SDL_GetTicks() - frame_start;
    if (spent < FRAME_MS) SDL_Delay(FRAME_MS - spent);
}

void close_display() {
    for (auto& [points, font] : faces)
        if (font) TTF_CloseFont(font);
    faces.clear();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TTF_Font* face(int points) {
    auto it = faces.find(points);
    if (it == faces.end()) it = faces.emplace(points, menu_draw::open_face(points)).first;
    return it->second;
}

}  // namespace launch_window
