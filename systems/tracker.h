#pragma once
// The player tracker: following another player by ear, with auto-walk toward the target.
class GameSession;

namespace tracker {

// One primary tick of upkeep while the player is in play and alive (menus open or not).
void tick(GameSession* session);
// Turns the player toward the target and walks; true when it drove the player this tick.
bool auto_walk_step();
// Turns auto-walk off (the player moved by hand); true when it was on.
bool cancel_auto_walk();

// The player's tracker keys.
void follow_next(GameSession* session);
void follow_prev(GameSession* session);
void ping(GameSession* session);
void toggle_loop(GameSession* session);
void announce_location(GameSession* session);
void toggle_auto_walk(GameSession* session);

}  // namespace tracker
