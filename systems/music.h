#pragma once
// Region music on the mixer's music stream.
//
// Music sources are points of the map (entries of `loot` of type 8, file = track stem); the track of
// the source nearest the player plays. It fades out over the last `EDGE_WIDTH` tiles before the
// midline between the two nearest sources, switches track in silence there and fades back in, so a
// track never changes with a hard cut. Only the player's floor counts (else the ground floor's
// sources, else all); standing on a nest plays the nest track.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace music {

// Tiles of fade before the midline between the two nearest sources.
inline constexpr double EDGE_WIDTH = 25.0;
// The largest change of the stream's volume per step.
inline constexpr double FADE_STEP = 0.06;
// A new track is switched in only at or below this volume.
inline constexpr double SWITCH_THRESHOLD = 0.02;
inline constexpr const char* NEST_STEM = "Nest";

struct Source {
    double x = 0.0;
    double y = 0.0;
    int floor = 0;
    std::string stem;
};

// Collects the loaded map's sources (or the map's own track from its centre) and stops the music.
void init_music();
// One secondary tick of the music. Nothing while the mixer is closed. A map loaded without
// `init_music` (the offline start) has its sources collected on the first step.
void tick_music();

// The track of a map without music sources of its own; "" for a map not in the table.
std::string map_music(const std::string& map_name);
// "Music/{stem}.mp3", else "Music/{stem}.ogg" under the sound folder; "" when neither is a file or
// the stem would leave the pack.
std::string track_path(const std::string& stem);

namespace detail {
const std::vector<Source>& sources();
const std::optional<std::string>& current();
double volume();
// Forgets the sources, the track and the map they were collected for, and stops the stream.
void reset();
}  // namespace detail

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&music::tick_music) tick_music;
};
const Api& api();

}  // namespace music
