// A benchmark program for the test of the smoke run (smoke_test.sh): one benchmark that plays a step a
// tick through the sound engine's table, and from the second tick on a cue, sound or broken the ways
// benchmarks have been broken, as TB_SMOKE_FIXTURE names:
//   sound          does its work and prints nothing it should not;
//   refusal        a refusal line every tick, as a session refusing each tick it is handed prints;
//   idle           none of the work it names;
//   empty_entry    its stand-in sound table, without the entry the cue calls, bound as benchmarks bind;
//   null_call      the same table bound where nothing checks it: the cue calls the empty entry, so a
//                  run of one iteration never reaches it;
//   stray_refusal  a refusal line printed before any benchmark runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_checks.h"
#include "registry.h"
#include "systems/sound/sound.h"
#include "tests/support/quiet_tables.h"
#include "tests/support/test_registry.h"

namespace {

std::string mode() {
    const char* m = std::getenv("TB_SMOKE_FIXTURE");
    return m ? m : "sound";
}

long long g_cues = 0;

long long g_steps = 0;

const sound::Api& whole_table() {
    static const sound::Api t = tbtest::quiet_rest(sound::Api{
        .makesound = [](const std::string&, double, double, int, int, double, bool, bool, bool, int) {
            return sound::ChannelId{++g_steps};
        },
        .play_at = [](const sound::Placement&) { return sound::ChannelId{++g_cues}; },
    });
    return t;
}

// Every entry but `play_at`, which the cue calls.
const sound::Api& table_without_the_cue() {
    static const sound::Api t = [] {
        sound::Api a = whole_table();
        a.play_at = nullptr;
        return a;
    }();
    return t;
}

const bool stray = [] {
    if (mode() == "stray_refusal") std::printf("[Net] bad tick message: a frame read before any benchmark\n");
    return true;
}();

void BM_CueEachTick(benchmark::State& state) {
    benchcheck::Run run(state);
    static tbtest::TestRegistry checked;
    static registry::Store unchecked;
    const std::string how = mode();
    try {
        if (how == "null_call") {
            registry::bind(&unchecked);
            unchecked.add("sound", &table_without_the_cue());
        } else {
            registry::bind(&checked);
            checked.add("sound", how == "empty_entry" ? &table_without_the_cue() : &whole_table());
        }
    } catch (const registry::TableError& e) {
        run.fail(e.what());
        return;
    }
    g_steps = g_cues = 0;
    long long tick = 0;
    for (auto _ : state) {
        if (how == "refusal") std::printf("[Net] bad tick message: module 'world_random' looked up before the registry exists\n");
        if (how == "idle") continue;
        sound::makesound("Step.ogg", 0, 0);
        if (++tick > 1) sound::play_centred("Cue.ogg");
    }
    run.did("steps", static_cast<double>(g_steps));
    run.did("cues", static_cast<double>(g_cues), benchmark::Counter::kAvgIterations, 2);
}
BENCHMARK(BM_CueEachTick);

}  // namespace
