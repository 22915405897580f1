// One primary tick of the zombie and civilian sounds in a busy scene: the built extension libraries
// (sound, hordevox, crowdvox and stamina among them) loaded from the program folder as the program
// binds them, the bundled map with its walls, 300 zombies of every type and state and 50 players
// (civilians and guards, zombie players, humans) around the player, the player panic-sprinting and
// burning.
// Headless: SDL's dummy video and audio drivers (set here unless already set); the sounds really
// play on the mixer, and each run counts those its ticks asked for and those that played (a run whose
// ticks asked for none fails).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_checks.h"
#include "bench_program.h"
#include "config.h"
#include "entities/crowdvox/crowdvox.h"
#include "entities/hordevox/hordevox.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound.h"

namespace {

namespace fs = std::filesystem;

using benchprog::bound_registry;

// A short mono-in-stereo tone as a WAV file (the mixer reads the format from the bytes, whatever the
// file is called).
void write_tone(const fs::path& file, double seconds) {
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    std::string s = "RIFF";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    u32(36 + frames * 4);
    s += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    s += "data";
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate));
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v));
    }
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << s;
}

// A program folder of its own with the bundled maps and a pack under every name the scene asks for.
std::string program_folder() {
    const fs::path dir = fs::temp_directory_path() / "tarrowby-entity-sounds-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "sounds");
    fs::copy(fs::path(TB_GAME_DIR) / "maps", dir / "maps", fs::copy_options::recursive);
    const fs::path s = dir / "sounds";
    for (const auto& row : hordevox::detail::TYPE_FOLDER)
        for (int n = 1; n <= 10; ++n)
            write_tone(s / (row.type == hordevox::ZOMBIE_GUARD ? "Guard" : "Zombies/" + std::string(row.folder)) /
                           ((row.type == hordevox::ZOMBIE_GUARD ? "Voice" : "Growl") + std::to_string(n) + ".ogg"),
                       1.0);
    for (const char* surface : {"Grass", "Gravel", "Wood", "Tile", "Concrete", "Deep"})
        for (int n = 1; n <= 9; ++n) write_tone(s / "Steps" / surface / ("Run" + std::to_string(n) + ".ogg"), 0.1);
    for (int v = 1; v <= 3; ++v)
        for (const char* prefix : {"follow", "flee", "hide", "hiding", "guard", "behemoth"})
            for (int k = 1; k <= 2; ++k) {
                const std::string folder = std::string(prefix) == "guard" || std::string(prefix) == "behemoth"
                                               ? "guards" : "civilians";
                write_tone(s / folder / std::to_string(v) / (prefix + std::to_string(k) + ".ogg"), 0.8);
            }
    for (int n = 1; n <= 2; ++n) write_tone(s / "Breathing" / (std::to_string(n) + ".ogg"), 2.0);
    for (int k = 1; k <= 3; ++k) write_tone(s / "Ambience" / ("Fire" + std::to_string(k) + ".ogg"), 2.0);
    return dir.string();
}

// The scene: the player on the bundled map's start tile, 300 zombies within 24 tiles, 50 players
// within 16 tiles: 30 civilians and guards (tired, on every goal, some fleeing the behemoth),
// 12 zombie players and 8 humans.
void build_scene() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    static bool built = false;
    if (built) return;
    built = true;
    const std::string folder = program_folder();
    bound_registry();
    config::init(folder);
    map::load_and_apply_map("multi1");
    sound::init_sound(config::SOUND_PATH);
    GameState& s = *gs;
    s.cycletype = 0;
    s.mya = 24.0;
    s.myb = 17.0;
    for (int i = 1; i <= 300; ++i) {
        MpZombie z;
        z.x = z.px = s.mya + (i % 25) * 2.0 - 24.0;
        z.y = z.py = s.myb + (i / 25) * 1.5 - 8.0;
        z.type = 1 + i % 17;
        z.state = i % 5;
        z.zstep = i % 8;
        z.zfreq = 0.8 + 0.4 * (i % 10) / 10.0;
        s.mp_zombies[i] = z;
    }
    for (int i = 1; i <= 50; ++i) {
        MpPlayer p;
        p.name = "player" + std::to_string(i);
        p.x = p.px = s.mya + (i % 10) * 3.0 - 15.0;
        p.y = p.py = s.myb + (i / 10) * 3.0 - 7.0;
        p.bot = i <= 30;
        p.guard = p.bot && i % 4 == 0;
        p.goal = p.prev_goal = 4 + i % 8;
        p.behflee = p.bot && i % 9 == 0;
        p.tired = p.bot ? 0.1 * (i % 10) : 0.0;
        p.voice = 1 + i % 3;
        p.breath = 1 + i % 2;
        p.zombie = i > 30 && i <= 42;
        s.mp_players[i] = p;
    }
    s.panic = true;
}

void one_tick() {
    hordevox::process_hordevox();
    hordevox::process_zombie_player_growls();
    crowdvox::process_crowdvox();
    crowdvox::process_player_breathing();
    crowdvox::process_player_fire();
}

// Both modules' entry points, as the primary tick calls them, the player walking across the scene
// and burning; the followers turn to following and back now and then.
// The sounds a run's ticks asked the engine to start, and those it played, a share per tick. The ticks
// ask for a few each (a zombie's growl or a line said by chance, a breath waiting for a free voice), so
// twenty ask for some; how many play depends on the voices the sounds before them still hold, so only
// the asking is required.
constexpr benchmark::IterationCount ASKED_WITHIN = 20;

void report(benchcheck::Run& run) {
    run.did("sounds_asked", static_cast<double>(benchprog::SoundsStarted::asked()),
            benchmark::Counter::kAvgIterations, ASKED_WITHIN);
    run.counted("sounds_played", static_cast<double>(benchprog::SoundsStarted::played()));
}

void BM_EntitySoundsTickBusyScene(benchmark::State& state) {
    benchcheck::Run run(state);
    build_scene();
    const benchprog::SoundsStarted sounds;
    GameState& s = *gs;
    const double x0 = s.mya;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    s.burning_until = now + 3600.0;
    int step = 0;
    for (auto _ : state) {
        s.mya = x0 + (step % 20) * 0.25;
        s.mytheda = (step * 7) % 360;
        if (step % 50 == 0)
            for (auto& [id, p] : s.mp_players)
                if (p.bot) p.goal = p.goal == 7 ? 4 : 7;
        ++step;
        one_tick();
    }
    s.burning_until = 0.0;
    report(run);
}
BENCHMARK(BM_EntitySoundsTickBusyScene)->Unit(benchmark::kMicrosecond);

// The zombies alone, and the civilians and the player's body alone.
void BM_ZombieSoundsTick(benchmark::State& state) {
    benchcheck::Run run(state);
    build_scene();
    const benchprog::SoundsStarted sounds;
    for (auto _ : state) {
        hordevox::process_hordevox();
        hordevox::process_zombie_player_growls();
    }
    report(run);
}
BENCHMARK(BM_ZombieSoundsTick)->Unit(benchmark::kMicrosecond);

void BM_CrowdSoundsTick(benchmark::State& state) {
    benchcheck::Run run(state);
    build_scene();
    const benchprog::SoundsStarted sounds;
    for (auto _ : state) {
        crowdvox::process_crowdvox();
        crowdvox::process_player_breathing();
        crowdvox::process_player_fire();
    }
    report(run);
}
BENCHMARK(BM_CrowdSoundsTick)->Unit(benchmark::kMicrosecond);

}  // namespace
