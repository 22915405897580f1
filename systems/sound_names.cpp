#include "systems/sound_names.h"

#include <algorithm>
#include <cctype>

#include "systems/sound/sound.h"

namespace sound_names {
namespace {

std::string folded(std::string s) {
    std::replace(s.begin(), s.end(), '\\', '/');
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

std::optional<std::string> exact_file(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // `find_sound` answers the path itself, resolved without regard to case, when it exists; any other
    // answer is a file of the same stem somewhere else.
    const std::string found = sound::find_sound(path);
    if (found.empty() || folded(found) != folded(path)) return std::nullopt;
    return found;
}

bool inside_pack(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string::npos) return false;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = name.find_first_of("/\\", i);
        if (j == std::string::npos) j = name.size();
        if (name.compare(i, j - i, "..") == 0 && j - i == 2) return false;
        i = j + 1;
    }
    return true;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

}  // namespace sound_names
