#pragma once
// What the world's two voice modules (`hordevox`, `crowdvox`) share: the names they found in the sound
// pack. Header only: each module keeps its own instances in its own library.
#include <map>
#include <string>
#include <utility>

#include "systems/sound/sound.h"

namespace vox {

// The pack's file for a sound's path (`sound::find_sound`). A name once found is kept for the run: the
// pack does not change under a running game, and asking the file system for every footstep, growl and
// restarted loop would cost more than the rest of the tick. A name not found is asked again each time,
// so a file that arrives later is still heard.
class FoundSounds {
public:
    // The file, or "" when the pack has none.
    const std::string& operator()(const std::string& path) {
        static const std::string none;
        if (const auto it = found_.find(path); it != found_.end()) return it->second;
        std::string file = sound::find_sound(path);
        if (file.empty()) return none;
        return found_.emplace(path, std::move(file)).first->second;
    }
    void clear() { found_.clear(); }

private:
    std::map<std::string, std::string> found_;
};

}  // namespace vox
