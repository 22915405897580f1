// The hand-over of placed sounds to the 3-D back-end: the angle the positional model leaves for the
// next play, and whether the back-end can take sounds now.
#include <chrono>

#include "game_state.h"
#include "systems/hrtf.h"
#include "systems/sound/sound_internal.h"

namespace sound {
namespace {

// Seconds for which a stashed angle stays usable.
constexpr double HRTF_FRESH_S = 0.15;

struct Pending {
    double angle_deg;
    double stamp_s;
};
std::optional<Pending> g_pending;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

namespace detail {

void hrtf_stash(double angle_deg) { g_pending = Pending{angle_deg, now_s()}; }

std::optional<double> hrtf_take() {
    const std::optional<Pending> p = g_pending;
    g_pending.reset();
    if (!p) return std::nullopt;
    if (now_s() - p->stamp_s <= HRTF_FRESH_S) return p->angle_deg;
    return std::nullopt;
}

bool hrtf_active() {
    if (!gs || !gs->hrtf_enabled) return false;
    if (hrtf::ready()) return true;
    hrtf::init();
    return hrtf::ready();
}

}  // namespace detail

void hrtf_clear_pending() { g_pending.reset(); }

}  // namespace sound
