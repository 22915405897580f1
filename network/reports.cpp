// The position and inventory reports, and leaving the server.
#include <exception>
#include <string>

#include "game_state.h"
#include "network/session_local.h"
#include "network/weapon_link.h"
#include "utils/math.h"
#include "utils/ordered_map.h"

namespace network {

// Every third call while in the game: where the player is, how loud it moves, what it holds.
void Session::send_move() {
    if (state_ != STATE_IN_GAME) return;
    if (++move_ticks_ < move_interval_) return;
    move_ticks_ = 0;
    const GameState& s = *gs;
    const bool moving = s.goingforward || s.backingup || s.stepleft || s.stepright;
    std::string weapon;
    if (s.myweapon >= 1 && s.myweapon < ITEM_SLOTS) weapon = s.item[static_cast<std::size_t>(s.myweapon)];
    std::string mode;
    if (!weapon.empty() && weapon_link::row(weapon)) mode = weapon_link::current_mode(weapon);
    nlohmann::ordered_json msg;
    msg["type"] = "move";
    msg["x"] = math::round_decimals(s.mya, 2);
    msg["y"] = math::round_decimals(s.myb, 2);
    msg["floor"] = s.floor;
    msg["noiseState"] = moving ? s.movespeed : 0;
    msg["angle"] = math::round_decimals(s.mytheda, 1);
    msg["weapon"] = weapon;
    msg["mode"] = mode;
    conn_.send(msg);
}

// Every 150th call while in the game. The counter restarts even when the snapshot is skipped.
void Session::maybe_sync_inventory() {
    if (state_ != STATE_IN_GAME) return;
    if (++inv_sync_ticks_ < inv_sync_interval_) return;
    inv_sync_ticks_ = 0;
    send_inventory_sync(false);
}

// The inventory by name, with each held gun's loaded rounds added back to its ammunition, since the
// server keeps ammunition only as a reserve.
void Session::send_inventory_sync(bool final) {
    GameState& s = *gs;
    if (state_ != STATE_IN_GAME || s.items <= 0 || s.health <= 0) return;
    try {
        weapon_link::store_clip();
    } catch (const std::exception&) {
        // The snapshot goes out with the rounds remembered so far.
    }
    OrderedMap<std::string, long long> totals;
    std::set<std::string> held;
    const int last = std::min(s.items, ITEM_SLOTS - 1);
    for (int slot = 1; slot <= last; ++slot) {
        const std::string& name = s.item[static_cast<std::size_t>(slot)];
        if (name.empty()) continue;
        totals[name] += s.amount[static_cast<std::size_t>(slot)];
        held.insert(name);
    }
    for (const auto& [weapon, rounds] : s.gunclip) {
        if (rounds <= 0 || !held.contains(weapon)) continue;
        const auto row = weapon_link::row(weapon);
        if (!row || row->thrown || row->ammo_type.empty()) continue;
        totals[row->ammo_type] += rounds;
    }
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& [name, amount] : totals) {
        if (amount <= 0) continue;
        nlohmann::ordered_json entry;
        entry["name"] = name;
        entry["amount"] = amount;
        items.push_back(std::move(entry));
    }
    nlohmann::ordered_json msg;
    msg["type"] = "inv_sync";
    msg["items"] = std::move(items);
    msg["final"] = final;
    conn_.send(msg);
}

// The final inventory report leaves before the socket closes: the connection writes what it was
// handed before its closing handshake, and this waits for that write a second at most.
void Session::disconnect() {
    try {
        send_inventory_sync(true);
        conn_.flush(FINAL_REPORT_WAIT_S);
    } catch (const std::exception&) {
        // Leaving goes on: the server keeps the last periodic snapshot.
    }
    conn_.disconnect();
    state_ = STATE_OFFLINE;
}

}  // namespace network
