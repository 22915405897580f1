#pragma once
// The player tracker: pick another player (or a civilian following this player) and find them by ear,
// with a positional ping at the target, a spoken location and auto-walk toward it.
//
// The selection is sent to the server, which then pushes the target's position with every snapshot
// (`track_target`); without a push the client falls back on its own snapshot of nearby players.
// Every function that takes the session works offline too (session null: nothing is sent).
// Main thread only.
#include <cstdint>
#include <string>

class GameSession;

namespace tracker {

// Seconds between looping pings at rate 5; the rate scales it (0.85 * 5 / rate).
inline constexpr double PING_INTERVAL_S = 0.85;
// The ping is placed within this many tiles: the server pushes the target at any distance.
inline constexpr double PING_RANGE = 500.0;
// Auto-walk stops at this straight-line distance (tiles, inclusive).
inline constexpr double ARRIVAL_DISTANCE = 2.0;

// Select the next or previous candidate (sorted by player id, wrapping around).
void follow_next(GameSession* session);
void follow_prev(GameSession* session);
// Select a player by name, any letter case (/track NAME); a name the snapshot lacks is sent for the
// server to resolve.
void track_by_name(const std::string& name, GameSession* session);
// Stop and say so (/track alone).
void stop_tracking(GameSession* session);
// One ping now.
void ping(GameSession* session);
// The looping ping on or off.
void toggle_loop(GameSession* session);
// Speak direction, distance and floor of the target.
void announce_location(GameSession* session);
// Auto-walk on or off.
void toggle_auto_walk(GameSession* session);
// The player moved by hand: true when auto-walk was on and is now off (said so); false, silently,
// when it was off.
bool cancel_auto_walk();
// Turns the player toward the target and walks; true when it drove the player this tick. Called
// each primary tick before movement while in play, alive, no menu open and not riding.
bool auto_walk_step();
// Upkeep, once per primary tick while in play and alive: the server's pushes and the looping ping.
void tick(GameSession* session);

// The following keys and the auto-walk, as the game object's action map calls them: the program registers
// this table and the game object calls through it, so that the game object's tests put a logging fake in
// its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&tracker::cancel_auto_walk) cancel_auto_walk;
    decltype(&tracker::follow_next) follow_next;
    decltype(&tracker::follow_prev) follow_prev;
    decltype(&tracker::ping) ping;
    decltype(&tracker::toggle_loop) toggle_loop;
    decltype(&tracker::announce_location) announce_location;
    decltype(&tracker::toggle_auto_walk) toggle_auto_walk;
    decltype(&tracker::auto_walk_step) auto_walk_step;
    decltype(&tracker::tick) tick;
};
const Api& api();

namespace detail {
// Back to the state of a fresh run: nothing selected, loop and auto-walk off.
void reset();
// The selected target id: 0 none, -1 waiting for the server to resolve a name.
int selected_id();
const std::string& selected_name();
bool loop_on();
bool auto_walk_on();
double next_ping_time();
// Seconds between looping pings for `ping_rate`.
double ping_interval();
}  // namespace detail

}  // namespace tracker
