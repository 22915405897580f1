#pragma once
// The 3-D audio back-end: binaural (HRTF) rendering of positional sounds on OpenAL Soft.
//
// OpenAL Soft serves only as a directional filter. Its distance model is off; every voice is
// listener-relative and sits on the unit circle around the listener at the sound's angle relative
// to the player's facing; the listener never moves. The sound engine has already applied distance,
// walls, floors and the volume rules to the gain it hands in, so levels are the same with 3-D audio
// on or off. The library ("libopenal.so.1") is loaded at run time by path: first from the program
// folder, then from the folder of the program's own modules, then through the system's loader.
//
// Every call is serialised under the back-end's own re-entrant lock and never throws. Source ids are
// OpenAL source names; the back-end hands a source out again once its voice has ended or was stopped.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hrtf {

// Sources generated once at start and recycled: enough for every positional sound of a busy scene,
// few enough to stay within what a software mixer renders comfortably per period.
inline constexpr int SOURCE_POOL = 48;
// The mixing rate asked of the device; a dataset switch keeps the rate the device was opened with.
inline constexpr int MIX_FREQUENCY = 44100;
// The library's file name (first in the program folder, then the modules' folder, then the system's).
inline constexpr const char* LIBRARY_NAME = "libopenal.so.1";

// Starts the engine when it is down (configuration, library, device, context, dataset, pool); its
// status text: "HRTF enabled", "HRTF filter {status} - 3D routing active without it", or a text
// beginning "HRTF unavailable: ". While up it returns the kept status and changes nothing.
std::string init();
// True while the device and context are up (also when the HRTF filter itself is off).
bool ready();
// The datasets the device offers, in its order; indices are those `select_profile` takes.
std::vector<std::string> profiles();
// The active dataset's name; "" when none.
std::string current_profile();
// Switches the dataset live; false when the engine is down, the index is outside the datasets or the
// device refuses. Storing the name in `hrtf_profile` is the caller's task.
bool select_profile(int index);
// Whether the HRTF filter itself is active.
bool hrtf_filter_on();
// The status text ("not initialized" while down and never started).
std::string hrtf_status();

// Starts a listener-relative voice of the file at `angle_deg` (0 ahead, +90 right, 180 behind) with
// the final linear gain (held within 0..1), the pitch (held within 0.25..4; 0 counts as 1) and the
// cross-floor low-pass width `muffle` (taps; below 2 none). With every source busy it takes over the
// quietest voice unless `no_steal`. Its source id, or none (engine down, sound undecodable, no source,
// an OpenAL error).
std::optional<int> play(const std::string& filepath, double gain, double angle_deg, bool loop = false,
                        double pitch = 1.0, bool no_steal = false, int muffle = 0);
// Sets the gain and/or moves the voice; a source it does not hold is ignored.
void update(int source, std::optional<double> gain = std::nullopt, std::optional<double> angle_deg = std::nullopt);
// Whether the voice still plays; a finished voice's source returns to the free pool.
bool is_playing(int source);
void stop(int source);
// Stops every voice; nothing while the engine is down.
void stop_all();
// Tears the engine down; safe at any time, also when it never started.
void shutdown();

// Writes the OpenAL Soft configuration and sets `ALSOFT_CONF` for this process when it is not set
// already. `init` does it too; the program calls it at start-up, before any thread runs, since changing
// the environment is not safe while other threads may read it. The file lies in the program folder
// (CONFIG_NAME), so another copy of the game, or another user's, never rewrites the configuration
// this one's OpenAL Soft reads later.
void configure_alsoft();
// The configuration written for OpenAL Soft, in the program folder (the file beside the library named
// "alsoft.ini" is a shipped one, which this one takes as its base).
inline constexpr const char* CONFIG_NAME = "tarrowby2_alsoft.ini";

// The table the sound engine binds.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&hrtf::init) init;
    decltype(&hrtf::ready) ready;
    decltype(&hrtf::play) play;
    decltype(&hrtf::update) update;
    decltype(&hrtf::is_playing) is_playing;
    decltype(&hrtf::stop) stop;
    decltype(&hrtf::stop_all) stop_all;
    decltype(&hrtf::shutdown) shutdown;
};
const Api& api();

namespace detail {
// The listener-space position of an angle: (sin, 0, -cos) of the angle in radians.
struct Position {
    float x, y, z;
};
Position angle_to_pos(double angle_deg);
// The status word for a value of ALC_HRTF_STATUS_SOFT, and whether the filter counts as on.
std::string status_name(int value);
bool status_is_on(int value);
// The library candidates in the order they are tried; the last is a plain name for the system loader.
std::vector<std::string> library_candidates();
// Replaces the candidates (tests: a library that does not exist); none restores the real ones.
void set_library_candidates(std::optional<std::vector<std::string>> candidates);
// The game's dataset folder: "hrtf" in the program folder, else in the modules' folder; none.
std::optional<std::filesystem::path> local_hrtf_dir();
// Where the generated configuration is written: CONFIG_NAME in the program folder.
std::filesystem::path writable_config_path();
// The "hrtf-paths" value for the game's dataset folder: "$" doubled, as OpenAL Soft reads it, and a
// closing comma, which keeps its own places (the system's datasets) searched after the game's.
std::string hrtf_paths_value(const std::string& folder);
// Deletes byte-identical copies of the game's datasets from the shared folder under `APPDATA`.
void cleanup_global_datasets();
bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b);
// The recorded gain of a busy voice (before clamping); none for a source not in use.
std::optional<double> recorded_gain(int source);
// How many sources are free.
int free_sources();
}  // namespace detail

}  // namespace hrtf
