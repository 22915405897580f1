#pragma once
// What the world's two voice modules (`hordevox`, `crowdvox`) share: the names they found in the sound
// pack, and their dice. Header only: each module keeps its own instances in its own library.
#include <functional>
#include <map>
#include <random>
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

// A whole number drawn uniformly from lo..hi, both included: from the module's generator, or from the
// draw a test installed.
using Draw = std::function<int(int lo, int hi)>;
class Dice {
public:
    // An empty function puts back the generator.
    void set_draw(Draw draw) { draw_ = std::move(draw); }
    int operator()(int lo, int hi) {
        if (draw_) return draw_(lo, hi);
        std::uniform_int_distribution<int> pick(lo, hi);
        return pick(generator_);
    }
    // The generator behind the default draw (tests seed it).
    std::mt19937& generator() { return generator_; }

private:
    Draw draw_;
    std::mt19937 generator_{std::random_device{}()};
};

}  // namespace vox
