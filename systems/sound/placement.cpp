// Placing a sound: the one call through which a producer plays a sound at a place in the world. The
// steps are the positional model's, in the order the producers have always taken them: the floors
// between (cut off, farther, duller), the model's level and pan, the walls and the producer's boost,
// then the play, which takes the angle the model left for the 3-D back-end.
#include <algorithm>

#include "game_state.h"
#include "systems/sound/sound_internal.h"

namespace sound {
namespace {

Listener listener_of(const Placement& p) {
    if (p.listener) return *p.listener;
    return {gs->mya, gs->myb, gs->mytheda + gs->turrettheda};
}

// The placement's level, pan and floor low-pass; none when it is not heard. While 3-D audio is on, a
// heard placed source leaves its angle for the next play or re-level (so may one that is not: the
// callers clear it).
std::optional<Heard> place(const Placement& p) {
    if (!p.at) return Heard{0.0, 0.0, 0};
    const Point at = *p.at;
    double vertical = 0.0;
    double floor_penalty = 0.0;
    int muffle = 0;
    if (p.floor) {
        if (p.through_floor != FloorRule::distance) {
            const auto penalty =
                cross_floor_penalty(*p.floor, gs->floor, p.through_floor == FloorRule::loud, at.x, at.y);
            if (!penalty) return std::nullopt;
            floor_penalty = *penalty;
        }
        vertical = floor_vertical_distance(*p.floor, gs->floor);
        muffle = cross_floor_muffle(*p.floor, gs->floor, at.x, at.y);
    }
    const Listener l = listener_of(p);
    LevelAndWalls placed{};
    if (p.walls == Walls::open) {
        const auto [v, pan] =
            sound2D_ds(l.x, l.y, l.heading, at.x, at.y, p.range, p.muffle_factor, p.scoped, vertical);
        placed = {v, pan, 0};
    } else {
        // The walls are counted once when the model's own wall term already counted them.
        placed = sound2D_ds_and_walls(l.x, l.y, l.heading, at.x, at.y, p.range, p.muffle_factor, p.scoped, vertical);
    }
    double level = placed.volume;
    if (level <= DS_SILENT) return std::nullopt;
    if (p.walls == Walls::counted_first) {
        level += placed.wall_ds;
        if (level <= DS_SILENT) return std::nullopt;
    }
    if (p.boost_ds != 0.0) level = std::min(level + p.boost_ds, 0.0);
    if (p.walls == Walls::counted) level += placed.wall_ds;
    level += floor_penalty;
    if (level <= DS_SILENT) return std::nullopt;
    return Heard{level, static_cast<double>(placed.pan), muffle};
}

double volume_of(const Placement& p, const Heard& heard) {
    return p.volume ? *p.volume : ds_volume_to_mixer(heard.volume);
}

double pan_of(const Placement& p, const Heard& heard) { return p.pan ? *p.pan : ds_pan_to_mixer(heard.pan); }

ChannelId start(const Placement& p) {
    if (gs && gs->focus_muted) return 0;
    // An unplaced sound must not take an angle another sound left.
    if (!p.at) hrtf_clear_pending();
    const std::optional<Heard> heard = place(p);
    if (!heard) return 0;
    const std::string chosen = p.choose_file ? p.choose_file() : std::string();
    const std::string& file = p.choose_file ? chosen : p.file;
    if (file.empty()) return 0;
    const ChannelId ch = get_sound_manager().play(file, volume_of(p, *heard), pan_of(p, *heard), p.status, p.loop,
                                                  p.no_steal, p.pitch, p.mono, heard->muffle);
    if (p.track && p.at) track_sound(ch, p.at->x, p.at->y, p.range);
    return ch;
}

}  // namespace

std::optional<Heard> hear(const Placement& placement) {
    const std::optional<Heard> heard = place(placement);
    hrtf_clear_pending();
    return heard;
}

ChannelId play_at(const Placement& placement) {
    ChannelId ch = 0;
    try {
        ch = start(placement);
    } catch (...) {
        hrtf_clear_pending();
        throw;
    }
    // The manager's play takes the angle whether or not it starts the sound; every other way out of
    // `start` may leave one.
    if (ch == 0) hrtf_clear_pending();
    return ch;
}

bool relevel_at(ChannelId channel_id, const Placement& placement) {
    std::optional<Heard> heard;
    try {
        if (!placement.at) hrtf_clear_pending();
        heard = place(placement);
        if (heard)
            get_sound_manager().update_channel(channel_id, volume_of(placement, *heard), pan_of(placement, *heard));
    } catch (...) {
        hrtf_clear_pending();
        throw;
    }
    if (!heard) hrtf_clear_pending();
    return heard.has_value();
}

}  // namespace sound
