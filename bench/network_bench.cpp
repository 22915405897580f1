// The session's reading of server frames: a busy "tick" (300 zombies, 50 players, trucks, fires,
// nests, bases, loot; about 42 KB) parsed by the reader the client uses and by nlohmann's parser for
// comparison, parsed and dispatched, and the pump's cost per message over 1,000 small queued messages;
// and hostile frames just under the frame limit: a tick crowded with zombies, a game start with 60,000
// weapon definitions and a safe-zone snapshot of 3 MB, each parsed and applied.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "modules.h"
#include "network/message.h"
#include "network/session_local.h"
#include "busy_tick.h"
#include "registry.h"
#include "ui/safezone_menu.h"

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

// A tick of `ids` zombies with the fewest members, as long as the frame limit allows.
std::string zombie_tick(const std::vector<int>& ids) {
    std::string t = R"({"type":"tick","zombies":[)";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) t += ",";
        t += R"({"idx":)" + std::to_string(ids[i]) + R"(,"x":)" + std::to_string(ids[i] % 400) + R"(.5,"y":7.25})";
    }
    return t + "]}";
}

// Two ticks just under the frame limit: the first lists zombies 0 .. n-1, the second every other one
// of them and as many new ones, so each tick after the other drops half the zombies, scattered, and
// adds as many.
const std::array<std::string, 2>& full_frame_ticks() {
    static const std::array<std::string, 2> frames = [] {
        const std::size_t per_zombie = zombie_tick({299999}).size() - zombie_tick({}).size() + 1;
        const int n = static_cast<int>((network::MAX_FRAME_BYTES - 64) / per_zombie) & ~1;
        std::vector<int> all, half;
        for (int i = 0; i < n; ++i) {
            all.push_back(i);
            half.push_back(i % 2 ? i : n + i);
        }
        return std::array<std::string, 2>{zombie_tick(all), zombie_tick(half)};
    }();
    return frames;
}

void BM_ParseAndApplyFullFrameTick(benchmark::State& state) {
    GameState g;
    gs = &g;
    network::Session session;
    const auto& frames = full_frame_ticks();
    if (frames[0].size() > network::MAX_FRAME_BYTES || frames[1].size() > network::MAX_FRAME_BYTES) {
        state.SkipWithError("a frame is over the limit");
        return;
    }
    session.dispatch(network::Message::from(frames[1]));
    std::size_t i = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(frames[i++ & 1]);
        session.dispatch(*m);
        benchmark::DoNotOptimize(g.mp_zombies.size());
    }
    state.counters["frame_bytes"] = static_cast<double>(frames[0].size());
    state.counters["zombies"] = static_cast<double>(g.mp_zombies.size());
}
BENCHMARK(BM_ParseAndApplyFullFrameTick)->Unit(benchmark::kMillisecond);

// The program's registry with its own tables and the built extension libraries, as at start-up: the
// game start fills the weapons library's table with the server's definitions.
registry::Store& weapons_registry() {
    static registry::Store store;
    static bool bound = false;
    if (!bound) {
        registry::bind(&store);
        modules::register_program_tables(store);
        modules::bind_extensions(store, std::string(TB_GAME_DIR) + "/_internal");
        bound = true;
    }
    return store;
}

void BM_GameStartWithSixtyThousandWeaponDefinitions(benchmark::State& state) {
    weapons_registry();
    GameState g;
    gs = &g;
    network::Session session;
    std::string frame = R"({"type":"game_start","weapons":[)";
    for (int i = 0; i < 60000; ++i)
        frame += std::string(i ? "," : "") + R"({"name":"Gun )" + std::to_string(i) +
                 R"(","class":2,"clip":15,"damage":20})";
    frame += "]}";
    std::size_t weapons = 0;
    for (auto _ : state) {
        session.dispatch(network::Message::from(frame));
        weapons = weapons::WEAPON_DATA().size();
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    state.counters["weapons"] = static_cast<double>(weapons);
}
BENCHMARK(BM_GameStartWithSixtyThousandWeaponDefinitions)->Unit(benchmark::kMillisecond);

// A safe-zone snapshot of about 3 MB (60,000 unlocked weapons, 20,000 bonuses and 60,000 members the
// menu does not read) opening the menu, then refreshing it.
void BM_SafeZoneSnapshotOfThreeMegabytes(benchmark::State& state) {
    weapons_registry();
    GameState g;
    gs = &g;
    network::Session session;
    std::string frame = R"({"type":"safezone_menu","name":"Camp","health":50,"maxHealth":100,"weapons":[)";
    for (int i = 0; i < 60000; ++i)
        frame += std::string(i ? "," : "") + R"({"name":"Gun )" + std::to_string(i) + R"(","turnedIn":3})";
    frame += R"(],"bonuses":[)";
    for (int i = 0; i < 20000; ++i) frame += std::string(i ? "," : "") + R"("Bonus number )" + std::to_string(i) + "\"";
    frame += "]";
    for (int i = 0; i < 60000; ++i) frame += R"(,"extra)" + std::to_string(i) + R"(":1)";
    frame += "}";
    for (auto _ : state) session.dispatch(network::Message::from(frame));
    safezone_menu::close_menu();
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_SafeZoneSnapshotOfThreeMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace
