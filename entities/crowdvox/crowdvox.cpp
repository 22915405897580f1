#include "entities/crowdvox/crowdvox.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config.h"
#include "entities/vox_shared.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"
#include "utils/text.h"

namespace crowdvox {

namespace detail {

namespace {

namespace fs = std::filesystem;

// The folder `folder` as it is on disk, each component matched first as written and then without
// regard to letter case, as the sound pack's names are; none when it does not exist.
std::optional<fs::path> existing_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
    fs::path built = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        const fs::path exact = built / part;
        if (part == "." || part == ".." || fs::exists(exact, ec)) {
            built = exact;
            continue;
        }
        const std::string want = text::lower_ascii(part.string());
        std::optional<fs::path> hit;
        for (fs::directory_iterator it(built.empty() ? fs::path(".") : built, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (text::lower_ascii(it->path().filename().string()) == want) {
                hit = it->path();
                break;
            }
        }
        if (!hit) return std::nullopt;
        built = *hit;
    }
    if (!fs::is_directory(built, ec)) return std::nullopt;
    return built;
}

// The files prefix1.ogg, prefix2.ogg ... of `folder` up to the first gap, as they are on disk.
std::vector<std::string> count_variants(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    const auto dir = existing_folder(fs::path(folder));
    if (!dir) return found;
    std::map<std::string, std::string> by_lower;  // the folder's file names, lower case -> as stored
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        by_lower.emplace(text::lower_ascii(name), name);
    }
    const std::string want = text::lower_ascii(prefix);
    for (int k = 1;; ++k) {
        const auto hit = by_lower.find(want + std::to_string(k) + ".ogg");
        if (hit == by_lower.end()) break;
        found.push_back((*dir / hit->second).string());
    }
    return found;
}

std::map<std::pair<std::string, std::string>, std::vector<std::string>> g_variant_cache;
double g_panic_breath = 0.0;
vox::FoundSounds found_sound;

double pitch_of(const MpPlayer& p) { return p.pitch == 0.0 ? 1.0 : p.pitch; }
// An AI's line, heard through the walls between.
sound::Placement cry_at(const MpPlayer& p) {
    return {.at = sound::Point{p.x, p.y}, .walls = sound::Walls::counted, .pitch = pitch_of(p)};
}
bool in_goals(const int (&goals)[2], int goal) { return goal == goals[0] || goal == goals[1]; }
bool in_goals(const int (&goals)[3], int goal) { return goal == goals[0] || goal == goals[1] || goal == goals[2]; }
std::string numbered_folder(const char* kind, int n) {
    return sounds_root() + "/" + kind + "/" + std::to_string(n > 1 ? n : 1);
}

// What an AI may say on a tick: one row holds, by whether it flees the behemoth, whether it is a
// guard, and its goal. The voice folder follows the row, not the guard flag.
struct ChatterRow {
    int chance;  // 1 in this per tick
    bool guard_folder;
    const char* prefix;
};
std::optional<ChatterRow> chatter_row(const MpPlayer& p) {
    if (p.behflee) return p.guard ? ChatterRow{37, true, "behemoth"} : ChatterRow{20, false, "flee"};
    if (p.goal == GOAL_COWER) return ChatterRow{53, false, "hide"};
    if (p.goal == GOAL_FOLLOW) return ChatterRow{110, false, "follow"};
    if (p.goal == GOAL_FLEE) return ChatterRow{25, false, "flee"};
    if (in_goals(SEEK_GOALS, p.goal)) return ChatterRow{70, false, "hiding"};
    if (in_goals(GUARD_GOALS, p.goal)) return ChatterRow{450, true, "guard"};
    return std::nullopt;
}

}  // namespace

std::string sounds_root() {
    // Worked out again only when the program folder changes: the tick asks for it for every breath.
    static std::string app;
    static std::string root;
    static bool known = false;
    if (!known || app != config::APP_PATH) {
        app = config::APP_PATH;
        root = (fs::path(app) / "sounds").string();
        known = true;
    }
    return root;
}
std::string civ_folder(int voice) { return numbered_folder("civilians", voice); }
std::string guard_folder(int voice) { return numbered_folder("guards", voice); }
std::string breath_path(int style) { return sounds_root() + "/Breathing/" + std::to_string(style > 1 ? style : 1) + ".ogg"; }

std::string pick_variant(const std::string& folder, const std::string& prefix) {
    auto it = g_variant_cache.find({folder, prefix});
    if (it == g_variant_cache.end()) it = g_variant_cache.emplace(std::pair{folder, prefix}, count_variants(folder, prefix)).first;
    const auto& files = it->second;
    if (files.empty()) return "";
    return files[static_cast<std::size_t>(world_random::uniform(1, static_cast<int>(files.size())) - 1)];
}

void update_breathing(MpPlayer& p, sound::SoundManager& sm) {
    const double tired = p.tired;
    const long long ch = p.breath_ch;
    const auto silence = [&] {
        if (ch != 0) {
            sm.stop(ch);
            p.breath_ch = 0;
        }
    };
    if (tired <= BREATH_SILENT) return silence();
    sound::Placement breath{.at = sound::Point{p.x, p.y},
                            .range = static_cast<double>(gs->maxsounddistance),
                            .muffle_factor = BREATH_MUFFLE_FACTOR,
                            .walls = sound::Walls::counted,
                            .loop = true,
                            .pitch = pitch_of(p)};
    const std::optional<sound::Heard> heard = sound::hear(breath);
    if (!heard) return silence();
    // The tiredness scales the loop; held within the manager's 0..1 so a wild value cannot overdrive it.
    breath.volume = std::clamp(sound::ds_volume_to_mixer(heard->volume) * tired, 0.0, 1.0);
    if (ch != 0 && sm.is_playing(ch)) {
        sound::relevel_at(ch, breath);
        return;
    }
    breath.file = found_sound(breath_path(p.breath));
    if (breath.file.empty()) return;  // tried again next tick
    // A loop never ends by itself, so one that stopped playing lost its voice to another sound. It
    // starts again only where a voice is free: with the pool full, taking one back every tick restarts
    // the loops in turn, an engine of restarts the player hears. Until then it keeps its old id, so the
    // next tick still knows it is waiting.
    const bool lost_voice = ch != 0;
    breath.no_steal = lost_voice;
    const sound::ChannelId started = sound::play_at(breath);
    if (started != 0 || !lost_voice) p.breath_ch = static_cast<int>(started);
}

void update_cry_channel(MpPlayer& p, sound::SoundManager& sm) {
    const long long ch = p.cry;
    if (ch == 0) return;
    if (!sm.is_playing(ch)) {
        p.cry = 0;
        return;
    }
    sound::relevel_at(ch, cry_at(p));  // out of hearing, the line keeps its last level and pan
}

void process_chatter(MpPlayer& p, sound::SoundManager& sm) {
    const int goal = p.goal;
    const bool started_following = goal == GOAL_FOLLOW && p.prev_goal != GOAL_FOLLOW;
    p.prev_goal = goal;
    if (started_following) {
        // The confirmation goes out whatever the distance and whatever the AI is saying; an older line
        // plays out without being re-aimed.
        const std::string path = pick_variant(civ_folder(p.voice), "follow");
        if (!path.empty()) p.cry = static_cast<int>(play_at(p, path));
        return;
    }
    if (p.cry != 0 && sm.is_playing(p.cry)) return;  // one line at a time
    p.cry = 0;
    if (std::abs(p.x - gs->mya) > CHATTER_SQUARE || std::abs(p.y - gs->myb) > CHATTER_SQUARE) return;
    const auto row = chatter_row(p);
    if (!row) return;
    if (world_random::uniform(1, row->chance) != 1) return;
    const std::string path = pick_variant(row->guard_folder ? guard_folder(p.voice) : civ_folder(p.voice), row->prefix);
    if (!path.empty()) p.cry = static_cast<int>(play_at(p, path));
}

long long play_at(const MpPlayer& p, const std::string& path) {
    sound::Placement cry = cry_at(p);
    cry.file = path;
    return sound::play_at(cry);
}

double breath_intensity(double factor) {
    if (factor >= BREATH_START) return 0.0;
    if (factor <= BREATH_FULL) return 1.0;
    return (BREATH_START - factor) / (BREATH_START - BREATH_FULL);
}

double panic_breath() { return g_panic_breath; }

void reset() {
    g_panic_breath = 0.0;
    g_variant_cache.clear();
    found_sound.clear();
}

}  // namespace detail

void process_crowdvox() {
    using namespace detail;
    sound::SoundManager& sm = sound::get_sound_manager();
    for (auto& [id, p] : gs->mp_players) {
        if (!p.bot) continue;
        if (p.floor != gs->floor) {
            // Its breathing stops at once; a line it is saying plays on, no longer re-aimed.
            if (p.breath_ch != 0) {
                sm.stop(p.breath_ch);
                p.breath_ch = 0;
            }
            continue;
        }
        update_breathing(p, sm);
        update_cry_channel(p, sm);
        process_chatter(p, sm);
    }
}

void process_player_breathing() {
    using namespace detail;
    sound::SoundManager& sm = sound::get_sound_manager();
    const long long ch = gs->breath_ch;
    const auto silence = [&] {
        if (ch != 0) {
            sm.stop(ch);
            gs->breath_ch = 0;
        }
    };
    if (gs->isdead) {
        silence();
        g_panic_breath = 0.0;
        return;
    }
    const double intensity = breath_intensity(stamina::factor());
    const double target = gs->panic ? 1.0 : 0.0;
    g_panic_breath += (target - g_panic_breath) * PANIC_BREATH_FADE;
    const double level = g_panic_breath > intensity ? g_panic_breath : intensity;
    if (level <= BREATH_SILENT) return silence();
    if (ch != 0 && sm.is_playing(ch)) {
        sm.update_channel(ch, level, 0.0);  // centred: the player is the listener
        return;
    }
    const std::string path = found_sound(breath_path(gs->breath_style));
    if (path.empty()) return;  // tried again on the next call
    gs->breath_ch = static_cast<int>(sm.play(path, level, 0.0, -1, /*loop=*/true));
}

void process_player_fire() {
    using namespace detail;
    sound::SoundManager& sm = sound::get_sound_manager();
    const long long ch = gs->fire_ch;
    const bool burning = !gs->isdead && world_clock::monotonic_s() < gs->burning_until;
    if (!burning) {
        if (ch != 0) {
            sm.stop(ch);
            gs->fire_ch = 0;
        }
        return;
    }
    if (ch != 0 && sm.is_playing(ch)) return;  // a running loop is not touched
    const int k = world_random::uniform(1, FIRE_VARIANTS);
    const std::string path = found_sound(sounds_root() + "/Ambience/Fire" + std::to_string(k) + ".ogg");
    if (!path.empty()) gs->fire_ch = static_cast<int>(sm.play(path, 1.0, 0.0, -1, /*loop=*/true));
}

const Api& api() {
    static const Api table{
        .process_crowdvox = &process_crowdvox,
        .process_player_breathing = &process_player_breathing,
        .process_player_fire = &process_player_fire,
    };
    return table;
}

}  // namespace crowdvox
