/*
 * Holds the program's path strings, which stay empty until `init` derives them from one folder,
 * and finds the folder of the running program.
 */
#include "config.h"

#include <filesystem>

namespace config {

std::string APP_PATH;
std::string SOUND_PATH;
std::string MAP_PATH;

void init(const std::string& app_path) {
    APP_PATH = app_path;
    SOUND_PATH = (std::filesystem::path(app_path) / "sounds").string();
    MAP_PATH = (std::filesystem::path(app_path) / "maps").string();
}

std::string running_program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link falls back to the working directory, which may differ from the program's
    // folder.
    if (ec) return std::filesystem::current_path().string();
    return exe.parent_path().string();
}

const Api& api() {
    // Holds the string's address, so a table built before `init` still shows the later path.
    static const Api table{.app_path = &APP_PATH};
    return table;
}

}  // namespace config
