#include "systems/hrtf.h"

namespace hrtf {

// The back-end is not built: it never comes up, holds no voices and ignores every call.
std::string init() { return "HRTF unavailable: the 3-D audio back-end is not built"; }
bool ready() { return false; }
std::optional<int> play(const std::string&, double, double, bool, double, bool, int) { return std::nullopt; }
void update(int, std::optional<double>, std::optional<double>) {}
bool is_playing(int) { return false; }
void stop(int) {}
void stop_all() {}
void shutdown() {}

const Api& api() {
    static const Api table{.init = &init,
                           .ready = &ready,
                           .play = &play,
                           .update = &update,
                           .is_playing = &is_playing,
                           .stop = &stop,
                           .stop_all = &stop_all,
                           .shutdown = &shutdown};
    return table;
}

}  // namespace hrtf
