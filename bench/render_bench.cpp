// One frame of the top-down view in a busy scene: a large map with walls, water and an upper floor,
// hundreds of zombies and players, trucks, nests, the behemoth and loot; turned with the facing,
// locked north, and seen from upstairs. Also the loot line-of-sight cache rebuilt after a step.
// Drawn into a plain surface of the window's size: no window or video driver is needed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <SDL.h>

#include <random>

#include "config.h"
#include "game_state.h"
#include "systems/renderer.h"

namespace {

// The least of the repetitions: the figure least disturbed by other work on a shared machine.
double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int MAP = 300;

struct Scene {
    GameState state;
    SDL_Surface* screen = nullptr;

    Scene() {
        gs = &state;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> near(-14.0, 14.0);
        std::uniform_int_distribution<int> kind(0, 19);

        state.mapwidth = state.mapheight = MAP;
        state.tile.assign(MAP + 1, std::vector<int>(MAP + 1, 1));
        for (int x = 1; x <= MAP; ++x)
            for (int y = 1; y <= MAP; ++y) {
                const int k = kind(rng);
                state.tile[x][y] = k == 0 ? 2 : k == 1 ? 4 : k == 2 ? 3 : 1;
            }
        state.tiletype_lookup = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        state.tilecolor = {{1, 0x00A000}, {2, 0x787878}, {3, 0xC80000}, {4, 0xFF5A00}};

        // An upper floor of two pieces over the middle, with openings.
        for (int i = 0; i < 2; ++i) {
            FloorPiece p;
            p.offX = 100 + i * 50;
            p.offY = 100;
            p.w = 50;
            p.h = 100;
            p.tile.assign(p.w + 1, std::vector<int>(p.h + 1, 1));
            for (int x = 1; x <= p.w; ++x)
                for (int y = 1; y <= p.h; ++y) p.tile[x][y] = kind(rng) < 3 ? 3 : kind(rng) == 0 ? 2 : 1;
            p.passof = {{1, 1}, {2, 2}, {3, 3}};
            p.colorof = {{1, 0x6496C8}, {2, 0x1E3C5A}, {3, 0}};
            state.floor_pieces[2].push_back(std::move(p));
        }

        state.mya = 150.3;
        state.myb = 149.6;
        state.mytheda = 37;
        for (int i = 1; i <= 400; ++i) {
            MpZombie& z = state.mp_zombies[i];
            z.px = 150 + near(rng);
            z.py = 150 + near(rng);
            z.x = z.px + 0.2;
            z.y = z.py - 0.1;
            z.type = 1 + i % 11;
            z.floor = i % 5 == 0 ? 2 : 0;
        }
        for (int i = 1; i <= 150; ++i) {
            MpPlayer& p = state.mp_players[i];
            p.name = "P" + std::to_string(i);
            p.px = 150 + near(rng);
            p.py = 150 + near(rng);
            p.x = p.px + 0.1;
            p.y = p.py;
            p.bot = i % 3 == 0;
            p.guard = i % 9 == 0;
            p.zombie = i % 4 == 0;
            p.floor = i % 7 == 0 ? 2 : 0;
        }
        for (int i = 1; i <= 12; ++i) {
            MpTruck& t = state.mp_trucks[i];
            t.x = 150 + near(rng);
            t.y = 150 + near(rng);
            t.heading = i * 29.0;
        }
        for (int i = 1; i <= 6; ++i) state.nests[i] = Nest{150 + near(rng), 150 + near(rng), 0, 3};
        for (int x = 140; x < 160; ++x)
            for (int y = 140; y < 150; ++y) state.nest_tiles[0].insert({x, y});
        state.behemoth = Behemoth{};
        state.behemoth->x = state.behemoth->px = 158;
        state.behemoth->y = state.behemoth->py = 152;
        for (int i = 1; i <= 120; ++i) {
            const LootId id = std::int64_t{i};
            state.map_loot[id] = MapLoot{150 + near(rng), 150 + near(rng), i % 6 == 0 ? 2 : 0, i % 10 == 0 ? "Crate" : "Can"};
        }
        state.lootsize = 2;
        state.last_tick_time = 1.0;  // long ago: interpolation is on, at its end

        screen = SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 32, SDL_PIXELFORMAT_RGB888);
        renderer::init_renderer();
    }
    ~Scene() {
        renderer::detail::shutdown();
        SDL_FreeSurface(screen);
        gs = nullptr;
    }
};

void BM_FrameTurned(benchmark::State& st) {
    Scene scene;
    for (auto _ : st) {
        gs->mytheda += 1.0;
        renderer::render_game_view(scene.screen);
    }
}
BENCHMARK(BM_FrameTurned)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

void BM_FrameNorthUp(benchmark::State& st) {
    Scene scene;
    scene.state.view_north_up = true;
    for (auto _ : st) renderer::render_game_view(scene.screen);
}
BENCHMARK(BM_FrameNorthUp)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

void BM_FrameUpstairs(benchmark::State& st) {
    Scene scene;
    scene.state.floor = 2;
    for (auto _ : st) {
        gs->mytheda += 1.0;
        renderer::render_game_view(scene.screen);
    }
}
BENCHMARK(BM_FrameUpstairs)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

// A frame on which the player has stepped onto another tile: the loot cache is rebuilt.
void BM_FrameAfterAStep(benchmark::State& st) {
    Scene scene;
    for (auto _ : st) {
        gs->los_cache_tile = {-1, -1};
        renderer::render_game_view(scene.screen);
    }
}
BENCHMARK(BM_FrameAfterAStep)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", min_of);

}  // namespace
