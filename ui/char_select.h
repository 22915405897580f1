#pragma once
// The character screen.

class GameSession;

namespace char_select {

// True once a character's game start has been applied; false when the player backed out.
bool choose_character(GameSession& session);

}  // namespace char_select
