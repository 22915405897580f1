#pragma once
// The weapons (extension module `weapons`). Every operation that takes a session takes the session
// object or nullptr (offline); with none it sends nothing.
#include <cstdint>
#include <map>
#include <string>

class GameSession;

namespace weapons {

// Weapon class numbers.
inline constexpr int CLS_LMG = 0;
inline constexpr int CLS_MELEE = 1;
inline constexpr int CLS_PISTOL = 2;
inline constexpr int CLS_SHOTGUN = 3;
inline constexpr int CLS_LEVER = 4;
inline constexpr int CLS_SMG = 5;
inline constexpr int CLS_ASSAULT = 6;
inline constexpr int CLS_BOW = 7;
inline constexpr int CLS_SPECIAL = 8;
inline constexpr int CLS_SNIPER = 9;
inline constexpr int CLS_EXPLOSIVE = 10;
inline constexpr int CLS_FIELDKIT = 11;

// A row of the weapon table, keyed by the weapon's item name (the key the server uses too).
struct WeaponRow {
    std::string ammo_type;  // the ammunition item's name; "" for none
    bool carry = false;     // the crate: carried, not fired
};
using WeaponTable = std::map<std::string, WeaponRow>;

// `WEAPON_DATA`: the weapon table. The server's definitions refill it in place at game start, so
// every reader sees the current table.
WeaponTable& WEAPON_DATA();

// One primary tick: cooldowns, reloads, bursts.
void tick_weapons(GameSession* session);
// The trigger: `pressed` true for a new press, false for the primary tick's repeat while held.
bool handle_fire(GameSession* session, bool pressed);
void handle_bayonet(GameSession* session);
bool can_bayonet();
void release_lob_charge(GameSession* session);
void handle_reload(GameSession* session);
void handle_unload(GameSession* session);
void cycle_trigger();
void cycle_mode();
void cycle_within_category(int direction, GameSession* session);
void cycle_category(int direction, GameSession* session);
bool select_weapon_by_class(int cls, GameSession* session);
void equip_weapon(int slot);
// The equipped weapon's movement factor (1.0 without one).
double speed_mult();

struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    WeaponTable& (*weapon_data)();
    void (*tick_weapons)(GameSession*);
    bool (*handle_fire)(GameSession*, bool);
    void (*handle_bayonet)(GameSession*);
    bool (*can_bayonet)();
    void (*release_lob_charge)(GameSession*);
    void (*handle_reload)(GameSession*);
    void (*handle_unload)(GameSession*);
    void (*cycle_trigger)();
    void (*cycle_mode)();
    void (*cycle_within_category)(int, GameSession*);
    void (*cycle_category)(int, GameSession*);
    bool (*select_weapon_by_class)(int, GameSession*);
    void (*equip_weapon)(int);
    double (*speed_mult)();
};
const Api& api();

}  // namespace weapons
