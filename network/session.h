#pragma once
// The network session: one per login, handed to the game and passed on to the weapons, voice chat,
// the tracker and the menus. Callers only test whether a session exists (offline there is none);
// every send is safe to call at any time and does nothing before the game starts or after the
// connection dropped.
//
// `GameSession` crosses the library boundary (the weapons library sends shots through it), so it
// is an abstract interface implemented in this module.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game_state.h"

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

inline constexpr std::string_view STATE_IN_GAME = "in_game";

class GameSession {
public:
    virtual ~GameSession() = default;

    virtual WSConnection& conn() = 0;
    // "in_game" once the character's game start has been applied; it stays so when the connection drops.
    virtual std::string state() const = 0;
    // (code, detail) of the server's refusal of the login; absent otherwise.
    virtual std::optional<std::pair<std::string, std::string>> login_error() const = 0;

    virtual bool connect_and_login(const std::string& account) = 0;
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
};
