/*
 * Looks sound files up by path and remembers the answers, misses included, in two maps that last
 * for the whole run. exact_file takes its answer from find_cached, which asks the sound engine
 * once per spelling of a path, so the two maps have to be emptied together. inside_pack and join
 * work on the text alone and never ask the disk.
 */
#include "systems/sound_names.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "systems/sound/sound.h"
#include "utils/text.h"

namespace sound_names {
namespace {

std::string folded(std::string_view s) {
    std::string out = text::lower_ascii(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::unordered_map<std::string, std::string>& found() {
    static std::unordered_map<std::string, std::string> cache;
    return cache;
}

// What `exact_file` answered per path: it depends only on what `find_cached` remembered.
std::unordered_map<std::string, std::optional<std::string>>& exact() {
    static std::unordered_map<std::string, std::optional<std::string>> cache;
    return cache;
}

}  // namespace

std::string find_cached(const std::string& path) {
    auto& cache = found();
    if (const auto it = cache.find(path); it != cache.end()) return it->second;
    std::string file = sound::find_sound(path);
    cache.emplace(path, file);
    return file;
}

void forget() {
    found().clear();
    exact().clear();
}

std::optional<std::string> exact_file(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto& cache = exact();
    if (const auto it = cache.find(path); it != cache.end()) return it->second;
    // `find_sound` answers the path itself, resolved without regard to case, when it exists; any other
    // answer is a file of the same stem somewhere else.
    const std::string file = find_cached(path);
    std::optional<std::string> answer;
    // The answer keeps the spelling that was found, not the one asked for: "Menu\Beep.ogg" accepts
    // "menu/beep.ogg" but turns down "other/beep.ogg".
    if (!file.empty() && folded(file) == folded(path)) answer = file;
    cache.emplace(path, answer);
    return answer;
}

bool inside_pack(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.find(':') != std::string::npos) return false;
    std::size_t i = 0;
    // Whole components are compared, so "a..b" passes while "a/../b" fails at its second one. The
    // last component ends at the name's size, which puts i one past it and ends the loop.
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
