#pragma once
// The audio wall radar (extension module `radar`).
#include <cstdint>
#include <string>
#include <utility>

namespace radar {

// One primary tick of the radar for the mode in `ringtype`.
void radarstuff();
// The short ring on or off (silent).
void toggle_ring_radar();
// The long-range ring on or off (silent).
void toggle_long_range_radar();
// (direction name, opposite name) of the 45-degree sector of `angle` (0 east, 90 south).
std::pair<std::string, std::string> get_direction_names(int angle);

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    void (*radarstuff)();
    void (*toggle_ring_radar)();
    void (*toggle_long_range_radar)();
    std::pair<std::string, std::string> (*get_direction_names)(int);
};
const Api& api();

}  // namespace radar
