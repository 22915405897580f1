// Voice chat's audio callbacks: one captured 20 ms frame (gate, level, gain control, 16-bit
// conversion, queueing) and one 20 ms output block mixing 20 speakers. Each run counts what it queued or
// mixed (a run that did neither fails).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bench_checks.h"
#include "game_state.h"
#include "systems/voice.h"
#include "real_time_and_chance.h"

namespace {

// The real clock and generator in a registry of the benchmark's own.
const registry::Store& g_registry = benchprog::time_and_chance();

std::vector<float> speech_like(std::size_t n) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / voice::VOICE_RATE) +
                                  0.05 * std::sin(2 * std::numbers::pi * 1700.0 * static_cast<double>(i) / voice::VOICE_RATE));
    return s;
}

void BM_CaptureFrame(benchmark::State& state) {
    benchcheck::Run run(state);
    voice::VoiceEngine v;
    v.make_available_for_test();
    v.set_talking(true);
    const auto block = speech_like(voice::FRAME);
    for (auto _ : state) {
        v.on_input(block.data(), voice::FRAME);
        benchmark::ClobberMemory();
    }
    run.did("frames_queued", static_cast<double>(v.queued()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_CaptureFrame);

void BM_Mix20Speakers(benchmark::State& state) {
    benchcheck::Run run(state);
    GameState world;  // the listener at the origin: a new speaker is placed from there
    gs = &world;
    voice::VoiceEngine v;
    v.make_available_for_test();
    const auto frame = speech_like(voice::FRAME);
    std::vector<float> out(2 * voice::FRAME);
    for (auto _ : state) {
        state.PauseTiming();
        for (int id = 1; id <= 20; ++id) {
            for (int k = 0; k < 5; ++k) v.append_speaker(id, 0, 0, 1.0, frame.data(), frame.size());
            v.set_speaker_gains(id, 0.05, 0.04);
        }
        state.ResumeTiming();
        v.on_output(out.data(), voice::FRAME);
        benchmark::DoNotOptimize(out.data());
    }
    const auto heard = std::count_if(out.begin(), out.end(), [](float x) { return x != 0.0f; });
    run.did("samples_heard", static_cast<double>(heard), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_Mix20Speakers);

}  // namespace
