// Loading a map of 2,000,000 cells from a gzip file, in both thin shapes and a square one: the time a
// load takes and the most heap it holds at once (a counter of every allocation of this program).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "../tests/systems/map/map_fixture.h"
#include "bench_checks.h"
#include "systems/map.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
    const std::size_t now = g_live.fetch_add(n) + n;
    std::size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation counted by the size the allocator gave it, so a release gives back the same.
void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(::malloc_usable_size(p));
    return p;
}
// The replacement pair allocates with malloc, so free is its match (the compiler sees only the names).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (!p) return;
    g_live.fetch_sub(::malloc_usable_size(p));
    std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;

void BM_LoadMap(benchmark::State& state) {
    benchcheck::Run run(state);
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const fs::path dir = fs::temp_directory_path() / ("tb_map_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "bench", std::ios::binary);
        f << maptest::gzip(maptest::uniform_map(width, height));
    }
    std::size_t peak = 0;
    double cells = 0;  // loaded
    for (auto _ : state) {
        const std::size_t before = g_live.load();
        g_peak.store(before);
        auto m = map::loadmap("bench", dir.string());
        benchmark::DoNotOptimize(m);
        if (!m || m->mapwidth != width) run.fail("the map did not load");
        else cells += static_cast<double>(m->mapwidth) * m->mapheight;
        peak = std::max(peak, g_peak.load() - before);
    }
    run.did("cells", cells);
    state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    fs::remove_all(dir);
}
BENCHMARK(BM_LoadMap)->Args({2'000'000, 1})->Args({1, 2'000'000})->Args({1000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace
