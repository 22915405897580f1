// The session's reading of server frames: a busy "tick" (300 zombies, 50 players, trucks, fires,
// nests, bases, loot; about 42 KB) parsed by the reader the client uses and by nlohmann's parser for
// comparison, parsed and dispatched, and the pump's cost per message over 1,000 small queued messages.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game_state.h"
#include "network/message.h"
#include "network/session_local.h"
#include "busy_tick.h"

namespace {

const std::string& tick() {
    static const std::string t = benchtick::busy_tick();
    return t;
}

void BM_ParseTick_Reader(benchmark::State& state) {
    for (auto _ : state) {
        auto m = network::Message::parse(tick());
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tick().size()));
    state.counters["frame_bytes"] = static_cast<double>(tick().size());
}
BENCHMARK(BM_ParseTick_Reader)->Unit(benchmark::kMicrosecond);

void BM_ParseTick_NlohmannOrdered(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::ordered_json::parse(tick());
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_ParseTick_NlohmannOrdered)->Unit(benchmark::kMicrosecond);

void BM_ParseTick_Nlohmann(benchmark::State& state) {
    for (auto _ : state) {
        auto j = nlohmann::json::parse(tick());
        benchmark::DoNotOptimize(j);
    }
}
BENCHMARK(BM_ParseTick_Nlohmann)->Unit(benchmark::kMicrosecond);

// Parsing, then the dispatcher applying the tick to the world mirror, then a further walk of the
// frame's values.
void BM_ParseAndDispatchTick(benchmark::State& state) {
    GameState g;
    gs = &g;
    network::Session session;
    double sum = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(tick());
        session.dispatch(*m);
        (*m)["zombies"].for_each([&](const network::Value& z) {
            sum += z["idx"].int_or(0) + z["type"].int_or(1) + z["state"].int_or(0) + z["x"].num_or(0) +
                   z["y"].num_or(0) + z["floor"].int_or(0) + z["burning"].boolean_or(false);
        });
        (*m)["players"].for_each([&](const network::Value& p) {
            sum += p["id"].int_or(0) + p["x"].num_or(0) + p["y"].num_or(0) + p["noise"].int_or(0) +
                   p["pitch"].num_or(1) + p["tired"].num_or(0) + static_cast<double>(p["name"].str_or("").size());
        });
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ParseAndDispatchTick)->Unit(benchmark::kMicrosecond);

// Parsing and applying busy ticks to the world mirror, as the pump does five times a second: two
// frames with the same entities at other positions, alternating, so every record is merged in place
// (and the nests, whose signature does not change, are not flooded again).
void BM_ParseAndApplyTick(benchmark::State& state) {
    GameState g;
    gs = &g;
    network::Session session;
    static const std::string frames[2] = {benchtick::busy_tick(17), benchtick::busy_tick(18)};
    session.dispatch(network::Message::from(frames[1]));
    std::size_t i = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(frames[i++ & 1]);
        session.dispatch(*m);
        benchmark::DoNotOptimize(g.mp_zombies.size());
    }
    state.counters["zombies"] = static_cast<double>(g.mp_zombies.size());
    state.counters["players"] = static_cast<double>(g.mp_players.size());
}
BENCHMARK(BM_ParseAndApplyTick)->Unit(benchmark::kMicrosecond);

// The pump over 1,000 small queued messages ("tracked", whose handler writes the game state).
void BM_PumpSmallMessages(benchmark::State& state) {
    GameState g;
    gs = &g;
    network::Session session;
    constexpr int N = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<network::Message> batch;
        batch.reserve(N);
        for (int i = 0; i < N; ++i)
            batch.push_back(network::Message::from(R"({"type":"tracked","id":)" + std::to_string(i) +
                                                   R"(,"name":"Bob","x":1.5,"y":2.5,"floor":0})"));
        session.connection().put_back(std::move(batch));
        state.ResumeTiming();
        session.process_messages();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_PumpSmallMessages)->Unit(benchmark::kMicrosecond);

}  // namespace
