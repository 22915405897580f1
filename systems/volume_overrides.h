#pragma once
// Per-sound volume rules from "volumes.txt".
#include <cstdint>
#include <string>

namespace volume_overrides {

// The percentage of the last rule whose text occurs in the sound's path relative to the program
// folder; 100.0 when none matches.
double volume_percent(const std::string& path);

// The table extension modules bind (the sound engine applies the rules).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    double (*volume_percent)(const std::string&);
};
const Api& api();

}  // namespace volume_overrides
