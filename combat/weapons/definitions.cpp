// The server's weapon definitions (read from the game start by network/weapon_definitions.cpp): the
// table is refilled in place with them, then "Crate".
#include <string>
#include <utility>

#include "combat/weapons/weapons_internal.h"
#include "utils/console.h"

namespace weapons {

void apply_server_definitions(WeaponTable defs) {
    if (defs.empty()) return;
    const std::size_t given = defs.size();
    // A crate the server names keeps its place and takes the local record.
    defs.reserve(given + detail::carry_items().size());
    for (const auto& [name, row] : detail::carry_items()) defs.insert_or_assign(name, row);
    WEAPON_DATA() = std::move(defs);
    console::line("[Net] Using " + std::to_string(given) + " weapon definitions from server");
}

}  // namespace weapons
