// Linked into every binary but the sound library: the sound engine, called through its table.
#include "registry.h"
#include "systems/sound/sound.h"

namespace sound {
namespace {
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
std::pair<int, int> sound2D_ds(double listener_x, double listener_y, double listener_angle, double source_x,
                               double source_y, double max_distance, double muffle_factor, bool scoped,
                               double vertical) {
    return t().sound2D_ds(listener_x, listener_y, listener_angle, source_x, source_y, max_distance, muffle_factor,
                          scoped, vertical);
}
void tracksounds(double listener_x, double listener_y, double listener_angle) {
    t().tracksounds(listener_x, listener_y, listener_angle);
}
void update_sweeping_sounds() { t().update_sweeping_sounds(); }
void process_delayed_sounds() { t().process_delayed_sounds(); }

}  // namespace sound
