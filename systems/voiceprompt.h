#pragma once
// Quick voice: canned callouts played from the player's voice set. Armed with its key, the next
// gameplay action plays (and relays) a clip of the theme that action stands for instead of acting.
#include <random>
#include <string>

class GameSession;

namespace voiceprompt {

// Number of voice sets; set n is the folder "Voices/<n>" of the sound pack.
inline constexpr int VOICE_COUNT = 59;

// The theme of an action id ("reload" -> "Reload"); empty when the action has none.
std::string action_theme(const std::string& action);

// Quick voice is armed.
bool is_armed();
// Arms or disarms quick voice, with its cue.
void toggle(GameSession* session);
// Disarms without a cue.
void disarm();
// Disarms and plays (and relays) a clip of the action's theme; always true.
bool fire(const std::string& action, GameSession* session);
// Plays the greeting of voice set n.
void preview(int n);
// The generator that draws the clip number (tests seed it).
std::mt19937& generator();

}  // namespace voiceprompt
