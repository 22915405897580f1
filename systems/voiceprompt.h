#pragma once
// Quick voice: prompts played from the player's voice set.
#include <string>

class GameSession;

namespace voiceprompt {

// The number of voice sets: sets 1..59, each a numbered folder under "Voices" of the sound pack.
inline constexpr int VOICE_COUNT = 59;

// Quick voice is armed.
bool is_armed();
// Arms or disarms quick voice.
void toggle(GameSession* session);
// Disarms and plays (and relays) the clip of the action's theme.
bool fire(const std::string& action, GameSession* session);

// Plays the greeting of voice set n.
void preview(int n);

}  // namespace voiceprompt
