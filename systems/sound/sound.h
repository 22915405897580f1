#pragma once
// The sound engine (extension module `sound`).
//
// Every producer of sound reaches the engine through these functions: the sound pack's names
// (`find_sound`, `numbered_variant`), the one sound manager (`init_sound`, `get_sound_manager`), the
// DirectSound scale conversions and the one-shot sounds in DirectSound units (`makesound` ...), the
// one call that places and plays a sound (`play_at`), the positional model with its wall and floor
// terms, the 3-D hand-over, and the tracked, sweeping and delayed sounds.
//
// Units. The manager takes mixer values: a linear gain 0.0 (silent) .. 1.0 (full) and a pan -1.0 (left)
// .. 1.0 (right). Game logic works on the DirectSound scale: volume in hundredths of a decibel,
// -10000 (silent) .. 0 (full), pan -10000 (left) .. 10000 (right); `makesound` and friends convert.
//
// Channel ids are positive, handed out in increasing order from 1 and never reused; 0 means that
// nothing was played.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sound {

using ChannelId = long long;

// The sound manager's own default sound folder.
inline constexpr const char* DEFAULT_SOUND_PATH = "sounds/";
// The hearing range: how far a positional sound reaches unless its caller says otherwise, tiles (the
// game state's `maxsounddistance`).
inline constexpr double DEFAULT_RANGE = 65.0;
// Silence on the DirectSound scale: a volume at or below it is not heard.
inline constexpr int DS_SILENT = -10000;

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
// and only indexes the pack when the index is still empty. The pack is walked on a thread of its own,
// so the call does not wait for it; the first name found only through the index waits for the walk.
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
                               double max_distance = DEFAULT_RANGE, bool loop = false, bool mono = false,
                               double vertical = 0.0, int muffle = 0);
void setvol(ChannelId channel_id, double ds_volume);
void setpan(ChannelId channel_id, double ds_pan);
void stopsound(ChannelId channel_id);
void stopsounds(int status);

// ---- Placing a sound ----
//
// A producer says what to play and where in one `Placement`; `play_at` places it from the listener
// (the player at `mya`, `myb`, facing `mytheda` + `turrettheda`, unless `listener` says otherwise),
// lowers it for distance, direction, walls and floors, hands its angle to the 3-D back-end and plays
// it. A sound that does not play (not heard, no file, the focus mute, no channel) leaves no angle for
// another sound to take.

// How the walls between the listener (where it stands) and the source lower a sound, besides the
// model's own wall term (`muffle_factor`).
enum class Walls {
    open,           // not counted
    counted,        // `wall_muffle_ds` added after `boost_ds`
    counted_first,  // added before `boost_ds` (the sum then held at 0 at most)
};
// How a source on another floor is heard. Always: farther by FLOOR_VERTICAL_TILES a level and
// low-passed (`cross_floor_muffle`). Besides that (`cross_floor_penalty`):
enum class FloorRule {
    distance,  // nothing more
    quiet,     // not heard through a solid floor, only through an opening near the source
    loud,      // heard through the solid floor one level away, VERTICAL_PENALTY_DS quieter
};
struct Point {
    double x = 0.0;
    double y = 0.0;
};
struct Listener {
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;  // degrees
};
struct Placement {
    // What plays: `file`, or, when `choose_file` is set, what it answers once the sound is known to
    // be heard (so a random variant is drawn only for a sound that plays). "" plays nothing.
    std::string file{};
    std::function<std::string()> choose_file{};
    // Where: none plays the sound centred and unplaced.
    std::optional<Point> at{};
    std::optional<int> floor{};  // the source's floor; none: the listener's
    FloorRule through_floor = FloorRule::distance;
    double range = DEFAULT_RANGE;  // tiles
    double muffle_factor = 0.0;    // the model's own wall term (0: off)
    Walls walls = Walls::open;
    // Added to the model's level (hundredths of a decibel), the sum held at 0 at most: a volume
    // setting's offset, a boost.
    double boost_ds = 0.0;
    bool scoped = true;                  // a raised scope moves the listener forward
    std::optional<Listener> listener{};  // none: the player
    // The mixer level and pan to play at in place of the placed ones (a producer that scales or
    // smooths the level itself); the source still decides whether it is heard and its 3-D angle.
    std::optional<double> volume{};
    std::optional<double> pan{};
    // Passed to the manager's `play`.
    int status = -1;
    bool loop = false;
    bool no_steal = false;
    double pitch = 1.0;
    bool mono = false;
    // Kept placed while the listener moves (`track_sound` at the source with `range`).
    bool track = false;
};
// How a placement is heard: the DirectSound volume and pan after every term, and the low-pass taps
// of the floors between (0 none).
struct Heard {
    double volume;
    double pan;
    int muffle;
};

// How the placement would be heard now; none when it is not. Leaves no angle behind. A centred
// placement is heard at 0 (full), centred.
std::optional<Heard> hear(const Placement& placement);
// Places and plays the sound; its channel id, 0 when nothing plays.
ChannelId play_at(const Placement& placement);
// Re-levels and re-pans a running sound from its placement (its file, loop and pitch flags are not
// used); false, the sound left as it was, when the source is not heard.
bool relevel_at(ChannelId channel_id, const Placement& placement);
// A plain cue: unplaced, centred, at full volume (the hearing balance applied to its pan, as to every
// pan on the DirectSound scale).
inline ChannelId play_centred(const std::string& file) { return play_at({.file = file}); }
// The mixer's own centre, for a `Placement::pan`: no hearing balance.
inline constexpr double MIXER_CENTRE = 0.0;

// ---- 3-D hand-over ----
//
// While 3-D audio is on (`hrtf_enabled`), the positional model leaves the source's angle relative to
// the heading for the next `play` or `update_channel`, which use it when it is at most 0.15 s old.

// Forgets the angle the positional model left (`play_at` does it for a sound that does not play).
void hrtf_clear_pending();
// True when 3-D audio is on and the back-end is up; starts it when it is down (at most one attempt a
// second, so a back-end that cannot start costs nothing per sound).
bool hrtf_active();
// After `hrtf_enabled` was flipped: stops every registered sound, then starts the back-end (its status
// text) or stops its voices ("off").
std::string hrtf_apply_toggle();

// ---- Positional model (DirectSound scale) ----

// (volume, pan) of a source heard from a listener: volume -10000 (silent) .. 0, pan -10000 .. 10000,
// each truncated toward zero. `max_distance` is the range in tiles, `muffle_factor` 0 switches the
// model's own wall term off, `scoped` moves the listener forward by a raised scope's reach, `vertical`
// is the extra distance of a source on another floor. A volume at or below -10000 is not heard; so is
// a position that is not a finite number.
std::pair<int, int> sound2D_ds(double listener_x, double listener_y, double listener_angle, double source_x,
                               double source_y, double max_distance = DEFAULT_RANGE, double muffle_factor = 0.0,
                               bool scoped = true, double vertical = 0.0);
// `sound2D_ds` with, for a volume that is heard, the term `wall_muffle_ds` gives between the listener
// (where it stands, not moved by a scope) and the source; 0 for a volume that is not heard. The walls
// are counted once when the model's own wall term already counted them from that point.
struct LevelAndWalls {
    int volume;
    int pan;
    int wall_ds;
};
LevelAndWalls sound2D_ds_and_walls(double listener_x, double listener_y, double listener_angle, double source_x,
                                   double source_y, double max_distance = DEFAULT_RANGE,
                                   double muffle_factor = 0.0, bool scoped = true, double vertical = 0.0);
// The number of ray samples (0 .. 10) between two points that fall in wall tiles of the base map; 5
// when the ray leaves the map.
int muffled(double a1, double b1, double a2, double b2, bool debug = false);

// ---- Walls and floors ----

// Volume penalty of one wall sample.
inline constexpr int WALL_PENALTY_DS = -310;
// Volume penalty of a loud sound heard through the solid floor one level away.
inline constexpr int VERTICAL_PENALTY_DS = -620;
// Extra straight-line distance, in tiles, for each level between two floors.
inline constexpr double FLOOR_VERTICAL_TILES = 10.0;
// Radius in tiles around the source within which an air tile of the upper floor is an opening.
inline constexpr int FLOOR_OPENING_RADIUS = 3;
// Low-pass strengths (taps): heard through an opening, and through the solid floor.
inline constexpr int MUFFLE_TAPS_OPENING = 3;
inline constexpr int MUFFLE_TAPS_FLOOR = 7;

// 0, or the wall count between the two points times WALL_PENALTY_DS.
int wall_muffle_ds(double x1, double y1, double x2, double y2);
double floor_vertical_distance(int src_floor, int listener_floor);
// True when an air tile of the upper of the two floors lies within `radius` tiles of the source's tile.
bool floor_opening_near(int src_floor, int listener_floor, double sx, double sy,
                        int radius = FLOOR_OPENING_RADIUS);
// The low-pass strength for a source on another floor: 0 on the same level, else 3 or 7.
int cross_floor_muffle(int src_floor, int listener_floor, std::optional<double> sx = std::nullopt,
                       std::optional<double> sy = std::nullopt);
// 0.0 or VERTICAL_PENALTY_DS, or none when the source is not heard at all.
std::optional<double> cross_floor_penalty(int src_floor, int listener_floor, bool loud,
                                          std::optional<double> sx = std::nullopt,
                                          std::optional<double> sy = std::nullopt);

// ---- Linear model, behind angle and tremolo (offered, not used by the game) ----

// (gain 0 .. 1, pan -1 .. 1) on the mixer's scale.
std::pair<double, double> sound2D(double listener_x, double listener_y, double listener_angle, double source_x,
                                  double source_y, double max_distance = DEFAULT_RANGE, double muffle_factor = 0.0);
// Degrees off the listener's heading, 0 ahead .. 180 behind.
double get_behind_angle(double listener_x, double listener_y, double listener_angle, double source_x,
                        double source_y);

struct TremoloPreset {
    double freq;       // Hz
    int depth;         // hundredths of a decibel
    const char* label;
};
inline constexpr std::array<TremoloPreset, 4> TREMOLO_PRESETS{{
    {4.5, 400, "4.5 Hz, 400 depth"},
    {4.5, 250, "4.5 Hz, 250 depth"},
    {6.5, 400, "6.5 Hz, 400 depth"},
    {6.5, 250, "6.5 Hz, 250 depth"},
}};
int get_tremolo_preset();
// Selects the row `preset` modulo the number of rows; its description.
std::string set_tremolo_preset(long long preset);
std::string get_tremolo_description();
// A source behind the listener (more than 90 degrees off) swings by up to 400 at `tremolo_freq` Hz.
double apply_behind_wobble(double ds_volume, double behind_angle);

// ---- Tracked and sweeping sounds ----

// Where a tracked channel's source stands, and the range it was played with.
struct TrackedSound {
    double source_x = 0.0;
    double source_y = 0.0;
    double max_distance = DEFAULT_RANGE;
};
// A straight movement of a tracked source (monotonic seconds).
struct SoundSweep {
    double sx = 0.0, sy = 0.0, ex = 0.0, ey = 0.0;
    double t0 = 0.0;
    double dur = 0.01;
    // The same two times in whole nanoseconds, which the sweep's end is decided by: seconds of a
    // clock days past boot lose the last nanoseconds of a 10 ms sweep.
    std::int64_t t0_ns = 0;
    std::int64_t dur_ns = 10'000'000;
};

// Keeps a playing sound placed while the listener moves; id 0 is ignored.
void track_sound(ChannelId channel_id, double source_x, double source_y, double max_distance = DEFAULT_RANGE);
void untrack_sound(ChannelId channel_id);
void update_tracked_position(ChannelId channel_id, double source_x, double source_y);
// Re-levels and re-pans every tracked channel from the listener (each primary tick).
void tracksounds(double listener_x, double listener_y, double listener_angle);
// Tracks the channel at (sx, sy) and moves it to (ex, ey) over `duration` seconds (at least 0.01).
void sweep_sound(ChannelId channel_id, double sx, double sy, double ex, double ey, double duration,
                 double max_distance = DEFAULT_RANGE);
void update_sweeping_sounds();

// ---- Delayed sounds (`gs->delayed_sounds`) ----

// Appends a plain entry due `delay_ms` after now on the media clock.
void queue_delayed_sound(const std::string& sound_path, double ds_volume, double ds_pan, long long delay_ms = 150,
                         double freq = 1.0);
// Plays every entry that has come due, positional ones placed from the listener now.
void process_delayed_sounds();

// ---- 3-D previews ----

// A sound at `angle_deg` around the head (0 ahead, +90 right) at the mixer gain `volume` (none: the
// menu volume); the channel id, 0 when nothing played.
ChannelId hrtf_preview_play(const std::string& name, double angle_deg,
                            std::optional<double> volume = std::nullopt);
void hrtf_preview_update(ChannelId channel_id, double angle_deg, std::optional<double> volume = std::nullopt);

// The module's table.
struct Api {
    static constexpr std::uint32_t VERSION = 5;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&sound::init_sound) init_sound;
    decltype(&sound::get_sound_manager) get_sound_manager;
    decltype(&sound::find_sound) find_sound;
    decltype(&sound::numbered_variant) numbered_variant;
    decltype(&sound::lowpass_samples) lowpass_samples;
    decltype(&sound::ds_volume_to_mixer) ds_volume_to_mixer;
    decltype(&sound::ds_pan_to_mixer) ds_pan_to_mixer;
    decltype(&sound::menu_scale) menu_scale;
    decltype(&sound::makesound) makesound;
    decltype(&sound::makesound_positional) makesound_positional;
    decltype(&sound::setvol) setvol;
    decltype(&sound::setpan) setpan;
    decltype(&sound::stopsound) stopsound;
    decltype(&sound::stopsounds) stopsounds;
    decltype(&sound::hrtf_clear_pending) hrtf_clear_pending;
    decltype(&sound::hrtf_active) hrtf_active;
    decltype(&sound::hrtf_apply_toggle) hrtf_apply_toggle;
    decltype(&sound::sound2D_ds) sound2D_ds;
    decltype(&sound::muffled) muffled;
    decltype(&sound::wall_muffle_ds) wall_muffle_ds;
    decltype(&sound::floor_vertical_distance) floor_vertical_distance;
    decltype(&sound::floor_opening_near) floor_opening_near;
    decltype(&sound::cross_floor_muffle) cross_floor_muffle;
    decltype(&sound::cross_floor_penalty) cross_floor_penalty;
    decltype(&sound::sound2D) sound2D;
    decltype(&sound::get_behind_angle) get_behind_angle;
    decltype(&sound::get_tremolo_preset) get_tremolo_preset;
    decltype(&sound::set_tremolo_preset) set_tremolo_preset;
    decltype(&sound::get_tremolo_description) get_tremolo_description;
    decltype(&sound::apply_behind_wobble) apply_behind_wobble;
    decltype(&sound::track_sound) track_sound;
    decltype(&sound::untrack_sound) untrack_sound;
    decltype(&sound::update_tracked_position) update_tracked_position;
    decltype(&sound::tracksounds) tracksounds;
    decltype(&sound::sweep_sound) sweep_sound;
    decltype(&sound::update_sweeping_sounds) update_sweeping_sounds;
    decltype(&sound::queue_delayed_sound) queue_delayed_sound;
    decltype(&sound::process_delayed_sounds) process_delayed_sounds;
    decltype(&sound::hrtf_preview_play) hrtf_preview_play;
    decltype(&sound::hrtf_preview_update) hrtf_preview_update;
    decltype(&sound::sound2D_ds_and_walls) sound2D_ds_and_walls;
    decltype(&sound::hear) hear;
    decltype(&sound::play_at) play_at;
    decltype(&sound::relevel_at) relevel_at;
};
const Api& api();

}  // namespace sound
