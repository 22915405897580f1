#pragma once
// The stamina model (extension module `stamina`).
#include <cstdint>
#include <utility>
#include <tuple>

namespace stamina {

// The largest stamina any character can have; it scales the status panel's bars.
inline constexpr double CAP = 300.0;

// Advances the model by one primary tick.
void tick();
// (speed factor 0..1, current stamina, stamina cap); only spoken.
std::tuple<double, double, double> status();
// (current stamina, maximum stamina).
std::pair<double, double> bars();
// Current divided by maximum, at most 1.0; 1.0 when the maximum is 0 or less.
double factor();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    void (*tick)();
    std::tuple<double, double, double> (*status)();
    std::pair<double, double> (*bars)();
    double (*factor)();
};
const Api& api();

}  // namespace stamina
