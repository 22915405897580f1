#pragma once
// Prey heartbeats heard by a zombie player.

namespace prey_sounds {

// One primary tick of prey heartbeats (only while playing a zombie).
void process_prey_heartbeats();

}  // namespace prey_sounds
