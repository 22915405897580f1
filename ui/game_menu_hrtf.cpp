/*
 * Words and applies the two 3-D audio rows, and runs the demo voice that lets the player hear the
 * result. Stepping the data set starts the voice if it is off; from then on `pump_demo` turns
 * elapsed time into an angle, moves the playing clip there and starts another when it ends.
 * Distance and gain are not stored but worked out from the total angle travelled. One shared
 * `demo` object holds the voice's state, and a channel of 0 in it means that no clip is held.
 */
#include "ui/game_menu_hrtf.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iterator>
#include <vector>

#include "game_state.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"
#include "utils/console.h"
#include "utils/math.h"

namespace game_menu {

namespace {

// The game's distance falloff: hundredths of a decibel per tile.
constexpr double FALLOFF_DS_PER_TILE = -50.0;
// Tied to the four cases in `demo_radius`: a different number needs a different switch.
constexpr int REVOLUTIONS_PER_CYCLE = 4;

detail::DemoState demo;
std::uint64_t clock_ms() { return static_cast<std::uint64_t>(world_clock::media_ms()); }

std::string unavailable_profile_text() { return i18n::t("gamemenu.hrtf_profile_unavailable", "HRTF profile, unavailable."); }

}  // namespace

std::string hrtf_text() {
    if (!gs->hrtf_enabled)
        return i18n::t("gamemenu.hrtf_off", "HRTF 3D audio, off. Classic stereo panning.");
    try {
        // While switched on, the row tells three states apart: ready with the filter, ready
        // without a data set, and not ready.
        if (hrtf::ready() && !hrtf::hrtf_filter_on())
            return i18n::t("gamemenu.hrtf_on_no_data",
                           "HRTF 3D audio, on — but no HRTF data set; 3D routing without the filter.");
        if (!hrtf::ready())
            return i18n::t("gamemenu.hrtf_on_unavailable", "HRTF 3D audio, on, but unavailable. Classic stereo panning.");
    } catch (const std::exception&) {
        // The back-end could not say; the plain "on" text stands.
    }
    return i18n::t("gamemenu.hrtf_on", "HRTF 3D audio, on. Best with headphones.");
}

void hrtf_adjust(int) {
    // The flag flips before the sound system is told, and it stays flipped if that fails; the
    // failure goes to the console.
    gs->hrtf_enabled = !gs->hrtf_enabled;
    try {
        sound::hrtf_apply_toggle();
    } catch (const std::exception& e) {
        console::linef("[Menu] HRTF toggle failed: %s", e.what());
    }
}

std::string hrtf_profile_text() {
    if (!gs->hrtf_enabled)
        return i18n::t("gamemenu.hrtf_profile_off",
                       "HRTF profile: HRTF is off. Left and Right preview the circling sound in classic stereo.");
    try {
        if (!sound::hrtf_active()) return unavailable_profile_text();
        const std::vector<std::string> names = hrtf::profiles();
        if (names.empty()) return i18n::t("gamemenu.hrtf_profile_no_data", "HRTF profile, no data sets found.");
        std::string name = hrtf::current_profile();
        if (name.empty()) name = names.front();
        const auto it = std::find(names.begin(), names.end(), name);
        // A current name missing from the list is still spoken, but with position 1.
        const long long n = it == names.end() ? 1 : (it - names.begin()) + 1;
        return i18n::t("gamemenu.hrtf_profile_active",
                       "HRTF profile, {name}, {n} of {total}. Left and Right to browse, Enter to save.",
                       {{"name", name}, {"n", n}, {"total", static_cast<long long>(names.size())}});
    } catch (const std::exception&) {
        return unavailable_profile_text();
    }
}

void hrtf_profile_adjust(int d) {
    try {
        if (gs->hrtf_enabled && sound::hrtf_active()) {
            const std::vector<std::string> names = hrtf::profiles();
            if (names.size() >= 2) {
                const auto it = std::find(names.begin(), names.end(), hrtf::current_profile());
                const long long i = it == names.end() ? 0 : it - names.begin();
                const auto count = static_cast<long long>(names.size());
                // Wraps at both ends: with 3 data sets, Left from index 0 gives floor_mod(-1, 3) =
                // 2. The setting is written after a successful switch, and read back from the
                // back-end so that it names the data set really in use.
                if (hrtf::select_profile(static_cast<int>(math::floor_mod(i + d, count))))
                    gs->hrtf_profile = hrtf::current_profile();
            }
        }
    } catch (const std::exception& e) {
        console::linef("[Menu] HRTF profile switch failed: %s", e.what());
    }
    // Stands outside the block above so that the voice starts with HRTF off or after a failed
    // switch too. A voice already circling is not restarted, so the player hears the change in
    // mid-path.
    if (!demo.on) start_demo();
}

double demo_radius() {
    // Whole turns choose the leg of the path and the rest of the turn places the voice along it.
    // After 540 degrees it is halfway through leg 1, at 2 + 23 * 0.5 = 13.5 tiles.
    const auto rev = math::floor_mod(static_cast<long long>(demo.total / 360.0), REVOLUTIONS_PER_CYCLE);
    const double frac = math::floor_mod(demo.total, 360.0) / 360.0;
    switch (rev) {
        case 0: return DEMO_R_NEAR;
        case 1: return DEMO_R_NEAR + (DEMO_R_FAR - DEMO_R_NEAR) * frac;
        case 2: return DEMO_R_FAR;
        default: return DEMO_R_FAR - (DEMO_R_FAR - DEMO_R_NEAR) * frac;
    }
}

double demo_volume() { return sound::menu_scale() * sound::ds_volume_to_mixer(FALLOFF_DS_PER_TILE * demo_radius()); }

// Plays nothing itself: the channel is left at 0, so the next `pump_demo` picks the first clip.
void start_demo() {
    stop_demo();
    demo.on = true;
    demo.angle = 0.0;
    demo.total = 0.0;
    demo.last_ms = clock_ms();
}

void stop_demo() {
    demo.on = false;
    if (demo.channel != 0) {
        try {
            sound::get_sound_manager().stop(demo.channel);
        } catch (const std::exception&) {
            // The clip is gone either way.
        }
        // Cleared even when stopping throws, so a dead channel is not used again.
        demo.channel = 0;
    }
}

void pump_demo() {
    if (!demo.on) return;
    const std::uint64_t now = clock_ms();
    // The times are unsigned, so a clock that went backwards would give a huge difference; it
    // counts as no time instead. A frame of 16 ms moves the voice 0.72 degrees.
    const double step = DEMO_DEG_PER_S * static_cast<double>(now > demo.last_ms ? now - demo.last_ms : 0) / 1000.0;
    demo.angle = math::floor_mod(demo.angle + step, 360.0);
    // Kept unwrapped, unlike the angle, because `demo_radius` needs the number of turns.
    demo.total += step;
    demo.last_ms = now;
    try {
        if (demo.channel != 0 && sound::get_sound_manager().is_playing(demo.channel)) {
            sound::hrtf_preview_update(demo.channel, demo.angle, demo_volume());
            return;
        }
        constexpr int CLIPS = static_cast<int>(std::size(DEMO_FILES));
        std::vector<int> choices;
        // Leaves out the clip played last, so none comes twice in a row. This needs at least two
        // entries in `DEMO_FILES`, or the list of choices would be empty on the second round.
        for (int i = 0; i < CLIPS; ++i)
            if (i != demo.last_clip) choices.push_back(i);
        const int clip = choices[static_cast<std::size_t>(world_random::uniform(0, static_cast<int>(choices.size()) - 1))];
        demo.last_clip = clip;
        demo.channel = sound::hrtf_preview_play(DEMO_FILES[clip], demo.angle, demo_volume());
        // A clip that cannot start ends the demo, rather than being tried again each frame.
        if (demo.channel == 0) stop_demo();
    } catch (const std::exception&) {
        stop_demo();
    }
}

namespace detail {
DemoState& demo_state() { return demo; }
}  // namespace detail

}  // namespace game_menu
