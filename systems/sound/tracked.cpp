// Tracked and sweeping sounds: lasting sounds that stay where they are in the world while the listener
// moves, and tracked sources that move in a straight line.
#include <algorithm>
#include <cmath>
#include <vector>

#include "systems/sound/sound_internal.h"
#include "systems/world_clock.h"

namespace sound {
namespace {

// The shortest sweep, in seconds.
constexpr double MIN_SWEEP_S = 0.01;
// The longest, in seconds: a century, whose nanoseconds still fit the monotonic clock's integer.
constexpr double MAX_SWEEP_S = 100.0 * 365.25 * 86400.0;

OrderedMap<ChannelId, TrackedSound> g_tracked;
OrderedMap<ChannelId, SoundSweep> g_sweeps;

template <class V>
std::vector<ChannelId> ids_of(const OrderedMap<ChannelId, V>& m) {
    std::vector<ChannelId> ids;
    ids.reserve(m.size());
    for (const auto& [id, v] : m) ids.push_back(id);
    return ids;
}

}  // namespace

namespace detail {

const OrderedMap<ChannelId, TrackedSound>& tracked_sound_positions() { return g_tracked; }
const OrderedMap<ChannelId, SoundSweep>& sweeping_sounds() { return g_sweeps; }

void reset_tracked() {
    g_tracked.clear();
    g_sweeps.clear();
}

}  // namespace detail

void track_sound(ChannelId channel_id, double source_x, double source_y, double max_distance) {
    if (channel_id == 0) return;
    g_tracked[channel_id] = TrackedSound{source_x, source_y, max_distance};
}

void untrack_sound(ChannelId channel_id) { g_tracked.erase(channel_id); }

void update_tracked_position(ChannelId channel_id, double source_x, double source_y) {
    const auto it = g_tracked.find(channel_id);
    if (it == g_tracked.end()) return;
    it->second.source_x = source_x;
    it->second.source_y = source_y;
}

void tracksounds(double listener_x, double listener_y, double listener_angle) {
    if (g_tracked.empty()) return;
    SoundManager& manager = get_sound_manager();
    // Sounds that have ended go first, in one pass: a busy scene ends thousands in a tick.
    g_tracked.erase_if([&](const auto& e) { return !manager.is_playing(e.first); });
    for (const ChannelId id : ids_of(g_tracked)) {
        const auto it = g_tracked.find(id);
        if (it == g_tracked.end()) continue;
        const TrackedSound t = it->second;
        // sound2D_ds comes right before this channel's update_channel, which takes its 3-D angle.
        auto [v, p] = sound2D_ds(listener_x, listener_y, listener_angle, t.source_x, t.source_y, t.max_distance);
        if (v > DS_SILENT) v += wall_muffle_ds(listener_x, listener_y, t.source_x, t.source_y);
        if (v <= DS_SILENT)
            // Out of range or behind too many walls: silent but kept, so it is heard again on return.
            manager.update_channel(id, 0.0, std::nullopt);
        else
            manager.update_channel(id, ds_volume_to_mixer(v), ds_pan_to_mixer(p));
    }
}

void sweep_sound(ChannelId channel_id, double sx, double sy, double ex, double ey, double duration,
                 double max_distance) {
    if (channel_id == 0) return;
    track_sound(channel_id, sx, sy, max_distance);
    const std::int64_t now = world_clock::monotonic_ns();
    // nan sweeps over the shortest time; a duration past a century is held there, within the clock.
    const double dur = std::isnan(duration) ? MIN_SWEEP_S : std::clamp(duration, MIN_SWEEP_S, MAX_SWEEP_S);
    g_sweeps[channel_id] = SoundSweep{.sx = sx, .sy = sy, .ex = ex, .ey = ey,
                                      .t0 = static_cast<double>(now) / 1e9, .dur = dur, .t0_ns = now,
                                      .dur_ns = static_cast<std::int64_t>(std::nearbyint(dur * 1e9))};
}

void update_sweeping_sounds() {
    if (g_sweeps.empty()) return;
    const std::int64_t now = world_clock::monotonic_ns();
    SoundManager& manager = get_sound_manager();
    for (const ChannelId id : ids_of(g_sweeps)) {
        if (!manager.is_playing(id)) {
            g_sweeps.erase(id);
            continue;
        }
        const SoundSweep s = g_sweeps.at(id);
        const std::int64_t elapsed = now - s.t0_ns;
        if (elapsed >= s.dur_ns) {
            update_tracked_position(id, s.ex, s.ey);
            g_sweeps.erase(id);
            continue;
        }
        const double frac = static_cast<double>(elapsed) / static_cast<double>(s.dur_ns);
        update_tracked_position(id, s.sx + (s.ex - s.sx) * frac, s.sy + (s.ey - s.sy) * frac);
    }
}

}  // namespace sound
