// Reloading (a timed action the weapon tick completes) and unloading (at once, then a short
// handling cool-down). The rounds move between the clip (`ammo`, remembered in `gunclip`) and the
// weapon's ammunition in the inventory.
#include <algorithm>
#include <string>

#include "combat/weapons/weapons_internal.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/session.h"
#include "systems/speech.h"

namespace weapons::detail {

namespace {

// The equipped weapon's record when it loads ammunition and is not itself thrown.
const WeaponDefinition* loading_weapon() {
    const auto eq = equipped();
    if (!eq || eq->data->ammo_type.empty() || eq->data->thrown) return nullptr;
    return eq->data;
}

void play_and_relay(GameSession* session, const WeaponDefinition& data, const std::string& kind) {
    const auto [folder, stem, pitch] = weapon_sound(data, kind);
    play_weapon_sound(folder, stem, 1.0, pitch);
    if (session) session->send_weapon_sound(stem, folder, pitch);
}

}  // namespace

void finish_reload(GameSession* session) {
    GameState& s = *gs;
    if (s.myweapon == 0) return;
    const auto eq = equipped();
    if (!eq || eq->data->ammo_type.empty()) return;
    const WeaponDefinition& data = *eq->data;
    const int slot = find_ammo_slot(data.ammo_type);
    if (slot == 0) return;  // the ammunition went meanwhile
    const int taken = std::min(s.ammo2 - s.ammo, s.amount[slot]);
    if (taken <= 0) return;
    s.ammo += taken;
    store_clip();
    inventory::remove_item(slot, taken);
    play_and_relay(session, data, "reloaded");
}

}  // namespace weapons::detail

namespace weapons {

using namespace detail;

void handle_reload(GameSession* session) {
    GameState& s = *gs;
    if (s.cycletype != 0 || s.myweapon == 0 || s.reloading > 0) return;
    const WeaponDefinition* data = loading_weapon();
    if (!data || s.ammo >= s.ammo2) return;
    if (find_ammo_slot(data->ammo_type) == 0) {
        speech::sayit(texts::no_ammo());
        return;
    }
    s.reloading = std::max(1, data->reload_ticks);
    const auto [folder, stem, pitch] = weapon_sound(*data, "reloading");
    play_weapon_sound(folder, stem, 1.0, pitch);
    if (session) {
        session->send_reload();
        session->send_weapon_sound(stem, folder, pitch);
    }
}

void handle_unload(GameSession* session) {
    GameState& s = *gs;
    if (s.cycletype != 0 || s.myweapon == 0 || s.reloading > 0 || s.cooldown > 0) return;
    const WeaponDefinition* data = loading_weapon();
    if (!data) return;
    if (s.ammo <= 0) {
        speech::sayit(texts::nothing_to_unload());
        return;
    }
    // Rounds the inventory cannot take stay in the clip, and the player hears why.
    if (inventory::add_item(data->ammo_type, s.ammo) == 0) {
        speech::sayit(texts::no_room_for_rounds());
        return;
    }
    s.ammo = 0;
    store_clip();
    s.myammo = find_ammo_slot(data->ammo_type);
    const auto [folder, stem, pitch] = weapon_sound(*data, "unload");
    play_weapon_sound(folder, stem, 1.0, pitch);
    s.cooldown = UNLOAD_COOLDOWN;
    if (session) session->send_weapon_sound(stem, folder, pitch);
}

}  // namespace weapons
