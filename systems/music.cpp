#include "systems/music.h"

namespace music {

// Not built yet: does nothing until this module's own parts are built.
void tick_music() {}

}  // namespace music
