// The clocks the sound engine reads, replaceable by tests.
#include <SDL.h>

#include <chrono>

#include "systems/sound/sound_internal.h"

namespace sound::detail {
namespace {

// Each reader below tries its own entry here first and falls back to the real clock when that is
// empty.
Clocks g_clocks;

}  // namespace

// Replaces the whole set: an entry left empty in `clocks` returns to its real clock.
void set_clocks(const Clocks& clocks) { g_clocks = clocks; }

std::int64_t monotonic_ns() {
    if (g_clocks.monotonic_ns) return g_clocks.monotonic_ns();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Follows a replaced `monotonic_ns` too; 1'500'000'000 ns gives 1.5.
double monotonic_s() { return static_cast<double>(monotonic_ns()) / 1e9; }

std::int64_t media_ms() {
    if (g_clocks.media_ms) return g_clocks.media_ms();
    return static_cast<std::int64_t>(SDL_GetTicks64());
}

// Can jump either way when the system time is set, unlike `monotonic_ns`.
double wall_s() {
    if (g_clocks.wall_s) return g_clocks.wall_s();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void reset_positional_state() {
    reset_handover();
    reset_tracked();
    reset_tremolo();
}

}  // namespace sound::detail
