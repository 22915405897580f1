// Delayed sounds: entries of `gs->delayed_sounds` played once the media clock reaches their due time.
#include <utility>
#include <vector>

#include "game_state.h"
#include "systems/sound/sound_internal.h"
#include "systems/world_clock.h"

namespace sound {

void queue_delayed_sound(const std::string& sound_path, double ds_volume, double ds_pan, long long delay_ms,
                         double freq) {
    gs->delayed_sounds.push_back(
        DelayedSound{world_clock::media_ms() + delay_ms, sound_path, ds_volume, ds_pan, freq, std::nullopt});
}

void process_delayed_sounds() {
    if (gs->delayed_sounds.empty()) return;
    const std::int64_t current_time = world_clock::media_ms();
    std::vector<DelayedSound> still_waiting;
    // Index by index: an entry is copied out before anything is played.
    for (std::size_t i = 0; i < gs->delayed_sounds.size(); ++i) {
        DelayedSound e = gs->delayed_sounds[i];
        if (current_time < e.play_time) {
            still_waiting.push_back(std::move(e));
            continue;
        }
        if (!e.track) {
            makesound(e.sound_path, e.ds_volume, e.ds_pan, -1, -1, e.freq);
            continue;
        }
        // Placed from where the listener is now.
        const auto [sx, sy, maxd] = *e.track;
        auto [v, p] = sound2D_ds(gs->mya, gs->myb, gs->mytheda + gs->turrettheda, sx, sy, maxd);
        if (v > DS_SILENT) v += wall_muffle_ds(gs->mya, gs->myb, sx, sy);
        if (v > DS_SILENT) {
            const ChannelId id = makesound(e.sound_path, v, p, -1, -1, e.freq, false, false, true);
            track_sound(id, sx, sy, maxd);
        }
        // Whether it played or not, no later sound inherits this entry's 3-D angle.
        hrtf_clear_pending();
    }
    gs->delayed_sounds = std::move(still_waiting);
}

}  // namespace sound
