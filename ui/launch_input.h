#pragma once
// Controller navigation for the start-up screens: controller events turned into the intents the
// screens' keys produce. Main thread only.
#include <SDL.h>

#include <optional>

namespace launch_input {

enum class Intent { up, down, left, right, select, back, reader };

// The left stick's vertical push that fires a move, and how near the centre it must come back before
// the same direction fires again (raw range -32768..32767, negative = up).
inline constexpr int STICK_ON = 16000;
inline constexpr int STICK_OFF = 8000;

// Re-arms the stick and brings up the controllers (every connected one is opened); never fails.
void init();
// The intent of one controller event, or none; a keyboard event always gives none. A controller added
// or removed is opened or closed.
std::optional<Intent> nav_intent(const SDL_Event& event);

}  // namespace launch_input
