#include "entities/truck_sounds.h"

namespace truck_sounds {

// Not built yet: does nothing until this module's own parts are built.
void process_truck_sounds() {}

}  // namespace truck_sounds
