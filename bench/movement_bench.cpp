// One primary tick of the player's own movement on a large map: turning, walking two directions with
// collision, the footstep cadence (a footstep every fourth tick) and the stamina model. The map,
// turning, movement and footsteps are the real modules, the stamina model the built library loaded
// from the program folder; the sound engine and the weapons are stand-ins that answer at once, so the
// figure is this code's own. The run counts what it did: ticks in which the player moved, footsteps
// and wall hits played.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_checks.h"
#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/player/player.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "tests/support/quiet_tables.h"
#include "tests/support/test_registry.h"

namespace {

namespace fs = std::filesystem;

constexpr int SIDE = 500;  // tiles a side
// Ticks within which the walk has played a footstep (about one tick in four that moves) and met a wall
// (one tile in seven is one): each comes within ten, these leave room.
constexpr benchmark::IterationCount FOOTSTEP_WITHIN = 20;
constexpr benchmark::IterationCount WALL_HIT_WITHIN = 50;

long long g_footsteps = 0;  // one-shots of the player's own feet
long long g_wall_hits = 0;  // cues of the obstacles walked into

weapons::WeaponTable& weapon_table() {
    static weapons::WeaponTable t = [] {
        weapons::WeaponTable table;
        table.insert_or_assign("Crate", {.carry = true});
        return table;
    }();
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

// The stand-ins: the pack holds every file asked for; a footstep and a wall hit are counted.
const sound::Api& sound_table() {
    static const sound::Api t = tbtest::quiet_rest(sound::Api{
        .find_sound = [](const std::string& path) { return path; },
        .makesound = [](const std::string&, double, double, int, int, double, bool, bool, bool, int) {
            return sound::ChannelId{++g_footsteps};
        },
        .play_at = [](const sound::Placement& p) {
            if (p.file.find("/Obstacles/") != std::string::npos) ++g_wall_hits;
            return sound::ChannelId{1};
        },
    });
    return t;
}

const weapons::Api& weapons_table() {
    static const weapons::Api t = tbtest::quiet_rest(weapons::Api{
        .weapon_data = []() -> weapons::WeaponTable& { return weapon_table(); },
        .speed_mult = [] { return 1.0; },
    });
    return t;
}

void BM_PrimaryTickOfMovementFootstepsAndStamina(benchmark::State& state) {
    benchcheck::Run run(state);
    static tbtest::TestRegistry store;
    registry::bind(&store);
    try {
        modules::register_program_tables(store);
        store.add("sound", &sound_table());
        store.add("weapons", &weapons_table());
        registry::load_extension(store, std::string(TB_GAME_DIR) + "/_internal", "stamina");
    } catch (const registry::TableError& e) {
        run.fail(e.what());
        return;
    }

    const fs::path dir = fs::temp_directory_path() / "tarrowby-movement-bench";
    fs::create_directories(dir);
    config::init(dir.string());
    write_map(dir);
    if (!map::load_and_apply_map("big", dir.string())) {
        run.fail("the map did not load");
        return;
    }
    GameState& s = *gs;
    player::init_player();
    stamina::reset();
    s.mya = s.myb = SIDE / 2.0;
    s.mytheda = s.mytheda2 = 0;
    g_footsteps = g_wall_hits = 0;
    long long moved = 0;  // ticks that took the player somewhere
    s.goingforward = s.stepright = 1;  // forward and a side step: two steps a tick
    for (auto _ : state) {
        const double a = s.mya, b = s.myb;
        player::process_turning(20.0);  // a slow circle: 1.4 degrees a tick
        player::process_movement();
        stamina::tick();
        moved += s.mya != a || s.myb != b;
        benchmark::DoNotOptimize(s.mya);
    }
    run.did("ticks_moved", static_cast<double>(moved));
    // The cadence and the collisions really ran.
    run.did("footsteps", static_cast<double>(g_footsteps), benchmark::Counter::kAvgIterations, FOOTSTEP_WITHIN);
    run.did("wall_hits", static_cast<double>(g_wall_hits), benchmark::Counter::kAvgIterations, WALL_HIT_WITHIN);
    fs::remove_all(dir);
}
BENCHMARK(BM_PrimaryTickOfMovementFootstepsAndStamina);

}  // namespace
