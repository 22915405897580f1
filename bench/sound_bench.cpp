// The sound manager's hot paths on cached sounds: starting a sound (free channel, and taking over the
// quietest when every channel is busy) and re-levelling a running one. Run with
// SDL_AUDIODRIVER=dummy (set here unless already set): no device is needed. Each run counts the sounds
// that started (a run that started none fails).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_checks.h"
#include "game_state.h"
#include "systems/sound/sound_internal.h"
#include "real_time_and_chance.h"

namespace {

// The real clock and generator in a registry of the benchmark's own.
const registry::Store& g_registry = benchprog::time_and_chance();

namespace fs = std::filesystem;

// A one-second stereo WAV of silence in a temporary pack folder.
std::string make_pack() {
    const fs::path dir = fs::temp_directory_path() / "tarrowby-sound-bench";
    fs::create_directories(dir);
    const std::uint32_t frames = 44100, data = frames * 4;
    std::string w = "RIFF";
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](std::uint16_t v) { w.push_back(char(v & 0xff)); w.push_back(char(v >> 8)); };
    u32(36 + data);
    w += "WAVEfmt ";
    u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
    w += "data";
    u32(data);
    w.append(data, '\0');
    std::ofstream(dir / "Loop.wav", std::ios::binary) << w;
    return dir.string();
}

struct Engine {
    GameState state;
    std::unique_ptr<sound::SoundManagerImpl> manager;
    Engine() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        gs = &state;
        manager = std::make_unique<sound::SoundManagerImpl>(make_pack());
        manager->load_sound("Loop.wav");  // decoded once, before any timing
    }
};

Engine& engine() {
    static Engine e;
    return e;
}

// A free channel every time: start, then stop.
void BM_play_free_channel(benchmark::State& st) {
    benchcheck::Run run(st);
    auto& m = *engine().manager;
    std::int64_t played = 0;
    for (auto _ : st) {
        const auto id = m.play("Loop.wav", 0.5, -0.25);
        played += id != 0;
        benchmark::DoNotOptimize(id);
        m.stop(id);
    }
    st.counters["decoded"] = static_cast<double>(m.cached_sounds());
    run.did("played", static_cast<double>(played));
}
BENCHMARK(BM_play_free_channel);

// Every channel busy with a loop: each start takes over the quietest.
void BM_play_take_over(benchmark::State& st) {
    benchcheck::Run run(st);
    auto& m = *engine().manager;
    m.stop_by_status(-1);
    for (int ch = 1; ch < m.mixing_channels(); ++ch) m.play("Loop.wav", 0.1 + 0.02 * ch, 0.0, -1, true);
    double v = 0.05;
    std::int64_t played = 0;
    for (auto _ : st) {
        const auto id = m.play("Loop.wav", v, 0.3, -1, true);
        played += id != 0;
        benchmark::DoNotOptimize(id);
        v = v > 0.9 ? 0.05 : v + 0.01;
    }
    m.stop_by_status(-1);
    run.did("played", static_cast<double>(played));
}
BENCHMARK(BM_play_take_over);

// Re-levelling and re-panning one of a full set of running sounds.
void BM_update_channel(benchmark::State& st) {
    benchcheck::Run run(st);
    auto& m = *engine().manager;
    m.stop_by_status(-1);
    std::vector<sound::ChannelId> ids;
    for (int ch = 1; ch < m.mixing_channels(); ++ch) ids.push_back(m.play("Loop.wav", 0.5, 0.0, -1, true));
    const auto playing = std::count_if(ids.begin(), ids.end(), [&](auto id) { return m.is_playing(id); });
    std::size_t i = 0;
    double v = 0.0;
    for (auto _ : st) {
        m.update_channel(ids[i], v, -v);
        i = (i + 1) % ids.size();
        v = v > 0.99 ? 0.0 : v + 0.001;
    }
    m.stop_by_status(-1);
    run.did("channels_playing", static_cast<double>(playing), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_update_channel);

// The DirectSound path most producers use: convert, start on a pitched variant, stop.
void BM_makesound(benchmark::State& st) {
    benchcheck::Run run(st);
    auto& m = *engine().manager;
    sound::detail::reset_sound_module(&m);
    std::int64_t played = 0;
    for (auto _ : st) {
        const auto id = sound::makesound("Loop.wav", -600, -1500, -1, 0, 1.1);
        played += id != 0;
        benchmark::DoNotOptimize(id);
        m.stop(id);
    }
    st.counters["decoded"] = static_cast<double>(m.cached_sounds());
    run.did("played", static_cast<double>(played));
}
BENCHMARK(BM_makesound);

}  // namespace
