// The game object's input routing: events, the pointer capture and the controller.
#include "game.h"
#include "game_state.h"

// Only the window's close request is routed so far; keys, the mouse, the wheel, controllers and
// focus changes reach their actions once the input routing is built.
void Game::process_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) running = false;
    }
}

void Game::capture_mouse() {
    SDL_SetWindowGrab(window, SDL_TRUE);
    SDL_SetRelativeMouseMode(SDL_TRUE);  // hides the pointer; SDL reports relative motion
    mouse_captured = true;
}

void Game::release_mouse() {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window, SDL_FALSE);
    mouse_captured = false;
    gs->panic = false;
}

// Not built yet: the controller holds no actions until the input routing is built.
std::set<std::string> Game::resolve_pad_active(const std::set<int>&) { return {}; }
void Game::apply_pad_actions(const std::set<std::string>& actions) { pad_active = actions; }

std::pair<int, int> Game::stick_axes(int axis) {
    if (axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY)
        return {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
    return {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY};
}
