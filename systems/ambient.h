#pragma once
// Ambient emitters and loot locator sounds.
#include <string>

namespace ambient {

// Called once by the game object's constructor; does nothing.
void init_ambient(const std::string& sound_path);
// One secondary tick: starts and stops the ambient emitters.
void process_ambient_sounds();
// One secondary tick: re-levels the ambient emitters.
void update_ambient_positions();
// One secondary tick: starts and stops the loot locator sounds.
void process_loot_sounds(const std::string& sound_path);
// One secondary tick: re-levels the loot locator sounds.
void update_loot_sound_positions(const std::string& sound_path);
// Stops every ambient emitter's channel.
void stop_all_ambient();

}  // namespace ambient
