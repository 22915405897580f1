#pragma once
// The player's settings file "progress.ini": the persisted fields of the game state, the speech mode
// and the SAPI volume, one "Label: value" line each. Read leniently, written whole. Main thread only.
#include <cstdint>
#include <source_location>
#include <string>

namespace usersettings {

// "progress.ini" in the program folder.
std::string default_path();

// Reads the file (empty path: the default) into the game state and the speech manager. A missing
// or unreadable file changes nothing; bad lines are skipped one by one. Never fails, never writes.
void load(const std::string& path = {});

// Writes the whole file (empty path: the default) from the game state and the speech manager, through
// the writer of the player's files (systems/file_writer.h): the content is taken now and written off
// the main thread. A file that was there but could not be read when it was loaded, or cannot be read
// when it is written, is left as it is. A failure is reported on the console only. A save that changes
// the language on disk leaves a breadcrumb naming `where`; a function that saves on behalf of its
// caller passes its caller's place.
void save(const std::string& path = {}, std::source_location where = std::source_location::current());

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&usersettings::load) load;
    decltype(&usersettings::save) save;
};
const Api& api();

}  // namespace usersettings
