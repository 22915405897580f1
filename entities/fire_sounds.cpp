#include "entities/fire_sounds.h"

namespace fire_sounds {

// Not built yet: does nothing until this module's own parts are built.
void process_fire_sounds() {}

}  // namespace fire_sounds
