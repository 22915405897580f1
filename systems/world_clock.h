#pragma once
// The one clock every module reads for the game's time (the game loop and the key repeat, the session,
// the sound engine, movement, the weapons' charge, the view, the tracker, the world's and the players'
// voices, the screen reader's check, the menus' moving sounds): a table in the registry, so a test puts
// a clock it steps in its place. Its readings are the media layer's tick counter, the monotonic clock
// (in two units) and the wall clock. Main thread only, like every call through the registry.
#include <cstdint>

namespace world_clock {

// Milliseconds since the media layer started (SDL's tick counter): the game loop, delayed sounds, stuns.
std::int64_t media_ms();
// The monotonic clock (the steady clock) in nanoseconds and in seconds: two units of one clock.
std::int64_t monotonic_ns();
double monotonic_s();
// The wall clock: seconds since the epoch.
double wall_s();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&world_clock::media_ms) media_ms;
    decltype(&world_clock::monotonic_ns) monotonic_ns;
    decltype(&world_clock::monotonic_s) monotonic_s;
    decltype(&world_clock::wall_s) wall_s;
};
// The real clocks.
const Api& api();

}  // namespace world_clock
