// One primary tick of a busy offline scene: the real program's modules with the extension
// libraries loaded from the built program folder, the bundled map, hundreds of zombies and players
// and dozens of loot items near the player, the player walking. Headless: SDL's dummy video and
// audio drivers (set here unless already set).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "config.h"
#include "game.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "modules.h"
#include "registry.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/speech.h"
#include "systems/volume_overrides.h"
#include "utils/math.h"

namespace {

namespace fs = std::filesystem;

// The program's registry with its own tables and the seven extension libraries, as at start-up.
registry::Store& bound_registry() {
    static registry::Store store;
    static bool bound = false;
    if (!bound) {
        registry::bind(&store);
        modules::register_program_tables(store);
        const std::string internal = std::string(TB_GAME_DIR) + "/_internal";
        modules::bind_extensions(store, internal);
        registry::load_extension(store, internal, "stamina");
        bound = true;
    }
    return store;
}

// A program folder of its own (the player's files are written there), with the bundled maps.
std::string program_folder() {
    const fs::path dir = fs::temp_directory_path() / "tarrowby-game-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(TB_GAME_DIR) / "maps", dir / "maps", fs::copy_options::recursive);
    return dir.string();
}

void BM_PrimaryTickBusyOfflineScene(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    config::init(program_folder());
    bound_registry();
    Game game(nullptr);
    GameState& s = *gs;
    s.cycletype = 0;
    for (int i = 1; i <= 300; ++i) {
        MpZombie z;
        z.x = z.px = s.mya + (i % 40) - 20;
        z.y = z.py = s.myb + (i / 40) - 4;
        z.state = i % 5;
        s.mp_zombies[i] = z;
    }
    for (int i = 1; i <= 200; ++i) {
        MpPlayer p;
        p.name = "player" + std::to_string(i);
        p.x = p.px = s.mya + (i % 30) - 15;
        p.y = p.py = s.myb + (i / 30) - 3;
        p.bot = i % 3 == 0;
        s.mp_players[i] = p;
    }
    for (int i = 1; i <= 40; ++i) {
        MapLoot l;
        l.x = s.mya + i % 8;
        l.y = s.myb + i / 8;
        l.name = i % 5 ? "Ammo" : "Crate";
        const LootId id = std::int64_t{i};
        s.map_loot.insert_or_assign(id, l);
    }
    const double x0 = s.mya;
    int step = 0;
    for (auto _ : state) {
        s.mya = x0 + (step++ % 20) * 0.25;  // walking across zone borders
        game.timer2_tick();
    }
}
BENCHMARK(BM_PrimaryTickBusyOfflineScene)->Unit(benchmark::kMicrosecond);

}  // namespace
