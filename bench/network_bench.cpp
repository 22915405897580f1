// The session's reading of server frames: a busy "tick" (300 zombies, 50 players, trucks, fires,
// nests, bases, loot; about 42 KB) parsed by the reader the client uses and by nlohmann's parser for
// comparison, parsed and dispatched, and the pump's cost per message over 1,000 small queued messages;
// and hostile frames just under the frame limit: a tick crowded with zombies, a game start with 60,000
// weapon definitions, each parsed and applied, and a safe-zone snapshot of 3 MB parsed, read and handed
// to the menu, which it opens or refreshes. Hostile volumes, each
// at two sizes to show how the cost grows: a notice whose template fills tens of thousands of fields;
// tens of thousands of zombies and loot items removed one message at a time; the primary tick's
// re-levelling dropping tens of thousands of tracked sounds that have ended.
// Frames are applied as in the program: on its game state, with its registry bound (its own tables and
// the built extension libraries, benchprog::bound_registry), so a new zombie draws from the one
// generator. Each benchmark counts what it parsed or applied and fails when it was nothing, or when
// the session printed a refusal (bench_checks.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "game_state.h"
#include "modules.h"
#include "network/events.h"
#include "network/message.h"
#include "network/session_local.h"
#include "bench_checks.h"
#include "bench_program.h"
#include "busy_tick.h"
#include "registry.h"
#include "systems/sound/sound.h"
#include "ui/safezone_menu.h"

namespace {

const std::string& tick() {
    static const std::string t = benchtick::busy_tick();
    return t;
}

// The busy tick's zombies as the client's reader reads them; none when it does not parse.
std::size_t zombies_read(const std::string& frame) {
    const auto m = network::Message::parse(frame);
    return m ? (*m)["zombies"].size() : 0;
}

void BM_ParseTick_Reader(benchmark::State& state) {
    benchcheck::Run run(state);
    std::int64_t parsed = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(tick());
        parsed += m.has_value();
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tick().size()));
    state.counters["frame_bytes"] = static_cast<double>(tick().size());
    run.did("frames_parsed", static_cast<double>(parsed));
    run.did("zombies_in_frame", static_cast<double>(zombies_read(tick())), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ParseTick_Reader)->Unit(benchmark::kMicrosecond);

void BM_ParseTick_NlohmannOrdered(benchmark::State& state) {
    benchcheck::Run run(state);
    std::int64_t zombies = 0;
    for (auto _ : state) {
        auto j = nlohmann::ordered_json::parse(tick());
        zombies += static_cast<std::int64_t>(j["zombies"].size());
        benchmark::DoNotOptimize(j);
    }
    run.did("zombies_parsed", static_cast<double>(zombies));
}
BENCHMARK(BM_ParseTick_NlohmannOrdered)->Unit(benchmark::kMicrosecond);

void BM_ParseTick_Nlohmann(benchmark::State& state) {
    benchcheck::Run run(state);
    std::int64_t zombies = 0;
    for (auto _ : state) {
        auto j = nlohmann::json::parse(tick());
        zombies += static_cast<std::int64_t>(j["zombies"].size());
        benchmark::DoNotOptimize(j);
    }
    run.did("zombies_parsed", static_cast<double>(zombies));
}
BENCHMARK(BM_ParseTick_Nlohmann)->Unit(benchmark::kMicrosecond);

// Parsing, then the dispatcher applying the tick to the world mirror, then a further walk of the
// frame's values.
void BM_ParseAndDispatchTick(benchmark::State& state) {
    benchcheck::Run run(state);
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    double sum = 0;
    std::int64_t zombies = 0, players = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(tick());
        session.dispatch(*m);
        zombies += static_cast<std::int64_t>(g.mp_zombies.size());
        players += static_cast<std::int64_t>(g.mp_players.size());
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
    run.did("zombies_applied", static_cast<double>(zombies));
    run.did("players_applied", static_cast<double>(players));
}
BENCHMARK(BM_ParseAndDispatchTick)->Unit(benchmark::kMicrosecond);

// Parsing and applying busy ticks to the world mirror, as the pump does five times a second: two
// frames with the same entities at other positions, alternating, so every record is merged in place
// (and the nests, whose signature does not change, are not flooded again).
void BM_ParseAndApplyTick(benchmark::State& state) {
    benchcheck::Run run(state);
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    static const std::string frames[2] = {benchtick::busy_tick(17), benchtick::busy_tick(18)};
    session.dispatch(network::Message::from(frames[1]));
    std::size_t i = 0;
    std::int64_t zombies = 0, players = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(frames[i++ & 1]);
        session.dispatch(*m);
        zombies += static_cast<std::int64_t>(g.mp_zombies.size());
        players += static_cast<std::int64_t>(g.mp_players.size());
        benchmark::DoNotOptimize(g.mp_zombies.size());
    }
    run.did("zombies_applied", static_cast<double>(zombies));
    run.did("players_applied", static_cast<double>(players));
}
BENCHMARK(BM_ParseAndApplyTick)->Unit(benchmark::kMicrosecond);

// The pump over 1,000 small queued messages ("tracked", whose handler writes the game state).
void BM_PumpSmallMessages(benchmark::State& state) {
    benchcheck::Run run(state);
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    constexpr int N = 1000;
    std::int64_t pumped = 0;  // batches whose last message reached the game state
    for (auto _ : state) {
        state.PauseTiming();
        pumped += g.track_target && g.track_target->id == N - 1;
        g.track_target.reset();
        std::vector<network::Message> batch;
        batch.reserve(N);
        for (int i = 0; i < N; ++i)
            batch.push_back(network::Message::from(R"({"type":"tracked","id":)" + std::to_string(i) +
                                                   R"(,"name":"Bob","x":1.5,"y":2.5,"floor":0})"));
        session.connection().put_back(std::move(batch));
        state.ResumeTiming();
        session.process_messages();
    }
    pumped += g.track_target && g.track_target->id == N - 1;
    state.SetItemsProcessed(state.iterations() * N);
    run.did("batches_applied", static_cast<double>(pumped));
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
    benchcheck::Run run(state);
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    const auto& frames = full_frame_ticks();
    if (frames[0].size() > network::MAX_FRAME_BYTES || frames[1].size() > network::MAX_FRAME_BYTES) {
        run.fail("a frame is over the limit");
        return;
    }
    session.dispatch(network::Message::from(frames[1]));
    std::size_t i = 0;
    std::int64_t zombies = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(frames[i++ & 1]);
        session.dispatch(*m);
        zombies += static_cast<std::int64_t>(g.mp_zombies.size());
        benchmark::DoNotOptimize(g.mp_zombies.size());
    }
    state.counters["frame_bytes"] = static_cast<double>(frames[0].size());
    run.did("zombies_applied", static_cast<double>(zombies));
}
BENCHMARK(BM_ParseAndApplyFullFrameTick)->Unit(benchmark::kMillisecond);

// The game start fills the weapons library's table with the server's definitions.
void BM_GameStartWithSixtyThousandWeaponDefinitions(benchmark::State& state) {
    benchcheck::Run run(state);
    benchprog::fresh_program_state();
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
    if (weapons <= 60000) run.fail("the definitions were not taken");
    run.did("weapons", static_cast<double>(weapons), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_GameStartWithSixtyThousandWeaponDefinitions)->Unit(benchmark::kMillisecond);

// A safe-zone snapshot of about 3 MB (60,000 unlocked weapons, 20,000 bonuses and 60,000 members the
// menu does not read) arriving and handed to the menu as the game's menu step hands it
// (Game::service_menu_requests): read by its handler, then opening the menu (menu_was_open:0; the menu
// is closed again between iterations, untimed) or refreshing the open menu (menu_was_open:1). The
// counter menu_ms is the menu's own part of an iteration.
void BM_SafeZoneSnapshotOfThreeMegabytes(benchmark::State& state) {
    benchcheck::Run run(state);
    setenv("SDL_AUDIODRIVER", "dummy", 0);  // the menu's cue plays
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    std::string frame = R"({"type":"safezone_menu","name":"Camp","health":50,"maxHealth":100,"weapons":[)";
    for (int i = 0; i < 60000; ++i)
        frame += std::string(i ? "," : "") + R"({"name":"Gun )" + std::to_string(i) + R"(","turnedIn":3})";
    frame += R"(],"bonuses":[)";
    for (int i = 0; i < 20000; ++i) frame += std::string(i ? "," : "") + R"("Bonus number )" + std::to_string(i) + "\"";
    frame += "]";
    for (int i = 0; i < 60000; ++i) frame += R"(,"extra)" + std::to_string(i) + R"(":1)";
    frame += "}";
    const bool was_open = state.range(0) != 0;
    // The menu step: what the handler queued goes to the menu, which opens when it is closed.
    auto menu_step = [&g] {
        for (const ServerMenuRequest& request : std::exchange(g.server_menu_requests, {}))
            if (const auto* snapshot = std::get_if<SafezoneSnapshot>(&request)) safezone_menu::api().refresh_menu(*snapshot);
    };
    safezone_menu::close_menu();
    if (was_open) {
        session.dispatch(network::Message::from(frame));
        menu_step();
    }
    bool opened = true;
    double menu_s = 0;  // of it, the menu's own part
    for (auto _ : state) {
        if (!was_open) {
            state.PauseTiming();
            safezone_menu::close_menu();
            state.ResumeTiming();
        }
        session.dispatch(network::Message::from(frame));
        const auto handed = std::chrono::steady_clock::now();
        menu_step();
        menu_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - handed).count();
        opened = opened && safezone_menu::is_active();
    }
    const auto titles = safezone_menu::detail::titles();
    const auto rows = safezone_menu::detail::rows();
    const auto weapons_row = std::find(titles.begin(), titles.end(), "Unlocked weapons") - titles.begin();
    const std::size_t facets = weapons_row < std::ssize(rows) ? rows[weapons_row].size() : 0;
    safezone_menu::close_menu();
    if (!opened || facets != 60001) run.fail("the menu was not opened with every weapon");
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    run.did("weapon_facets", static_cast<double>(facets), benchmark::Counter::kDefaults);
    state.counters["menu_ms"] = menu_s * 1000.0 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_SafeZoneSnapshotOfThreeMegabytes)->ArgName("menu_was_open")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A "notice" whose template names `fields` arguments, each given: 64,000 make a frame of about 1.3 MB.
// Parsing it and building its text, as the notice and chat handlers do before speaking it.
void BM_NoticeOfManyFields(benchmark::State& state) {
    benchcheck::Run run(state);
    const auto fields = static_cast<int>(state.range(0));
    std::string tmpl, args;
    for (int i = 0; i < fields; ++i) {
        tmpl += "{f" + std::to_string(i) + "}";
        args += std::string(i ? "," : "") + R"("f)" + std::to_string(i) + R"(":"v")";
    }
    const std::string frame =
        R"({"type":"notice","key":"srv.many","tmpl":")" + tmpl + R"(","args":{)" + args + R"(},"text":"x"})";
    std::size_t length = 0;
    for (auto _ : state) {
        auto m = network::Message::parse(frame);
        length = network::detail::loc_server(*m).size();
        benchmark::DoNotOptimize(length);
    }
    if (length != static_cast<std::size_t>(fields)) run.fail("the notice was not filled");
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
    run.did("fields_filled", static_cast<double>(length), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_NoticeOfManyFields)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);

// The sound engine on SDL's dummy driver, over a program folder of its own whose pack holds the
// sounds a kill plays (the kill and the hit, each in every variant, and the body's fall), as half-second WAV files of silence (the mixer reads the
// format from the bytes, whatever the file is called).
void sound_engine() {
    static const bool started = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        benchprog::bound_registry();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tarrowby-network-bench";
        std::filesystem::remove_all(dir);
        const std::uint32_t frames = 22050, data = frames * 4;
        std::string wav = "RIFF";
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        };
        auto u16 = [&](std::uint16_t v) {
            wav.push_back(static_cast<char>(v & 0xff));
            wav.push_back(static_cast<char>(v >> 8));
        };
        u32(36 + data);
        wav += "WAVEfmt ";
        u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
        wav += "data";
        u32(data);
        wav.append(data, '\0');
        for (const char* file : {"Weapons/Kill1.ogg", "Weapons/Kill2.ogg", "Weapons/Kill3.ogg", "Zombies/Normal/Bullet1.ogg",
                                 "Zombies/Normal/Bullet2.ogg", "Zombies/Normal/Bullet3.ogg", "Zombies/Normal/Bullet4.ogg",
                                 "Zombies/Normal/FallHard.ogg"}) {
            const std::filesystem::path path = dir / "sounds" / file;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << wav;
        }
        config::init(dir.string());
        sound::init_sound(config::SOUND_PATH);
        return true;
    }();
    (void)started;
}

// A tick of `records` records, then `removals` messages each removing one of them, the first listed
// first: "zombie_killed" for zombies, a "loot_update" "remove" for loot. Only the removals are timed.
// Each kill plays its sounds on the mixer and tracks the kill sound, as in play.
void removals(benchmark::State& state, bool loot) {
    benchcheck::Run run(state);
    sound_engine();
    GameState& g = benchprog::fresh_program_state();
    network::Session session;
    const auto records = static_cast<int>(state.range(0));
    const auto removed = static_cast<int>(state.range(1));
    std::string tick = loot ? R"({"type":"tick","loot":[)" : R"({"type":"tick","zombies":[)";
    for (int i = 0; i < records; ++i)
        tick += std::string(i ? "," : "") + (loot ? R"({"id":)" : R"({"idx":)") + std::to_string(i) +
                R"(,"x":)" + std::to_string(i % 400) + R"(.5,"y":7.25})";
    tick += "]}";
    std::vector<std::string> frames;
    for (int i = 0; i < removed; ++i)
        frames.push_back(loot ? R"({"type":"loot_update","action":"remove","id":)" + std::to_string(i) + "}"
                              : R"({"type":"zombie_killed","idx":)" + std::to_string(i) + R"(,"x":3.5,"y":7.25})");
    for (auto _ : state) {
        state.PauseTiming();
        g.delayed_sounds.clear();                  // the falls the last round's kills queued
        sound::tracksounds(g.mya, g.myb, g.mytheda);  // and the kill sounds it tracked, as a tick drops them
        session.dispatch(network::Message::from(tick));
        std::vector<network::Message> batch;
        batch.reserve(frames.size());
        for (const std::string& f : frames) batch.push_back(network::Message::from(f));
        state.ResumeTiming();
        for (const network::Message& m : batch) session.dispatch(m);
    }
    const std::size_t left = loot ? g.map_loot.size() : g.mp_zombies.size();
    if (left != static_cast<std::size_t>(records - removed)) run.fail("the records were not removed");
    state.counters["records"] = static_cast<double>(records);
    run.did("removed", static_cast<double>(records - static_cast<int>(left)), benchmark::Counter::kDefaults);
}
void BM_ZombiesKilledOneMessageEach(benchmark::State& state) { removals(state, false); }
BENCHMARK(BM_ZombiesKilledOneMessageEach)->Args({20000, 10000})->Args({40000, 20000})->Unit(benchmark::kMillisecond);
void BM_LootRemovedOneMessageEach(benchmark::State& state) { removals(state, true); }
BENCHMARK(BM_LootRemovedOneMessageEach)->Args({20000, 10000})->Args({40000, 20000})->Unit(benchmark::kMillisecond);

// `sounds` tracked sounds that have all ended (as a pump of that many kill, body or impact messages
// leaves them once the mixer's channels are taken over), then the primary tick's re-levelling, which
// drops them.
void BM_TrackedSoundsEndedThenATick(benchmark::State& state) {
    benchcheck::Run run(state);
    sound_engine();
    GameState& g = benchprog::fresh_program_state();
    const auto sounds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Channel ids far past any the manager gave out, so none of them is playing.
        for (int i = 1; i <= sounds; ++i) sound::track_sound(1000000000 + i, i % 400 + 0.5, 7.25, 65.0);
        state.ResumeTiming();
        sound::tracksounds(g.mya, g.myb, g.mytheda);
    }
    run.did("sounds", static_cast<double>(sounds), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_TrackedSoundsEndedThenATick)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
