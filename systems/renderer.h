#pragma once
// The top-down view for sighted companions, the line-of-sight test, and the loot line-of-sight cache
// (`los_cache`) that the loot sounds read.
//
// The view shows the central VIEW_SIZE square of the world drawn around the player on a square of
// RENDER_SIZE pixels, turned so the faced direction is at the top (unless `view_north_up`), on screen
// at (PANEL_W, 0). Turned or north up, it is drawn straight in the view's own pixels, a band of rows at
// a time (the tiles, each pixel once, then the shapes on them), on a surface of its own that holds one
// band, each band copied to the screen when drawn; the screen keeps the view's pixels from one frame to
// the next where they stay the same. The off-screen surface is drawn only once asked for. The view is
// drawn every frame, watched or not, because it keeps the cache; but a frame whose picture is the one
// the screen already holds (the player standing still, the world at rest) writes no pixel, and one
// where only the world's shapes moved draws again only the squares of the view whose shapes changed.
// Main thread only.
#include <cstdint>
#include <SDL.h>

#include <vector>

namespace renderer {

// Readies the view: its own surface (a band of its rows) is made here, the off-screen one when first
// asked for; both are kept for the run. Safe to call again.
void init_renderer();
// Draws the view into `screen`'s square at (PANEL_W, 0) of side VIEW_SIZE; once per frame. Before
// `init_renderer` the square is only filled with the outside colour. True when the square was drawn,
// whole or in part, and then the parts drawn are added to `changed` when that is given; false when the
// screen already showed this very picture, drawn by the last frame that drew it and not drawn over
// since (see `view_drawn_over`).
bool render_game_view(SDL_Surface* screen, std::vector<SDL_Rect>* changed = nullptr);
// Says that something else drew over the view's square on the screen (a menu's veil), so the next
// frame draws the view whole even when its picture is unchanged.
void view_drawn_over();
// True when the straight line between the points crosses no wall tile of the player's floor. Points
// closer than half a tile always see each other; the end points' own tiles are not tested as such.
bool has_los(double px, double py, double tx, double ty);

namespace detail {
// The off-screen surface with the world as the last frame saw it (null before `init_renderer`). Once
// asked for, it is drawn on every frame as well, also while the view is turned.
SDL_Surface* render_surface();
// Frees the surfaces, back to the state before `init_renderer`.
void shutdown();
}  // namespace detail

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&renderer::init_renderer) init_renderer;
    decltype(&renderer::render_game_view) render_game_view;
    decltype(&renderer::view_drawn_over) view_drawn_over;
};
const Api& api();

}  // namespace renderer
