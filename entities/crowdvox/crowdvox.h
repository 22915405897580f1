#pragma once
// Civilian and guard voices, the player's breathing and burning (extension module `crowdvox`).
#include <cstdint>

namespace crowdvox {

// One primary tick of the voices, breathing and chatter of civilians and guards.
void process_crowdvox();
// The player's own breathing loop (`breath_ch`).
void process_player_breathing();
// The player's own burning loop (`fire_ch`) while `burning_until` lies ahead.
void process_player_fire();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    void (*process_crowdvox)();
    void (*process_player_breathing)();
    void (*process_player_fire)();
};
const Api& api();

}  // namespace crowdvox
