#pragma once
// Quick voice: prompts played from the player's voice set.
#include <string>

class GameSession;

namespace voiceprompt {

// Quick voice is armed.
bool is_armed();
// Arms or disarms quick voice.
void toggle(GameSession* session);
// Disarms and plays (and relays) the clip of the action's theme.
bool fire(const std::string& action, GameSession* session);

}  // namespace voiceprompt
