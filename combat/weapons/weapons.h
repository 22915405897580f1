#pragma once
// The weapons (extension module `weapons`).
#include <cstdint>
#include <map>
#include <string>

namespace weapons {

// A row of the weapon table, keyed by the weapon's item name (the key the server uses too).
struct WeaponRow {
    std::string ammo_type;  // the ammunition item's name; "" for none
    bool carry = false;     // the crate: carried, not fired
};
using WeaponTable = std::map<std::string, WeaponRow>;

// `WEAPON_DATA`: the weapon table. The server's definitions refill it in place at game start, so
// every reader sees the current table.
WeaponTable& WEAPON_DATA();

struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    WeaponTable& (*weapon_data)();
};
const Api& api();

}  // namespace weapons
