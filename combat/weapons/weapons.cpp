/*
 * Gathers the addresses of the module's public functions in one table, so a caller needs only
 * api() to reach them. Calls go straight to the functions, and weapon_data leads to the live
 * weapon table, not a copy.
 */
#include "combat/weapons/weapons.h"

#include "combat/weapons/weapons_internal.h"

namespace weapons {

// One shared table, whose size and version keep the defaults from Api. The entries must follow the
// order of Api's members, or this does not compile.
const Api& api() {
    static const Api table{
        .weapon_data = &WEAPON_DATA,
        .tick_weapons = &tick_weapons,
        .handle_fire = &handle_fire,
        .handle_bayonet = &handle_bayonet,
        .can_bayonet = &can_bayonet,
        .release_lob_charge = &release_lob_charge,
        .handle_reload = &handle_reload,
        .handle_unload = &handle_unload,
        .cycle_trigger = &cycle_trigger,
        .cycle_mode = &cycle_mode,
        .cycle_within_category = &cycle_within_category,
        .cycle_category = &cycle_category,
        .select_weapon_by_class = &select_weapon_by_class,
        .equip_weapon = &equip_weapon,
        .unequip_weapon = &unequip_weapon,
        .resync_thrown_ammo = &resync_thrown_ammo,
        .apply_server_definitions = &apply_server_definitions,
        .weapon_sound = &weapon_sound,
        .current_trigger = &current_trigger,
        .current_mode = &current_mode,
        .clip_size = &clip_size,
        .speed_mult = &speed_mult,
        .scope_distance = &scope_distance,
        .can_fire_now = &can_fire_now,
        .try_pickup_loot = &try_pickup_loot,
        .store_clip = &store_clip,
    };
    return table;
}

}  // namespace weapons
