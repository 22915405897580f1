#pragma once
// The view's tests: a real window on SDL's dummy video driver, its surface as the screen, a map built
// straight into the game state, and pixel probes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "config.h"
#include "support/fixtures.h"
#include "support/time_and_chance.h"
#include "systems/renderer.h"

namespace viewtest {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline constexpr int colorref(Rgb c) { return c.r | (c.g << 8) | (c.b << 16); }
inline constexpr Rgb dimmed(Rgb c) { return {c.r * 4 / 10, c.g * 4 / 10, c.b * 4 / 10}; }

// Tile types of the test maps, by the character that draws them.
inline constexpr Rgb GROUND{0, 160, 0};
inline constexpr Rgb WALL{120, 120, 120};
inline constexpr Rgb AIR{0, 0, 200};
inline constexpr Rgb WATER{0, 90, 255};
inline constexpr Rgb UP_GROUND{200, 150, 100};
inline constexpr Rgb UP_WALL{90, 60, 30};
inline constexpr Rgb OUTSIDE{20, 20, 20};
inline constexpr Rgb UNTOUCHED{255, 0, 255};

// The view's centre on the screen, where the player's mark sits.
inline constexpr int CX = config::PANEL_W + config::VIEW_SIZE / 2;
inline constexpr int CY = config::VIEW_SIZE / 2;
inline constexpr int TS = config::TILE_SIZE;

class ViewTest : public tbtest::StateTest {
protected:
    static void SetUpTestSuite() {
        env_.set("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("view", 0, 0, config::WIN_WIDTH, config::WIN_HEIGHT, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        SDL_DestroyWindow(window_);
        SDL_Quit();
        env_.restore();
    }
    void SetUp() override {
        StateTest::SetUp();
        screen_ = SDL_GetWindowSurface(window_);
        ASSERT_NE(screen_, nullptr) << SDL_GetError();
        ASSERT_EQ(screen_->format->BytesPerPixel, 4);
        SDL_FillRect(screen_, nullptr, SDL_MapRGB(screen_->format, UNTOUCHED.r, UNTOUCHED.g, UNTOUCHED.b));
        renderer::init_renderer();
        tbtest::SteppedClock::install(registry_);
        now_ = 1000.0;
        gs->mya = 20;
        gs->myb = 20;
        gs->mytheda = 270;  // north: the turning view is not turned
    }
    void TearDown() override {
        renderer::detail::shutdown();
        StateTest::TearDown();
    }

    // The ground floor from rows (north first): '.' ground, '#' wall, 'o' air, '~' water, ' ' a tile
    // type without colour or passability.
    void base_map(const std::vector<std::string>& rows) {
        const int w = static_cast<int>(rows.front().size()), h = static_cast<int>(rows.size());
        gs->mapwidth = w;
        gs->mapheight = h;
        gs->tile.assign(w + 1, std::vector<int>(h + 1, 0));
        for (int y = 1; y <= h; ++y)
            for (int x = 1; x <= w; ++x) gs->tile[x][y] = type_of(rows[y - 1][x - 1]);
        gs->tiletype_lookup = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        gs->tilecolor = {{1, colorref(GROUND)}, {2, colorref(WALL)}, {3, colorref(AIR)}, {4, colorref(WATER)}};
    }
    // A `size` square of ground with the given tiles changed.
    void square_map(int size, const std::vector<std::tuple<int, int, char>>& tiles = {}) {
        std::vector<std::string> rows(size, std::string(size, '.'));
        for (const auto& [x, y, c] : tiles) rows[y - 1][x - 1] = c;
        base_map(rows);
    }
    // One piece of `floor` covering the map's square, upstairs colours, with the given tiles changed.
    void upper_floor(int floor, const std::vector<std::tuple<int, int, char>>& tiles = {}) {
        FloorPiece p;
        p.w = gs->mapwidth;
        p.h = gs->mapheight;
        p.tile.assign(p.w + 1, std::vector<int>(p.h + 1, 1));
        for (const auto& [x, y, c] : tiles) p.tile[x][y] = type_of(c);
        p.passof = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
        p.colorof = {{1, colorref(UP_GROUND)}, {2, colorref(UP_WALL)}, {3, colorref(AIR)}, {4, colorref(WATER)}};
        gs->floor_pieces[floor].push_back(std::move(p));
    }

    void render() { renderer::render_game_view(screen_); }

    Rgb at(int x, int y) const {
        const auto* row = static_cast<const Uint8*>(screen_->pixels) + std::size_t(y) * screen_->pitch;
        const Uint32 px = reinterpret_cast<const Uint32*>(row)[x];
        Uint8 r, g, b;
        SDL_GetRGB(px, screen_->format, &r, &g, &b);
        return {r, g, b};
    }
    // Where a world point lands on the screen while the view is north-up or facing north.
    static int sx(double wx) { return CX + static_cast<int>((wx - 20) * TS); }
    static int sy(double wy) { return CY + static_cast<int>((wy - 20) * TS); }

    static int type_of(char c) {
        switch (c) {
            case '.': return 1;
            case '#': return 2;
            case 'o': return 3;
            case '~': return 4;
            default: return 9;  // a type without an entry
        }
    }

    static inline SDL_Window* window_ = nullptr;
    static inline tbtest::ScopedEnv env_;  // for the suite
    SDL_Surface* screen_ = nullptr;
    double& now_ = tbtest::SteppedClock::monotonic_s;  // the clock, stepped by the test
};

}  // namespace viewtest
