// The primary tick of the game object:
// - a busy offline scene: the real program's modules with the extension libraries loaded from the
//   built program folder, the bundled map, hundreds of zombies and players and dozens of loot items
//   near the player, the player walking;
// - as a player's machine runs it: besides, the demo sound pack and the real sound engine with 3-D
//   audio on OpenAL Soft (its null output), on the bundled map "multi1" 300 zombies and 50 players
//   (from a server tick applied to the world mirror), four trucks, 40 tracked loops kept playing through
//   every tick (counted after the run: a benchmark that lost one fails) and the long-range radar ring,
//   the player stepping and turning; and the same with the parse and apply of a busy 40 KB server tick
//   on every primary tick, as when one arrives.
// Each run counts what its ticks asked of the sound engine: in the offline scene, which has no pack,
// the files sought; with the demo pack, the sounds asked for and those that played. A run whose ticks
// asked nothing fails.
// Headless: SDL's dummy video and audio drivers (set here unless already set). The demo pack is the
// built program folder's "sounds" when it is there, else the build's (target demo_sounds), else one made
// once by tools/make_sound_pack.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "bench_program.h"
#include "busy_tick.h"
#include "config.h"
#include "game.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/message.h"
#include "network/session_local.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/volume_overrides.h"
#include "utils/math.h"

namespace {

namespace fs = std::filesystem;

using benchprog::bound_registry;
using benchprog::min_of;

std::string program_folder() { return benchprog::program_folder("tarrowby-game-bench"); }

// Ticks within which the scene's producers have asked the sound engine for something: each tick asks
// for a few (a zone's ambience, a zombie's growl by chance), so twenty leave no doubt.
constexpr benchmark::IterationCount SOUGHT_WITHIN = 20;

void BM_PrimaryTickBusyOfflineScene(benchmark::State& state) {
    benchcheck::Run run(state);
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
    const benchprog::SoundsStarted sounds;
    for (auto _ : state) {
        s.mya = x0 + (step++ % 20) * 0.25;  // walking across zone borders
        game.timer2_tick();
    }
    // No pack in this folder: the producers seek their files and find none.
    run.did("sounds_sought", static_cast<double>(benchprog::SoundsStarted::sought()),
            benchmark::Counter::kAvgIterations, SOUGHT_WITHIN);
}
BENCHMARK(BM_PrimaryTickBusyOfflineScene)->Unit(benchmark::kMicrosecond);

fs::path demo_pack() {
    const fs::path built = fs::path(TB_GAME_DIR) / "sounds";
    std::error_code ec;
    if (fs::exists(built / "Truck" / "Truckrun.ogg", ec)) return built;
    const fs::path build_pack = TB_DEMO_SOUNDS_DIR;  // the build's own (target demo_sounds)
    if (fs::exists(build_pack / "Truck" / "Truckrun.ogg", ec)) return build_pack;
    const fs::path made = fs::temp_directory_path() / "tarrowby-demo-pack";
    if (!fs::exists(made / "Truck" / "Truckrun.ogg", ec)) {
        const std::string cmd = "bash '" + std::string(TB_SOURCE_DIR) + "/tools/make_sound_pack' '" + made.string() +
                                "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the demo sound pack could not be made");
    }
    return made;
}

// The kept loops' sound, and the volume rule that raises it to full gain (a rule's percentage applies
// to the gain the positional model gives, and the gain is held at 1).
constexpr const char* LOOP_SOUND = "/Ambience/generator.ogg";
constexpr const char* LOOP_VOLUME_RULE = "ambience/generator.ogg=1000";

// The game benchmark's program folder with the demo pack, OpenAL Soft on its null output and the
// player's volume rules ("volumes.txt") raising the kept loops.
std::string program_folder_with_sounds() {
    const fs::path dir = program_folder();
    fs::create_directory_symlink(demo_pack(), dir / "sounds");
    std::ofstream(dir / "alsoft-null.conf") << "[general]\ndrivers = null\nhrtf = true\n";
    std::ofstream(dir / "volumes.txt") << LOOP_VOLUME_RULE << "\n";
    setenv("ALSOFT_CONF", (dir / "alsoft-null.conf").c_str(), 1);
    return dir.string();
}

// The player's spot on "multi1" and the square the server's entities are spread over around it.
constexpr double PLAYER_X = 24.0, PLAYER_Y = 17.0, SPREAD = 30.0;

// The tracked loops kept playing. A sound started with every 3-D voice busy takes over the quietest
// voice, and the scene's own sounds (50 players breathing, four trucks, zombies) keep the pool full on
// their own. So that no tick takes a kept loop's voice, the loops are the loudest voices in the pool
// (raised by the volume rule, and within LOOP_RING tiles of the player, where no wall lies between
// them, since a tracked sound behind walls is silenced and taken first), and they leave room in the
// pool for the tick's own sounds: the four trucks' two engine layers each.
constexpr int KEPT_LOOPS = hrtf::SOURCE_POOL - 8;
constexpr double LOOP_RING = 2.0;

const std::string& server_tick(int which) {
    static const std::string frames[2] = {
        benchtick::busy_tick(17, PLAYER_X - SPREAD / 2, PLAYER_Y - SPREAD / 2, SPREAD),
        benchtick::busy_tick(18, PLAYER_X - SPREAD / 2, PLAYER_Y - SPREAD / 2, SPREAD)};
    return frames[which & 1];
}

struct Scene {
    std::unique_ptr<Game> game;
    network::Session session;  // only its dispatcher: applies server ticks to the world mirror
    std::vector<sound::ChannelId> loops;

    Scene() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        config::init(program_folder_with_sounds());
        volume_overrides::load_volume_overrides();  // this folder's rules, whatever an earlier benchmark read
        bound_registry();
        game = std::make_unique<Game>(nullptr);
        GameState& s = *gs;
        s.cycletype = 0;
        s.mya = PLAYER_X;
        s.myb = PLAYER_Y;
        s.hrtf_enabled = true;
        s.ringtype = radar::MODE_LONG_RING;
        session.dispatch(network::Message::from(server_tick(1)));
        // Every truck near the player, at cruising speed.
        int k = 0;
        for (auto& [id, t] : s.mp_trucks) {
            t.x = PLAYER_X + 6.0 * (k % 2 ? 1 : -1);
            t.y = PLAYER_Y + 3.0 * k++;
        }
        // The kept loops, placed around the player and kept placed.
        const std::string loop = sound::find_sound(config::SOUND_PATH + LOOP_SOUND);
        for (int i = 0; i < KEPT_LOOPS; ++i) {
            const double a = 2 * std::numbers::pi * i / KEPT_LOOPS;
            const double sx = PLAYER_X + LOOP_RING * std::cos(a), sy = PLAYER_Y + LOOP_RING * std::sin(a);
            if (sound::wall_muffle_ds(s.mya, s.myb, sx, sy) != 0) throw std::runtime_error("a kept loop lies behind a wall");
            const auto id = sound::play_at({.file = loop, .at = sound::Point{sx, sy}, .loop = true, .track = true});
            loops.push_back(id);
        }
    }
    ~Scene() {
        for (const auto id : loops) sound::get_sound_manager().stop(id);
        // As the game's own end does, before the process unloads its libraries: the 3-D back-end's
        // device is closed, so its mixing thread is not left running into OpenAL Soft's own clean-up.
        hrtf::shutdown();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void walk(GameState& s, int step) {
    s.mya = PLAYER_X + (step % 4) * 0.05;  // a small step back and forth, within one zone
    s.mytheda = (step * 7) % 360;
}

// The scene's counters; a run that lost a kept loop or whose ticks asked for no sound did not measure
// what it says, and fails.
void report(benchmark::State& st, benchcheck::Run& run, const Scene& sc) {
    const GameState& s = *gs;
    sound::SoundManager& manager = sound::get_sound_manager();
    st.counters["zombies"] = static_cast<double>(s.mp_zombies.size());
    st.counters["players"] = static_cast<double>(s.mp_players.size());
    st.counters["channels"] = static_cast<double>(manager.channel_ids().size());
    st.counters["hrtf"] = hrtf::ready() ? 1 : 0;
    const auto kept = std::count_if(sc.loops.begin(), sc.loops.end(), [&](auto id) { return manager.is_playing(id); });
    st.counters["loops_kept"] = static_cast<double>(kept);
    if (kept != KEPT_LOOPS) run.fail("kept loops were lost during the run");
    run.did("sounds_asked", static_cast<double>(benchprog::SoundsStarted::asked()),
            benchmark::Counter::kAvgIterations, SOUGHT_WITHIN);
    run.counted("sounds_played", static_cast<double>(benchprog::SoundsStarted::played()));
}

void BM_PlayerPrimaryTickBusyScene(benchmark::State& st) {
    benchcheck::Run run(st);
    Scene& sc = scene();
    const benchprog::SoundsStarted sounds;
    int step = 0;
    for (auto _ : st) {
        walk(*gs, step++);
        sc.game->timer2_tick();
    }
    report(st, run, sc);
}
BENCHMARK(BM_PlayerPrimaryTickBusyScene)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

void BM_PlayerPrimaryTickWithServerTick(benchmark::State& st) {
    benchcheck::Run run(st);
    Scene& sc = scene();
    const benchprog::SoundsStarted sounds;
    int step = 0;
    for (auto _ : st) {
        walk(*gs, step);
        auto m = network::Message::parse(server_tick(step++));
        sc.session.dispatch(*m);
        sc.game->timer2_tick();
    }
    report(st, run, sc);
}
BENCHMARK(BM_PlayerPrimaryTickWithServerTick)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

}  // namespace
