#pragma once
// Civilian and guard voices, the player's breathing and burning (extension module `crowdvox`).
#include <cstdint>

namespace crowdvox {

// The module's table. It grows as the module's parts are built.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
};
const Api& api();

}  // namespace crowdvox
