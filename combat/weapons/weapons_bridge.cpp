// Linked into every binary but the weapons library: the weapons, called through its table.
#include "combat/weapons/weapons.h"
#include "registry.h"

namespace weapons {
namespace {
// Each function passes its arguments unchanged to the entry of the same name in the table
// registered as "weapons" and hands back the result, with no checks or state of its own. The
// lookup runs again on every call and its result is not kept here, so a call depends on what the
// registry returns at that moment. A new table entry needs its own forwarder here before callers
// can reach it by its plain name.
const Api& t() { return registry::table<Api>("weapons"); }
}  // namespace

// The reference is passed on without a copy, so a caller that writes through it changes the very
// object the table's function refers to.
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
bool equip_weapon(int slot) { return t().equip_weapon(slot); }
void unequip_weapon() { t().unequip_weapon(); }
void resync_thrown_ammo() { t().resync_thrown_ammo(); }
void apply_server_definitions(const Json& defs) { t().apply_server_definitions(defs); }
// The tuple is returned by value, so its two strings belong to the caller and do not depend on
// `data` staying alive.
std::tuple<std::string, std::string, double> weapon_sound(const WeaponDefinition& data, const std::string& kind,
                                                          const std::string& mode) {
    return t().weapon_sound(data, kind, mode);
}
std::string current_trigger(const std::string& name, const WeaponDefinition& data) {
    return t().current_trigger(name, data);
}
std::string current_mode(const std::string& name, const WeaponDefinition& data) { return t().current_mode(name, data); }
int clip_size(const std::string& name, const WeaponDefinition& data, std::optional<std::string> mode) {
    // `mode` is this function's own copy, so it can be moved on instead of copied again; it must
    // not be read after this call.
    return t().clip_size(name, data, std::move(mode));
}
double speed_mult() { return t().speed_mult(); }
double scope_distance() { return t().scope_distance(); }
bool can_fire_now(const std::string& name, const WeaponDefinition& data) { return t().can_fire_now(name, data); }
bool try_pickup_loot(GameSession* s) { return t().try_pickup_loot(s); }
void store_clip() { t().store_clip(); }

}  // namespace weapons
