#include "systems/voiceprompt.h"

namespace voiceprompt {

// Not built yet: does nothing until this module's own parts are built.
bool is_armed() { return false; }
void toggle(GameSession*) {}
bool fire(const std::string&, GameSession*) { return true; }

void preview(int) {}

}  // namespace voiceprompt
