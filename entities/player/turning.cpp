// Turning: the mouse, the rate-turn keys and stick, the easing toward the target facing, snap turns.
#include <cmath>
#include <filesystem>
#include <string>

#include "config.h"
#include "entities/player/player.h"
#include "entities/player/player_internal.h"
#include "game_state.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "utils/math.h"

namespace player {
namespace {

// Degrees of turn per unit of mouse motion at a sensitivity of 100 %.
constexpr double MOUSE_DEGREES_PER_UNIT = 0.07;
// The facing closes this share of its remaining gap to the target every tick...
constexpr double EASE_SHARE = 0.3;
// ...and jumps the rest once the gap is below this many degrees.
constexpr double EASE_SNAP_DEGREES = 5.0;
constexpr double COMPASS_STEP = 45.0;

// Into [0, 360), the same as adding or subtracting 360 until it lies there.
double wrap_degrees(double v) {
    if (!std::isfinite(v)) return v;
    v = math::floor_mod(v, 360.0);
    if (v >= 360.0) v -= 360.0;  // a tiny negative value rounds up to 360
    return v;
}

struct CompassName {
    int degrees;
    const char* key;
    const char* source;
};
constexpr CompassName COMPASS[] = {
    {0, "player.facing_east", "East"},    {45, "player.facing_se", "S E"},   {90, "player.facing_south", "South"},
    {135, "player.facing_sw", "S W"},     {180, "player.facing_west", "West"}, {225, "player.facing_nw", "N W"},
    {270, "player.facing_north", "North"}, {315, "player.facing_ne", "N E"},
};

}  // namespace

void process_turning(double mouse_dx) {
    GameState& s = *gs;
    // 1. The mouse.
    if (mouse_dx != 0.0) {
        const double d = mouse_dx * (s.mousesensitivity / 100.0) * MOUSE_DEGREES_PER_UNIT;
        if (std::isfinite(d)) {
            s.mytheda = wrap_degrees(s.mytheda + d);
            s.mytheda2 = wrap_degrees(s.mytheda2 + d);
        }
    }
    // 2. The rate-turn keys and the turn stick add up.
    const double spin = (s.turningright - s.turningleft) + s.turn_stick;
    if (spin != 0.0) {
        const double a = spin * s.turnspeed * (config::TICK_MS / 1000.0);
        if (std::isfinite(a)) {
            s.mytheda = wrap_degrees(s.mytheda + a);
            s.mytheda2 = wrap_degrees(s.mytheda2 + a);
        }
    }
    // 3. The facing eases toward the target the short way round.
    if (s.mytheda != s.mytheda2) {
        double diff = s.mytheda2 - s.mytheda;
        if (diff > 180.0)
            diff -= 360.0;
        else if (diff < -180.0)
            diff += 360.0;
        if (std::fabs(diff) < EASE_SNAP_DEGREES)
            s.mytheda = s.mytheda2;
        else
            s.mytheda += diff * EASE_SHARE;
        s.mytheda = wrap_degrees(s.mytheda);
    }
}

void snap_turn(int degrees) {
    GameState& s = *gs;
    const double facing = std::isfinite(s.mytheda) ? s.mytheda : 0.0;
    const double snapped = COMPASS_STEP * math::round_half_even(facing / COMPASS_STEP);
    const double turned = wrap_degrees(snapped + degrees);
    s.mytheda = s.mytheda2 = turned;

    if (degrees == 180 || degrees == -180) {
        const std::string path =
            sound::find_sound((std::filesystem::path(config::SOUND_PATH) / "Player" / "180.ogg").string());
        if (!path.empty()) sound::play_centred(path);
    }

    std::string name;
    for (const CompassName& c : COMPASS)
        if (turned == c.degrees) name = i18n::t(c.key, c.source);
    // A turn that lands between compass points says nothing and interrupts nothing.
    if (!name.empty()) speech::sayit(name, true, false);
}

}  // namespace player
