#include "entities/player/player.h"

#include <SDL.h>

#include <chrono>

#include "entities/player/player_internal.h"
#include "game_state.h"

namespace player {

namespace {
detail::Clocks g_clocks;
}  // namespace

void init_player() {
    gs->movespeed = 3;
    gs->maxspeed = 0.2;
    gs->myspeed = 0;
    gs->stepdelay = 0;
    gs->nextfoot = 1;
    gs->collider = 0;
    gs->goingforward = gs->backingup = gs->stepleft = gs->stepright = 0;
    gs->turningleft = gs->turningright = 0;
    gs->walklock = false;
}

namespace detail {

void set_clocks(const Clocks& clocks) { g_clocks = clocks; }

double monotonic_s() {
    if (g_clocks.monotonic_s) return g_clocks.monotonic_s();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::int64_t media_ms() {
    if (g_clocks.media_ms) return g_clocks.media_ms();
    return static_cast<std::int64_t>(SDL_GetTicks64());
}

std::mt19937& random_generator() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}

double radians(double degrees) { return degrees * 3.14 / 180.0; }

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

}  // namespace detail

const Api& api() {
    static const Api table{
        .init_player = &init_player,
        .process_turning = &process_turning,
        .process_movement = &process_movement,
        .snap_turn = &snap_turn,
    };
    return table;
}

}  // namespace player
