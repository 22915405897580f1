/*
 * Wraps one Mersenne Twister engine in whole-number and real draws, and fills the table with
 * lambdas that share a single generator, seeded on the first draw.
 */
#include "systems/world_random.h"

namespace world_random {

int Generator::uniform(int lo, int hi) {
    // The distribution requires lo <= hi; a range of one value also returns here, without
    // advancing the engine.
    if (hi <= lo) return lo;
    return std::uniform_int_distribution<int>(lo, hi)(engine_);
}

double Generator::unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

namespace {

Generator& program_generator() {
    static Generator generator{std::random_device{}()};
    return generator;
}

}  // namespace

const Api& api() {
    static const Api table{
        .uniform = [](int lo, int hi) { return program_generator().uniform(lo, hi); },
        .unit = [] { return program_generator().unit(); },
    };
    return table;
}

}  // namespace world_random
