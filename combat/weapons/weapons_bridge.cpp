// Linked into every binary but the weapons library: the weapons, called through its table.
#include "combat/weapons/weapons.h"
#include "registry.h"

namespace weapons {

WeaponTable& WEAPON_DATA() { return registry::table<Api>("weapons").weapon_data(); }

}  // namespace weapons
