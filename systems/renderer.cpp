#include "systems/renderer.h"

namespace renderer {

// Not built yet: does nothing until this module's own parts are built.
void init_renderer() {}
void render_game_view(SDL_Surface*) {}
bool has_los(double, double, double, double) { return true; }

}  // namespace renderer
