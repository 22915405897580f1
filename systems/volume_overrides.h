#pragma once
// Per-sound volume rules from "volumes.txt": each rule a fragment of a sound's path and a percentage;
// the last rule whose fragment occurs in the sound's path (relative to the program folder, lower case,
// forward slashes) decides. The sound engine and the music apply the percentage to their gain.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace volume_overrides {

// Percentages are held within these (100 leaves a sound as it is, 0 silences it).
inline constexpr double MIN_PERCENT = 0.0;
inline constexpr double MAX_PERCENT = 1000.0;

// The volumes menu's block at the end of the file lies between these two whole lines (compared
// trimmed). The dash of the start marker is an em dash.
inline constexpr std::string_view MENU_BLOCK_START =
    "// === Tarrowby volume menu (managed \u2014 adjust these in-game under Volumes) ===";
inline constexpr std::string_view MENU_BLOCK_END = "// === end volume menu ===";

// A file of rules is a few hundred lines at most; one far larger is damaged and is not read.
inline constexpr std::size_t MAX_FILE_BYTES = 1u << 20;

struct Rule {
    std::string match;  // non-empty, lower case, forward slashes
    double percent;     // 0 .. 1000
    bool operator==(const Rule&) const = default;
};

// The file's default location: "volumes.txt" in the program folder.
std::string default_path();

// The percentage of the last matching rule, 100.0 when none matches. Reads the file on first use.
double volume_percent(const std::string& path);
// The file's lines (bytes that are not UTF-8 replaced); none when it is missing, cannot be read or is
// larger than MAX_FILE_BYTES (said on the console). The volumes menu reads the file with it.
std::optional<std::vector<std::string>> read_lines(const std::string& path = default_path());
// Reads the file again, replacing every rule (those added at run time too); the number of rules.
// A missing, unreadable or oversized file gives none.
int load_volume_overrides(const std::string& path = default_path());
// Hands the whole file to the writer of the player's files (systems/file_writer.h). Once it is written
// (told on the main thread, a frame later) the rules are the file's, as reading it again would give; a
// write that fails says "[Volumes] save failed: {reason}" on the console and leaves the rules as they were.
void save_file(const std::string& bytes, const std::string& path = default_path());
// Appends the rule a line gives, for the rest of the run (not written to the file).
std::optional<Rule> add_rule(std::string_view line);
// A DirectSound-scale volume (hundredths of a decibel, -10000 .. 0) adjusted by the matching rule.
double apply_volume_overrides_ds(double volume, const std::string& path);

namespace detail {
// One line of the file as a rule; none for a comment, a blank or an invalid line. The volumes menu
// reads the file with it.
std::optional<Rule> parse_line(std::string_view line);
// The text rules are tested against: the path relative to the program folder, else from its last
// "/sounds/" or "/music/" on, lower case with forward slashes.
std::string match_path(std::string_view path);
}  // namespace detail

// The table extension modules bind (the sound engine applies the rules).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&volume_overrides::volume_percent) volume_percent;
};
const Api& api();

}  // namespace volume_overrides
