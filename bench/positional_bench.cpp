// A sound placed by the positional model with the wall penalty, as every producer places each sound
// it starts (`sound::hear`: the placement without the play) and the tracked sounds place each of their
// channels every primary tick: on a large map with walls
// scattered over it, sources at several distances around the listener.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_checks.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "real_time_and_chance.h"

namespace {

// The real clock and generator in a registry of the benchmark's own.
const registry::Store& g_registry = benchprog::time_and_chance();

// A 2000 by 2000 map, one tile in six a wall.
constexpr int MAP_SIDE = 2000;
constexpr int WALL_ONE_IN = 6;

struct World {
    GameState state;
    World() {
        gs = &state;
        std::mt19937 rng(8);
        state.mapwidth = state.mapheight = MAP_SIDE;
        state.tile.assign(MAP_SIDE + 1, std::vector<int>(MAP_SIDE + 1, 1));
        for (int x = 1; x <= MAP_SIDE; ++x)
            for (int y = 1; y <= MAP_SIDE; ++y)
                if (rng() % WALL_ONE_IN == 0) state.tile[x][y] = 2;
        state.tiletype_lookup = {{1, 1}, {2, 2}};
    }
};

World& world() {
    static World w;
    return w;
}

// Sources on a ring of the given radius around a listener in the middle of the map.
std::vector<std::pair<double, double>> ring(double radius, int count) {
    std::vector<std::pair<double, double>> s;
    for (int i = 0; i < count; ++i) {
        const double a = 6.283185307179586 * i / count;
        s.emplace_back(1000.5 + radius * std::cos(a), 1000.5 + radius * std::sin(a));
    }
    return s;
}

// One placed sound: the model and the wall penalty, the listener turning a little every call.
void BM_placed_through_walls(benchmark::State& st) {
    benchcheck::Run run(st);
    world();
    const auto sources = ring(static_cast<double>(st.range(0)), 64);
    std::size_t i = 0;
    double heading = 0.0;
    std::int64_t heard = 0;
    for (auto _ : st) {
        const auto [sx, sy] = sources[i];
        const auto h = sound::hear({.at = sound::Point{sx, sy},
                                    .walls = sound::Walls::counted,
                                    .listener = sound::Listener{1000.5, 1000.5, heading}});
        heard += h.has_value();
        benchmark::DoNotOptimize(h);
        i = (i + 1) % sources.size();
        heading += 0.7;
    }
    run.did("heard", static_cast<double>(heard));
}
BENCHMARK(BM_placed_through_walls)->Arg(5)->Arg(20)->Arg(40)->Arg(64);

// A busy tick: 64 sounds spread from 2 to 64 tiles away, each placed and muffled once.
void BM_busy_tick_of_64_sounds(benchmark::State& st) {
    benchcheck::Run run(st);
    world();
    std::vector<std::pair<double, double>> sources;
    for (int r = 2; r <= 64; r += 2)
        for (const auto& s : ring(r, 2)) sources.push_back(s);
    double heading = 0.0;
    std::int64_t heard = 0;
    for (auto _ : st) {
        for (const auto& [sx, sy] : sources) {
            const auto h = sound::hear({.at = sound::Point{sx, sy},
                                        .walls = sound::Walls::counted,
                                        .listener = sound::Listener{1000.5, 1000.5, heading}});
            heard += h.has_value();
            benchmark::DoNotOptimize(h);
        }
        heading += 5.0;
    }
    st.counters["sounds"] = static_cast<double>(sources.size());
    run.did("heard", static_cast<double>(heard));
}
BENCHMARK(BM_busy_tick_of_64_sounds)->Unit(benchmark::kMicrosecond);

}  // namespace
