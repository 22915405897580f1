#pragma once
// Riding a truck.

namespace truck_ride {

// While `riding_truck` names a known truck: the player rides it (instead of movement).
void update_truck_ride();

}  // namespace truck_ride
