// Linked into extension libraries: `gs` points at the program's game state once the library loads.
#include "game_state.h"
#include "registry.h"

GameState* gs = nullptr;

namespace {
void bind_game_state() {
    const auto& t = registry::require<game_state::Api>("game_state");
    if (t.state_size != sizeof(GameState))
        throw registry::TableError("the game state has " + std::to_string(t.state_size) +
                                   " bytes in the program and " + std::to_string(sizeof(GameState)) +
                                   " in this library (a stale library?)");
    gs = t.state;
}
const registry::Binder binder{"game_state", &bind_game_state};
}  // namespace
