// 3-D previews: a sound at an angle around the listener's head, on either back-end with one call.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game_state.h"
#include "systems/sound/sound_internal.h"

namespace sound {
namespace {

// The stereo pan of an angle stops short of the side, so the far ear still hears 5 % of the gain.
constexpr double PREVIEW_PAN_SCALE = 0.95;

double preview_pan(double angle_deg) {
    if (!std::isfinite(angle_deg)) return 0.0;  // no side to pan to
    return std::clamp(std::sin(angle_deg * std::numbers::pi / 180.0) * PREVIEW_PAN_SCALE, -1.0, 1.0);
}

}  // namespace

ChannelId hrtf_preview_play(const std::string& name, double angle_deg, std::optional<double> volume) {
    const double gain = volume ? *volume : menu_scale();
    const std::string path = find_sound(name);
    if (path.empty()) return 0;
    if (gs->hrtf_enabled) detail::hrtf_stash(angle_deg);
    return get_sound_manager().play(path, gain, preview_pan(angle_deg));
}

void hrtf_preview_update(ChannelId channel_id, double angle_deg, std::optional<double> volume) {
    const double gain = volume ? *volume : menu_scale();
    if (gs->hrtf_enabled) detail::hrtf_stash(angle_deg);
    get_sound_manager().update_channel(channel_id, gain, preview_pan(angle_deg));
}

}  // namespace sound
