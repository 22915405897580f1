#pragma once
// Speech: the already localised text, spoken through the active speech mode.
#include <string>

namespace speech {

// Speaks `text` unchanged; echoes it to the console after "[SAY]".
void sayit(const std::string& text, bool interrupt = true, bool add_to_history = true, bool add_to_chat = false);

}  // namespace speech
