#pragma once
// Riding a truck: the truck owns the player's position, and the player's view turns with the truck's
// turns while the player's own turning stays layered on top.

#include <cstdint>

namespace truck_ride {

// Share of the remaining difference between the truck's heading and the heading already applied
// that each call turns the view by.
inline constexpr double RIDE_TURN_SMOOTH = 0.35;

// While `riding_truck` names a known truck: the player rides it (instead of movement).
void update_truck_ride();

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&truck_ride::update_truck_ride) update_truck_ride;
};
const Api& api();

}  // namespace truck_ride
