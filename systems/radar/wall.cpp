// The wall radar: the rays, the modes with their sweeps, and the cue of the swept direction.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "utils/console.h"
#include "utils/math.h"

namespace radar {
namespace {

static_assert(DIRECTIONS + 1 == RING_SLOTS, "one entry of myring and myring2 per direction index, 0 unused");

// How `spiral` and `ringtemp` move on each tick of a mode.
enum class Advance {
    ring,   // `spiral` one direction on, 17 back to 1
    sweep,  // `ringtemp` +0.5, its whole values 1 .. 5 choosing the sweep's direction
    beam,   // `ringtemp` +0.25, `spiral` held on the beam's direction
};

struct Mode {
    double range;
    bool beams_only;            // only the four directions 4, 8, 12 and 16 are rescanned
    Advance advance;
    std::array<int, 5> sweep;   // the sweep's directions for `ringtemp` 1 .. 5; a beam's direction first
};

// By `ringtype`; row 0 (off) is never used.
constexpr std::array<Mode, 11> MODES{{
    {0.0, false, Advance::ring, {}},
    {SHORT_RANGE, false, Advance::ring, {}},
    {SHORT_RANGE, false, Advance::sweep, {14, 15, 16, 1, 2}},
    {SHORT_RANGE, false, Advance::sweep, {2, 3, 4, 5, 6}},
    {SHORT_RANGE, false, Advance::sweep, {6, 7, 8, 9, 10}},
    {SHORT_RANGE, false, Advance::sweep, {10, 11, 12, 13, 14}},
    {LONG_RANGE, true, Advance::beam, {16}},
    {LONG_RANGE, true, Advance::beam, {4}},
    {LONG_RANGE, true, Advance::beam, {8}},
    {LONG_RANGE, true, Advance::beam, {12}},
    {LONG_RANGE, false, Advance::ring, {}},
}};
static_assert(MODES.size() == MODE_LONG_RING + 1);

// A sweep's clock wraps once it reaches this, back to its first cue.
constexpr double SWEEP_WRAP = 7.0;
// The sweep clock's value after 5.5, skipping a whole value so that no cue sounds there.
constexpr double SWEEP_SKIP_FROM = 6.0;
constexpr double SWEEP_SKIP_TO = 6.25;

bool valid_slot(int dir_index) { return dir_index >= 0 && dir_index < RING_SLOTS; }

// The cue of the swept direction: (level, pan) on the DirectSound scale.
std::pair<int, int> cue_levels(int spiral, double distance) {
    // 20 degrees per index, from -30 degrees for index 1: loudest ahead, panned by the side.
    const double b = detail::radians(spiral * 20 - 90 + 40);
    const int pan = static_cast<int>(math::whole_part(75.0 * math::quickcos(b) * 20.0));
    int level = static_cast<int>(math::whole_part(-((100.0 + 75.0 * math::quicksin(b)) * 10.0) - 500.0));
    if (distance >= 0.0) {
        // An obstacle 2 tiles away keeps the direction's level; nearer is louder, farther quieter.
        level = static_cast<int>(math::whole_part(level * distance * 0.5));
        if (level < SILENT_DS) level = SILENT_DS;
    }
    return {level, pan};
}

const char* cue_file(int kind) {
    if (kind == map::PASS_WALL) return CUE_WALL;
    if (kind == map::PASS_WATER) return CUE_IMPASSABLE;
    return CUE_OPEN;
}

// TARROWBY_RADAR_DEBUG set: a "[RadarDBG]" console line for each cue asked of the radar channel, so
// what was played can be told from what a busy machine's late frames let through.
bool debug_cues() {
    static const bool on = [] {
        const char* d = std::getenv("TARROWBY_RADAR_DEBUG");
        return d && *d;
    }();
    return on;
}

void play_cue(int kind, int level, int pan) {
    const std::string wanted =
        (std::filesystem::path(config::APP_PATH) / "sounds" / "Radar" / cue_file(kind)).string();
    // The pack's own lookup: any letter case, ".ogg" or ".wav"; a missing cue plays nothing.
    const std::string path = sound::find_sound(wanted);
    if (path.empty()) return;
    const bool started =
        sound::get_sound_manager().play_radar(path, sound::ds_volume_to_mixer(level), sound::ds_pan_to_mixer(pan));
    if (debug_cues()) {
        // Not started: the radar channel still sounds the last cue, which takes this one's level and pan.
        console::linef("[RadarDBG] %s level %d pan %d %s", cue_file(kind), level, pan, started ? "started" : "not started");
    }
}

void advance(const Mode& mode) {
    GameState& s = *gs;
    switch (mode.advance) {
        case Advance::ring:
            if (++s.spiral > DIRECTIONS) s.spiral = 1;
            break;
        case Advance::sweep:
            s.ringtemp += 0.5;
            if (s.ringtemp >= SWEEP_WRAP) s.ringtemp = 1.0;
            if (s.ringtemp >= 1.0 && s.ringtemp <= 5.0 && s.ringtemp == math::whole_part(s.ringtemp))
                s.spiral = mode.sweep[static_cast<std::size_t>(s.ringtemp) - 1];
            else if (s.ringtemp == SWEEP_SKIP_FROM)
                s.ringtemp = SWEEP_SKIP_TO;
            break;
        case Advance::beam:
            s.ringtemp += 0.25;
            s.spiral = mode.sweep[0];
            break;
    }
}

}  // namespace

double scan_direction(int dir_index, double max_range, double step_size) {
    GameState& s = *gs;
    const double angle = detail::ray_angle(dir_index, s.mytheda);
    const double dx = math::quickcos(angle);
    const double dy = math::quicksin(angle);
    // A step that is not a positive number, or a range without end, would never end the ray.
    const bool sampling = step_size > 0.0 && std::isfinite(step_size) && std::isfinite(max_range);
    int last = map::PASS_VOID;
    double last_x = 0.0, last_y = 0.0;
    bool sampled = false;
    // Samples half a tile apart mostly fall on the tile before them, which answers as it did: its
    // queries are asked once per tile (every query depends only on the tile and the floor).
    int tile_x = 0, tile_y = 0;
    for (double r = STEP; sampling && r <= max_range; r += step_size) {
        const double x = s.mya + r * dx;
        const double y = s.myb + r * dy;
        const int tx = map::world_tile(x);
        const int ty = map::world_tile(y);
        if (sampled && tx == tile_x && ty == tile_y) {
            last_x = x;
            last_y = y;
            continue;  // the same open tile again
        }
        int code = map::get_tile_passability(x, y);
        if (code == map::PASS_AIR)
            code = map::floor_pad_at(s.floor, tx, ty) ? map::PASS_GROUND : map::PASS_WATER;
        if (code == map::PASS_WALL || code == map::PASS_WATER) {
            if (valid_slot(dir_index)) s.myring2[dir_index] = code;
            return r;
        }
        tile_x = tx;
        tile_y = ty;
        last_x = x;
        last_y = y;
        sampled = true;
    }
    // Nothing in range: the kind is what the last sample stands on, air unadjusted.
    if (sampled) last = map::get_tile_passability(last_x, last_y);
    if (valid_slot(dir_index)) s.myring2[dir_index] = last;
    return -1.0;
}

void radarstuff() {
    GameState& s = *gs;
    if (s.ringtype <= MODE_OFF || s.ringtype >= static_cast<int>(MODES.size())) return;
    const Mode& mode = MODES[static_cast<std::size_t>(s.ringtype)];

    for (int d = 1; d <= DIRECTIONS; ++d) {
        if (mode.beams_only && d % 4 != 0) continue;
        s.myring[d] = scan_direction(d, mode.range, STEP);
    }
    advance(mode);

    // `spiral` comes from the game state, which the silence key restores: outside 1 .. 16 names no
    // direction and nothing sounds.
    if (s.spiral < 1 || s.spiral > DIRECTIONS) return;
    const auto [level, pan] = cue_levels(s.spiral, s.myring[s.spiral]);
    if (s.ringtemp != math::whole_part(s.ringtemp) || level <= SILENT_DS) return;
    play_cue(s.myring2[s.spiral], level, pan);
}

void toggle_ring_radar() {
    GameState& s = *gs;
    if (s.ringtype == MODE_RING) {
        s.ringtype = MODE_OFF;
        return;
    }
    s.ringtype = MODE_RING;
    s.ringtemp = 0.0;
    s.spiral = 1;
}

void toggle_front_radar() {
    GameState& s = *gs;
    if (s.ringtype == MODE_FRONT_SWEEP) {
        s.ringtype = MODE_OFF;
        return;
    }
    s.ringtype = MODE_FRONT_SWEEP;
    s.ringtemp = 0.0;
    s.selectedd = 1;
}

void toggle_long_range_radar() {
    GameState& s = *gs;
    if (s.ringtype == MODE_LONG_RING) {
        s.ringtype = MODE_OFF;
        return;
    }
    s.ringtype = MODE_LONG_RING;
    s.ringtemp = 0.0;
    s.selectedd = 0;
}

}  // namespace radar
