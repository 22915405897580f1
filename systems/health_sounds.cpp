#include "systems/health_sounds.h"

namespace health_sounds {

// Not built yet: does nothing until this module's own parts are built.
void process_heartbeat() {}

}  // namespace health_sounds
