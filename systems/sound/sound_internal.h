#pragma once
// Inside the sound library: the manager's implementation and the helpers its tests reach.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config.h"
#include "systems/mixer.h"
#include "systems/sound/sound.h"
#include "utils/ordered_map.h"

namespace sound {

// A decoded sound in the mixer's output format (signed 16-bit, interleaved stereo), shared between the
// cache and the channels that play it.
using Sound = std::shared_ptr<Mix_Chunk>;

// One sound of the channel registry. Exactly one of `channel` (a mixer channel, 1 ..) and `al` (a voice
// of the 3-D back-end) is set.
struct ChannelEntry {
    int channel = -1;
    std::optional<int> al{};
    Sound sound{};
    std::string filename;  // as given to `play`
    int status = -1;
    double volume = 1.0;   // after the volume rule
    double pan = 0.0;
};

namespace detail {
// The left and right gains the engine set on one mixer channel. The mixer's thread applies them to the
// channel's samples; the level is what the take-over compares (the louder side, main thread only).
struct ChannelGain {
    std::atomic<float> left{1.0f};
    std::atomic<float> right{1.0f};
    double level = 1.0;
    bool effect_kept = false;  // the gain effect outlived a failed start (main thread only)
};
// Scales interleaved 16-bit stereo samples by a left and a right gain, each result rounded to the
// nearest value (halves to even) and held within the sample range.
void scale_samples(std::span<std::int16_t> samples, float left, float right);
// The volume penalty of `walls` wall samples: 0 for none.
int wall_term_ds(int walls);
}  // namespace detail

// The mixer's output: the device is opened as signed 16-bit stereo (the down-mix builds two channels).
inline constexpr int OUTPUT_CHANNELS = 2;
// The mixer's channel 0 belongs to the radar.
inline constexpr int RADAR_CHANNEL = 0;

class SoundManagerImpl final : public SoundManager {
public:
    // `mixing_channels`: how many mixer channels to allocate (the radar's included).
    explicit SoundManagerImpl(std::string sound_path = DEFAULT_SOUND_PATH,
                              int mixing_channels = config::AUDIO_CHANNELS);
    // Only tests end a manager: its channels are halted, the device stays open.
    ~SoundManagerImpl();
    SoundManagerImpl(const SoundManagerImpl&) = delete;
    SoundManagerImpl& operator=(const SoundManagerImpl&) = delete;

    // ---- loading (cached for the run, failures remembered) ----
    Sound load_sound(const std::string& filename, double freq = 1.0, bool mono = false, int muffle = 0);
    std::optional<std::string> resolve_path(const std::string& filename) const;
    // The pack's mono file beside `filename`, as it is kept: valid until the next name is resolved.
    const std::optional<std::string>& mono_sibling(const std::string& filename) const;

    // ---- SoundManager (the same defaults as the interface) ----
    ChannelId play(const std::string& filename, double volume = 1.0, double pan = 0.0, int status = -1,
                   bool loop = false, bool no_steal = false, double freq = 1.0, bool mono = false,
                   int muffle = 0) override;
    void update_channel(ChannelId channel_id, std::optional<double> volume = std::nullopt,
                        std::optional<double> pan = std::nullopt) override;
    void stop(ChannelId channel_id) override;
    void fadeout(ChannelId channel_id, int ms = 100) override;
    void stop_by_status(int status) override;
    void cleanup() override;
    bool is_playing(ChannelId channel_id) override;
    bool play_radar(const std::string& filename, double volume, double pan) override;
    void stop_radar() override;
    bool is_radar_playing() override;
    bool audio_available() const override { return audio_available_; }
    const std::string& sound_path() const override { return sound_path_; }
    std::vector<ChannelId> channel_ids() const override;

    // For tests and diagnostics.
    const std::map<ChannelId, ChannelEntry>& channels() const { return channels_; }
    const std::set<std::string>& sound_fails() const { return sound_fails_; }
    std::size_t cached_sounds() const { return sounds_.size(); }
    int mixing_channels() const { return mixing_channels_; }
    // The (left, right) gains the engine set on a mixer channel.
    std::pair<double, double> channel_levels(int channel) const;

private:
    // Cache keys: plain (file name), pitched (name, pitch), mono (marker, name, pitch), muffled
    // (marker, name, pitch, mono flag, taps). A play looks its sound up by a view of the name it was
    // given (`KeyView`): hashed once, nothing copied; the name is copied only into a new entry.
    enum class Kind { plain, pitched, mono, muffled };
    struct KeyView {
        Kind kind;
        std::string_view name;
        double pitch;
        bool mono;
        int taps;
        bool operator==(const KeyView&) const = default;
    };
    struct Key {
        Kind kind;
        std::string name;
        double pitch;
        bool mono;
        int taps;
        KeyView view() const { return {kind, name, pitch, mono, taps}; }
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const KeyView& k) const;
        std::size_t operator()(const Key& k) const { return (*this)(k.view()); }
    };
    struct KeyEqual {
        using is_transparent = void;
        static KeyView view(const KeyView& k) { return k; }
        static KeyView view(const Key& k) { return k.view(); }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return view(a) == view(b);
        }
    };

    Sound cached(const KeyView& key) const;
    // Keeps `sound` under `key` (replacing what was there) and returns it.
    Sound remember(const KeyView& key, Sound sound);
    void start_on_channel(int channel, const Sound& sound, int loops, double volume, double pan);
    void set_levels(int channel, double volume, double pan);
    static void kill(const ChannelEntry& entry);
    // Gives `entry` the next channel id (ids are never reused) and keeps it in the registry.
    ChannelId register_channel(ChannelEntry entry);

    std::string sound_path_;
    std::unordered_map<Key, Sound, KeyHash, KeyEqual> sounds_;
    std::map<ChannelId, ChannelEntry> channels_;  // ids only grow, so key order is insertion order
    std::set<std::string> sound_fails_;
    bool audio_available_ = false;
    int mixing_channels_ = 0;  // 0 without a device
    ChannelId next_channel_id_ = 1;
    Sound radar_sound_;

    std::unique_ptr<detail::ChannelGain[]> gains_;
    // The registry id of the sound each mixer channel last started (0: none yet).
    std::vector<ChannelId> owners_;

    // Names resolved before (`resolve_path`, `mono_sibling`), found and missing alike, as of the pack
    // generation `resolved_generation_`: a play looks its file up instead of asking the disk.
    using Resolved = std::unordered_map<std::string, std::optional<std::string>>;
    mutable Resolved resolved_;
    mutable Resolved mono_siblings_;
    mutable unsigned resolved_generation_ = 0;
    // Forgets the names resolved before when the pack's answers were forgotten since.
    void check_resolved_generation() const;
    std::optional<std::string> resolve_on_disk(const std::string& filename) const;
    // When the registry was last swept of ended sounds (monotonic clock, ns).
    std::optional<std::int64_t> last_cleanup_ns_;
    // Sweeps the registry of ended sounds at most once per game tick.
    void cleanup_once_per_tick();
};

namespace detail {

// ---- names and files ----

// The path of an existing file or folder for `path`: itself when it exists, else with "\" read as "/"
// and each component matched without regard to letter case. None when nothing matches. A path inside
// the indexed pack is looked for on the disk once: the answer, found or missing, is kept until the pack
// is indexed again.
std::optional<std::string> existing_path(const std::string& path);
// Forgets the folder listings and the answers `existing_path` keeps (tests that change a folder).
void forget_folder_listings();
// Changes whenever the kept answers about the disk are forgotten, so that answers kept elsewhere (the
// manager's resolved names) are forgotten with them.
unsigned pack_generation();
// (base, extension): the extension from the last dot of the last component, dot included.
std::pair<std::string, std::string> split_extension(const std::string& path);

// ---- the pack ----

// Indexes the pack now.
void build_sound_index(const std::string& sound_path);
// The same on a thread of its own: what needs the index (`sound_index`, a name `find_sound` finds only
// by its stem) waits for the walk to end; nothing else does.
void start_sound_index(const std::string& sound_path);
const std::map<std::string, std::string>& sound_index();
const std::map<std::string, int>& variant_counts();
// Replaces the one manager (tests only; the manager passed is not freed). nullptr empties it, and
// the index and the variant counts with it.
void reset_sound_module(SoundManager* manager = nullptr);

// ---- samples ----

// The pitch grid: multiples of 0.05 within 0.25 .. 4.0; 1.0 for 0 and below.
double quantize_pitch(double freq);
// Nearest lower frame; none for fewer than 2 frames.
std::optional<std::vector<std::int16_t>> resample_frames(std::span<const std::int16_t> samples, int channels,
                                                         double freq);
// Each frame's channels replaced by their mean (truncated); none for fewer than 2 channels.
std::optional<std::vector<std::int16_t>> downmix_frames(std::span<const std::int16_t> samples, int channels);
std::span<const std::int16_t> chunk_samples(const Mix_Chunk& chunk);
Sound make_sound(const std::vector<std::int16_t>& samples);

// ---- 3-D hand-over ----

// The angle left for the next play, when fresh; the stash is empty afterwards.
std::optional<double> hrtf_take();
void hrtf_stash(double angle_deg);
// Empties the stash and forgets when the back-end was last asked to start.
void reset_handover();

// (left, right) mixer levels of a gain and a pan: the side panned towards keeps the full gain.
std::pair<double, double> pan_to_stereo(double volume, double pan);

// ---- positional state ----

// The registries of tracked and sweeping sounds, in order of first registration.
const OrderedMap<ChannelId, TrackedSound>& tracked_sound_positions();
const OrderedMap<ChannelId, SoundSweep>& sweeping_sounds();
// Empties the tracked and sweeping registries, the pending angle, the back-end's restart pace and the
// tremolo selection (part of `reset_sound_module`).
void reset_positional_state();
void reset_tracked();
void reset_tremolo();

}  // namespace detail

}  // namespace sound
