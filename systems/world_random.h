#pragma once
// The one random generator of the program: the world's sounds (variants, rare emitters, rattles), the
// player's footsteps, the voices of the horde and the crowd, voice prompts, the sound pack's numbered
// variants and the menus' random lines all draw from it. It is a table in the registry, so a test puts
// a generator of its own in its place: one it seeded (`Generator`), or draws it scripted. Main thread
// only, like every call through the registry.
#include <cstdint>
#include <random>

namespace world_random {

// A whole number from `lo` to `hi`, both included (`lo` when `hi` is below it).
int uniform(int lo, int hi);
// A real number from 0 (included) to 1 (excluded).
double unit();

// The generator and its draws: the program's table draws from one seeded from the system's entropy,
// a test's from one it seeded, so that both draw alike.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : engine_(seed) {}
    int uniform(int lo, int hi);
    double unit();

private:
    std::mt19937 engine_;
};

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&world_random::uniform) uniform;
    decltype(&world_random::unit) unit;
};
// The program's generator.
const Api& api();

}  // namespace world_random
