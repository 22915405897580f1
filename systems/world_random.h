#pragma once
// The random generator of the world's sounds (variants, rare emitters, rattles): one generator for
// all of them, which tests seed to make a run repeatable.
#include <random>

namespace world_random {

std::mt19937& generator();
void seed(unsigned value);
// A whole number from `lo` to `hi`, both included (`lo` when `hi` is below it).
int uniform(int lo, int hi);

}  // namespace world_random
