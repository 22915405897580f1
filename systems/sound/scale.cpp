// The DirectSound scale, and the one-shot sounds in DirectSound units.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "game_state.h"
#include "systems/sound/sound_internal.h"

namespace sound {
namespace {

// The menu cues' gain when the setting cannot be read.
constexpr double DEFAULT_MENU_SCALE = 0.7;

// NaN fails every ordered comparison, so it would slip past the range checks in both converters
// and reach the mixer; it is stopped here, while infinities pass and end at the limits.
void require_number(double v, const char* what) {
    if (std::isnan(v)) throw std::invalid_argument(std::string(what) + ": the value is not a number");
}

}  // namespace

// The -10000 floor returns an exact 0.0, where the curve alone would still give 0.00001.
double ds_volume_to_mixer(double ds_volume) {
    require_number(ds_volume, "ds_volume_to_mixer");
    if (ds_volume <= DS_SILENT) return 0.0;
    if (ds_volume >= 0.0) return 1.0;
    // -2000 becomes -20 dB, then 10^-1 = 0.1.
    return std::pow(10.0, ds_volume / 100.0 / 20.0);  // hundredths of a decibel -> decibels -> amplitude
}

double ds_pan_to_mixer(double ds_pan) {
    require_number(ds_pan, "ds_pan_to_mixer");
    double p = 0.0;
    // The side panned away from fades on the decibel curve: -2000 gives 0.1 - 1 = -0.9, and 2000
    // mirrors it to 0.9.
    if (ds_pan < 0.0)
        p = std::pow(10.0, ds_pan / 2000.0) - 1.0;
    else if (ds_pan > 0.0)
        p = 1.0 - std::pow(10.0, -ds_pan / 2000.0);
    const double balance = gs ? gs->earbalance : 0.0;
    // The balance is added after the curve, so the sum needs holding: 0.9 with a balance of 0.3
    // stops at 1.0.
    if (balance != 0.0) p = std::max(std::min(p + balance, 1.0), -1.0);
    return p;
}

double menu_scale() {
    if (!gs) return DEFAULT_MENU_SCALE;
    // A setting of 70 gives 0.7, the same gain as the fallback used before the game state exists.
    return std::clamp(gs->menuvolume / 100.0, 0.0, 1.0);
}

ChannelId makesound(const std::string& filename, double ds_volume, double ds_pan, int status, int /*group*/,
                    double freq, bool loop, bool no_steal, bool mono, int muffle) {
    // These exits come before the conversions, so a silent or nameless sound returns 0 even when
    // its pan is NaN.
    if (ds_volume <= DS_SILENT || filename.empty()) return 0;
    if (gs && gs->focus_muted) return 0;
    const double gain = std::clamp(ds_volume_to_mixer(ds_volume), 0.0, 1.0);
    const double pan = ds_pan_to_mixer(ds_pan);
    return get_sound_manager().play(filename, gain, pan, status, loop, no_steal, freq, mono, muffle);
}

ChannelId makesound_positional(const std::string& filename, double source_x, double source_y, double listener_x,
                               double listener_y, double listener_angle, int status, double max_distance,
                               bool loop, bool mono, double vertical, int muffle) {
    if (gs && gs->focus_muted) return 0;
    // The model takes the listener before the source, the reverse of this function's parameters.
    // The 0.0 turns its own wall term off, so walls do not lower this sound.
    const auto [volume, pan] =
        sound2D_ds(listener_x, listener_y, listener_angle, source_x, source_y, max_distance, 0.0, true, vertical);
    if (volume <= DS_SILENT) {
        // A volume of exactly -10000 leaves an angle behind; no other sound may inherit it.
        hrtf_clear_pending();
        return 0;
    }
    return get_sound_manager().play(filename, ds_volume_to_mixer(volume), ds_pan_to_mixer(pan), status, loop,
                                    false, 1.0, mono, muffle);
}

// The empty pan leaves the channel's pan alone; setpan does the same for the volume.
void setvol(ChannelId channel_id, double ds_volume) {
    get_sound_manager().update_channel(channel_id, ds_volume_to_mixer(ds_volume), std::nullopt);
}

// The hearing balance is read at this call, so a later change to it reaches the channel only with
// another pan update.
void setpan(ChannelId channel_id, double ds_pan) {
    get_sound_manager().update_channel(channel_id, std::nullopt, ds_pan_to_mixer(ds_pan));
}

void stopsound(ChannelId channel_id) { get_sound_manager().stop(channel_id); }

// Selects by the tag each sound was given as `status` when it was played, not by channel id.
void stopsounds(int status) { get_sound_manager().stop_by_status(status); }

}  // namespace sound
