/*
 * Keeps each truck's looping engine and one-off sounds in step with its speed. A call handles the
 * engine first and the flavour sounds second; each eases the speed into its own value in the
 * truck's entry, where channels, references and countdowns also live. The engine is one file
 * looped twice at neighbouring pitch rates and crossfaded, so the pitch can glide while each loop
 * keeps its rate. The remaining functions play single sounds, placed in the world or centred for
 * the rider.
 */
#include "entities/truck_sounds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "config.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/world_random.h"

namespace truck_sounds {
namespace {

double round4(double v) { return std::nearbyint(v * 10000.0) / 10000.0; }

// The lambda takes an unsigned char because std::isalnum is undefined for negative values other
// than EOF.
bool letters_and_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The engine heard at the truck, through the walls between.
sound::Placement engine_at(const MpTruck& t) {
    return {.at = sound::Point{t.x, t.y}, .range = ENGINE_RANGE, .walls = sound::Walls::counted};
}

// One of the engine's two pitch layers at its own level, placed at the truck. `no_steal`: start only
// where a channel or voice is free, taking none over.
sound::Placement engine_layer(const std::string& file, const MpTruck& t, double volume, double pan, double rate,
                              bool mono, bool no_steal = false) {
    sound::Placement layer = engine_at(t);
    layer.file = file;
    layer.volume = volume;
    layer.pan = pan;
    layer.loop = true;
    layer.no_steal = no_steal;
    layer.pitch = rate;
    layer.mono = mono;
    return layer;
}

sound::ChannelId start_layer(const std::string& file, const MpTruck& t, double volume, double pan, double rate,
                             bool mono, bool no_steal = false) {
    return sound::play_at(engine_layer(file, t, volume, pan, rate, mono, no_steal));
}

// A flavour sound of a truck: centred for the rider, else placed at the truck.
void flavour_sound(int id, const MpTruck& t, const std::string& stem) {
    if (id == gs->riding_truck)
        play_truck_centered(stem);
    else
        play_truck_sound("Truck", stem, t.x, t.y, FLAV_RANGE, 1.0, 0);
}

// Works on the eased speed, so a brief jump in the reported speed doesn't set off a gear change by
// itself unless it is large. It runs whether or not the engine can be heard.
void flavour(int id, MpTruck& t) {
    const double fs = t.flav_speed ? *t.flav_speed + (t.speed - *t.flav_speed) * SPEED_EASE : t.speed;
    t.flav_speed = fs;
    if (t.bit_cd > 0) --t.bit_cd;
    // After one Rev the truck must drop below REV_REARM before the next. Meanwhile the shift
    // reference follows the speed, so shifts are measured from the pull-away.
    if (fs < REV_REARM) {
        t.rev_armed = true;
        t.shift_ref = fs;
    } else if (t.rev_armed && fs > REV_LAUNCH) {
        flavour_sound(id, t, "Rev");
        t.rev_armed = false;
    }
    // Without a stored reference the speed is compared with itself and no shift sounds.
    const double ref = t.shift_ref.value_or(fs);
    const bool rider = id == gs->riding_truck;
    if (fs - ref > SHIFT_DELTA) {
        const int n = world_random::uniform(1, 3);
        if (rider) play_truck_centered("ShiftUp");
        flavour_sound(id, t, "Truckgo" + std::to_string(n));
        // Moving the reference here means the next shift needs a further change of more than
        // SHIFT_DELTA.
        t.shift_ref = fs;
    } else if (ref - fs > SHIFT_DELTA) {
        const int n = world_random::uniform(1, 3);
        if (rider) play_truck_centered("ShiftDown");
        flavour_sound(id, t, "Truckbrake" + std::to_string(n));
        t.shift_ref = fs;
    }
    // The countdown is in calls and runs down at any speed; the random part keeps the sounds from
    // falling into a fixed rhythm.
    if (fs > REV_LAUNCH && t.bit_cd <= 0) {
        const int m = world_random::uniform(1, 3);
        flavour_sound(id, t, "Truckbit" + std::to_string(m));
        t.bit_cd = BIT_CD_MIN + world_random::uniform(0, BIT_CD_RND);
    }
}

void engine(int id, MpTruck& t, const std::string& file) {
    const bool mono = id != gs->riding_truck;
    if (gs->floor != 0 || file.empty()) {
        detail::stop_engine(t);
        return;
    }
    const std::optional<sound::Heard> heard = sound::hear(engine_at(t));
    if (!heard) {
        detail::stop_engine(t);
        return;
    }
    const auto [pitch, es] = detail::engine_pitch(t);
    // The speed share lifts the level from 75 % at standstill to 100 % at cruise, before the gain
    // and the cap at 1.
    const double base = std::min(
        1.0, sound::ds_volume_to_mixer(heard->volume) * (0.75 + 0.25 * detail::speed_factor(es)) * ENGINE_GAIN);
    const double pan = sound::ds_pan_to_mixer(heard->pan);
    const auto [lo, hi] = detail::layer_rates(pitch);
    // Where the pitch lies between the two rates; clamped because the rates are rounded. The
    // cosine and sine keep the summed power constant: halfway, both layers play at about 0.71 of
    // `base`.
    const double frac = std::clamp((pitch - lo) / PITCH_STEP, 0.0, 1.0);
    const double vol_lo = base * std::cos(frac * std::numbers::pi / 2.0);
    const double vol_hi = base * std::sin(frac * std::numbers::pi / 2.0);

    auto& manager = sound::get_sound_manager();
    bool lo_on = t.ch_lo && manager.is_playing(t.ch_lo);
    bool hi_on = t.ch_hi && manager.is_playing(t.ch_hi);
    // Starts both layers anew when none can be carried over: on the first audible call, when the
    // player gets on or off, or when the pitch jumped more than one step.
    if (t.eng_mono != mono || !t.eng_lo || std::fabs(lo - *t.eng_lo) > 1.5 * PITCH_STEP) {
        if (t.ch_lo) manager.stop(t.ch_lo);
        if (t.ch_hi) manager.stop(t.ch_hi);
        t.ch_lo = static_cast<int>(start_layer(file, t, vol_lo, pan, lo, mono));
        t.ch_hi = static_cast<int>(start_layer(file, t, vol_hi, pan, hi, mono));
        lo_on = hi_on = true;  // started, or no room this tick
    } else if (std::fabs(lo - (*t.eng_lo + PITCH_STEP)) <= PITCH_STEP / 2.0) {
        // One step up: the old upper layer already runs at the new lower rate, so it carries on
        // and only a new upper one starts. The swap falls where the dropped layer is nearly
        // silent. The branch below mirrors this for one step down.
        manager.stop(t.ch_lo);
        t.ch_lo = t.ch_hi;
        lo_on = hi_on;
        t.ch_hi = static_cast<int>(start_layer(file, t, vol_hi, pan, hi, mono));
        hi_on = true;
    } else if (std::fabs(lo - (*t.eng_lo - PITCH_STEP)) <= PITCH_STEP / 2.0) {
        manager.stop(t.ch_hi);
        t.ch_hi = t.ch_lo;
        hi_on = lo_on;
        t.ch_lo = static_cast<int>(start_layer(file, t, vol_lo, pan, lo, mono));
        lo_on = true;
    }
    // A running engine keeps the layer that still plays; one that ended or was taken over starts again
    // alone, and only where a channel is free, so a full pool neither restarts the engine every tick nor
    // takes the other sounds' places.
    if (!lo_on) {
        if (t.ch_lo) manager.stop(t.ch_lo);
        t.ch_lo = static_cast<int>(start_layer(file, t, vol_lo, pan, lo, mono, /*no_steal=*/true));
    }
    if (!hi_on) {
        if (t.ch_hi) manager.stop(t.ch_hi);
        t.ch_hi = static_cast<int>(start_layer(file, t, vol_hi, pan, hi, mono, /*no_steal=*/true));
    }
    // A layer carried over still has the levels of an earlier call, so both get the current ones.
    sound::relevel_at(t.ch_lo, engine_layer(file, t, vol_lo, pan, lo, mono));
    sound::relevel_at(t.ch_hi, engine_layer(file, t, vol_hi, pan, hi, mono));
    t.eng_lo = lo;
    t.eng_mono = mono;
}

}  // namespace

void process_truck_sounds() {
    if (!gs || gs->mp_trucks.empty()) return;
    const std::string file = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Truck/Truckrun.ogg"));
    for (auto& [id, t] : gs->mp_trucks) {
        engine(id, t, file);
        flavour(id, t);
    }
}

void play_truck_sound(const std::string& folder, const std::string& file, double x, double y, double range,
                      double pitch, int floor) {
    // Both names become part of a path, so one with a separator or a dot plays nothing.
    if (!gs || !letters_and_digits(folder) || !letters_and_digits(file)) return;
    if (!sound::cross_floor_penalty(floor, gs->floor, /*loud=*/true)) return;
    const std::string path = sound::find_sound(sound_names::join(config::SOUND_PATH, folder + "/" + file + ".ogg"));
    if (path.empty()) return;
    sound::play_at({.file = path, .at = sound::Point{x, y}, .range = range, .walls = sound::Walls::counted,
                    .pitch = pitch, .mono = true, .track = true});
}

void play_truck_centered(const std::string& stem) {
    const std::string path = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Truck/" + stem + ".ogg"));
    if (path.empty()) return;
    sound::play_at({.file = path, .pan = sound::MIXER_CENTRE});
}

// The trucks stay in the map, so a later process_truck_sounds starts the audible engines again.
void stop_all_truck_engines() {
    if (!gs) return;
    for (auto& [id, t] : gs->mp_trucks) detail::stop_engine(t);
}

namespace detail {

double speed_factor(double speed) { return std::clamp(speed / TRUCK_CRUISE, 0.0, 1.0); }

// The pitch follows the eased speed plus a rev term driven by the gap to the real speed: pulling
// away raises it, braking lowers it, and at steady speed it fades out. Each call advances
// `eng_speed` and `eng_rev`, so call it once per truck and tick.
std::pair<double, double> engine_pitch(MpTruck& t) {
    const double es = t.eng_speed ? *t.eng_speed + (t.speed - *t.eng_speed) * SPEED_EASE : t.speed;
    t.eng_speed = es;
    const double rev_target = REV_GAIN * (t.speed - es) / TRUCK_CRUISE;
    t.eng_rev += (rev_target - t.eng_rev) * REV_EASE;
    const double pitch = std::clamp(ENGINE_PITCH_IDLE + ENGINE_PITCH_SPAN * speed_factor(es) + t.eng_rev,
                                    ENGINE_PITCH_FLOOR, ENGINE_PITCH_MAX);
    return {pitch, es};
}

std::pair<double, double> layer_rates(double pitch) {
    const double lo = round4(std::floor(pitch / PITCH_STEP) * PITCH_STEP);
    return {lo, round4(lo + PITCH_STEP)};
}

void stop_engine(MpTruck& t) {
    auto& manager = sound::get_sound_manager();
    if (t.ch_lo) manager.stop(t.ch_lo);
    if (t.ch_hi) manager.stop(t.ch_hi);
    t.ch_lo = 0;
    t.ch_hi = 0;
    // An empty `eng_lo` sends the next audible call down the full start instead of a layer swap.
    t.eng_lo.reset();
    t.eng_mono.reset();
}

}  // namespace detail

const Api& api() {
    static const Api table{.process_truck_sounds = process_truck_sounds};
    return table;
}

}  // namespace truck_sounds
