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

bool letters_and_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Places the truck again for the next play or re-level: each call into the manager takes the angle the
// positional model left, and an engine makes up to four such calls per tick.
void place_again(const MpTruck& t) {
    if (gs->hrtf_enabled) sound::sound2D_ds(gs->mya, gs->myb, gs->mytheda, t.x, t.y, ENGINE_RANGE);
}

// `no_steal`: start only where a channel or voice is free, taking none over.
sound::ChannelId start_layer(const std::string& file, const MpTruck& t, double volume, double pan, double rate,
                             bool mono, bool no_steal = false) {
    place_again(t);
    return sound::get_sound_manager().play(file, volume, pan, -1, /*loop=*/true, no_steal, rate, mono);
}

// A flavour sound of a truck: centred for the rider, else placed at the truck.
void flavour_sound(int id, const MpTruck& t, const std::string& stem) {
    if (id == gs->riding_truck)
        play_truck_centered(stem);
    else
        play_truck_sound("Truck", stem, t.x, t.y, FLAV_RANGE, 1.0, 0);
}

void flavour(int id, MpTruck& t) {
    const double fs = t.flav_speed ? *t.flav_speed + (t.speed - *t.flav_speed) * SPEED_EASE : t.speed;
    t.flav_speed = fs;
    if (t.bit_cd > 0) --t.bit_cd;
    if (fs < REV_REARM) {
        t.rev_armed = true;
        t.shift_ref = fs;
    } else if (t.rev_armed && fs > REV_LAUNCH) {
        flavour_sound(id, t, "Rev");
        t.rev_armed = false;
    }
    const double ref = t.shift_ref.value_or(fs);
    const bool rider = id == gs->riding_truck;
    if (fs - ref > SHIFT_DELTA) {
        const int n = world_random::uniform(1, 3);
        if (rider) play_truck_centered("ShiftUp");
        flavour_sound(id, t, "Truckgo" + std::to_string(n));
        t.shift_ref = fs;
    } else if (ref - fs > SHIFT_DELTA) {
        const int n = world_random::uniform(1, 3);
        if (rider) play_truck_centered("ShiftDown");
        flavour_sound(id, t, "Truckbrake" + std::to_string(n));
        t.shift_ref = fs;
    }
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
    auto [v, p] = sound::sound2D_ds(gs->mya, gs->myb, gs->mytheda, t.x, t.y, ENGINE_RANGE);
    double volume = v;
    if (v > -10000) volume += sound::wall_muffle_ds(gs->mya, gs->myb, t.x, t.y);
    if (volume <= -10000) {
        sound::hrtf_clear_pending();
        detail::stop_engine(t);
        return;
    }
    const auto [pitch, es] = detail::engine_pitch(t);
    const double base =
        std::min(1.0, sound::ds_volume_to_mixer(volume) * (0.75 + 0.25 * detail::speed_factor(es)) * ENGINE_GAIN);
    const double pan = sound::ds_pan_to_mixer(p);
    const auto [lo, hi] = detail::layer_rates(pitch);
    const double frac = std::clamp((pitch - lo) / PITCH_STEP, 0.0, 1.0);
    const double vol_lo = base * std::cos(frac * std::numbers::pi / 2.0);
    const double vol_hi = base * std::sin(frac * std::numbers::pi / 2.0);

    auto& manager = sound::get_sound_manager();
    bool lo_on = t.ch_lo && manager.is_playing(t.ch_lo);
    bool hi_on = t.ch_hi && manager.is_playing(t.ch_hi);
    if (t.eng_mono != mono || !t.eng_lo || std::fabs(lo - *t.eng_lo) > 1.5 * PITCH_STEP) {
        if (t.ch_lo) manager.stop(t.ch_lo);
        if (t.ch_hi) manager.stop(t.ch_hi);
        t.ch_lo = static_cast<int>(start_layer(file, t, vol_lo, pan, lo, mono));
        t.ch_hi = static_cast<int>(start_layer(file, t, vol_hi, pan, hi, mono));
        lo_on = hi_on = true;  // started, or no room this tick
    } else if (std::fabs(lo - (*t.eng_lo + PITCH_STEP)) <= PITCH_STEP / 2.0) {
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
    place_again(t);
    manager.update_channel(t.ch_lo, vol_lo, pan);
    place_again(t);
    manager.update_channel(t.ch_hi, vol_hi, pan);
    sound::hrtf_clear_pending();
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
    if (!gs || !letters_and_digits(folder) || !letters_and_digits(file)) return;
    if (!sound::cross_floor_penalty(floor, gs->floor, /*loud=*/true)) return;
    const std::string path = sound::find_sound(sound_names::join(config::SOUND_PATH, folder + "/" + file + ".ogg"));
    if (path.empty()) return;
    const auto [v, p] = sound::sound2D_ds(gs->mya, gs->myb, gs->mytheda, x, y, range);
    if (v <= -10000) {
        sound::hrtf_clear_pending();
        return;
    }
    const double volume = v + sound::wall_muffle_ds(gs->mya, gs->myb, x, y);
    if (volume <= -10000) {
        sound::hrtf_clear_pending();
        return;
    }
    const sound::ChannelId ch = sound::makesound(path, volume, p, -1, 0, pitch, /*loop=*/false, /*no_steal=*/false,
                                                 /*mono=*/true);
    sound::track_sound(ch, x, y, range);
}

void play_truck_centered(const std::string& stem) {
    const std::string path = sound_names::find_cached(sound_names::join(config::SOUND_PATH, "Truck/" + stem + ".ogg"));
    if (path.empty()) return;
    sound::hrtf_clear_pending();  // centred: no angle another producer left may place it
    sound::get_sound_manager().play(path, 1.0, 0.0);
}

void stop_all_truck_engines() {
    if (!gs) return;
    for (auto& [id, t] : gs->mp_trucks) detail::stop_engine(t);
}

namespace detail {

double speed_factor(double speed) { return std::clamp(speed / TRUCK_CRUISE, 0.0, 1.0); }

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
    t.eng_lo.reset();
    t.eng_mono.reset();
}

}  // namespace detail

const Api& api() {
    static const Api table{.process_truck_sounds = process_truck_sounds};
    return table;
}

}  // namespace truck_sounds
