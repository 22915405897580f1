// The world snapshot mirror: "tick".
#include "network/handlers.h"
#include "network/session_local.h"

namespace network::detail {

// Not built yet: the world mirror's own unit fills this in.
void handle_tick(Session&, const Message&) {}

}  // namespace network::detail
