#pragma once
// The updater: on the player's request from the start menu it compares the installed build number
// with the update server's, downloads the newer build, stages it beside the installed one, writes
// the swap script "apply_update.bat", has it started and ends the program, so that the script can
// swap the staged parts in once the program has ended and start the new build.
//
// Transport: HTTPS only, with the peer's certificate and host name verified, time-outs, a stall
// limit and a size cap. Nothing else vouches for the archive (the update server serves no
// signature): its integrity rests on the verified connection, and on the archive's own checksums.
// Archive members are staged only where they belong: a member that is not a plain file, whose
// path could leave its folder, or that would overwrite the player's files or the updater's own is
// skipped with a console line.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace updater {

// The whole check. `manual` (the start menu's choice) speaks every outcome; the automatic mode
// only prints the quiet ones. Returns when no update is applied; when an update is staged, starts
// the swap script and ends the program with exit status 0.
void maybe_update(bool manual = false);

namespace detail {

// Limits of the transport. A stalled server never holds the start menu: the version request has 8
// seconds in all; the archive has a connect time-out and must keep moving at a minimal speed.
inline constexpr long VERSION_TIMEOUT_S = 8;
inline constexpr long CONNECT_TIMEOUT_S = 10;
inline constexpr long LOW_SPEED_BYTES_PER_S = 1024;
inline constexpr long LOW_SPEED_TIME_S = 20;
// The version text is a few digits; a reply far beyond is no version.
inline constexpr std::size_t MAX_VERSION_BYTES = 64 * 1024;
// An update holds the program, its libraries, release notes and perhaps new sounds or maps. These
// caps are far above any real build and stop a damaged or hostile archive from filling the disk.
inline constexpr std::int64_t MAX_ARCHIVE_BYTES = 2LL * 1024 * 1024 * 1024;
inline constexpr std::int64_t MAX_MEMBER_BYTES = 1LL * 1024 * 1024 * 1024;
inline constexpr std::int64_t MAX_TOTAL_BYTES = 4LL * 1024 * 1024 * 1024;
inline constexpr std::int64_t MAX_MEMBERS = 100000;

// What the check reaches outside itself; tests replace parts of it.
struct Environment {
    std::string version_url;
    std::string zip_url;
    std::string ca_file;     // certificates to trust instead of the system's; "" for the system's
    long version_timeout_s = VERSION_TIMEOUT_S;
    long connect_timeout_s = CONNECT_TIMEOUT_S;
    long low_speed_time_s = LOW_SPEED_TIME_S;
    bool packaged = false;   // a packaged build applies updates; a development build does not
    std::function<void(double seconds)> sleep;
    std::function<bool(const std::filesystem::path& script)> open_script;  // the shell's "open"
    std::function<void(int status)> exit;                                  // ends the program
};
// The environment in force: the configured addresses, the system's certificates, the build's
// packaging, real sleeps, the update runner beside the program, and `std::exit`.
Environment& environment();
Environment real_environment();

// A build number with every byte-order mark removed and white space trimmed at both ends.
std::string norm_ver(std::string_view text);
// The installed build number: "myversion.txt", else GAME_VERSION.
std::string local_version();
// Digits against digits compare as numbers; otherwise a non-empty remote that differs is newer.
bool is_newer(std::string_view remote, std::string_view current);
// Creates, writes and deletes the write probe in the program folder.
bool app_dir_writable();
// Downloads the archive and stages it; every failure has been spoken when it returns false.
bool download_and_stage();
// Prints "[Updater] {text}" and speaks it (interrupting, outside the message history).
void say(const std::string& text);

// The swap script's text for an installation in `app_dir`, lines ended by CR LF.
std::string apply_batch_text(const std::filesystem::path& app_dir);
// Writes "apply_update.bat" anew, readable and writable by the player only, and returns its path;
// "" when it cannot be written or the folder's path cannot stand safely in the script's quotes.
std::string write_apply_batch();

}  // namespace detail
}  // namespace updater
