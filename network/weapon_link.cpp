/*
 * Answers lookups by name in the weapon table; it searches with find, so an unknown name gives
 * none or an empty string and never adds a row to the table.
 */
#include "network/weapon_link.h"

#include "combat/weapons/weapons.h"

namespace network::weapon_link {

std::optional<Row> row(const std::string& name) {
    const auto& table = weapons::WEAPON_DATA();
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return Row{.ammo_type = it->second.ammo_type, .thrown = it->second.thrown, .folder = it->second.folder};
}

std::string current_mode(const std::string& name) {
    const auto& table = weapons::WEAPON_DATA();
    const auto it = table.find(name);
    return it == table.end() ? std::string() : weapons::current_mode(name, it->second);
}

void store_clip() { weapons::store_clip(); }

}  // namespace network::weapon_link
