#pragma once
// For benchmarks that run the program's modules without the program's registry: a registry holding
// the real clock and generator (every module reads them through the registry), bound for the process
// before any benchmark runs.
#include "registry.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"

namespace benchprog {

inline registry::Store& time_and_chance() {
    static registry::Store store;
    static const bool bound = [] {
        store.add("world_clock", &world_clock::api());
        store.add("world_random", &world_random::api());
        registry::bind(&store);
        return true;
    }();
    (void)bound;
    return store;
}

}  // namespace benchprog
