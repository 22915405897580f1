#pragma once
// The network session as every floor sees it: one per login, handed to the game and passed on to the
// weapons, voice chat, the tracker, the slash commands and the menus. Callers only test whether a
// session exists (offline there is none); every send is safe to call at any time and does nothing
// before the game starts or after the connection dropped.
//
// `GameSession` crosses the library boundary (the weapons library sends shots through it), so it is an
// abstract interface; the network implements it (`create_session`, network/session.h). It lives here,
// beside the game state, so that the modules below the network send through it without including
// anything above them.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game_state.h"

namespace weapons {
struct WeaponDefinition;
}

// The WebSocket connection of a session.
class WSConnection {
public:
    virtual ~WSConnection() = default;
    // True while the socket is open; false for ever once it has dropped (there is no reconnection).
    virtual bool is_connected() const = 0;
    // Received messages not yet applied.
    virtual std::size_t qsize() const = 0;
    // Milliseconds since the last received message; -1.0 before any.
    virtual double msg_age_ms() const = 0;
};

// One character of the account, as the login's answer lists it.
struct CharacterDetail {
    std::string name;
    int slot = 0;                          // 1..5; absent reads as 0
    std::optional<std::string> playstyle;  // "human" or "zombie"; the character screen reads absent as "human"
    bool operator==(const CharacterDetail&) const = default;
};

// A server's refusal: (code, detail); code "unknown" and detail "" when the server gave none.
using ServerError = std::pair<std::string, std::string>;

class GameSession {
public:
    virtual ~GameSession() = default;

    virtual WSConnection& conn() = 0;
    // "in_game" once the character's game start has been applied; it stays so when the connection drops.
    virtual std::string state() const = 0;
    // (code, detail) of the server's refusal of the login; absent otherwise.
    virtual std::optional<std::pair<std::string, std::string>> login_error() const = 0;

    // ---- Before play: the login and the character screen's flows. Each blocks until it ends. ----
    // Connects to the game server (`server_url()`), logs in and waits for the account's characters.
    virtual bool connect_and_login(const std::string& account) = 0;
    virtual std::vector<std::string> characters() const = 0;
    virtual std::vector<CharacterDetail> character_details() const = 0;
    // The reason of the latest character creation's failure, when the server or the slot count gave one.
    virtual std::optional<ServerError> create_error() const = 0;
    // Enters the world with an existing character.
    virtual bool select_character(const std::string& name) = 0;
    // Creates a character (in the first free slot when none is given) and enters the world with it.
    virtual bool select_character_new(const std::string& name, const std::string& playstyle = "human",
                                      std::optional<int> slot = std::nullopt) = 0;
    virtual bool delete_character(const std::string& name) = 0;
    virtual std::set<int> used_slots() const = 0;
    // The lowest of slots 1..5 no character holds; none when all five are taken.
    virtual std::optional<int> next_free_slot() const = 0;

    // Speaks the chat lines whose delay has passed, then applies every queued server message.
    virtual void process_messages() = 0;
    virtual void disconnect() = 0;

    // Sends of play.
    virtual void send_move() = 0;              // every third call
    virtual void maybe_sync_inventory() = 0;   // every 150th call
    virtual void send_drop_crate() = 0;
    virtual void send_radio_listen(bool on) = 0;
    virtual void send_vote(int option) = 0;
    virtual void send_transport_hire(const std::string& dest) = 0;
    virtual void send_chat(const std::string& text) = 0;
    virtual void send_voice_mute(const std::string& name, bool mute) = 0;
    virtual void send_pickup(const LootId& loot_id) = 0;
    virtual void request_player_count() = 0;
    virtual void request_swarm_count() = 0;
    virtual void send_burrow() = 0;
    virtual void send_safezone_interact() = 0;
    virtual void send_track(int target_id = 0, const std::string& name = "") = 0;
    virtual void send_voice(double loudness, const std::string& data_b64) = 0;
    virtual void send_voiceprompt(int voice, const std::string& clip) = 0;
    virtual void send_text_mute(const std::string& name, bool mute) = 0;
    virtual void send_mute_list() = 0;
    virtual void send_reload() = 0;
    virtual void send_nest_teleport(int nest_id) = 0;  // a negative id asks for a random respawn point

    // Shots. `weapon` is the weapon table's key and `row` its row there (none for a weapon the table
    // does not hold), `mode` "" (base), "bayonet" or a mode key, `charge` the 0..1 hold of a lobbed
    // weapon. A plain single-ray shot's impact is predicted and played at once, and "shoot" tells the
    // server whether it was. Nothing at all before the game starts.
    virtual void send_shoot(double damage, const std::string& hit_type, double noise, const std::string& weapon,
                            const weapons::WeaponDefinition* row, const std::string& mode = "",
                            double charge = 0.0) = 0;
    // Relays a weapon-handling sound ("Empty", "Reloading", ...) of the equipped weapon to the players
    // nearby: `folder` is the weapon's sound folder as the weapon's sound gives it (`weapons::weapon_sound`);
    // a weapon with none ("") is not relayed.
    virtual void send_weapon_sound(const std::string& sound, const std::string& folder = "", double pitch = 1.0) = 0;
};
