#pragma once
// Other players' footsteps.

namespace player_sounds {

// One primary tick of other players' footsteps.
void process_remote_player_sounds();

}  // namespace player_sounds
