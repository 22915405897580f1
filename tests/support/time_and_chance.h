#pragma once
// The clock and the generator a test puts in its registry in place of the program's: a clock it steps,
// a generator it seeded, or draws it scripts. One of each at a time (the tables are plain functions, so
// their state is static): `install` starts each afresh.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "registry.h"
#include "support/test_registry.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"

namespace tbtest {

// The clock a test steps: each reading it steps is a value the test sets, starting at 0 (the wall clock
// at 0 s since the epoch); the readings it leaves out of `stepped` read the real clock.
struct SteppedClock {
    enum Reading : unsigned { MEDIA_MS = 1, MONOTONIC_NS = 2, MONOTONIC_S = 4, WALL_S = 8, ALL = 15 };
    static inline std::int64_t media_ms = 0;
    static inline std::int64_t monotonic_ns = 0;
    static inline double monotonic_s = 0.0;
    static inline double wall_s = 0.0;

    static void install(registry::Registry& r, unsigned stepped = ALL) {
        media_ms = 0;
        monotonic_ns = 0;
        monotonic_s = 0.0;
        wall_s = 0.0;
        stepped_ = stepped;
        static const world_clock::Api table{
            .media_ms = [] { return stepped_ & MEDIA_MS ? media_ms : world_clock::api().media_ms(); },
            .monotonic_ns = [] { return stepped_ & MONOTONIC_NS ? monotonic_ns : world_clock::api().monotonic_ns(); },
            .monotonic_s = [] { return stepped_ & MONOTONIC_S ? monotonic_s : world_clock::api().monotonic_s(); },
            .wall_s = [] { return stepped_ & WALL_S ? wall_s : world_clock::api().wall_s(); },
        };
        add_checked(r, "world_clock", table);
    }

private:
    static inline unsigned stepped_ = ALL;
};

// The generator seeded by the test: its draws repeat from run to run.
struct SeededRandom {
    static void install(registry::Registry& r, std::uint32_t seed) {
        generator().emplace(seed);
        static const world_random::Api table{
            .uniform = [](int lo, int hi) { return generator()->uniform(lo, hi); },
            .unit = [] { return generator()->unit(); },
        };
        add_checked(r, "world_random", table);
    }

private:
    static std::optional<world_random::Generator>& generator() {
        static std::optional<world_random::Generator> g;
        return g;
    }
};

// Draws the test scripts: whole numbers answer from a queue of values in order, and otherwise with
// `hi` (so a chance of 1 in N never comes up by itself and a variant number is the highest); every
// range asked is recorded. Real numbers answer 0.
struct ScriptedRandom {
    static inline std::vector<std::pair<int, int>> asked;
    static inline std::deque<int> answers;

    static void install(registry::Registry& r) {
        asked.clear();
        answers.clear();
        static const world_random::Api table{
            .uniform =
                [](int lo, int hi) {
                    asked.emplace_back(lo, hi);
                    if (answers.empty()) return hi;
                    const int v = answers.front();
                    answers.pop_front();
                    return v;
                },
            .unit = [] { return 0.0; },
        };
        add_checked(r, "world_random", table);
    }
};

}  // namespace tbtest
