/*
 * Counts primary ticks and, each time PERIOD of them have passed, turns the current health into a
 * percentage, picks its band and plays that band's sound.
 */
#include "systems/health_sounds.h"

#include "config.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"

namespace health_sounds {
namespace {

int g_counter = 0;

}  // namespace

// An upper bound belongs to its own band: 17.5 gives "Health2" and 10 gives "Health3".
std::string band_for(double percent) {
    if (percent > MID && percent <= LOW1) return "Health1";
    if (percent > LOW2 && percent <= MID) return "Health2";
    if (percent > 0.0 && percent <= LOW2) return "Health3";
    return "";
}

void process_heartbeat() {
    if (!gs) return;
    // The count also runs while health is high, so the first beat after a drop comes within PERIOD
    // ticks.
    if (++g_counter < PERIOD) return;
    g_counter = 0;
    int maximum = gs->get_max_health();
    if (maximum == 0) maximum = 100;
    const std::string band = band_for(gs->health / maximum * 100.0);
    if (band.empty()) return;
    const std::string file =
        sound_names::find_cached(sound_names::join(config::APP_PATH, "sounds/Player/" + band + ".ogg"));
    if (file.empty()) return;
    sound::play_centred(file);
}

namespace detail {
void reset() { g_counter = 0; }
}  // namespace detail

const Api& api() {
    static const Api table{.process_heartbeat = process_heartbeat};
    return table;
}

}  // namespace health_sounds
