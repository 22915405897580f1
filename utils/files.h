#pragma once
// Reading the player's and the program's files whole.
#include <optional>
#include <string>

namespace files {

// Every byte of the file, or none when it cannot be opened or read to its end.
std::optional<std::string> read_bytes(const std::string& path);

}  // namespace files
