#pragma once
// Quick voice: canned callouts played from the player's voice set. Armed with its key, the next
// gameplay action plays (and relays) a clip of the theme that action stands for instead of acting.
#include <cstdint>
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

// Quick voice, as the game object's routing offers it the actions: the program registers this table and the
// game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&voiceprompt::is_armed) is_armed;
    decltype(&voiceprompt::toggle) toggle;
    decltype(&voiceprompt::fire) fire;
};
const Api& api();

}  // namespace voiceprompt
