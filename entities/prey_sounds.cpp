#include "entities/prey_sounds.h"

namespace prey_sounds {

// Not built yet: does nothing until this module's own parts are built.
void process_prey_heartbeats() {}

}  // namespace prey_sounds
