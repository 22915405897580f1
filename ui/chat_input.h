#pragma once
// The in-game chat editor.
#include <SDL.h>
#include <string>

class GameSession;

namespace chat_input {

// The editor is open.
bool is_active();
// Handles one key press while open.
void handle_keydown(const SDL_Event& event, GameSession* session);
// Opens the editor.
void open_chat();
// Plays "<name>.ogg" of the sound folder "Player" centred ("ChatOpen", "ChatSend").
void cue(const std::string& name);

}  // namespace chat_input
