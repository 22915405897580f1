#pragma once
// Per-sound volume rules from "volumes.txt".
#include <string>

namespace volume_overrides {

// The percentage of the last rule whose text occurs in the sound's path relative to the program
// folder; 100.0 when none matches.
double volume_percent(const std::string& path);

}  // namespace volume_overrides
