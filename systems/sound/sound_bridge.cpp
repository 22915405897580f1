// Linked into every binary but the sound library: the sound engine, called through its table.
#include "registry.h"
#include "systems/sound/sound.h"

namespace sound {
namespace {
// The name has to match the one sound_entry.cpp registers the library's table under. The table is
// asked for again on each call, so nothing here keeps a pointer to it.
const Api& t() { return registry::table<Api>("sound"); }
}  // namespace

SoundManager& init_sound(const std::string& sound_path) { return t().init_sound(sound_path); }
SoundManager& get_sound_manager() { return t().get_sound_manager(); }
std::string find_sound(const std::string& path) { return t().find_sound(path); }
std::string numbered_variant(const std::string& path) { return t().numbered_variant(path); }
std::vector<std::int16_t> lowpass_samples(std::span<const std::int16_t> samples, int channels, int taps) {
    return t().lowpass_samples(samples, channels, taps);
}
double ds_volume_to_mixer(double ds_volume) { return t().ds_volume_to_mixer(ds_volume); }
double ds_pan_to_mixer(double ds_pan) { return t().ds_pan_to_mixer(ds_pan); }
double menu_scale() { return t().menu_scale(); }
// Registered channel ids start at 1 and are never reused, so an id kept after its sound has ended
// cannot name a later one. track_sound and sweep_sound ignore id 0.
ChannelId makesound(const std::string& filename, double ds_volume, double ds_pan, int status, int group, double freq,
                    bool loop, bool no_steal, bool mono, int muffle) {
    return t().makesound(filename, ds_volume, ds_pan, status, group, freq, loop, no_steal, mono, muffle);
}
ChannelId makesound_positional(const std::string& filename, double source_x, double source_y, double listener_x,
                               double listener_y, double listener_angle, int status, double max_distance,
                               bool loop, bool mono, double vertical, int muffle) {
    return t().makesound_positional(filename, source_x, source_y, listener_x, listener_y, listener_angle, status,
                                    max_distance, loop, mono, vertical, muffle);
}
void setvol(ChannelId channel_id, double ds_volume) { t().setvol(channel_id, ds_volume); }
void setpan(ChannelId channel_id, double ds_pan) { t().setpan(channel_id, ds_pan); }
void stopsound(ChannelId channel_id) { t().stopsound(channel_id); }
void stopsounds(int status) { t().stopsounds(status); }
// Gives a volume and a pan, and leaves the source's 3-D angle behind for the next update_channel.
// The two calls must stay together for each source, as in tracksounds, or a channel would take
// another source's angle. tracksounds adds the wall penalty to the volume itself.
std::pair<int, int> sound2D_ds(double listener_x, double listener_y, double listener_angle, double source_x,
                               double source_y, double max_distance, double muffle_factor, bool scoped,
                               double vertical) {
    return t().sound2D_ds(listener_x, listener_y, listener_angle, source_x, source_y, max_distance, muffle_factor,
                          scoped, vertical);
}
LevelAndWalls sound2D_ds_and_walls(double listener_x, double listener_y, double listener_angle, double source_x,
                                   double source_y, double max_distance, double muffle_factor, bool scoped,
                                   double vertical) {
    return t().sound2D_ds_and_walls(listener_x, listener_y, listener_angle, source_x, source_y, max_distance,
                                    muffle_factor, scoped, vertical);
}
void hrtf_clear_pending() { t().hrtf_clear_pending(); }
bool hrtf_active() { return t().hrtf_active(); }
std::string hrtf_apply_toggle() { return t().hrtf_apply_toggle(); }
int muffled(double a1, double b1, double a2, double b2, bool debug) { return t().muffled(a1, b1, a2, b2, debug); }
// Turns the count from muffled into a term to add to a volume: three walls give 3 *
// WALL_PENALTY_DS, zero or fewer give 0.
int wall_muffle_ds(double x1, double y1, double x2, double y2) { return t().wall_muffle_ds(x1, y1, x2, y2); }
double floor_vertical_distance(int src_floor, int listener_floor) {
    return t().floor_vertical_distance(src_floor, listener_floor);
}
// Tests the tiles of a disc around the source on the upper floor and stops at the first one of
// air. With radius 2 the offset (1, 1) is tested, as 2 <= 4, but (2, 1) is not, as 5 > 4. A
// negative radius tests nothing and gives false.
bool floor_opening_near(int src_floor, int listener_floor, double sx, double sy, int radius) {
    return t().floor_opening_near(src_floor, listener_floor, sx, sy, radius);
}
// Gives filter taps, not a volume, and 0 on the same level. Unless both coordinates are given, no
// opening is looked for and the sound is muffled as through a closed floor.
int cross_floor_muffle(int src_floor, int listener_floor, std::optional<double> sx, std::optional<double> sy) {
    return t().cross_floor_muffle(src_floor, listener_floor, sx, sy);
}
// An empty result means not heard at all, which callers must keep apart from 0.0, heard without a
// penalty. One level apart with no opening near, a loud sound gets VERTICAL_PENALTY_DS and a
// quieter one is empty; two levels apart, even a loud one is empty.
std::optional<double> cross_floor_penalty(int src_floor, int listener_floor, bool loud, std::optional<double> sx,
                                          std::optional<double> sy) {
    return t().cross_floor_penalty(src_floor, listener_floor, loud, sx, sy);
}
std::pair<double, double> sound2D(double listener_x, double listener_y, double listener_angle, double source_x,
                                  double source_y, double max_distance, double muffle_factor) {
    return t().sound2D(listener_x, listener_y, listener_angle, source_x, source_y, max_distance, muffle_factor);
}
double get_behind_angle(double listener_x, double listener_y, double listener_angle, double source_x,
                        double source_y) {
    return t().get_behind_angle(listener_x, listener_y, listener_angle, source_x, source_y);
}
int get_tremolo_preset() { return t().get_tremolo_preset(); }
std::string set_tremolo_preset(long long preset) { return t().set_tremolo_preset(preset); }
std::string get_tremolo_description() { return t().get_tremolo_description(); }
double apply_behind_wobble(double ds_volume, double behind_angle) {
    return t().apply_behind_wobble(ds_volume, behind_angle);
}
void track_sound(ChannelId channel_id, double source_x, double source_y, double max_distance) {
    t().track_sound(channel_id, source_x, source_y, max_distance);
}
void untrack_sound(ChannelId channel_id) { t().untrack_sound(channel_id); }
void update_tracked_position(ChannelId channel_id, double source_x, double source_y) {
    t().update_tracked_position(channel_id, source_x, source_y);
}
void tracksounds(double listener_x, double listener_y, double listener_angle) {
    t().tracksounds(listener_x, listener_y, listener_angle);
}
// Tracks the sound as well, so no track_sound is needed first. The position follows the elapsed
// time: a 2 s sweep from x = 0 to x = 10 stands at 2.5 after 0.5 s. Once it is over, a sound still
// playing stays tracked at the end point.
void sweep_sound(ChannelId channel_id, double sx, double sy, double ex, double ey, double duration,
                 double max_distance) {
    t().sweep_sound(channel_id, sx, sy, ex, ey, duration, max_distance);
}
// Moves only the stored positions; the channels change at the next tracksounds, so call this one
// first within a tick.
void update_sweeping_sounds() { t().update_sweeping_sounds(); }
void queue_delayed_sound(const std::string& sound_path, double ds_volume, double ds_pan, long long delay_ms,
                         double freq) {
    t().queue_delayed_sound(sound_path, ds_volume, ds_pan, delay_ms, freq);
}
void process_delayed_sounds() { t().process_delayed_sounds(); }
ChannelId hrtf_preview_play(const std::string& name, double angle_deg, std::optional<double> volume) {
    return t().hrtf_preview_play(name, angle_deg, volume);
}
void hrtf_preview_update(ChannelId channel_id, double angle_deg, std::optional<double> volume) {
    t().hrtf_preview_update(channel_id, angle_deg, volume);
}

}  // namespace sound
