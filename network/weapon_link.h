#pragma once
// What the session's reports and relays read of the weapons: a weapon's row (its ammunition, whether it
// is thrown, its sound folder), its active mode, and the equipped weapon's loaded rounds remembered in
// `gunclip`.
#include <optional>
#include <string>

namespace network::weapon_link {

struct Row {
    std::string ammo_type;  // "" for none
    bool thrown = false;
    std::string folder;     // its sounds' folder below "Weapons"; "" for none
};

// The weapon table's row for `name`; none when the table has no row for it.
std::optional<Row> row(const std::string& name);
// The weapon's active mode key ("" for its base mode).
std::string current_mode(const std::string& name);
// Remembers the equipped weapon's loaded rounds: gunclip[name in slot myweapon] = ammo.
void store_clip();

}  // namespace network::weapon_link
