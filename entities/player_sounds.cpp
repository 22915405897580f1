/*
 * Turns the distance covered by each remote player on the listener's floor into footsteps placed
 * at that player. The distance feeds an accumulator; once it is full enough, one step's worth is
 * taken out, the foot switches and a sound for the ground there is looked up. Last position,
 * accumulator and foot live in the player's entry in the game state and carry over between calls.
 */
#include "entities/player_sounds.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "config.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/world_random.h"

namespace player_sounds {
namespace {

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// One footstep of a remote player at (a, b).
void footstep(double a, double b, int next_foot) {
    std::string surface = map::get_tile_sound(a, b);
    if (surface.empty()) return;
    if (ends_with(surface, ".wav")) {
        // Wading: every second step, from the deep-water folder.
        if (surface != "River.wav" || next_foot != 2) return;
        surface = "Deep";
    }
    const std::string run = "Run" + std::to_string(world_random::uniform(1, 9)) + ".ogg";
    std::string file = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Steps/" + surface + "/" + run));
    // A surface that lacks this numbered run borrows the same number from the Deep folder.
    if (file.empty()) file = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Steps/Deep/" + run));
    if (file.empty()) return;

    try {
        // The setting: 100 leaves the level alone, 0 takes 5000 off.
        sound::play_at({.file = file, .at = sound::Point{a, b}, .walls = sound::Walls::counted,
                        .boost_ds = -(5000.0 - gs->stepsvolume * 50.0), .no_steal = true});
    } catch (...) {
        // A step that fails to play is simply not heard.
    }
}

}  // namespace

void process_remote_player_sounds() {
    if (!gs || gs->stepsvolume <= 0) return;
    for (auto& [id, p] : gs->mp_players) {
        if (p.floor != gs->floor) continue;
        const double d = std::hypot(p.x - p.foot_px, p.y - p.foot_py);
        p.foot_px = p.x;
        p.foot_py = p.y;
        if (d >= MOVE_THRESHOLD && d <= MAX_STEP_DIST) {
            int mode = p.noise;
            // Without a usable noise mode the pace comes from the distance, which also keeps the
            // index inside SPEED_MULT. A move of 0.1 counts as mode 2 and adds 0.1 * 5.625 * 0.66,
            // about 0.37.
            if (mode < 1 || mode > 3) mode = d >= 0.14 ? 3 : d >= 0.07 ? 2 : 1;
            p.step_delay = std::min(STEP_DELAY_CAP, p.step_delay + d * STEP_PER_TILE * SPEED_MULT[mode]);
        }
        // At most one step per call, so a backlog of 24 drains as three steps over three calls,
        // even when the player has stopped.
        if (p.step_delay >= STEP_THRESHOLD) {
            p.step_delay -= STEP_THRESHOLD;
            p.next_foot = p.next_foot == 1 ? 2 : 1;
            footstep(p.x, p.y, p.next_foot);
        }
    }
}

const Api& api() {
    static const Api table{.process_remote_player_sounds = process_remote_player_sounds};
    return table;
}

}  // namespace player_sounds
