// The positional volume and pan model.
#include "systems/sound/sound_internal.h"

namespace sound {

// Not built yet: every source counts as beyond its range, so positional producers stay silent.
std::pair<int, int> sound2D_ds(double, double, double, double, double, double, double, bool, double) {
    hrtf_clear_pending();
    return {-10000, 0};
}

}  // namespace sound
