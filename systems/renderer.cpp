#include "systems/renderer.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "platform/window_image.h"
#include "systems/map.h"
#include "systems/world_clock.h"
#include "utils/math.h"

namespace renderer {
namespace {

using config::RENDER_SIZE;
using config::TILE_SIZE;
using config::VIEW_SIZE;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb OUTSIDE{20, 20, 20};
constexpr Rgb PLAYER{10, 10, 10};
constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb ZOMBIE{200, 50, 50};
constexpr Rgb ZOMBIE_GREEN{40, 200, 40};
constexpr Rgb OWN_ZOMBIE_CENTRE{0, 90, 0};
constexpr Rgb BOT{50, 160, 230};
constexpr Rgb GUARD{175, 70, 230};
constexpr Rgb NEST_GROUND_TINT{10, 55, 10};
constexpr Rgb NEST_WALL_TINT{55, 15, 65};
constexpr Rgb NEST_HEART{40, 200, 40};
constexpr Rgb NEST_RING{70, 20, 95};
constexpr Rgb BEHEMOTH{150, 20, 30};
constexpr Rgb TRUCK{255, 150, 40};
constexpr Rgb LOOT{255, 165, 30};
constexpr Rgb LOOT_CONTRAST{0, 150, 255};
constexpr Rgb GREY{127, 127, 127};

// Pixels from a size in tiles: the nearest whole number, halves to even, at least 1.
int px_size(double ratio) {
    return std::max(1, static_cast<int>(math::round_half_even(ratio * TILE_SIZE)));
}

const int PLAYER_R = px_size(1.0);
const int NEST_R = px_size(0.8);
const int BEHEMOTH_R = px_size(3.0);
const int LOOT_R = px_size(0.5);
const int LOOT_LARGE_R = px_size(0.85);
const int LOOT_XL_HALF = px_size(0.8);
const int CRATE_HALF = px_size(0.5);
const int CENTRE_R = std::max(2, PLAYER_R / 2);

constexpr int ZOMBIE_RING_W = 2;
constexpr int BEHEMOTH_RING_W = 3;
constexpr int TRUCK_OUTLINE_W = 2;
const int NEST_RING_W = std::max(2, NEST_R / 3);
// The direction indicator reaches this far beyond the player's disc; its base is this wide each side.
constexpr int INDICATOR_REACH = 8;
constexpr int INDICATOR_HALF_BASE = 4;
// Truck body in tiles, from the centre to each end and to each side.
constexpr double TRUCK_HALF_LENGTH = 1.6;
constexpr double TRUCK_HALF_WIDTH = 0.8;
// Share of the way the drawn truck moves toward its reported position each frame.
constexpr double TRUCK_SMOOTHING = 0.3;
// Loot is drawn within this squared distance, and the cache covers this distance (and its square).
constexpr double LOOT_DRAW_DIST2 = 15.0 * 15.0;
constexpr double LOS_CACHE_DIST = 20.0;
constexpr double LOS_CACHE_DIST2 = LOS_CACHE_DIST * LOS_CACHE_DIST;
// Entity positions far off the map are held here before they become pixels, so the conversion to
// int cannot overflow; anything there is far outside the surface anyway.
constexpr double PIXEL_LIMIT = 1.0e6;

int zombie_radius(int type) {
    switch (type) {
        case 1: return px_size(0.6);
        case 2: return px_size(0.5);
        case 3: return px_size(0.8);
        case 4: return px_size(1.0);
        case 8: return px_size(0.8);
        case 10: return px_size(0.7);
        case 11: return px_size(0.7);
        default: return px_size(0.6);
    }
}

Rgb dim(Rgb c) { return {c.r * 4 / 10, c.g * 4 / 10, c.b * 4 / 10}; }

bool g_ready = false;             // `init_renderer` was called
SDL_Surface* g_surface = nullptr; // RENDER_SIZE square: the world around the player (north up)
SDL_Surface* g_view = nullptr;    // a band of the turned picture's rows, copied to the screen (`view_surface`)
double g_last_t = 1.0;            // the last frame's interpolation between snapshots
bool g_surface_watched = false;   // the off-screen surface was asked for: kept drawn every frame
double now() { return world_clock::monotonic_s(); }

// ---- Primitives: horizontal spans, clipped to the target surface ----

// Draws into a surface; optionally only a band of its rows (`rows`), so that a frame can be drawn band
// by band while the band's pixels are still in the processor's cache, and only some of its columns
// (`cols`), so that a frame can draw again only where its picture changed. The surface may hold only a
// band of the window's rows (`held`): then only those are drawn.
class Canvas {
public:
    explicit Canvas(SDL_Surface* s) : Canvas(s, s->h) {}
    // A window `height` rows tall on `s`, whose rows 0.. are the window's first rows.
    Canvas(SDL_Surface* s, int height) : s_(s), w_(s->w), h_(height), bottom_(std::min(h_, s->h)), hi_(w_) {}
    Uint32 map(Rgb c) const { return SDL_MapRGB(s_->format, Uint8(c.r), Uint8(c.g), Uint8(c.b)); }
    int width() const { return w_; }
    int height() const { return h_; }
    // The same window drawing only rows top..bottom - 1 (of those its surface holds).
    Canvas rows(int top, int bottom) const {
        Canvas band = *this;
        band.top_ = std::max(top, first_);
        band.bottom_ = std::min({bottom, h_, first_ + s_->h});
        return band;
    }
    // The same window with its surface's rows 0.. holding the window's rows from `first` on, drawing
    // only rows top..bottom - 1 of them.
    Canvas held(int first, int top, int bottom) const {
        Canvas band = *this;
        band.first_ = first;
        return band.rows(top, bottom);
    }
    int top() const { return top_; }
    int bottom() const { return bottom_; }
    // The same window drawing only columns lo..hi - 1.
    Canvas cols(int lo, int hi) const {
        Canvas part = *this;
        part.lo_ = std::max(lo, 0);
        part.hi_ = std::min(hi, w_);
        return part;
    }
    int lo() const { return lo_; }
    int hi() const { return hi_; }
    // Row y (4-byte pixels only).
    Uint32* row(int y) const {
        return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s_->pixels) + std::ptrdiff_t(y - first_) * s_->pitch);
    }

    void rect(int x, int y, int w, int h, Uint32 colour) const {
        const int y0 = std::max(y, top_), y1 = std::min(y + h, bottom_);
        for (int row = y0; row < y1; ++row) span(row, x, x + w - 1, colour);
    }
    // Pixels x0..x1 of row y, clipped to the surface. Written directly: SDL_FillRect's streaming
    // stores make thousands of short spans a frame many times slower.
    void span(int y, int x0, int x1, Uint32 colour) const {
        if (y < top_ || y >= bottom_) return;
        x0 = std::max(x0, lo_);
        x1 = std::min(x1, hi_ - 1);
        if (x1 < x0) return;
        if (s_->format->BytesPerPixel == 4) {
            fill(row(y) + x0, x1 - x0 + 1, colour);
        } else {
            SDL_Rect r{x0, y - first_, x1 - x0 + 1, 1};
            SDL_FillRect(s_, &r, colour);
        }
    }
    // `n` pixels from `at`, inline: the view's spans and tile runs are a few dozen pixels, too short to
    // pay for a call into the C library's fill. Up to 32 pixels, as the pixels from the start and the
    // same number ending the span, overlapping: the branch is on the span's size class, which changes
    // seldom from one row of a shape to the next, not on its length, which a loop's exit would follow.
    static void fill(Uint32* at, int n, Uint32 colour) {
        if (n <= 0) return;
        if (n < 4) {
            at[0] = colour;
            at[n / 2] = colour;
            at[n - 1] = colour;
            return;
        }
        const Uint32 four[4] = {colour, colour, colour, colour};
        Uint32* const end = at + n;
        if (n <= 8) {
            std::memcpy(at, four, sizeof four);
            std::memcpy(end - 4, four, sizeof four);
            return;
        }
        if (n <= 16) {
            std::memcpy(at, four, sizeof four);
            std::memcpy(at + 4, four, sizeof four);
            std::memcpy(end - 8, four, sizeof four);
            std::memcpy(end - 4, four, sizeof four);
            return;
        }
        for (; at + 16 < end; at += 16) {
            std::memcpy(at, four, sizeof four);
            std::memcpy(at + 4, four, sizeof four);
            std::memcpy(at + 8, four, sizeof four);
            std::memcpy(at + 12, four, sizeof four);
        }
        std::memcpy(end - 16, four, sizeof four);
        std::memcpy(end - 12, four, sizeof four);
        std::memcpy(end - 8, four, sizeof four);
        std::memcpy(end - 4, four, sizeof four);
    }
    // Four pixels from `at`.
    static void fill4(Uint32* at, Uint32 colour) {
        const Uint32 four[4] = {colour, colour, colour, colour};
        std::memcpy(at, four, sizeof four);
    }
    // Pixels within r of the centre.
    void disc(int cx, int cy, int r, Uint32 colour) const { disc_in_disc(cx, cy, r, colour, -1, colour); }
    // A disc of radius r whose pixels within `inner` of the centre are `middle` and the others `outer`,
    // each pixel written once: a disc with its outermost r - inner pixels as a ring, or a disc with
    // another disc at its centre. A negative `inner` leaves the whole disc `outer`.
    void disc_in_disc(int cx, int cy, int r, Uint32 outer, int inner, Uint32 middle) const {
        if (!reaches(cx, cy, r)) return;
        const int dy0 = std::max(-r, top_ - cy), dy1 = std::min(r, bottom_ - 1 - cy);
        if (dy1 < dy0) return;
        // Wholly within the columns drawn, on 4-byte pixels: each row straight into its pixels, the
        // row's address and the half widths kept in locals (the pixels written could otherwise be the
        // surface's own fields, for all the compiler knows, and be read again each row).
        if (cx - r >= lo_ && cx + r < hi_ && s_->format->BytesPerPixel == 4 && r <= KEPT && inner <= KEPT) {
            const std::uint8_t* const outer_w = half_widths()[std::size_t(r)].data();
            const std::uint8_t* const inner_w = half_widths()[std::size_t(std::max(inner, 0))].data();
            const std::ptrdiff_t pitch = s_->pitch;
            Uint8* line = reinterpret_cast<Uint8*>(row(cy + dy0) + cx);
            for (int dy = dy0; dy <= dy1; ++dy, line += pitch) {
                const int ady = std::abs(dy), ho = outer_w[ady];
                Uint32* const left = reinterpret_cast<Uint32*>(line) - ho;
                if (ady > inner) {
                    fill(left, 2 * ho + 1, outer);
                    continue;
                }
                const int hi = inner_w[ady], ring = ho - hi, mid = 2 * hi + 1;
                // A ring's piece is a few pixels: when the middle is wide enough, four pixels at once
                // from the left edge on and up to the right edge, reaching into the middle, which is
                // written after them.
                if (ring <= 4 && mid >= 4) {
                    fill4(left, outer);
                    fill4(left + (2 * ho + 1 - 4), outer);
                } else {
                    fill(left, ring, outer);
                    fill(left + (ho + hi + 1), ring, outer);
                }
                fill(left + ring, mid, middle);
            }
            return;
        }
        for (int dy = dy0; dy <= dy1; ++dy) {
            const int ho = half_width(r, dy);
            if (inner < 0 || std::abs(dy) > inner) {
                span(cy + dy, cx - ho, cx + ho, outer);
                continue;
            }
            const int hi = half_width(inner, dy);
            span(cy + dy, cx - ho, cx - hi - 1, outer);
            span(cy + dy, cx - hi, cx + hi, middle);
            span(cy + dy, cx + hi + 1, cx + ho, outer);
        }
    }
    // A convex polygon; a pixel is inside when its centre is.
    template <std::size_t N>
    void convex(const std::array<std::pair<double, double>, N>& pts, Uint32 colour) const {
        double top = pts[0].second, bottom = pts[0].second;
        for (const auto& p : pts) {
            top = std::min(top, p.second);
            bottom = std::max(bottom, p.second);
        }
        if (bottom < 0 || top > h_) return;
        const int y0 = std::max(top_, static_cast<int>(std::floor(top)));
        const int y1 = std::min(bottom_ - 1, static_cast<int>(std::ceil(bottom)));
        // Each edge from a to b: where it starts, how far it runs and rises, and the rows' centres it
        // crosses (from its lower end, up to but not its upper end), found once instead of once a row.
        struct Edge {
            double x, y, run, rise, low, high;
        };
        std::array<Edge, N> edges;
        for (std::size_t i = 0; i < N; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % N];
            edges[i] = {a.first, a.second, b.first - a.first, b.second - a.second, std::min(a.second, b.second),
                        std::max(a.second, b.second)};
        }
        for (int y = y0; y <= y1; ++y) {
            const double yc = y + 0.5;
            double xl = 1e18, xr = -1e18;
            for (const Edge& e : edges) {
                if (e.low <= yc && yc < e.high) {
                    const double x = e.x + (yc - e.y) * e.run / e.rise;
                    xl = std::min(xl, x);
                    xr = std::max(xr, x);
                }
            }
            if (xl > xr) continue;
            const double lo = std::clamp(std::ceil(xl - 0.5), -1.0, double(w_));
            const double hi = std::clamp(std::floor(xr - 0.5), -1.0, double(w_));
            span(y, static_cast<int>(lo), static_cast<int>(hi), colour);
        }
    }

private:
    bool reaches(int cx, int cy, int r) const { return cx + r >= 0 && cy + r >= 0 && cx - r < w_ && cy - r < h_; }
    // Half the width of a disc of radius r at dy rows from its centre, |dy| <= r: the whole part of
    // sqrt(r² - dy²), kept for the radii the view draws.
    static constexpr int KEPT = 64;
    static const std::array<std::array<std::uint8_t, KEPT + 1>, KEPT + 1>& half_widths() {
        static const auto table = [] {
            std::array<std::array<std::uint8_t, KEPT + 1>, KEPT + 1> t{};
            for (int radius = 0; radius <= KEPT; ++radius)
                for (int d = 0; d <= radius; ++d)
                    t[radius][d] = static_cast<std::uint8_t>(std::sqrt(double(radius) * radius - double(d) * d));
            return t;
        }();
        return table;
    }
    static int half_width(int r, int dy) {
        if (r <= KEPT) return half_widths()[std::size_t(r)][std::size_t(std::abs(dy))];
        return static_cast<int>(std::sqrt(double(r) * r - double(dy) * dy));
    }
    SDL_Surface* s_;
    int w_, h_;
    int first_ = 0;  // the window's row in the surface's row 0
    int top_ = 0, bottom_;
    int lo_ = 0, hi_;
};

// ---- Where things land on the off-screen surface ----

int to_px(double v) { return static_cast<int>(std::trunc(std::clamp(v, -PIXEL_LIMIT, PIXEL_LIMIT))); }
double world_px_x(double wx) { return RENDER_SIZE / 2 + (wx - gs->mya) * TILE_SIZE; }
double world_px_y(double wy) { return RENDER_SIZE / 2 + (wy - gs->myb) * TILE_SIZE; }

// The player's floor is made of pieces (so lower floors can show through its openings).
bool on_floor_with_pieces() { return gs->floor != 0 && !gs->floor_pieces.empty(); }

// At this tile the player's floor is an opening (air) or nothing drawable.
bool open_at(int tx, int ty) {
    return map::floor_passability(gs->floor, tx, ty) == map::PASS_AIR || !map::floor_tile_color(gs->floor, tx, ty);
}

enum class DrawMode { hidden, normal, dimmed };

DrawMode draw_mode(int floor, double x, double y) {
    if (floor == gs->floor) return DrawMode::normal;
    const auto below = math::floor_below(gs->floor);
    if (below && floor == *below && on_floor_with_pieces() && open_at(map::world_tile(x), map::world_tile(y))) {
        return DrawMode::dimmed;
    }
    return DrawMode::hidden;
}

Rgb colorref(int c) { return {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}; }

Rgb apply_contrast(Rgb c, int pass) {
    switch (gs->tilecontrast) {
        case 1: return {255 - c.r, 255 - c.g, 255 - c.b};
        case 2: return pass == map::PASS_GROUND ? WHITE : pass == map::PASS_WALL ? BLACK : GREY;
        case 3: return pass == map::PASS_GROUND ? BLACK : pass == map::PASS_WALL ? WHITE : GREY;
        default: return c;
    }
}

// The colour and passability a tile shows on the player's floor; none leaves the outside colour.
std::optional<std::pair<Rgb, int>> tile_look(int tx, int ty) {
    if (on_floor_with_pieces()) {
        const int pass = map::floor_passability(gs->floor, tx, ty);
        const auto colour = map::floor_tile_color(gs->floor, tx, ty);
        if (pass != map::PASS_AIR && colour) return std::pair{colorref(*colour), pass};
        const auto below = math::floor_below(gs->floor);
        if (!below) return std::nullopt;
        const int lower = static_cast<int>(*below);
        const auto lower_colour = map::floor_tile_color(lower, tx, ty);
        if (!lower_colour) return std::nullopt;
        return std::pair{dim(colorref(*lower_colour)), map::floor_passability(lower, tx, ty)};
    }
    const Grid& grid = gs->tile;
    if (static_cast<std::size_t>(tx) >= grid.size() || static_cast<std::size_t>(ty) >= grid[tx].size()) {
        return std::nullopt;
    }
    const int id = grid[tx][ty];
    const auto colour = gs->tilecolor.find(id);
    if (colour == gs->tilecolor.end()) return std::nullopt;
    const auto pass = gs->tiletype_lookup.find(id);
    return std::pair{colorref(colour->second), pass == gs->tiletype_lookup.end() ? 0 : pass->second};
}

// The colour a tile shows on the player's floor (contrast and the hive's tint applied); none leaves the
// outside colour.
std::optional<Rgb> shown_tile(int tx, int ty, bool in_hive) {
    const auto look = tile_look(tx, ty);
    if (!look) return std::nullopt;
    auto [colour, pass] = *look;
    if (gs->tilecontrast != 0) colour = apply_contrast(colour, pass);
    if (in_hive) {
        const Rgb tint = pass == map::PASS_WALL ? NEST_WALL_TINT : NEST_GROUND_TINT;
        colour = {static_cast<int>(0.7 * tint.r + 0.3 * colour.r), static_cast<int>(0.7 * tint.g + 0.3 * colour.g),
                  static_cast<int>(0.7 * tint.b + 0.3 * colour.b)};
    }
    return colour;
}

const std::set<std::pair<int, int>>* hive_tiles() {
    const auto it = gs->nest_tiles.find(gs->floor);
    return it == gs->nest_tiles.end() ? nullptr : &it->second;
}

// The tiles that can reach the surface: this many each side of the player's tile.
constexpr int TILE_REACH = RENDER_SIZE / (2 * TILE_SIZE) + 2;

// The player's tile, held where pixels cannot overflow.
std::pair<int, int> centre_tile() {
    return {static_cast<int>(std::clamp(math::whole_part(gs->mya), -PIXEL_LIMIT, PIXEL_LIMIT)),
            static_cast<int>(std::clamp(math::whole_part(gs->myb), -PIXEL_LIMIT, PIXEL_LIMIT))};
}

// Where tile 0 would start on the surface, so that tile t starts t tiles' width further: the player's
// tile (cx, cy) where its corner falls, and every other tile exactly a tile's width from its neighbour.
std::pair<int, int> first_tile_pixel(int cx, int cy) {
    return {to_px(world_px_x(cx - 0.5)) - cx * TILE_SIZE, to_px(world_px_y(cy - 0.5)) - cy * TILE_SIZE};
}

// The colours of the tiles within reach of the player's tile, row-major from (x0, y0); the outside
// colour where no tile shows. Found once a frame for the whole square.
class TileColours {
public:
    static constexpr int N = 2 * TILE_REACH + 1;
    TileColours(const Canvas& cv, int cx, int cy) : x0(cx - TILE_REACH), y0(cy - TILE_REACH) {
        colours_.fill(cv.map(OUTSIDE));
        if (gs->tile.empty()) return;
        // The hive's tiles in reach, column by column from the ordered set, instead of one search a tile.
        std::array<bool, N * N>& hive = hive_;
        hive.fill(false);
        if (const auto* tiles = hive_tiles())
            for (int tx = x0; tx < x0 + N; ++tx)
                for (auto it = tiles->lower_bound({tx, y0}); it != tiles->end() && it->first == tx && it->second < y0 + N; ++it)
                    hive[std::size_t(it->second - y0) * N + std::size_t(tx - x0)] = true;
        // On the ground a tile's colour follows from its type alone (and the hive): the types met are
        // remembered, for the few a map uses.
        const bool by_type = !on_floor_with_pieces();
        struct Known {
            int type;
            bool hive;
            Uint32 colour;
        };
        std::array<Known, 16> known;
        std::size_t known_count = 0;
        // The small type numbers (those maps use) straight from a table, by type and hive.
        constexpr int SMALL = 64;
        std::array<std::array<Uint32, 2>, SMALL> small_colour;
        std::array<std::array<bool, 2>, SMALL> small_known{};
        // Read through a constant reference: indexing the game state's own grid would ask, for each
        // tile, whether its cells are shared before handing one out for writing.
        const Grid& ground = gs->tile;
        for (int ty = std::max(1, y0); ty <= std::min(gs->mapheight, cy + TILE_REACH); ++ty)
            for (int tx = std::max(1, x0); tx <= std::min(gs->mapwidth, cx + TILE_REACH); ++tx) {
                const std::size_t k = std::size_t(ty - y0) * N + std::size_t(tx - x0);
                const bool on_grid = by_type && ground.contains(tx, ty);
                const int type = on_grid ? ground.at(tx, ty) : 0;
                const bool small = on_grid && static_cast<unsigned>(type) < unsigned(SMALL);
                if (small && small_known[std::size_t(type)][hive[k]]) {
                    colours_[k] = small_colour[std::size_t(type)][hive[k]];
                    continue;
                }
                const Known* seen = nullptr;
                for (std::size_t i = 0; on_grid && i < std::min(known_count, known.size()); ++i)
                    if (known[i].type == type && known[i].hive == hive[k]) seen = &known[i];
                if (seen) {
                    colours_[k] = seen->colour;
                    continue;
                }
                if (const auto colour = shown_tile(tx, ty, hive[k])) colours_[k] = cv.map(*colour);
                if (small) {
                    small_known[std::size_t(type)][hive[k]] = true;
                    small_colour[std::size_t(type)][hive[k]] = colours_[k];
                } else if (on_grid) {
                    known[known_count++ % known.size()] = {type, hive[k], colours_[k]};
                }
            }
    }
    // The colour of tile (tx, ty), which lies within reach.
    Uint32 at(int tx, int ty) const { return colours_[std::size_t(ty - y0) * N + std::size_t(tx - x0)]; }
    const Uint32* data() const { return colours_.data(); }
    const int x0, y0;

private:
    // Kept between frames: no allocation a frame, and nothing on the stack the size of a page.
    static inline std::array<Uint32, N * N> colours_;
    static inline std::array<bool, N * N> hive_;
};

void draw_tiles(const Canvas& cv) {
    cv.rect(0, 0, RENDER_SIZE, RENDER_SIZE, cv.map(OUTSIDE));
    if (gs->tile.empty()) return;
    const auto [cx, cy] = centre_tile();
    const TileColours tiles(cv, cx, cy);
    const auto [first_x, first_y] = first_tile_pixel(cx, cy);

    // Row by row, so the surface is written in memory order.
    for (int ty = std::max(1, cy - TILE_REACH); ty <= std::min(gs->mapheight, cy + TILE_REACH); ++ty) {
        for (int tx = std::max(1, cx - TILE_REACH); tx <= std::min(gs->mapwidth, cx + TILE_REACH); ++tx) {
            const Uint32 colour = tiles.at(tx, ty);
            const int x0 = first_x + tx * TILE_SIZE;
            const int y0 = first_y + ty * TILE_SIZE;
            if (x0 >= RENDER_SIZE || y0 >= RENDER_SIZE || x0 + TILE_SIZE <= 0 || y0 + TILE_SIZE <= 0) continue;
            cv.rect(x0, y0, TILE_SIZE, TILE_SIZE, colour);
        }
    }
}

// The view turned by the player's facing, drawn in the view's own pixels: each view pixel shows the
// off-screen surface's pixel it would have been cut from (the surface's centre at the view's centre,
// turned counter-clockwise by the angle whose cosine and sine are c and s), without drawing that
// surface. Coordinates below are continuous, pixel k spanning [k, k + 1) on both.
struct Turn {
    double c, s;
    explicit Turn(double degrees) {
        const double a = degrees * std::numbers::pi / 180.0;
        c = std::cos(a);
        s = std::sin(a);
        // Exact quarter turns stay exact.
        if (std::abs(c) < 1e-12) c = 0.0;
        if (std::abs(s) < 1e-12) s = 0.0;
    }
    // A point of the off-screen surface, in the view.
    std::pair<double, double> to_view(double x, double y) const {
        const double dx = x - (RENDER_SIZE / 2 + 0.5), dy = y - (RENDER_SIZE / 2 + 0.5);
        return {VIEW_SIZE / 2 + 0.5 + dx * c + dy * s, VIEW_SIZE / 2 + 0.5 - dx * s + dy * c};
    }
};

// Columns lo..hi - 1 of the view.
struct Cols {
    int lo, hi;
};

// The tiles of the turned view in the canvas's rows, row by row in runs of one tile: each view pixel's
// tile found once (a run's stores may reach into the next runs, which write their own pixels after).
// With `only` (in order, apart), only those columns are written; each row's runs are still found from
// its first pixel, so every pixel is the one the whole row would have.
void draw_turned_tiles(const Canvas& view, const Turn& turn, const TileColours& tiles,
                       std::span<const Cols> only = {}) {
    const Uint32 outside = view.map(OUTSIDE);
    constexpr int N = TileColours::N;
    const Uint32* grid = tiles.data();
    const int gx0 = tiles.x0, gy0 = tiles.y0;
    const int cx = gx0 + TILE_REACH, cy = gy0 + TILE_REACH;
    // Surface pixel k lies on tile floor((k - first) / TILE_SIZE).
    const auto [first_x, first_y] = first_tile_pixel(cx, cy);
    const double dx = turn.c / TILE_SIZE, dy = turn.s / TILE_SIZE;  // tiles per view pixel along a row
    // Along a row the tile changes in x every 1 / |dx| pixels and in y every 1 / |dy| pixels.
    const double every_x = dx != 0 ? 1.0 / std::abs(dx) : 0.0, every_y = dy != 0 ? 1.0 / std::abs(dy) : 0.0;
    const int step_x = dx > 0 ? 1 : -1, step_y = dy > 0 ? 1 : -1;
    const int w = view.width();
    constexpr double NEVER = 1e9;
    long long above_gx = 0, above_gy = 0;  // the tile column and row of the row above's first pixel
    for (int j = view.top(); j < view.bottom(); ++j) {
        const double u0 = -VIEW_SIZE / 2, v = j - VIEW_SIZE / 2;
        // The tile (as a continuous coordinate) under view pixel i of this row is (ax + i dx, ay + i dy).
        const double ax = (RENDER_SIZE / 2 + 0.5 + u0 * turn.c - v * turn.s - first_x) / TILE_SIZE;
        const double ay = (RENDER_SIZE / 2 + 0.5 + u0 * turn.s + v * turn.c - first_y) / TILE_SIZE;
        // The tile of the row's first pixel, relative to the grid, and where the row next enters another
        // tile column and row (as continuous pixel positions: the pixel that enters is the first at or
        // after it).
        const double fx = std::floor(ax), fy = std::floor(ay);
        long long gx = static_cast<long long>(fx) - gx0, gy = static_cast<long long>(fy) - gy0;
        Uint32* const row = view.row(j);
        // A row that does not turn (north up, or turned half round) crosses no tile row, and its tiles
        // follow from its tile row alone: a row on the same tile row as the one above, drawn before it
        // in these rows, is a copy of it. Turned a quarter round, the same with tile columns: every row
        // then starts at the same place along its tiles.
        if (j > view.top() && ((dy == 0 && gy == above_gy) || (dx == 0 && gx == above_gx))) {
            if (only.empty())
                std::memcpy(row, view.row(j - 1), std::size_t(w) * sizeof(Uint32));
            else
                for (const Cols& c : only)
                    std::memcpy(row + c.lo, view.row(j - 1) + c.lo, std::size_t(c.hi - c.lo) * sizeof(Uint32));
            continue;
        }
        above_gx = gx;
        above_gy = gy;
        double next_x = dx > 0 ? (fx + 1 - ax) / dx : dx < 0 ? (fx - ax) / dx : NEVER;
        double next_y = dy > 0 ? (fy + 1 - ay) / dy : dy < 0 ? (fy - ay) / dy : NEVER;
        // Whether the whole row lies on the grid, with a tile to spare each side for the rounding of the
        // steps: then each tile's colour is read with no test of where it is.
        const double last_x = std::floor(ax + (w - 1) * dx) - gx0, last_y = std::floor(ay + (w - 1) * dy) - gy0;
        const bool on_grid = std::min<double>(gx, last_x) >= 1 && std::max<double>(gx, last_x) <= N - 2 &&
                             std::min<double>(gy, last_y) >= 1 && std::max<double>(gy, last_y) <= N - 2;
        auto run_row = [&](auto checked, auto clipped) {
            const Uint32* cell = grid + (on_grid ? gy * N + gx : 0);
            const long long cell_step_y = static_cast<long long>(step_y) * N;
            std::size_t part = 0;  // the first of `only` not wholly left of the run
            int i = 0;
            while (i < w) {
                const double next = std::min(next_x, next_y);
                // The first pixel at or after `next`; after it, for a falling coordinate that reaches the
                // edge exactly there (the edge belongs to the tile it leaves).
                int stop = w;
                if (next < w) {
                    stop = static_cast<int>(next);
                    if (stop < next || (stop == next && ((next == next_x && dx < 0) || (next == next_y && dy < 0))))
                        ++stop;
                    stop = std::max(stop, i + 1);
                }
                Uint32 colour;
                if constexpr (checked)
                    colour = static_cast<unsigned long long>(gx) < N && static_cast<unsigned long long>(gy) < N
                                 ? grid[static_cast<std::size_t>(gy) * N + static_cast<std::size_t>(gx)]
                                 : outside;
                else
                    colour = *cell;
                // A run is at most a tile's diagonal long: sixteen pixels from its start and the sixteen
                // that end it (the same sixteen for a short run), with no branch on its length, which
                // changes from run to run as the processor cannot foresee. The first sixteen reach past a
                // short run into the next runs, which write their own pixels after; exactly at the row's
                // end.
                if constexpr (clipped) {
                    while (part < only.size() && only[part].hi <= i) ++part;
                    if (part == only.size()) break;
                    for (std::size_t k = part; k < only.size() && only[k].lo < stop; ++k) {
                        const int from = std::max(i, only[k].lo);
                        Canvas::fill(row + from, std::min(stop, only[k].hi) - from, colour);
                    }
                } else if (i + 16 <= w && stop - i <= 32) {
                    const Uint32 four[4] = {colour, colour, colour, colour};
                    Uint32* const head = row + i;
                    Uint32* const tail = row + std::max(i, stop - 16);
                    std::memcpy(head, four, sizeof four);
                    std::memcpy(head + 4, four, sizeof four);
                    std::memcpy(head + 8, four, sizeof four);
                    std::memcpy(head + 12, four, sizeof four);
                    std::memcpy(tail, four, sizeof four);
                    std::memcpy(tail + 4, four, sizeof four);
                    std::memcpy(tail + 8, four, sizeof four);
                    std::memcpy(tail + 12, four, sizeof four);
                } else {
                    Canvas::fill(row + i, stop - i, colour);
                }
                i = stop;
                if (next_x <= next) {
                    if constexpr (checked) gx += step_x;
                    else cell += step_x;
                    next_x += every_x;
                }
                if (next_y <= next) {
                    if constexpr (checked) gy += step_y;
                    else cell += cell_step_y;
                    next_y += every_y;
                }
            }
        };
        if (!only.empty()) {
            if (on_grid)
                run_row(std::false_type{}, std::true_type{});
            else
                run_row(std::true_type{}, std::true_type{});
        } else if (on_grid) {
            run_row(std::false_type{}, std::false_type{});
        } else {
            run_row(std::true_type{}, std::false_type{});
        }
    }
}

// A shape of the world in the target's pixels and colours: recorded once a frame, then drawn band by
// band.
struct Shape {
    enum class Kind : std::uint8_t { disc, rect, convex };
    Kind kind;
    int top, bottom;       // the rows it can reach
    int left, right;       // the columns it can reach
    int x, y;              // a disc's centre, a rectangle's corner
    int r, inner;          // a disc's radius and its middle's (`Canvas::disc_in_disc`)
    int w, h;              // a rectangle's size
    Uint32 outer, middle;  // the colour (and a disc's middle's)
    std::array<std::pair<double, double>, 4> pts;  // a convex shape's corners
    bool operator==(const Shape&) const = default;
};

void draw_shape(const Canvas& cv, const Shape& sh) {
    switch (sh.kind) {
        case Shape::Kind::disc: cv.disc_in_disc(sh.x, sh.y, sh.r, sh.outer, sh.inner, sh.middle); break;
        case Shape::Kind::rect: cv.rect(sh.x, sh.y, sh.w, sh.h, sh.outer); break;
        case Shape::Kind::convex: cv.convex(sh.pts, sh.outer); break;
    }
}

// Where the world's shapes go, given in the off-screen surface's pixels: onto that surface as they
// are, or onto the turned view. They are recorded in `out`, in the order they are drawn; a shape wholly
// outside the target, which would draw nothing, is left out.
class Painter {
public:
    Painter(const Canvas& cv, std::vector<Shape>& out) : cv_(cv), out_(out) {}
    Painter(const Canvas& view, const Turn& turn, std::vector<Shape>& out) : cv_(view), out_(out), turn_(turn) {}

    void disc(int px, int py, int r, Rgb c) const { disc_in_disc(px, py, r, c, -1, c); }
    void disc_in_disc(int px, int py, int r, Rgb outer, int inner, Rgb middle) const {
        const auto [x, y] = pixel(px, py);
        if (outside(y - r, y + r, x - r, x + r)) return;
        Shape& sh = out_.emplace_back();
        sh.kind = Shape::Kind::disc;
        sh.top = y - r;
        sh.bottom = y + r;
        sh.left = x - r;
        sh.right = x + r;
        sh.x = x;
        sh.y = y;
        sh.r = r;
        sh.inner = inner;
        sh.outer = mapped(outer);
        sh.middle = mapped(middle);
    }
    void rect(int x, int y, int w, int h, Rgb c) const {
        if (!turn_) {
            if (outside(y, y + h - 1, x, x + w - 1)) return;
            Shape& sh = out_.emplace_back();
            sh.kind = Shape::Kind::rect;
            sh.top = y;
            sh.bottom = y + h - 1;
            sh.left = x;
            sh.right = x + w - 1;
            sh.x = x;
            sh.y = y;
            sh.w = w;
            sh.h = h;
            sh.outer = mapped(c);
            return;
        }
        const double x0 = x, y0 = y, x1 = double(x) + w, y1 = double(y) + h;
        convex(std::array<std::pair<double, double>, 4>{std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x1, y1},
                                                        std::pair{x0, y1}},
               c);
    }
    void convex(std::array<std::pair<double, double>, 4> pts, Rgb c) const {
        if (turn_)
            for (auto& p : pts) p = turn_->to_view(p.first, p.second);
        double top = pts[0].second, bottom = pts[0].second, left = pts[0].first, right = pts[0].first;
        for (const auto& p : pts) {
            top = std::min(top, p.second);
            bottom = std::max(bottom, p.second);
            left = std::min(left, p.first);
            right = std::max(right, p.first);
        }
        // A pixel is the polygon's when its centre is inside: within a pixel of the corners.
        if (outside(to_px(std::floor(top)) - 1, to_px(std::ceil(bottom)) + 1, to_px(std::floor(left)) - 1,
                    to_px(std::ceil(right)) + 1))
            return;
        Shape& sh = out_.emplace_back();
        sh.kind = Shape::Kind::convex;
        sh.top = to_px(std::floor(top));
        sh.bottom = to_px(std::ceil(bottom));
        sh.left = to_px(std::floor(left));
        sh.right = to_px(std::ceil(right));
        sh.pts = pts;
        sh.outer = mapped(c);
    }

private:
    // Rows top..bottom and columns left..right (all included) miss the target.
    bool outside(int top, int bottom, int left, int right) const {
        return bottom < 0 || right < 0 || top >= cv_.height() || left >= cv_.width();
    }
    // The target's pixel value of a colour; the colours of a frame are remembered, each in its place
    // in a small table found from its bytes (the ones the target's format maps), so that finding one
    // costs no search.
    Uint32 mapped(Rgb c) const {
        const std::uint32_t key = std::uint32_t(Uint8(c.r)) | std::uint32_t(Uint8(c.g)) << 8 | std::uint32_t(Uint8(c.b)) << 16;
        Known& known = known_[(key * 2654435761u) >> (32 - KNOWN_BITS)];
        if (known.key != key) known = {key, cv_.map(c)};
        return known.value;
    }
    // The pixel of the target that shows surface pixel (px, py).
    std::pair<int, int> pixel(int px, int py) const {
        if (!turn_) return {px, py};
        const auto [x, y] = turn_->to_view(px + 0.5, py + 0.5);
        return {to_px(std::floor(x)), to_px(std::floor(y))};
    }
    const Canvas& cv_;
    std::vector<Shape>& out_;
    std::optional<Turn> turn_;
    struct Known {
        std::uint32_t key;  // the colour's bytes; above them all for a place not yet taken
        Uint32 value;
    };
    static constexpr int KNOWN_BITS = 6;
    mutable std::array<Known, 1u << KNOWN_BITS> known_ = [] {
        std::array<Known, 1u << KNOWN_BITS> none;
        none.fill({~0u, 0});
        return none;
    }();
};

double lerp(double prev, double cur, double t) { return prev + t * (cur - prev); }

// The trucks' drawn positions glide toward the reported ones, once per frame.
void glide_trucks() {
    for (auto& [id, truck] : gs->mp_trucks) {
        double rx = truck.render_x.value_or(truck.x);
        double ry = truck.render_y.value_or(truck.y);
        double rh = truck.render_heading.value_or(truck.heading);
        rx += TRUCK_SMOOTHING * (truck.x - rx);
        ry += TRUCK_SMOOTHING * (truck.y - ry);
        const double diff = math::floor_mod(truck.heading - rh + 540.0, 360.0) - 180.0;
        rh = math::floor_mod(rh + TRUCK_SMOOTHING * diff, 360.0);
        truck.render_x = rx;
        truck.render_y = ry;
        truck.render_heading = rh;
    }
}

void draw_trucks(const Painter& cv) {
    for (const auto& [id, truck] : gs->mp_trucks) {
        const double rx = truck.render_x.value_or(truck.x);
        const double ry = truck.render_y.value_or(truck.y);
        const double rh = truck.render_heading.value_or(truck.heading);

        const double h = rh * std::numbers::pi / 180.0;
        const double fx = std::cos(h), fy = std::sin(h);  // forward
        const double sx = -fy, sy = fx;                   // right
        auto body = [&](double half_len, double half_wid) {
            auto corner = [&](double along, double side) {
                return std::pair<double, double>{
                    double(to_px(world_px_x(rx + fx * along + sx * side))),
                    double(to_px(world_px_y(ry + fy * along + sy * side)))};
            };
            // front-right, front-left, back-left, back-right
            return std::array<std::pair<double, double>, 4>{corner(half_len, half_wid), corner(half_len, -half_wid),
                                                            corner(-half_len, -half_wid), corner(-half_len, half_wid)};
        };
        constexpr double inset = double(TRUCK_OUTLINE_W) / TILE_SIZE;
        cv.convex(body(TRUCK_HALF_LENGTH, TRUCK_HALF_WIDTH), BLACK);
        cv.convex(body(TRUCK_HALF_LENGTH - inset, TRUCK_HALF_WIDTH - inset), TRUCK);
    }
}

void draw_entities(const Painter& cv, double t) {
    auto at = [](double x, double y) { return std::pair{to_px(world_px_x(x)), to_px(world_px_y(y))}; };

    for (const auto& [id, z] : gs->mp_zombies) {
        const double x = lerp(z.px, z.x, t), y = lerp(z.py, z.y, t);
        const DrawMode mode = draw_mode(z.floor, x, y);
        if (mode == DrawMode::hidden) continue;
        const auto [px, py] = at(x, y);
        const int r = zombie_radius(z.type);
        cv.disc_in_disc(px, py, r, BLACK, r - ZOMBIE_RING_W, mode == DrawMode::dimmed ? dim(ZOMBIE) : ZOMBIE);
    }

    for (const auto& [id, p] : gs->mp_players) {
        const double x = lerp(p.px, p.x, t), y = lerp(p.py, p.y, t);
        const DrawMode mode = draw_mode(p.floor, x, y);
        if (mode == DrawMode::hidden) continue;
        const auto [px, py] = at(x, y);
        if (mode == DrawMode::dimmed) {
            const Rgb c = p.guard ? GUARD : p.bot ? BOT : p.zombie ? ZOMBIE_GREEN : BLACK;
            cv.disc(px, py, PLAYER_R, dim(c));
        } else if (p.bot) {
            cv.disc(px, py, PLAYER_R, p.guard ? GUARD : BOT);
        } else if (p.zombie) {
            cv.disc_in_disc(px, py, PLAYER_R, p.burrowed ? ZOMBIE_GREEN : BLACK, CENTRE_R,
                            p.burrowed ? BLACK : ZOMBIE_GREEN);
        } else {
            cv.disc(px, py, PLAYER_R, BLACK);
        }
    }

    for (const auto& [id, n] : gs->nests) {
        if (n.floor != gs->floor) continue;
        const auto [px, py] = at(n.x, n.y);
        cv.disc_in_disc(px, py, NEST_R, NEST_RING, NEST_R - NEST_RING_W, NEST_HEART);
    }

    if (gs->behemoth && gs->behemoth->floor == gs->floor) {
        const Behemoth& b = *gs->behemoth;
        const auto [px, py] = at(lerp(b.px, b.x, t), lerp(b.py, b.y, t));
        cv.disc_in_disc(px, py, BEHEMOTH_R, BLACK, BEHEMOTH_R - BEHEMOTH_RING_W, BEHEMOTH);
    }

    if (gs->floor == 0) draw_trucks(cv);

    const Rgb loot_colour = gs->tilecontrast == 3 ? LOOT_CONTRAST : LOOT;
    for (const auto& [id, item] : gs->map_loot) {
        const DrawMode mode = draw_mode(item.floor, item.x, item.y);
        if (mode == DrawMode::hidden) continue;
        const auto seen = gs->los_cache.find(id);
        if (seen == gs->los_cache.end() || !seen->second) continue;
        const double dx = item.x - gs->mya, dy = item.y - gs->myb;
        if (dx * dx + dy * dy > LOOT_DRAW_DIST2) continue;
        const Rgb c = mode == DrawMode::dimmed ? dim(loot_colour) : loot_colour;
        const auto [px, py] = at(item.x, item.y);
        if (item.name == "Crate") {
            cv.rect(px - CRATE_HALF, py - CRATE_HALF, 2 * CRATE_HALF, 2 * CRATE_HALF, c);
        } else if (gs->lootsize == 2) {
            cv.disc(px, py, LOOT_LARGE_R, c);
        } else if (gs->lootsize == 3) {
            cv.rect(px - LOOT_XL_HALF, py - LOOT_XL_HALF, 2 * LOOT_XL_HALF, 2 * LOOT_XL_HALF, c);
        } else {
            cv.disc(px, py, LOOT_R, c);
        }
    }
}

bool is_wall(int tx, int ty) { return map::floor_passability(gs->floor, tx, ty) == map::PASS_WALL; }

// Whether the straight line between the points crosses no tile `wall` says is a wall (see `has_los`).
template <typename Wall>
bool clear_line(double px, double py, double tx, double ty, Wall&& wall) {
    const double dx = tx - px, dy = ty - py;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d < 0.5) return true;
    // Two samples a tile; the end points themselves are not tested.
    const double whole = math::whole_part(2.0 * d);
    // A distance beyond any map (or not a number) would mean billions of samples: no sight.
    if (!(whole <= 1.0e7)) return false;
    const int n = std::max(1, static_cast<int>(whole));
    for (int i = 1; i < n; ++i) {
        const double f = static_cast<double>(i) / n;
        if (wall(map::world_tile(px + dx * f), map::world_tile(py + dy * f))) return false;
    }
    return true;
}

// The walls of the player's floor around a tile, each asked of the map once, when first needed: the
// lines from the player to the loot around cross the tiles near the player again and again (a rebuild
// of the cache after a step, asking the map at every sample, took a tenth of the frame in a busy scene).
class NearWalls {
public:
    explicit NearWalls(std::pair<int, int> centre)
        : x0_(static_cast<long long>(centre.first) - REACH), y0_(static_cast<long long>(centre.second) - REACH) {
        known_.fill(UNKNOWN);
    }
    bool operator()(int tx, int ty) {
        const long long ux = tx - x0_, uy = ty - y0_;
        if (ux < 0 || uy < 0 || ux >= SIDE || uy >= SIDE) return is_wall(tx, ty);
        std::int8_t& known = known_[std::size_t(uy * SIDE + ux)];
        if (known == UNKNOWN) known = is_wall(tx, ty);
        return known != 0;
    }

private:
    // The cache's reach, and a tile more for a sample's rounding to its tile; a tile beyond is asked of
    // the map each time.
    static constexpr int REACH = static_cast<int>(LOS_CACHE_DIST) + 1;
    static constexpr int SIDE = 2 * REACH + 1;
    static constexpr std::int8_t UNKNOWN = -1;
    std::array<std::int8_t, SIDE * SIDE> known_;
    long long x0_, y0_;
};

void rebuild_los_cache(std::pair<int, int> tile) {
    std::map<LootId, bool> cache;
    NearWalls walls(tile);
    for (const auto& [id, item] : gs->map_loot) {
        const double dx = item.x - gs->mya, dy = item.y - gs->myb;
        if (dx * dx + dy * dy > LOS_CACHE_DIST2) continue;
        cache[id] = clear_line(gs->mya, gs->myb, item.x, item.y, walls);
    }
    gs->los_cache = std::move(cache);
    gs->los_cache_tile = tile;
}

// The player's mark at the view's centre, as a frame draws it.
struct Mark {
    Rgb disc, centre;       // the disc and its centre's colour
    bool has_centre;
    double dx, dy;          // where the direction indicator points
    bool operator==(const Mark&) const = default;
};

Mark player_mark() {
    Mark m{gs->tilecontrast == 3 ? WHITE : PLAYER, OWN_ZOMBIE_CENTRE, gs->is_zombie, 0.0, -1.0};
    if (gs->is_zombie && gs->burrowed) {
        m.disc = ZOMBIE_GREEN;
        m.centre = BLACK;
    }
    // Straight up while the map turns with the player.
    if (gs->view_north_up) {
        const double f = gs->mytheda * std::numbers::pi / 180.0;
        m.dx = std::cos(f);
        m.dy = std::sin(f);
    }
    return m;
}

// The player's mark at the view's centre, on the screen, so it never turns with the map.
void draw_player_mark(SDL_Surface* screen, const Mark& m) {
    const bool lock = SDL_MUSTLOCK(screen);
    if (lock && SDL_LockSurface(screen) != 0) return;
    const Canvas cv(screen);
    const int cx = config::PANEL_W + VIEW_SIZE / 2;
    const int cy = VIEW_SIZE / 2;
    cv.disc(cx, cy, PLAYER_R, cv.map(m.disc));
    if (m.has_centre) cv.disc(cx, cy, CENTRE_R, cv.map(m.centre));
    const double px = -m.dy, py = m.dx;
    const double r = PLAYER_R;
    cv.convex(std::array<std::pair<double, double>, 3>{
                  std::pair{cx + m.dx * (r + INDICATOR_REACH), cy + m.dy * (r + INDICATOR_REACH)},
                  std::pair{cx + m.dx * r + px * INDICATOR_HALF_BASE, cy + m.dy * r + py * INDICATOR_HALF_BASE},
                  std::pair{cx + m.dx * r - px * INDICATOR_HALF_BASE, cy + m.dy * r - py * INDICATOR_HALF_BASE}},
              cv.map(BLACK));
    if (lock) SDL_UnlockSurface(screen);
}

// The off-screen surface, made when first drawn on.
SDL_Surface* surface_of(SDL_Surface*& s, int side) {
    if (!s) s = SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_RGB888);
    return s;
}

// The world around the player onto the off-screen surface, as the last frame saw it.
SDL_Surface* draw_surface() {
    SDL_Surface* surface = surface_of(g_surface, RENDER_SIZE);
    if (!surface) return nullptr;
    const Canvas cv(surface);
    draw_tiles(cv);
    // Kept between calls, so that recording the shapes allocates nothing.
    static std::vector<Shape> shapes;
    shapes.clear();
    draw_entities(Painter(cv, shapes), g_last_t);
    for (const Shape& sh : shapes) draw_shape(cv, sh);
    return surface;
}

// Rows of the view drawn together, tiles then shapes, while they are in the processor's cache: the
// whole view is larger than the cache, and the shapes fall on it all over. A band (150 KB) stays within
// a core's own second-level cache, and is tall enough that most shapes are drawn in one or two pieces
// (each piece is a call with its own clipping: bands of 32 rows made the busy scene's shapes a tenth
// dearer, of 16 rows dearer still).
constexpr int BAND_ROWS = 64;

// The view's own surface, a band of its rows, made by `init_renderer`: each band of a frame is drawn
// there and then copied to the screen, whose pixels the next frame keeps where its picture stayed.
// Drawn straight onto a window system's image, which the window system has just read, every line
// written must first be fetched back from it: on X a whole view drawn there took 2.5 times as long as
// on the program's own memory, more than the copy costs, which writes past the processor's cache. The
// band (not the whole view, 1.4 MB) stays in the cache from one band to the next, and leaves room there
// for the game's state from one frame to the next.
SDL_Surface* view_surface() {
    if (!g_view) g_view = SDL_CreateRGBSurfaceWithFormat(0, VIEW_SIZE, BAND_ROWS, 32, SDL_PIXELFORMAT_RGB888);
    return g_view;
}

// Everything a frame of the view shows, given by what its pixels follow from: the screen it goes to,
// the turn, where the tiles fall and their colours, the world's shapes in the view's pixels and the
// player's mark. Found every frame (the tiles' colours, the shapes), and compared with the picture on
// the screen before a pixel is written: the ground is all of it but the shapes.
struct Ground {
    const SDL_Surface* screen = nullptr;
    const void* pixels = nullptr;
    Uint32 format = 0;
    double c = 0.0, s = 0.0;      // the turn
    int cx = 0, cy = 0;           // the player's tile
    std::pair<int, int> first{};  // where tile 0 would start (`first_tile_pixel`)
    std::array<Uint32, TileColours::N * TileColours::N> tiles{};
    Mark mark{};
    bool operator==(const Ground&) const = default;
};

// The view in squares of CELL pixels, each compared on its own from one frame to the next: where the
// ground stayed, a frame draws again (and the window system is given) only the squares whose shapes
// changed. Small, so that a moving zombie's squares are not much more than its disc (25 pixels
// across), and a whole number of them a band.
constexpr int CELL = 16;
constexpr int CELLS = (VIEW_SIZE + CELL - 1) / CELL;  // along a side
static_assert(BAND_ROWS % CELL == 0);

// A frame whose shapes changed in more than this share of the view's squares draws it whole.
constexpr std::size_t MOST_SQUARES_PERCENT = 75;

// Which shapes reach each square, in drawing order: `items[first[k]]` up to `items[first[k + 1]]`
// for square k (row by row).
struct CellIndex {
    std::array<std::uint32_t, CELLS * CELLS + 1> first{};
    std::vector<std::uint32_t> items;

    // The squares a shape reaches, clipped to the view.
    template <typename Each>
    static void squares_of(const Shape& sh, Each&& each) {
        if (sh.bottom < 0 || sh.top >= VIEW_SIZE || sh.right < 0 || sh.left >= VIEW_SIZE) return;
        const int r0 = std::max(sh.top, 0) / CELL, r1 = std::min(sh.bottom, VIEW_SIZE - 1) / CELL;
        const int c0 = std::max(sh.left, 0) / CELL, c1 = std::min(sh.right, VIEW_SIZE - 1) / CELL;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) each(std::size_t(r) * CELLS + std::size_t(c));
    }
    void build(const std::vector<Shape>& shapes) {
        first.fill(0);
        for (const Shape& sh : shapes) squares_of(sh, [&](std::size_t k) { ++first[k + 1]; });
        for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
        items.resize(first.back());
        static std::array<std::uint32_t, CELLS * CELLS> next;
        std::copy_n(first.begin(), next.size(), next.begin());
        for (std::size_t i = 0; i < shapes.size(); ++i)
            squares_of(shapes[i], [&](std::size_t k) { items[next[k]++] = static_cast<std::uint32_t>(i); });
    }
};

struct Picture {
    Ground ground;
    std::vector<Shape> shapes;
    CellIndex cells;  // of `shapes`, once `indexed`
    bool indexed = false;

    // The squares' index of the shapes, built when first compared: a frame whose ground changed (a
    // turn, a step) compares no squares, and the next one may not either.
    const CellIndex& index() {
        if (!indexed) cells.build(shapes);
        indexed = true;
        return cells;
    }
};

// The picture the screen holds, and whether it still does: nothing has drawn over the view since.
// This frame's picture is found in the other, and the two change places once it is drawn.
Picture g_drawn, g_next;
bool g_on_screen = false;

// Whether square k shows the same shapes in both pictures, in the same order (both indexed).
bool same_square(const Picture& a, const Picture& b, std::size_t k) {
    const CellIndex &ac = a.cells, &bc = b.cells;
    const std::uint32_t a0 = ac.first[k], n = ac.first[k + 1] - a0, b0 = bc.first[k];
    if (bc.first[k + 1] - b0 != n) return false;
    for (std::uint32_t i = 0; i < n; ++i)
        if (!(a.shapes[ac.items[a0 + i]] == b.shapes[bc.items[b0 + i]])) return false;
    return true;
}

// The part `from` of the view's own surface onto `to` of the screen. Where the screen has the view's pixels
// and holds the whole part, row by row; past the processor's cache onto a window system's image, which
// the window system has just read, so that an ordinary store would first fetch each line back from it
// (SDL's blit would, taking two surfaces whose memory lies within a few megabytes of each other for one
// that may overlap itself).
void copy_part(SDL_Surface* view, SDL_Rect from, SDL_Surface* screen, SDL_Rect to) {
    if (screen->format->format != view->format->format || SDL_MUSTLOCK(screen) || to.x < 0 || to.y < 0 ||
        to.x + to.w > screen->w || to.y + to.h > screen->h) {
        SDL_BlitSurface(view, &from, screen, &to);
        return;
    }
    const auto* src = static_cast<const Uint8*>(view->pixels) + std::size_t(from.y) * view->pitch +
                      std::size_t(from.x) * sizeof(Uint32);
    auto* dst = static_cast<Uint8*>(screen->pixels) + std::size_t(to.y) * screen->pitch +
                std::size_t(to.x) * sizeof(Uint32);
    const std::size_t bytes = std::size_t(from.w) * sizeof(Uint32);
    const std::uintptr_t places = reinterpret_cast<std::uintptr_t>(src) | reinterpret_cast<std::uintptr_t>(dst) |
                                  std::uintptr_t(view->pitch) | std::uintptr_t(screen->pitch) | bytes;
    const bool streamed = platform::is_window_image(screen) && places % sizeof(__m128i) == 0;
    for (int y = 0; y < from.h; ++y, src += view->pitch, dst += screen->pitch) {
        if (!streamed) {
            std::memcpy(dst, src, bytes);
            continue;
        }
        for (std::size_t i = 0; i < bytes; i += sizeof(__m128i)) {
            const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(src + i));
            _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), four);
        }
    }
    if (streamed) _mm_sfence();  // the stores are seen before the window system is told to read them
}

// The view turned by `turn` onto the screen: the picture's tiles and shapes, band by band, each band
// drawn on the view's own surface and then copied.
void draw_view(const Canvas& view, const Turn& turn, const TileColours& tiles, const std::vector<Shape>& shapes,
               SDL_Surface* screen) {
    // Each band's shapes, in the order they were drawn.
    const int band_count = (view.height() + BAND_ROWS - 1) / BAND_ROWS;
    static std::vector<std::vector<std::uint32_t>> bands;
    bands.resize(std::size_t(band_count));
    for (auto& band : bands) band.clear();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& sh = shapes[i];
        if (sh.bottom < 0 || sh.top >= view.height()) continue;
        const int b0 = std::max(sh.top, 0) / BAND_ROWS, b1 = std::min(sh.bottom, view.height() - 1) / BAND_ROWS;
        for (int b = b0; b <= b1; ++b) bands[std::size_t(b)].push_back(static_cast<std::uint32_t>(i));
    }
    for (int b = 0; b < band_count; ++b) {
        const int top = b * BAND_ROWS;
        const Canvas band = view.held(top, top, top + BAND_ROWS);
        draw_turned_tiles(band, turn, tiles);
        for (std::uint32_t i : bands[std::size_t(b)]) draw_shape(band, shapes[i]);
        const int rows = band.bottom() - band.top();
        copy_part(g_view, {0, 0, view.width(), rows}, screen, {config::PANEL_W, top, view.width(), rows});
    }
}

// Only the squares of the view that `changed` onto the screen, row of squares by row: the tiles, then
// the shapes that reach those columns, in their order, on the view's own surface, then copied. The parts
// drawn go to `drawn_parts`, in the view's pixels, those of a row joined with the same columns above
// them.
void draw_changes(const Canvas& view, const Turn& turn, const TileColours& tiles, const Picture& next,
                  const std::array<bool, CELLS * CELLS>& changed, SDL_Surface* screen,
                  std::vector<SDL_Rect>& drawn_parts) {
    // The shapes reaching each row of squares, in their order.
    static std::array<std::vector<std::uint32_t>, CELLS> rows;
    for (auto& row : rows) row.clear();
    for (std::size_t i = 0; i < next.shapes.size(); ++i) {
        const Shape& sh = next.shapes[i];
        if (sh.bottom < 0 || sh.top >= VIEW_SIZE) continue;
        for (int r = std::max(sh.top, 0) / CELL; r <= std::min(sh.bottom, VIEW_SIZE - 1) / CELL; ++r)
            rows[std::size_t(r)].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<Cols> parts;
    std::vector<std::size_t> above, here;  // the rectangles ending at this row's top, and at its bottom
    for (int r = 0; r < CELLS; ++r) {
        parts.clear();
        for (int c = 0; c < CELLS; ++c) {
            if (!changed[std::size_t(r) * CELLS + std::size_t(c)]) continue;
            const int lo = c * CELL, hi = std::min(lo + CELL, VIEW_SIZE);
            if (!parts.empty() && parts.back().hi == lo) parts.back().hi = hi;
            else parts.push_back({lo, hi});
        }
        here.clear();
        if (!parts.empty()) {
            const int top = r * CELL, bottom = std::min(top + CELL, VIEW_SIZE);
            const Canvas band = view.held(top, top, bottom);
            draw_turned_tiles(band, turn, tiles, parts);
            // Each shape, in order, onto the parts it reaches (in order, apart).
            for (std::uint32_t i : rows[std::size_t(r)]) {
                const Shape& sh = next.shapes[i];
                const auto left_of = [&](const Cols& p) { return p.hi <= sh.left; };
                for (auto part = std::partition_point(parts.begin(), parts.end(), left_of);
                     part != parts.end() && part->lo <= sh.right; ++part)
                    draw_shape(band.cols(part->lo, part->hi), sh);
            }
            for (const Cols& part : parts) {
                copy_part(g_view, {part.lo, 0, part.hi - part.lo, bottom - top}, screen,
                          {config::PANEL_W + part.lo, top, part.hi - part.lo, bottom - top});
                const auto same_columns = std::find_if(above.begin(), above.end(), [&](std::size_t k) {
                    return drawn_parts[k].x == part.lo && drawn_parts[k].w == part.hi - part.lo;
                });
                if (same_columns != above.end()) {
                    drawn_parts[*same_columns].h += bottom - top;
                    here.push_back(*same_columns);
                } else {
                    here.push_back(drawn_parts.size());
                    drawn_parts.push_back({part.lo, top, part.hi - part.lo, bottom - top});
                }
            }
        }
        std::swap(above, here);
    }
}

}  // namespace

void init_renderer() {
    g_ready = true;
    // The view's own surface is made now, at start, not by the first frame: SDL clears a surface's
    // pixels as it makes it, and on a virtual machine each first write to a fresh page is a fault of
    // 13-16 us (the band takes 37 of them).
    view_surface();
}

bool render_game_view(SDL_Surface* screen, std::vector<SDL_Rect>* changed) {
    if (!screen) return false;
    SDL_Rect view_rect{config::PANEL_W, 0, VIEW_SIZE, VIEW_SIZE};
    if (!g_ready) {
        SDL_FillRect(screen, &view_rect, SDL_MapRGB(screen->format, OUTSIDE.r, OUTSIDE.g, OUTSIDE.b));
        g_on_screen = false;
        if (changed) changed->push_back(view_rect);
        return true;
    }

    double t = 1.0;
    if (gs->last_tick_time > 0) {
        t = std::min(1.0, (now() - gs->last_tick_time) / (config::TICK_MS / 1000.0));
    }
    g_last_t = t;

    // The cache and the trucks' glide are kept every frame, whether or not the picture changes.
    const std::pair<int, int> tile{map::world_tile(gs->mya), map::world_tile(gs->myb)};
    if (tile != gs->los_cache_tile) rebuild_los_cache(tile);
    if (gs->floor == 0) glide_trucks();

    if (g_surface_watched) draw_surface();
    // Band by band onto the view's own surface, each copied to the screen (`view_surface`). North up is
    // the turn by nothing: the off-screen surface's central square, pixel for pixel.
    SDL_Surface* target = view_surface();
    if (!target) {
        draw_player_mark(screen, player_mark());
        g_on_screen = false;
        if (changed) changed->push_back(view_rect);
        return true;
    }
    const Canvas view(target, VIEW_SIZE);
    const Turn turn(gs->view_north_up ? 0.0 : gs->mytheda + 90.0);
    const auto [cx, cy] = centre_tile();
    const TileColours tiles(view, cx, cy);

    Picture& next = g_next;
    Ground& ground = next.ground;
    ground.screen = screen;
    ground.pixels = screen->pixels;
    ground.format = screen->format->format;
    ground.c = turn.c;
    ground.s = turn.s;
    ground.cx = cx;
    ground.cy = cy;
    ground.first = first_tile_pixel(cx, cy);
    std::copy_n(tiles.data(), ground.tiles.size(), ground.tiles.begin());
    next.shapes.clear();
    next.indexed = false;
    draw_entities(Painter(view, turn, next.shapes), t);
    ground.mark = player_mark();
    const bool same_ground = g_on_screen && ground == g_drawn.ground;
    if (same_ground && next.shapes == g_drawn.shapes) return false;

    // The parts of the view drawn, in the view's pixels.
    static std::vector<SDL_Rect> parts;
    parts.clear();
    // The squares whose shapes changed; when they are most of the view, it is drawn whole, in bands,
    // without the squares' bookkeeping.
    static std::array<bool, CELLS * CELLS> changed_squares;
    std::size_t changes = 0;
    if (same_ground) {
        next.index();
        g_drawn.index();
        for (std::size_t k = 0; k < changed_squares.size(); ++k)
            changes += changed_squares[k] = !same_square(next, g_drawn, k);
    }
    if (same_ground && changes <= changed_squares.size() * MOST_SQUARES_PERCENT / 100) {
        draw_changes(view, turn, tiles, next, changed_squares, screen, parts);
    } else {
        draw_view(view, turn, tiles, next.shapes, screen);
        parts.push_back({0, 0, VIEW_SIZE, VIEW_SIZE});
    }
    if (changed)
        for (const SDL_Rect& part : parts) changed->push_back({part.x + config::PANEL_W, part.y, part.w, part.h});
    // On top of the view; where no square was drawn again, over the very pixels it covered before.
    draw_player_mark(screen, next.ground.mark);
    std::swap(g_drawn, g_next);
    g_on_screen = true;
    return true;
}

void view_drawn_over() { g_on_screen = false; }

bool has_los(double px, double py, double tx, double ty) { return clear_line(px, py, tx, ty, is_wall); }

namespace detail {

SDL_Surface* render_surface() {
    if (!g_ready) return nullptr;
    g_surface_watched = true;
    return draw_surface();
}

void shutdown() {
    g_ready = false;
    g_surface_watched = false;
    g_on_screen = false;
    SDL_FreeSurface(g_surface);
    SDL_FreeSurface(g_view);
    g_surface = nullptr;
    g_view = nullptr;
}

}  // namespace detail

const Api& api() {
    static const Api table{.init_renderer = init_renderer,
                           .render_game_view = render_game_view,
                           .view_drawn_over = view_drawn_over};
    return table;
}

}  // namespace renderer
