// The weapon queries the primary tick asks every tick (movement's speed factor, the weapon tick's
// scope step) and the class listing behind a class key, with a full inventory and the offline table.
// Each run checks what it was answered: a slowing load, a scope's reach, the weapons of the class.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_checks.h"
#include "combat/weapons/weapons.h"
#include "combat/weapons/weapons_internal.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "registry.h"
#include "tests/support/test_registry.h"

namespace {

// A full inventory of weapons and ammunition, the "Anzio 20mm" in hand with its scope raised.
struct Scene {
    GameState state;
    tbtest::TestRegistry store;
    Scene() {
        gs = &state;
        registry::bind(&store);
        int n = 0;
        for (const auto& [name, row] : weapons::WEAPON_DATA()) {
            if (n++ == 35) break;
            inventory::add_item(name, 1);
            if (!row.ammo_type.empty()) inventory::add_item(row.ammo_type, 30);
        }
        if (inventory::find_item("Anzio 20mm") <= 0) inventory::add_item("Anzio 20mm", 1);  // before the slots fill
        for (int i = gs->items + 1; i <= inventory::MAX_SLOTS; ++i) inventory::add_item("Stone " + std::to_string(i));
        const int slot = inventory::find_item("Anzio 20mm");
        gs->myweapon = slot;
        weapons::detail::state().mode_sel[gs->item[slot]] = "scope";
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_SpeedMult(benchmark::State& st) {
    benchcheck::Run run(st);
    scene();
    for (auto _ : st) benchmark::DoNotOptimize(weapons::speed_mult());
    run.did("speed_factor", weapons::speed_mult(), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_SpeedMult);

void BM_ScopeDistance(benchmark::State& st) {
    benchcheck::Run run(st);
    scene();
    for (auto _ : st) benchmark::DoNotOptimize(weapons::scope_distance());
    run.did("scope_tiles", weapons::scope_distance(), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ScopeDistance);

void BM_SlotsOfClass(benchmark::State& st) {
    benchcheck::Run run(st);
    scene();
    for (auto _ : st) benchmark::DoNotOptimize(weapons::detail::slots_of_class(weapons::CLS_ASSAULT));
    run.did("slots", static_cast<double>(weapons::detail::slots_of_class(weapons::CLS_ASSAULT).size()),
            benchmark::Counter::kDefaults);
}
BENCHMARK(BM_SlotsOfClass);

}  // namespace
