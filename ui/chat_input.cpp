#include "ui/chat_input.h"

namespace chat_input {

// Not built yet: does nothing until this module's own parts are built.
bool is_active() { return false; }
void handle_keydown(const SDL_Event&, GameSession*) {}
void open_chat() {}
void cue(const std::string&) {}

}  // namespace chat_input
