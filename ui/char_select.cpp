#include "ui/char_select.h"

namespace char_select {

// Not built yet: does nothing until this module's own parts are built.
bool choose_character(GameSession&) { return false; }

}  // namespace char_select
