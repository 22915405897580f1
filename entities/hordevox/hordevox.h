#pragma once
// Zombie growls and footsteps (extension module `hordevox`).
#include <cstdint>

namespace hordevox {

// One primary tick of the nearest zombies' growls and footsteps.
void process_hordevox();
// One primary tick of the growls of zombie players.
void process_zombie_player_growls();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    void (*process_hordevox)();
    void (*process_zombie_player_growls)();
};
const Api& api();

}  // namespace hordevox
