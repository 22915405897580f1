#pragma once
// The stamina model (extension module `stamina`): the client's own account of how tired the player
// is. Running drains it, panicking drains it faster and wears down the ceiling it recovers to, a
// melee swing spends a cost and holds recovery back, and standing still recovers it in two phases:
// first the current amount and the ceiling close on each other (a second wind), then both rise
// together to the full ceiling. One step per primary tick; nothing is reported to the server.
//
// Amounts are stamina points; rates are per primary tick (70 ms). Main thread only.
#include <cstdint>
#include <tuple>
#include <utility>

namespace stamina {

// The base ceiling; also the full width of the status panel's stamina bars.
inline constexpr double CAP = 300.0;

// Current and present ceiling := the full ceiling (`CAP` plus the spawn bonus); no exertion.
void reset();
// Adopts the server's amounts at game start: a non-positive or non-finite amount resets to full;
// otherwise the ceiling is held within [half the full ceiling, the full ceiling] and the current
// amount at most the ceiling.
void seed(double cur, double max_);
// (current, present ceiling).
std::pair<double, double> bars();
// Current divided by the present ceiling, at most 1.0; 1.0 when the ceiling is 0 or less.
double factor();
// (factor, current, full ceiling): what the stamina readout speaks.
std::tuple<double, double, double> status();
// A melee swing's or bayonet thrust's exertion: a positive cost is taken (never below 30 % of the
// ceiling) and recovery waits `SWING_DELAY` ticks. Returns the factor from before the cost.
double spend(double cost);
// One primary tick of the model; reads `moved`, `panic`, `isdead`, `movespeed`, `is_zombie` and the
// equipped item.
void tick();

struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&stamina::tick) tick;
    decltype(&stamina::status) status;
    decltype(&stamina::bars) bars;
    decltype(&stamina::factor) factor;
    decltype(&stamina::reset) reset;
    decltype(&stamina::seed) seed;
    decltype(&stamina::spend) spend;
};
const Api& api();

namespace detail {
// The model's three values.
struct State {
    double cur;
    double max;
    int exert;
};
State state();
// Back to the values the module has when it loads (300, 300, no exertion).
void reload();
}  // namespace detail

}  // namespace stamina
