#include "entities/player_sounds.h"

namespace player_sounds {

// Not built yet: does nothing until this module's own parts are built.
void process_remote_player_sounds() {}

}  // namespace player_sounds
