#include "game_state.h"

namespace {
// The program's one game state, kept until the process ends and never replaced as a whole.
GameState program_state;

constinit const game_state::Api program_api{.state = &program_state};
}  // namespace

// The address of a static object is a constant, so `gs` is valid before any dynamic initialiser runs
// (the object it points at is constructed with this unit's own initialisers).
constinit GameState* gs = &program_state;

namespace game_state {

const Api& api() { return program_api; }

}  // namespace game_state
