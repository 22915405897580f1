#pragma once
// Truck engines and cues.

namespace truck_sounds {

// One primary tick of truck engines and cues.
void process_truck_sounds();

}  // namespace truck_sounds
