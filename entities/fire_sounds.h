#pragma once
// Fire crackle.

namespace fire_sounds {

// One primary tick of fire crackle.
void process_fire_sounds();

}  // namespace fire_sounds
