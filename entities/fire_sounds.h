#pragma once
// Fire crackle over burning zombies, burning players and burning patches of ground: re-triggered
// one-shots that follow their source, the nearest served first, at most `MAX_FIRE_SOUNDS` at a time
// across all three kinds so a burning horde cannot flood the mixer. They never take over a channel.
#include <cstdint>
#include <map>

namespace fire_sounds {

inline constexpr int MAX_FIRE_SOUNDS = 5;
inline constexpr double FIRE_HEAR_DIST = 30.0;  // tiles

// One primary tick of fire crackle.
void process_fire_sounds();

namespace detail {
// Fire id -> the crackle channel of that patch.
const std::map<int, long long>& spot_channels();
void reset();
}  // namespace detail

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&fire_sounds::process_fire_sounds) process_fire_sounds;
};
const Api& api();

}  // namespace fire_sounds
