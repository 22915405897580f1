#include "network/weapon_link.h"

#include "combat/weapons/weapons.h"
#include "game_state.h"

namespace network::weapon_link {

// The weapon table does not carry the thrown flag or the fire modes yet: every weapon reads as not
// thrown and in its base mode until the weapons module provides them.
std::optional<Row> row(const std::string& name) {
    const auto& table = weapons::WEAPON_DATA();
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return Row{.ammo_type = it->second.ammo_type, .thrown = false};
}

std::string current_mode(const std::string&) { return ""; }

void store_clip() {
    GameState& s = *gs;
    if (s.myweapon < 1 || s.myweapon >= ITEM_SLOTS) return;
    const std::string& name = s.item[static_cast<std::size_t>(s.myweapon)];
    if (!name.empty()) s.gunclip[name] = s.ammo;
}

}  // namespace network::weapon_link
