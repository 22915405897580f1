// Linked into every binary but the weapons library: the weapons, called through its table.
#include "combat/weapons/weapons.h"
#include "registry.h"

namespace weapons {
namespace {
const Api& t() { return registry::table<Api>("weapons"); }
}  // namespace

WeaponTable& WEAPON_DATA() { return t().weapon_data(); }
void tick_weapons(GameSession* s) { t().tick_weapons(s); }
bool handle_fire(GameSession* s, bool pressed) { return t().handle_fire(s, pressed); }
void handle_bayonet(GameSession* s) { t().handle_bayonet(s); }
bool can_bayonet() { return t().can_bayonet(); }
void release_lob_charge(GameSession* s) { t().release_lob_charge(s); }
void handle_reload(GameSession* s) { t().handle_reload(s); }
void handle_unload(GameSession* s) { t().handle_unload(s); }
void cycle_trigger() { t().cycle_trigger(); }
void cycle_mode() { t().cycle_mode(); }
void cycle_within_category(int direction, GameSession* s) { t().cycle_within_category(direction, s); }
void cycle_category(int direction, GameSession* s) { t().cycle_category(direction, s); }
bool select_weapon_by_class(int cls, GameSession* s) { return t().select_weapon_by_class(cls, s); }
void equip_weapon(int slot) { t().equip_weapon(slot); }
double speed_mult() { return t().speed_mult(); }

}  // namespace weapons
