// The world's sounds per tick:
// - re-levelling 48 playing 3-D voices in one primary tick, through the sound engine's tracked sounds
//   (positional model, hand-over, OpenAL Soft on its null device) and on the back-end alone;
// - one secondary tick of ambience, loot locators and music on a map with 500 emitters.
// Run without a sound card: SDL's dummy driver and OpenAL Soft's null device are set here. Each run
// counts the voices or channels it kept playing (a run with none fails).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "bench_checks.h"
#include "config.h"
#include "game_state.h"
#include "systems/ambient.h"
#include "systems/hrtf.h"
#include "systems/music.h"
#include "systems/sound/sound_internal.h"
#include "real_time_and_chance.h"

namespace {

// The real clock and generator in a registry of the benchmark's own.
const registry::Store& g_registry = benchprog::time_and_chance();

namespace fs = std::filesystem;

// A temporary program folder whose pack holds a one-second mono noise loop under a few names.
fs::path make_program_folder() {
    const fs::path dir = fs::temp_directory_path() / "tarrowby-world-bench";
    fs::create_directories(dir / "sounds" / "Ambience");
    fs::create_directories(dir / "sounds" / "Items");
    const std::uint32_t frames = 44100, data = frames * 2;
    std::string w = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { w.push_back(char(v & 0xff)); w.push_back(char(v >> 8)); };
    u32(36 + data);
    w += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(44100); u32(44100 * 2); u16(2); u16(16);
    w += "data";
    u32(data);
    std::mt19937 rng(3);
    for (std::uint32_t i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(rng() % 8000));
    for (const char* name : {"Ambience/hum.wav", "Ambience/wind.wav", "Ambience/crow.wav", "Items/Quest.wav",
                             "Items/Crate.wav", "Items/Corpse1.wav"})
        std::ofstream(dir / "sounds" / name, std::ios::binary) << w;
    std::ofstream(dir / "alsoft-null.conf") << "[general]\ndrivers = null\nhrtf = true\n";
    return dir;
}

struct World {
    GameState state;
    std::unique_ptr<sound::SoundManagerImpl> manager;
    fs::path folder;
    World() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        folder = make_program_folder();
        setenv("ALSOFT_CONF", (folder / "alsoft-null.conf").c_str(), 0);
        gs = &state;
        config::init(folder.string());
        manager = std::make_unique<sound::SoundManagerImpl>(config::SOUND_PATH, 64);
        sound::detail::reset_sound_module(manager.get());
        sound::detail::build_sound_index(config::SOUND_PATH);
    }
};

World& world() {
    static World w;
    return w;
}

// 48 looping voices placed around the listener, tracked by the engine; each iteration is one primary
// tick's re-levelling of all of them after the listener turned.
void BM_relevel_48_voices_through_the_engine(benchmark::State& st) {
    benchcheck::Run run(st);
    World& w = world();
    w.state.hrtf_enabled = true;
    const std::string status = hrtf::init();
    if (!hrtf::ready()) {
        run.fail(status);
        return;
    }
    std::vector<sound::ChannelId> ids;
    for (int i = 0; i < hrtf::SOURCE_POOL; ++i) {
        const double sx = 50 + 20 * std::cos(i * 0.13), sy = 50 + 20 * std::sin(i * 0.13);
        const auto id = sound::play_at({.file = "Ambience/hum.wav",
                                        .at = sound::Point{sx, sy},
                                        .listener = sound::Listener{50, 50, 0},
                                        .loop = true,
                                        .track = true});
        ids.push_back(id);
    }
    int on_backend = 0;
    for (const auto id : ids) on_backend += w.manager->channels().at(id).al ? 1 : 0;
    if (on_backend != hrtf::SOURCE_POOL) {
        run.fail("not every voice went to the 3-D back-end");
        return;
    }
    double heading = 0.0;
    for (auto _ : st) {
        heading += 7.0;
        sound::tracksounds(50, 50, heading);
    }
    run.did("voices", on_backend, benchmark::Counter::kDefaults);
    for (const auto id : ids) w.manager->stop(id);
    sound::detail::reset_tracked();
    w.state.hrtf_enabled = false;
}
BENCHMARK(BM_relevel_48_voices_through_the_engine)->Unit(benchmark::kMicrosecond);

// The back-end alone: 48 voices given a new gain and angle.
void BM_relevel_48_voices_on_the_backend(benchmark::State& st) {
    benchcheck::Run run(st);
    World& w = world();
    hrtf::init();
    if (!hrtf::ready()) {
        run.fail("no 3-D back-end");
        return;
    }
    std::vector<int> voices;
    for (int i = 0; i < hrtf::SOURCE_POOL; ++i)
        if (auto v = hrtf::play((w.folder / "sounds" / "Ambience" / "hum.wav").string(), 0.5, i * 7.0, true))
            voices.push_back(*v);
    double a = 0.0;
    for (auto _ : st) {
        a += 3.0;
        for (std::size_t i = 0; i < voices.size(); ++i) hrtf::update(voices[i], 0.4, a + static_cast<double>(i));
    }
    run.did("voices", static_cast<double>(voices.size()), benchmark::Counter::kDefaults);
    hrtf::shutdown();
}
BENCHMARK(BM_relevel_48_voices_on_the_backend)->Unit(benchmark::kMicrosecond);

// A 400 x 400 map with 500 emitters (loops, rare one-shots, zones, rare zones), 40 loot items in sight
// and five music sources; the listener in the middle. Each iteration is one secondary tick.
void BM_secondary_tick_500_emitters(benchmark::State& st) {
    benchcheck::Run run(st);
    World& w = world();
    GameState& s = w.state;
    s.hrtf_enabled = false;
    s.mapwidth = s.mapheight = 400;
    s.tilezone1.assign(401, std::vector<int>(401, 0));
    s.tilezone2.assign(401, std::vector<int>(401, 0));
    for (int x = 1; x <= 400; ++x)
        for (int y = 1; y <= 400; ++y) s.tilezone2[x][y] = 1 + (x / 40) + 10 * (y / 40);
    s.tile.assign(401, std::vector<int>(401, 1));
    s.tiletype_lookup = {{1, 1}};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> pos(1, 400);
    s.loot.clear();
    for (int i = 0; i < 500; ++i) {
        LootEntry e;
        e.x = pos(rng);
        e.y = pos(rng);
        const int kind = i % 10;
        e.type = kind < 6 ? 3 + (kind % 2) : kind < 8 ? 5 + (kind % 2) : 7;
        e.amount = kind == 9 ? 40 : 0;
        e.file = e.type == 7 ? "wind" : e.type >= 5 ? "crow" : "hum";
        e.name = "emitter";
        s.loot.push_back(e);
    }
    for (int i = 0; i < 5; ++i) {
        LootEntry m;
        m.type = 8;
        m.x = pos(rng);
        m.y = pos(rng);
        m.file = "Region" + std::to_string(i);
        s.loot.push_back(m);
    }
    s.map_loot.clear();
    s.los_cache.clear();
    for (std::int64_t i = 0; i < 40; ++i) {
        MapLoot l;
        l.x = 200 + static_cast<double>(i % 7) * 2;
        l.y = 200 + static_cast<double>(i / 7) * 2;
        l.file = i % 3 == 0 ? "Quest" : "Corpse";
        s.map_loot[LootId{i}] = l;
        s.los_cache[LootId{i}] = true;
    }
    s.mymap = "bench";
    s.mya = 200.5;
    s.myb = 200.5;
    s.cycletype = 0;
    music::init_music();
    auto tick = [] {
        ambient::process_ambient_sounds();
        ambient::update_ambient_positions();
        ambient::process_loot_sounds(config::SOUND_PATH);
        ambient::update_loot_sound_positions(config::SOUND_PATH);
        music::tick_music();
    };
    for (int i = 0; i < 20; ++i) tick();  // zone regions gathered, loops started
    double heading = 0.0;
    for (auto _ : st) {
        heading += 5.0;
        s.mytheda = heading;
        tick();
    }
    run.did("channels", static_cast<double>(w.manager->channels().size()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_secondary_tick_500_emitters)->Unit(benchmark::kMicrosecond);

}  // namespace
