#include "combat/weapons/weapons.h"

#include "registry.h"

namespace weapons {

WeaponTable& WEAPON_DATA() {
    static WeaponTable table;
    return table;
}

// Not built yet: the weapons do nothing until their own parts are built.
void tick_weapons(GameSession*) {}
bool handle_fire(GameSession*, bool) { return false; }
void handle_bayonet(GameSession*) {}
bool can_bayonet() { return false; }
void release_lob_charge(GameSession*) {}
void handle_reload(GameSession*) {}
void handle_unload(GameSession*) {}
void cycle_trigger() {}
void cycle_mode() {}
void cycle_within_category(int, GameSession*) {}
void cycle_category(int, GameSession*) {}
bool select_weapon_by_class(int, GameSession*) { return false; }
void equip_weapon(int) {}
// The weapon table supplies the equipped weapon's factor; until then nothing slows the player.
double speed_mult() { return 1.0; }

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
        .speed_mult = &speed_mult,
    };
    return table;
}

}  // namespace weapons

TARROWBY_EXTENSION_MODULE("weapons", &weapons::api())
