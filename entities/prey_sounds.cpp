/*
 * Plays heartbeats at the non-zombies around a local zombie. Each of them has its own countdown in
 * the game state, reloaded after a beat from the distance at that moment, so a change of distance
 * shows only from the next beat on.
 */
#include "entities/prey_sounds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "config.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"

namespace prey_sounds {
namespace {

void beat(const std::string& file, double x, double y) {
    sound::play_at({.file = file, .at = sound::Point{x, y}, .walls = sound::Walls::counted, .no_steal = true});
}

}  // namespace

// At 30 tiles: 0.45 + 1.15 * 0.5 = 1.025 seconds, or 14.6 ticks, cut to 14.
int beat_interval(double distance) {
    const double seconds = HB_MIN_INT + (HB_MAX_INT - HB_MIN_INT) * std::clamp(distance / HB_RANGE, 0.0, 1.0);
    return std::max(1, static_cast<int>(std::trunc(seconds / TICK_SECONDS)));
}

void process_prey_heartbeats() {
    if (!gs || !gs->is_zombie) return;
    std::string file = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Heartbeat/Beat.ogg"));
    if (file.empty()) file = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Ambience/Heartbeat.ogg"));
    if (file.empty()) return;
    for (auto& [id, p] : gs->mp_players) {
        if (p.zombie) continue;
        const double d = std::hypot(p.x - gs->mya, p.y - gs->myb);
        if (p.floor != gs->floor || d > HB_RANGE) {
            // With the countdown cleared, prey coming into range beats on that very call.
            p.hb_next = 0;
            continue;
        }
        if (p.hb_next > 0) {
            --p.hb_next;
            continue;
        }
        beat(file, p.x, p.y);
        p.hb_next = beat_interval(d);
    }
}

const Api& api() {
    static const Api table{.process_prey_heartbeats = process_prey_heartbeats};
    return table;
}

}  // namespace prey_sounds
