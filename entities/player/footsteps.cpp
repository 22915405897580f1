// The player's own footsteps: the cadence, the alternating feet, the ground sampled ahead of the
// foot, the surface folder's numbered variants, the "Deep" fallback and the steps volume.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "config.h"
#include "entities/player/player.h"
#include "entities/player/player_internal.h"
#include "game_state.h"
#include "systems/haptics.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/world_random.h"
#include "utils/math.h"
#include "utils/text.h"

namespace player::detail {
namespace {

namespace fs = std::filesystem;

// A footstep is due once the accumulator reaches this.
constexpr double STEP_DUE = 8.0;
// The accumulator grows by at least this share of a step speed...
constexpr double MIN_STEP_SPEED = 0.3;
constexpr double STEP_SPEED_SCALE = 2.5;
// ...times the cadence of the movement mode: sneak, walk, run.
constexpr double SNEAK_CADENCE = 0.7425;
constexpr double WALK_CADENCE = 1.485;
constexpr double RUN_CADENCE = 3.375;
// The ground is sampled this far ahead, 45 degrees to the stepping foot's side; further when faster
// than a plain run.
constexpr double FOOT_ANGLE = 45.0;
constexpr double NEAR_SAMPLE = 0.8;
constexpr double FAR_SAMPLE = 1.2;
constexpr double FAR_SAMPLE_SPEED = 0.33;
// The folder every surface falls back to, and river water's surface.
constexpr const char* DEEP = "Deep";
constexpr std::string_view RIVER_SOUND = "River.wav";

std::map<std::string, std::vector<int>> g_variants;

// `parent/name`, or the entry of `parent` whose name matches without regard to case (a pack made on
// Windows); empty when there is none.
fs::path child_any_case(const fs::path& parent, const std::string& name) {
    std::error_code ec;
    if (fs::is_directory(parent / name, ec)) return parent / name;
    const std::string want = text::lower_ascii(name);
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && text::lower_ascii(it->path().filename().string()) == want) return it->path();
    }
    return {};
}

// The number of "run<n>.ogg" (any case); none when the middle is not a whole number that fits.
std::optional<int> run_number(const std::string& file_name) {
    const std::string name = text::lower_ascii(file_name);
    if (name.size() < 7 || !name.starts_with("run") || !name.ends_with(".ogg")) return std::nullopt;
    const std::string_view middle = std::string_view(name).substr(3, name.size() - 7);
    std::string_view digits = middle;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return n;
}

std::string step_file(const std::string& surface, int n) {
    return (fs::path(config::SOUND_PATH) / "Steps" / surface / ("Run" + std::to_string(n) + ".ogg")).string();
}

int pick(const std::vector<int>& variants) {
    return variants[static_cast<std::size_t>(world_random::uniform(0, static_cast<int>(variants.size()) - 1))];
}

bool names_no_folder(const std::string& tile_sound) {
    return ends_with(tile_sound, ".wav") && tile_sound != RIVER_SOUND;
}

}  // namespace

void update_step_delay(double speed) {
    const double step_speed = std::max(speed * STEP_SPEED_SCALE, MIN_STEP_SPEED);
    const int mode = gs->movespeed;
    gs->stepdelay += step_speed * (mode == 1 ? SNEAK_CADENCE : mode == 2 ? WALK_CADENCE : RUN_CADENCE);
}

void process_footsteps() {
    GameState& s = *gs;
    if (!(s.stepdelay >= STEP_DUE)) return;
    s.stepdelay = 0;  // what went beyond a step is dropped
    s.nextfoot += 1;
    if (s.nextfoot >= 3) s.nextfoot = 1;
    play_footstep();
}

void play_footstep() {
    GameState& s = *gs;
    // 1. The ground ahead of the stepping foot: right for foot 1, left for foot 2.
    const double offset = s.nextfoot == 1 ? FOOT_ANGLE : -FOOT_ANGLE;
    const double angle = radians(s.mytheda + offset);
    const double distance = std::fabs(s.myspeed) > FAR_SAMPLE_SPEED ? FAR_SAMPLE : NEAR_SAMPLE;
    const double px = s.mya + distance * math::quickcos(angle);
    const double py = s.myb + distance * math::quicksin(angle);

    // 2. The surface.
    std::string surface;
    if (auto nest = nest_step_surface(px, py)) {
        surface = std::move(*nest);
    } else {
        std::string tile_sound = map::get_tile_sound(px, py);
        if (tile_sound.empty()) return;
        if (names_no_folder(tile_sound)) {
            // A sound file names no footstep folder: the ground under the player speaks instead.
            tile_sound = map::get_tile_sound(s.mya, s.myb);
            if (tile_sound.empty() || names_no_folder(tile_sound)) return;
        }
        if (tile_sound == RIVER_SOUND) {
            if (s.nextfoot != 2) return;  // wading: every second step splashes
            surface = DEEP;
        } else {
            surface = std::move(tile_sound);
        }
    }
    if (!plain_name(surface)) return;

    // 3. and 4. A numbered variant of the surface, else of "Deep".
    std::string in_use = surface;
    std::string path = sound::find_sound(step_file(surface, pick(get_step_variants(surface, config::SOUND_PATH))));
    if (path.empty()) {
        path = sound::find_sound(step_file(DEEP, pick(get_step_variants(DEEP, config::SOUND_PATH))));
        in_use = "Deep (fallback from " + surface + ")";
        if (path.empty()) return;
    }
    // 5. to 8.
    s.current_surface = in_use;
    if (s.panic) haptics::footstep_sprint();  // felt even when the steps are silent
    if (s.stepsvolume2 <= 0) return;
    const double volume = std::clamp(-300.0 - (5000.0 - s.stepsvolume2 * 50.0), -10000.0, 0.0);
    sound::makesound(path, volume, 0, -1, 0, 1.0, false);  // centred: the player's own feet
}

std::vector<int> get_step_variants(const std::string& surface, const std::string& sound_path) {
    if (const auto it = g_variants.find(surface); it != g_variants.end()) return it->second;
    std::vector<int> found;
    const fs::path steps = child_any_case(fs::path(sound_path), "Steps");
    const fs::path folder = steps.empty() || !plain_name(surface) ? fs::path() : child_any_case(steps, surface);
    std::error_code ec;
    if (!folder.empty())
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (const auto n = run_number(it->path().filename().string())) found.push_back(*n);
    std::sort(found.begin(), found.end());
    if (found.empty()) found = {1};
    g_variants[surface] = found;
    return found;
}

std::optional<std::string> nest_step_surface(double a, double b) {
    const GameState& s = *gs;
    if (s.nest_tiles.empty()) return std::nullopt;
    const int tx = map::world_tile(a);
    const int ty = map::world_tile(b);
    const auto it = s.nest_tiles.find(s.floor);
    if (it == s.nest_tiles.end() || !it->second.contains({tx, ty})) return std::nullopt;
    return map::floor_passability(s.floor, tx, ty) == map::PASS_WALL ? "Rock" : "Mud";
}

void clear_step_variants() { g_variants.clear(); }

}  // namespace player::detail
