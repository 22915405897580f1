// The hand-over of placed sounds to the 3-D back-end: the angle the positional model leaves for the
// next play, whether the back-end can take sounds now, and switching between the two back-ends.
#include <string>

#include "game_state.h"
#include "systems/hrtf.h"
#include "systems/sound/sound_internal.h"
#include "systems/world_clock.h"

namespace sound {
namespace {

// A stashed angle is used up to this age, the bound included (150 ms, in nanoseconds so that the
// bound is exact).
constexpr std::int64_t HRTF_FRESH_NS = 150'000'000;
// While the back-end is down it is asked to start at most once in this time: a start attempt opens
// the audio device and loads a library, far too slow to repeat for every sound of a tick.
constexpr std::int64_t HRTF_RETRY_NS = 1'000'000'000;

struct Pending {
    double angle_deg;
    std::int64_t stamp_ns;
};
std::optional<Pending> g_pending;
// When the back-end was last asked to start; none before the first attempt.
std::optional<std::int64_t> g_last_start;

std::string start_backend() {
    g_last_start = world_clock::monotonic_ns();
    return hrtf::init();
}

}  // namespace

namespace detail {

void hrtf_stash(double angle_deg) { g_pending = Pending{angle_deg, world_clock::monotonic_ns()}; }

std::optional<double> hrtf_take() {
    const std::optional<Pending> p = g_pending;
    g_pending.reset();
    if (!p) return std::nullopt;
    if (world_clock::monotonic_ns() - p->stamp_ns <= HRTF_FRESH_NS) return p->angle_deg;
    return std::nullopt;
}

void reset_handover() {
    g_pending.reset();
    g_last_start.reset();
}

}  // namespace detail

void hrtf_clear_pending() { g_pending.reset(); }

bool hrtf_active() {
    if (!gs || !gs->hrtf_enabled) return false;
    if (hrtf::ready()) return true;
    if (g_last_start && world_clock::monotonic_ns() - *g_last_start < HRTF_RETRY_NS) return false;
    start_backend();
    return hrtf::ready();
}

std::string hrtf_apply_toggle() {
    SoundManager& manager = get_sound_manager();
    // Every registered sound ends, mixer channels and 3-D voices alike; the radar's channel goes on.
    for (const ChannelId id : manager.channel_ids()) manager.stop(id);
    if (gs && gs->hrtf_enabled) return start_backend();
    hrtf::stop_all();
    return "off";
}

}  // namespace sound
