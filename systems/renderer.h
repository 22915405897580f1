#pragma once
// The top-down view for sighted companions, and the loot line-of-sight cache it keeps.
#include <SDL.h>

namespace renderer {

// Creates the off-screen surface the world is drawn on.
void init_renderer();
// Draws the view into the screen's square at (PANEL_W, 0); once per frame, also when nobody looks,
// because it keeps the line-of-sight cache the loot sounds read.
void render_game_view(SDL_Surface* screen);
// True when no wall tile of the player's floor lies on the straight line from (px, py) to (tx, ty).
bool has_los(double px, double py, double tx, double ty);

}  // namespace renderer
