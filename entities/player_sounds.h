#pragma once
// Other players' footsteps, from the distance they actually cover between position updates, so the
// cadence follows their speed however sparsely the server's positions arrive.

#include <cstdint>

namespace player_sounds {

// Step accumulator per tile walked, for each speed mode (1 sneak, 2 walk, 3 run).
inline constexpr double STEP_PER_TILE = 5.625;
inline constexpr double SPEED_MULT[4] = {0.0, 0.33, 0.66, 1.5};
// A step sounds each time the accumulator reaches this; it never holds more than three steps.
inline constexpr double STEP_THRESHOLD = 8.0;
inline constexpr double STEP_DELAY_CAP = 24.0;
// Moves below this are jitter, above it a jump (teleport, a return from another floor): no steps.
inline constexpr double MOVE_THRESHOLD = 0.03;
inline constexpr double MAX_STEP_DIST = 2.5;

// One primary tick of other players' footsteps.
void process_remote_player_sounds();

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&player_sounds::process_remote_player_sounds) process_remote_player_sounds;
};
const Api& api();

}  // namespace player_sounds
