#pragma once
// Reading the player's and the program's files whole, and writing them whole.
#include <optional>
#include <string>
#include <string_view>

namespace files {

// Every byte of the file, or none when it cannot be opened or read to its end.
std::optional<std::string> read_bytes(const std::string& path);

// Writes `bytes` as the whole file at `path` without ever leaving it cut short: into a temporary
// file beside it, flushed to the disk, then renamed over it. A failed write (a full disk, a crash
// half way) leaves the old file whole and no temporary file behind. The file keeps the permissions
// of the one it replaces. 0 on success, else the `errno` of the failure.
int write_replacing(const std::string& path, std::string_view bytes);

// Removes the temporary files that `write_replacing` left beside `path` when its process was killed
// half way: regular files named exactly as it names them, whose process no longer runs. The one of a
// copy of the program that is saving at this moment stays.
void remove_stale_temporaries(const std::string& path);

}  // namespace files
