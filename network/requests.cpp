// The client's requests of play. Each is sent only in the state "in_game", keys in the order the
// server reads them, positions rounded to 2 decimals (an exact half to the even digit) where noted.
#include <string>
#include <variant>

#include "game_state.h"
#include "network/session_local.h"
#include "utils/math.h"
#include "utils/ordered_map.h"

namespace network {

namespace {

using Json = nlohmann::ordered_json;

Json request(const char* type) {
    Json msg;
    msg["type"] = type;
    return msg;
}

void add_position(Json& msg) {
    msg["x"] = math::round_decimals(gs->mya, 2);
    msg["y"] = math::round_decimals(gs->myb, 2);
}

}  // namespace

void Session::send_in_game(const Json& msg) {
    if (state_ != STATE_IN_GAME) return;
    conn_.send(msg);
}

void Session::send_voice(double loudness, const std::string& data_b64) {
    if (data_b64.empty()) return;
    Json msg = request("voice");
    msg["loudness"] = math::round_decimals(loudness, 3);
    msg["data"] = data_b64;
    send_in_game(msg);
}

void Session::send_voiceprompt(int voice, const std::string& clip) {
    if (clip.empty()) return;
    Json msg = request("voiceprompt");
    msg["voice"] = voice;
    msg["clip"] = clip;
    add_position(msg);
    msg["floor"] = gs->floor;
    send_in_game(msg);
}

void Session::send_chat(const std::string& text) {
    if (text.empty()) return;
    Json msg = request("chat");
    msg["text"] = text;
    add_position(msg);
    send_in_game(msg);
}

void Session::send_voice_mute(const std::string& name, bool mute) {
    if (name.empty()) return;
    Json msg = request("voice_mute");
    msg["name"] = name;
    msg["mute"] = mute;
    send_in_game(msg);
}

void Session::send_text_mute(const std::string& name, bool mute) {
    if (name.empty()) return;
    Json msg = request("text_mute");
    msg["name"] = name;
    msg["mute"] = mute;
    send_in_game(msg);
}

void Session::send_mute_list() { send_in_game(request("mute_list")); }

void Session::send_reload() { send_in_game(request("reload")); }

// The loot id goes back exactly as the server gave it, a number or a text.
void Session::send_pickup(const LootId& loot_id) {
    Json msg = request("pickup");
    std::visit([&](const auto& id) { msg["loot_id"] = id; }, loot_id);
    add_position(msg);
    send_in_game(msg);
}

void Session::request_player_count() { send_in_game(request("playercount")); }

void Session::request_swarm_count() { send_in_game(request("swarmcount")); }

void Session::send_nest_teleport(int nest_id) {
    Json msg = request("nest_teleport");
    msg["id"] = nest_id;
    send_in_game(msg);
}

// The wish, not a toggle: a client that believes it is burrowed asks to surface.
void Session::send_burrow() {
    Json msg = request("burrow");
    msg["burrow"] = !gs->burrowed;
    send_in_game(msg);
}

// Every item held, by name, with the sum of its slots: the server tops up ammunition from it.
void Session::send_safezone_interact() {
    const GameState& s = *gs;
    OrderedMap<std::string, long long> totals;
    for (int slot = 1; slot < ITEM_SLOTS; ++slot) {
        const std::string& name = s.item[static_cast<std::size_t>(slot)];
        if (!name.empty()) totals[name] += s.amount[static_cast<std::size_t>(slot)];
    }
    Json ammo = Json::object();
    for (const auto& [name, amount] : totals) ammo[name] = amount;
    Json msg = request("safezone_interact");
    msg["ammo"] = std::move(ammo);
    send_in_game(msg);
}

void Session::send_vote(int option) {
    Json msg = request("vote");
    msg["option"] = option;
    send_in_game(msg);
}

void Session::send_transport_hire(const std::string& dest) {
    if (dest.empty()) return;
    Json msg = request("transport_hire");
    msg["dest"] = dest;
    send_in_game(msg);
}

void Session::send_track(int target_id, const std::string& name) {
    Json msg = request("track");
    msg["id"] = target_id;
    if (!name.empty()) msg["name"] = name;
    send_in_game(msg);
}

void Session::send_radio_listen(bool on) {
    Json msg = request("radio_listen");
    msg["on"] = on;
    send_in_game(msg);
}

// The position exactly as held: the server places the crate there.
void Session::send_drop_crate() {
    Json msg = request("drop_crate");
    msg["x"] = gs->mya;
    msg["y"] = gs->myb;
    send_in_game(msg);
}

}  // namespace network
