#include "systems/renderer.h"

namespace renderer {

// Not built yet: does nothing until this module's own parts are built.
void init_renderer() {}
void render_game_view(SDL_Surface*) {}

}  // namespace renderer
