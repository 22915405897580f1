// The linear model on the mixer's scale, the off-axis angle of a source, and the tremolo cue for
// sounds behind the listener. Offered by the module; the game places its sounds with `sound2D_ds`.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "game_state.h"
#include "systems/sound/sound_internal.h"
#include "systems/world_clock.h"
#include "utils/math.h"

namespace sound {
namespace {

// The selected row of TREMOLO_PRESETS.
constexpr int DEFAULT_TREMOLO_PRESET = 2;
int g_tremolo_preset = DEFAULT_TREMOLO_PRESET;

// The wobble's depth in hundredths of a decibel for a source straight behind (the presets' depth is
// not used by it).
constexpr double WOBBLE_DEPTH = 400.0;

// Folds an absolute angle difference into 0 .. 180. Subtracting 360 while above 360 is what the
// model does; the remainder is the same and ends for any size.
double fold(double diff) {
    if (diff > 360) diff = std::fmod(diff, 360.0);
    if (diff > 180) diff = 360 - diff;
    return diff;
}

// The shortest text that reads back as the same double ("6.5").
std::string shortest(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string describe(const TremoloPreset& p) {
    return "Tremolo: " + std::string(p.label) + " (" + shortest(p.freq) + " Hz, " + std::to_string(p.depth) +
           " DS)";
}

}  // namespace

std::pair<double, double> sound2D(double listener_x, double listener_y, double listener_angle, double source_x,
                                  double source_y, double max_distance, double muffle_factor) {
    if (!std::isfinite(listener_x) || !std::isfinite(listener_y) || !std::isfinite(listener_angle) ||
        !std::isfinite(source_x) || !std::isfinite(source_y) || std::isnan(max_distance) ||
        std::isnan(muffle_factor))
        return {0.0, 0.0};
    const double dx = source_x - listener_x;
    const double dy = source_y - listener_y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (d >= max_distance) return {0.0, 0.0};
    if (d < 0.1) return {1.0, 0.0};
    const double b = math::gettheda(listener_x, listener_y, source_x, source_y);
    if (b == -1.0) return {1.0, 0.0};
    const double rel = b - listener_angle;
    const double pan = std::cos((rel - 90) * 3.14 / 180);
    double gain = 1.0 - d / max_distance;
    const double diff = fold(std::fabs(rel));
    if (diff > 90) gain *= 1.0 - (diff - 90) / 180.0;  // 1.0 at the side down to 0.5 straight behind
    if (muffle_factor > 0) {
        const int w = muffled(listener_x, listener_y, source_x, source_y);
        if (w > 0) gain *= std::max(1.0 - w * (muffle_factor * 0.5) * 0.3, 0.0);
    }
    return {gain, pan};
}

double get_behind_angle(double listener_x, double listener_y, double listener_angle, double source_x,
                        double source_y) {
    const double b = math::gettheda(listener_x, listener_y, source_x, source_y);
    if (b == -1.0) return 0;
    return fold(std::fabs(b - listener_angle));
}

int get_tremolo_preset() { return g_tremolo_preset; }

std::string set_tremolo_preset(long long preset) {
    g_tremolo_preset = static_cast<int>(math::floor_mod(preset, static_cast<long long>(TREMOLO_PRESETS.size())));
    return get_tremolo_description();
}

std::string get_tremolo_description() { return describe(TREMOLO_PRESETS[static_cast<std::size_t>(g_tremolo_preset)]); }

double apply_behind_wobble(double ds_volume, double behind_angle) {
    if (behind_angle <= 90) return ds_volume;
    if (ds_volume <= DS_SILENT) return ds_volume;
    const double f = gs->tremolo_freq;
    if (f <= 0.0) return ds_volume;
    const double t = world_clock::wall_s();
    const double w = std::sin(t * f * 2 * 3.14159) * WOBBLE_DEPTH * ((behind_angle - 90) / 90);
    return std::max(std::min(ds_volume + w, 0.0), -10000.0);
}

namespace detail {
void reset_tremolo() { g_tremolo_preset = DEFAULT_TREMOLO_PRESET; }
}  // namespace detail

}  // namespace sound
