#include "systems/ambient.h"

namespace ambient {

// Not built yet: does nothing until this module's own parts are built.
void init_ambient(const std::string&) {}
void process_ambient_sounds() {}
void update_ambient_positions() {}
void process_loot_sounds(const std::string&) {}
void update_loot_sound_positions(const std::string&) {}
void stop_all_ambient() {}

}  // namespace ambient
