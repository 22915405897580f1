// One predicted shot in a busy scene: 300 zombies and 50 zombie players around the player on a
// 1000 x 1000 map with scattered walls; the wall trace, the radius tests and the impact sound
// (through the real sound engine's pack look-up and positional model, into a manager that only
// counts: a run that played no impact fails). The target: under 20 microseconds a shot.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bench_checks.h"
#include "config.h"
#include "game_state.h"
#include "network/shots.h"
#include "systems/sound/sound_internal.h"
#include "systems/sound_names.h"
#include "tests/support/fake_sound.h"
#include "real_time_and_chance.h"

namespace {

// The real clock and generator in a registry of the benchmark's own.
const registry::Store& g_registry = benchprog::time_and_chance();

namespace fs = std::filesystem;

class CountingManager final : public tbtest::QuietSoundManager {
public:
    long long plays = 0;
    sound::ChannelId play(const std::string&, double, double, int, bool, bool, double, bool, int) override {
        return ++plays;
    }
};

struct Scene {
    GameState state;
    CountingManager manager;
    weapons::WeaponDefinition rifle;
    Scene() {
        gs = &state;
        const fs::path dir = fs::temp_directory_path() / "tarrowby-shots-bench";
        for (const char* folder : {"sounds/Zombies/Normal", "sounds/Weapons/Gun"}) fs::create_directories(dir / folder);
        for (const char* name : {"Zombies/Normal/Bullet1.ogg", "Zombies/Normal/Bullet2.ogg", "Zombies/Normal/Bullet3.ogg",
                                 "Zombies/Normal/Bullet4.ogg", "Weapons/Gun/Wall.ogg"})
            std::ofstream(dir / "sounds" / name) << "x";
        config::init(dir.string());
        sound::detail::reset_sound_module(&manager);
        sound::detail::build_sound_index(config::SOUND_PATH);
        sound_names::forget();

        std::mt19937 rng(7);
        state.mapwidth = state.mapheight = 1000;
        state.tile = Grid(1000, 1000);
        for (int x = 1; x <= 1000; ++x)
            for (int y = 1; y <= 1000; ++y) state.tile[x][y] = rng() % 20 == 0 ? 2 : 1;
        state.tiletype_lookup = {{1, 1}, {2, 2}};
        state.mya = state.myb = 500.0;
        std::uniform_real_distribution<double> around(470.0, 530.0);
        for (int i = 1; i <= 300; ++i) {
            MpZombie z;
            z.type = 1 + static_cast<int>(rng() % 15);
            z.x = around(rng);
            z.y = around(rng);
            state.mp_zombies[i] = z;
        }
        for (int i = 1; i <= 50; ++i) {
            MpPlayer p;
            p.name = "Z" + std::to_string(i);
            p.x = around(rng);
            p.y = around(rng);
            p.zombie = true;
            state.mp_players[i] = p;
        }
        rifle.folder = "Gun";
        rifle.hit_type = "Bullet";
    }
};

void BM_PredictedShot(benchmark::State& st) {
    benchcheck::Run run(st);
    static Scene scene;
    int heading = 0;
    double now = 0.0;
    std::int64_t impacts = 0;
    const long long plays = scene.manager.plays;
    for (auto _ : st) {
        scene.state.mytheda = (heading++ % 72) * 5.0;
        now += 0.07;
        const bool played = network::detail::predict_shot_impact("Rifle", scene.rifle, "", "Bullet", now);
        impacts += played;
        benchmark::DoNotOptimize(played);
    }
    run.did("impacts", static_cast<double>(impacts));
    run.did("sounds_played", static_cast<double>(scene.manager.plays - plays));
}
BENCHMARK(BM_PredictedShot);

}  // namespace
