// Character, inventory and safe-zone messages.
#include "network/handlers.h"
#include "network/session_local.h"

namespace network::detail {

// Not built yet: their own unit fills these in.
void handle_item_added(Session&, const Message&) {}
void handle_item_removed(Session&, const Message&) {}
void handle_damage(Session&, const Message&) {}
void handle_transport_result(Session&, const Message&) {}
void handle_crate(Session&, const Message&) {}
void handle_death_msg(Session&, const Message&) {}
void handle_respawn(Session&, const Message&) {}
void handle_resupply(Session&, const Message&) {}
void handle_safezone_menu(Session&, const Message&) {}
void handle_notice(Session&, const Message&) {}
void handle_xp(Session&, const Message&) {}
void handle_healed(Session&, const Message&) {}

}  // namespace network::detail
