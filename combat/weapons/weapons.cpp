#include "combat/weapons/weapons.h"

#include "registry.h"

namespace weapons {

WeaponTable& WEAPON_DATA() {
    static WeaponTable table;
    return table;
}

const Api& api() {
    static const Api table{.weapon_data = &WEAPON_DATA};
    return table;
}

}  // namespace weapons

TARROWBY_EXTENSION_MODULE("weapons", &weapons::api())
