#pragma once
// Riding a truck: the truck owns the player's position, and the player's view turns with the truck's
// turns while the player's own turning stays layered on top.

namespace truck_ride {

// Share of the remaining difference between the truck's heading and the heading already applied
// that each call turns the view by.
inline constexpr double RIDE_TURN_SMOOTH = 0.35;

// While `riding_truck` names a known truck: the player rides it (instead of movement).
void update_truck_ride();

}  // namespace truck_ride
