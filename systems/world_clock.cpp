/*
 * Fills the clock table once, on the first call, with lambdas that convert each reading to the
 * table's type. Both monotonic entries read the steady clock, so they share an origin and differ
 * in unit; wall_s follows the system time, which can be set backwards.
 */
#include "systems/world_clock.h"

#include <SDL.h>

#include <chrono>

namespace world_clock {

const Api& api() {
    static const Api table{
        .media_ms = [] { return static_cast<std::int64_t>(SDL_GetTicks64()); },
        .monotonic_ns =
            [] {
                // The steady clock's epoch is unspecified, so only differences between readings
                // mean anything.
                const auto since = std::chrono::steady_clock::now().time_since_epoch();
                return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
            },
        .monotonic_s =
            [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); },
        .wall_s =
            [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); },
    };
    return table;
}

}  // namespace world_clock
