// Event sounds.
#include "network/handlers.h"
#include "network/session_local.h"

namespace network::detail {

// Not built yet: their own unit fills these in.
void handle_zombie_hit(Session&, const Message&) {}
void handle_zombie_killed(Session&, const Message&) {}
void handle_bullet_miss(Session&, const Message&) {}
void handle_player_sound(Session&, const Message&) {}
void handle_world_sound(Session&, const Message&) {}
void handle_lob_impact(Session&, const Message&) {}
void handle_behemoth_sound(Session&, const Message&) {}
void handle_truck_sound(Session&, const Message&) {}
void handle_truck_board(Session&, const Message&) {}
void handle_truck_unboard(Session&, const Message&) {}
void handle_body_sound(Session&, const Message&) {}

}  // namespace network::detail
