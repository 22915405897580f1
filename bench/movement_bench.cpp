// One primary tick of the player's own movement on a large map: turning, walking two directions with
// collision, the footstep cadence (a footstep every fourth tick) and the stamina model. The map,
// turning, movement and footsteps are the real modules, the stamina model the built library loaded
// from the program folder; the sound engine and the weapons are stand-ins that answer at once, so the
// figure is this code's own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/player/player.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"

namespace {

namespace fs = std::filesystem;

constexpr int SIDE = 500;  // tiles a side

long long g_plays = 0;  // footsteps and wall-hits played

weapons::WeaponTable& weapon_table() {
    static weapons::WeaponTable t{{"Crate", {"", true}}};
    return t;
}

// A SIDE x SIDE map file: grass with one wall tile in seven, a brick border, and a few surfaces.
fs::path write_map(const fs::path& dir) {
    std::mt19937 rng(11);
    std::ofstream f(dir / "big");
    f << "3\n" << 0x00FF00 << "\n1\nGrass\nGrass\n" << 0x404080 << "\n2\nBrick\nBrick.wav\n"
      << 0x808080 << "\n1\nGravel\nGravel\n";
    f << "1\n1\n0\n0\n0\n10\n0\n0\n" << SIDE << "\n" << SIDE << "\n";
    for (int x = 1; x <= SIDE; ++x)
        for (int y = 1; y <= SIDE; ++y) {
            const bool border = x == 1 || y == 1 || x == SIDE || y == SIDE;
            const int t = border || rng() % 7 == 0 ? 2 : rng() % 3 == 0 ? 3 : 1;
            f << t << "\n0\n0\n0\n0\n";
        }
    f << "0\n0\n0\n";
    return dir / "big";
}

void BM_PrimaryTickOfMovementFootstepsAndStamina(benchmark::State& state) {
    static registry::Store store;
    registry::bind(&store);
    modules::register_program_tables(store);
    static const sound::Api sound_table{
        .find_sound = [](const std::string& path) { return path; },
        .makesound = [](const std::string&, double, double, int, int, double, bool, bool, bool, int) {
            return sound::ChannelId{++g_plays};
        },
    };
    static const weapons::Api weapons_table{
        .weapon_data = []() -> weapons::WeaponTable& { return weapon_table(); },
        .speed_mult = [] { return 1.0; },
    };
    store.add("sound", &sound_table);
    store.add("weapons", &weapons_table);
    registry::load_extension(store, std::string(TB_GAME_DIR) + "/_internal", "stamina");

    const fs::path dir = fs::temp_directory_path() / "tarrowby-movement-bench";
    fs::create_directories(dir);
    config::init(dir.string());
    write_map(dir);
    if (!map::load_and_apply_map("big", dir.string())) {
        state.SkipWithError("the map did not load");
        return;
    }
    GameState& s = *gs;
    player::init_player();
    stamina::reset();
    s.mya = s.myb = SIDE / 2.0;
    s.mytheda = s.mytheda2 = 0;
    g_plays = 0;
    s.goingforward = s.stepright = 1;  // forward and a side step: two steps a tick
    for (auto _ : state) {
        player::process_turning(20.0);  // a slow circle: 1.4 degrees a tick
        player::process_movement();
        stamina::tick();
        benchmark::DoNotOptimize(s.mya);
    }
    // About one in four ticks plays a footstep; the figure shows the cadence really ran.
    state.counters["sounds_per_tick"] = static_cast<double>(g_plays) / static_cast<double>(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_PrimaryTickOfMovementFootstepsAndStamina);

}  // namespace
