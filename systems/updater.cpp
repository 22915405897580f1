#include "systems/updater.h"

namespace updater {

// Not built yet: does nothing until this module's own parts are built.
void maybe_update(bool) {}

}  // namespace updater
