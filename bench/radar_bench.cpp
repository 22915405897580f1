// One primary tick of the wall radar in its costliest mode, the long-range ring (16 rays of up to 80
// samples), on a large map: open ground all round, so every ray runs its whole 40 tiles; on the
// ground floor and on an upper floor (whose tiles are looked up through its pieces). The cue's file
// is looked up on disk before every cue, as in the game; the radar channel itself is a stand-in, which
// counts the cues (a run that played none fails).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "bench_checks.h"
#include "config.h"
#include "game_state.h"
#include "registry.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "tests/support/fake_sound.h"
#include "tests/support/quiet_tables.h"
#include "tests/support/test_registry.h"
#include "tests/systems/map/map_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int MAP_SIZE = 800;    // tiles a side of the ground floor
constexpr int PIECE_SIZE = 120;  // tiles a side of the upper floor's piece round the player

class SilentRadarChannel final : public tbtest::QuietSoundManager {
public:
    long long cues = 0;
    bool play_radar(const std::string& file, double volume, double pan) override {
        benchmark::DoNotOptimize(file.data());
        benchmark::DoNotOptimize(volume + pan);
        ++cues;
        return false;
    }
};

SilentRadarChannel channel;

const sound::Api& sound_table() {
    static const sound::Api t = [] {
        sound::Api a = tbtest::quiet_rest(sound::Api{});
        a.get_sound_manager = []() -> sound::SoundManager& { return channel; };
        a.find_sound = [](const std::string& p) {
            std::error_code ec;
            return fs::exists(p, ec) ? p : std::string();
        };
        a.ds_volume_to_mixer = [](double v) { return v; };
        a.ds_pan_to_mixer = [](double p) { return p; };
        return a;
    }();
    return t;
}

maptest::FixtureMap ground(int size) {
    maptest::FixtureMap m;
    m.types = {{0x00FF00, 1, "Ground", "Grass"}, {0x808080, 2, "Wall", ""}};
    const std::string wall(static_cast<std::size_t>(size), '2');
    m.tiles.push_back(wall);
    for (int y = 2; y < size; ++y) m.tiles.push_back("2" + std::string(static_cast<std::size_t>(size - 2), '1') + "2");
    m.tiles.push_back(wall);
    return m;
}

struct World {
    GameState state;
    tbtest::TestRegistry store;
    fs::path dir = fs::temp_directory_path() / "tarrowby-radar-bench";
    World() {
        gs = &state;
        registry::bind(&store);
        store.add("sound", &sound_table());
        fs::create_directories(dir / "maps");
        fs::create_directories(dir / "sounds" / "Radar");
        std::ofstream(dir / "sounds" / "Radar" / radar::CUE_OPEN) << "cue";
        std::ofstream(dir / "maps" / "big") << maptest::joined(ground(MAP_SIZE).lines());
        std::ofstream(dir / "maps" / "up") << maptest::joined(ground(PIECE_SIZE).lines());
        const int off = MAP_SIZE / 2 - PIECE_SIZE / 2;
        std::ofstream(dir / "maps" / "big.floors") << "up " << off << " " << off << " 2\n";
        config::init(dir.string());
        if (!map::load_and_apply_map("big", (dir / "maps").string())) throw std::runtime_error("no map");
    }
};

World& world() {
    static World w;
    return w;
}

void BM_long_range_ring_tick(benchmark::State& st) {
    benchcheck::Run run(st);
    World& w = world();
    GameState& s = w.state;
    s.floor = static_cast<int>(st.range(0));
    s.mya = s.myb = MAP_SIZE / 2 + 0.3;
    s.mytheda = 33.0;
    s.ringtype = radar::MODE_LONG_RING;
    s.ringtemp = 0;
    channel.cues = 0;
    for (auto _ : st) {
        radar::radarstuff();
        s.mytheda += 1.0;  // the player turns: no two ticks cast the same rays
    }
    if (s.myring[16] != -1.0) run.fail("a ray met something: the bench is not the worst case");
    run.did("cues", static_cast<double>(channel.cues));
}
BENCHMARK(BM_long_range_ring_tick)->Arg(0)->Arg(2)->ArgName("floor")->Unit(benchmark::kMicrosecond);

}  // namespace
