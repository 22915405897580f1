#pragma once
// The network session: the connection to the game server, the login and the character screen's flows,
// the pump of the server's messages and every send of play. Its interface, `GameSession`, is in
// session_interface.h, so that the floors below the network reach it too.
#include <memory>
#include <string>
#include <string_view>

#include "session_interface.h"

// The session's states: "offline" until the connection opens, "connected" while the login waits,
// "char_select" after the login, "in_game" once a character's game start has been applied.
inline constexpr std::string_view STATE_OFFLINE = "offline";
inline constexpr std::string_view STATE_CONNECTED = "connected";
inline constexpr std::string_view STATE_CHAR_SELECT = "char_select";
inline constexpr std::string_view STATE_IN_GAME = "in_game";

// An account holds at most this many characters, in slots 1 to MAX_CHARACTER_SLOTS.
inline constexpr int MAX_CHARACTER_SLOTS = 5;

// The game server's address: the environment variable TARROWBY_WS_URL when it is set and not empty
// (players and tests point the client at another server), else the configuration's WS_URL.
inline constexpr const char* WS_URL_ENV = "TARROWBY_WS_URL";
std::string server_url();

// A new session in the state "offline", with its connection not yet opened.
std::unique_ptr<GameSession> create_session();
