// Game start, loot and ambient emitters: "game_start", "loot_list", "loot_update", "inventory", "ambient".
#include "network/handlers.h"
#include "network/session_local.h"

namespace network::detail {

// The rest of the game start (map, weapon definitions, character, inventory, stamina, music, loot,
// ambient emitters, its console line) is not built yet; its last step, entering the world, is.
void apply_game_start(Session& s, const Message&) { s.set_state(STATE_IN_GAME); }

// Not built yet: their own unit fills these in.
void handle_loot_list(Session&, const Message&) {}
void handle_loot_update(Session&, const Message&) {}
void handle_inventory(Session&, const Message&) {}
void handle_ambient(Session&, const Message&) {}

}  // namespace network::detail
