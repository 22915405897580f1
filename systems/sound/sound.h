#pragma once
// The sound engine (extension module `sound`).
//
// Every producer of sound reaches the engine through these functions: the sound pack's names
// (`find_sound`, `numbered_variant`), the one sound manager (`init_sound`, `get_sound_manager`), the
// DirectSound scale conversions and the one-shot sounds in DirectSound units (`makesound` ...).
//
// Units. The manager takes mixer values: a linear gain 0.0 (silent) .. 1.0 (full) and a pan -1.0 (left)
// .. 1.0 (right). Game logic works on the DirectSound scale: volume in hundredths of a decibel,
// -10000 (silent) .. 0 (full), pan -10000 (left) .. 10000 (right); `makesound` and friends convert.
//
// Channel ids are positive, handed out in increasing order from 1 and never reused; 0 means that
// nothing was played.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sound {

using ChannelId = long long;

// The sound manager's own default sound folder.
inline constexpr const char* DEFAULT_SOUND_PATH = "sounds/";

// The one object through which every sound plays. Implemented inside the sound library; callers hold
// only a reference and channel ids.
class SoundManager {
public:
    // Starts a sound; the channel id, or 0 when nothing plays. `status` is the caller's tag (-1 none),
    // `no_steal` forbids taking over a busy channel, `freq` is the pitch factor, `mono` asks for the
    // mono form, `muffle` the width in taps of the low-pass for sounds heard through a floor (0 none).
    virtual ChannelId play(const std::string& filename, double volume = 1.0, double pan = 0.0, int status = -1,
                           bool loop = false, bool no_steal = false, double freq = 1.0, bool mono = false,
                           int muffle = 0) = 0;
    // Re-levels and/or re-pans a running sound; an id the manager does not hold is ignored.
    virtual void update_channel(ChannelId channel_id, std::optional<double> volume = std::nullopt,
                                std::optional<double> pan = std::nullopt) = 0;
    virtual void stop(ChannelId channel_id) = 0;
    virtual void fadeout(ChannelId channel_id, int ms = 100) = 0;
    virtual void stop_by_status(int status) = 0;
    // Drops the ids of sounds that have ended.
    virtual void cleanup() = 0;
    virtual bool is_playing(ChannelId channel_id) = 0;

    // The radar's own channel: no id, no volume rules. True when a new cue was started; a cue that is
    // still sounding is only re-levelled.
    virtual bool play_radar(const std::string& filename, double volume, double pan) = 0;
    virtual void stop_radar() = 0;
    virtual bool is_radar_playing() = 0;

    // True when the output device opened; without it nothing plays and nothing fails.
    virtual bool audio_available() const = 0;
    // The sound pack folder relative names are completed with, as given at creation.
    virtual const std::string& sound_path() const = 0;
    // The ids of the channel registry, oldest first.
    virtual std::vector<ChannelId> channel_ids() const = 0;

protected:
    ~SoundManager() = default;
};

// ---- The sound pack ----

// The one manager: created (and the pack indexed) by the first call; a later call keeps the manager
// and only indexes the pack when the index is still empty.
SoundManager& init_sound(const std::string& sound_path = DEFAULT_SOUND_PATH);
// The one manager; created on "sounds/" without an index when nothing has created it yet.
SoundManager& get_sound_manager();
// An existing path unchanged (letter case and "\" forgiven); otherwise the first file of the pack
// with the same stem, any folder, ".ogg" or ".wav", case ignored; "" when there is none.
std::string find_sound(const std::string& path);
// A random one of the numbered variants "<stem>1<ext>", "<stem>2<ext>" ... present from 1 up to the
// first gap; `path` itself when there is none.
std::string numbered_variant(const std::string& path);

// The trailing moving average over `taps` frames (the muffled-floor cue), per channel of interleaved
// 16-bit frames; `taps` < 2 returns the samples unchanged. The 3-D back-end filters its own buffers
// with it, so a muffled sound sounds the same on both back-ends.
std::vector<std::int16_t> lowpass_samples(std::span<const std::int16_t> samples, int channels, int taps);

// ---- DirectSound scale ----

// 10^(ds_volume / 2000) held within 0 .. 1. A value that is not a number throws std::invalid_argument.
double ds_volume_to_mixer(double ds_volume);
// The pan on the same decibel curve, shifted by the hearing balance `earbalance`.
double ds_pan_to_mixer(double ds_pan);
// The menu cues' gain: `menuvolume` / 100 held within 0 .. 1.
double menu_scale();

// ---- One-shot sounds in DirectSound units ----

ChannelId makesound(const std::string& filename, double ds_volume, double ds_pan, int status = -1, int group = 0,
                    double freq = 1.0, bool loop = false, bool no_steal = false, bool mono = false, int muffle = 0);
ChannelId makesound_positional(const std::string& filename, double source_x, double source_y, double listener_x,
                               double listener_y, double listener_angle, int status = -1,
                               double max_distance = 65.0, bool loop = false, bool mono = false,
                               double vertical = 0.0, int muffle = 0);
void setvol(ChannelId channel_id, double ds_volume);
void setpan(ChannelId channel_id, double ds_pan);
void stopsound(ChannelId channel_id);
void stopsounds(int status);

// ---- Positional model ----

// (volume, pan) on the DirectSound scale of a source heard from a listener.
std::pair<int, int> sound2D_ds(double listener_x, double listener_y, double listener_angle, double source_x,
                               double source_y, double max_distance = 65.0, double muffle_factor = 0.0,
                               bool scoped = true, double vertical = 0.0);

// ---- Tracked, sweeping and delayed sounds (each primary tick) ----

// Re-levels and re-pans every tracked channel from the listener.
void tracksounds(double listener_x, double listener_y, double listener_angle);
// Moves the sweeping sources along their paths.
void update_sweeping_sounds();
// Plays every entry of `delayed_sounds` that has come due, once, and removes it.
void process_delayed_sounds();

// The module's table.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    SoundManager& (*init_sound)(const std::string&);
    SoundManager& (*get_sound_manager)();
    std::string (*find_sound)(const std::string&);
    std::string (*numbered_variant)(const std::string&);
    std::vector<std::int16_t> (*lowpass_samples)(std::span<const std::int16_t>, int, int);
    double (*ds_volume_to_mixer)(double);
    double (*ds_pan_to_mixer)(double);
    double (*menu_scale)();
    ChannelId (*makesound)(const std::string&, double, double, int, int, double, bool, bool, bool, int);
    ChannelId (*makesound_positional)(const std::string&, double, double, double, double, double, int, double,
                                      bool, bool, double, int);
    void (*setvol)(ChannelId, double);
    void (*setpan)(ChannelId, double);
    void (*stopsound)(ChannelId);
    void (*stopsounds)(int);
    std::pair<int, int> (*sound2D_ds)(double, double, double, double, double, double, double, bool, double);
    void (*tracksounds)(double, double, double);
    void (*update_sweeping_sounds)();
    void (*process_delayed_sounds)();
};
const Api& api();

}  // namespace sound
