#include "systems/world_random.h"

namespace world_random {

std::mt19937& generator() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}

void seed(unsigned value) { generator().seed(value); }

int uniform(int lo, int hi) {
    if (hi <= lo) return lo;
    return std::uniform_int_distribution<int>(lo, hi)(generator());
}

}  // namespace world_random
