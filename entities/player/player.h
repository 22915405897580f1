#pragma once
// Player movement, turning and footsteps (extension module `player`).
#include <cstdint>

namespace player {

// Sets the movement fields of the game state to their start values.
void init_player();
// One primary tick of turning: held turn keys, the turn stick and `mouse_dx` pixels of pointer
// motion change `mytheda2`, and `mytheda` is brought toward it.
void process_turning(double mouse_dx);
// One primary tick of walking from the held inputs, with collisions, floors and footsteps.
void process_movement();
// Snaps the facing to the nearest 45 degrees plus `degrees` (-15, 15, -45, 45, -90, 90 or 180).
void snap_turn(int degrees);

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    void (*init_player)();
    void (*process_turning)(double);
    void (*process_movement)();
    void (*snap_turn)(int);
};
const Api& api();

}  // namespace player
