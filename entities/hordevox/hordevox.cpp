#include "entities/hordevox/hordevox.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "entities/vox_shared.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/world_random.h"

namespace hordevox {

namespace detail {

namespace {

// The footstep cadences in primary ticks: sauntering, walking, chasing.
struct StepCadence {
    int sauntering, walking, chasing;
};
constexpr StepCadence STEPS_DEFAULT{10, 8, 5};
constexpr StepCadence STEPS_QUICK{6, 4, 3};      // Canines and Dires
constexpr StepCadence STEPS_COMPANION{5, 2, 2};  // Friends and Allies
constexpr StepCadence STEPS_NONE{0, 0, 0};       // Guards never step

StepCadence cadence_of(int ztype) {
    switch (ztype) {
    case ZOMBIE_CANINE:
    case ZOMBIE_DIRE: return STEPS_QUICK;
    case ZOMBIE_FRIEND:
    case ZOMBIE_ALLY: return STEPS_COMPANION;
    case ZOMBIE_GUARD: return STEPS_NONE;
    default: return STEPS_DEFAULT;
    }
}

// Friends and Allies never growl and do not count towards the growls under way.
bool is_companion(int ztype) { return ztype == ZOMBIE_FRIEND || ztype == ZOMBIE_ALLY; }

std::string numbered(std::string_view folder_below_sounds, std::string_view stem, int n) {
    std::string p = config::SOUND_PATH;
    p += '/';
    p += folder_below_sounds;
    p += '/';
    p += stem;
    p += std::to_string(n);
    p += ".ogg";
    return p;
}

// Re-levels a ringing one-shot at (x, y) from the listener: silent (volume 0, pan kept) once out of
// hearing, else the model's level with `boost` (held at 0 at most) and the walls in between.
void relevel(sound::SoundManager& sm, long long ch, double x, double y, double boost) {
    if (!sound::relevel_at(ch, {.at = sound::Point{x, y}, .walls = sound::Walls::counted, .boost_ds = boost}))
        sm.update_channel(ch, 0.0, std::nullopt);
}

int growls_under_way() {
    int n = 0;
    for (const auto& [id, z] : gs->mp_zombies)
        if (!is_companion(z.type) && z.zcry != 0) ++n;
    return n;
}

void fade_growl(sound::SoundManager& sm, MpZombie& z) {
    if (z.zcry == 0) return;
    sm.fadeout(z.zcry, GROWL_FADE_MS);
    z.zcry = 0;
}

vox::FoundSounds found_sound;

}  // namespace

std::string_view type_folder(int ztype) {
    for (const auto& row : TYPE_FOLDER)
        if (row.type == ztype) return row.folder;
    return {};
}

int growl_variants(int ztype) {
    switch (ztype) {
    case ZOMBIE_STALKER: return 6;
    case ZOMBIE_TENTACLE: return 5;
    case ZOMBIE_RAIDER: return 4;
    default: return 7;
    }
}

int get_step_threshold(int ztype, int zstate) {
    const StepCadence c = cadence_of(ztype);
    switch (zstate) {
    case STATE_SAUNTERING: return c.sauntering;
    case STATE_WALKING: return c.walking;
    case STATE_CHASING: return c.chasing;
    default: return 0;
    }
}

void update_growl_channel(MpZombie& z) {
    if (z.zcry == 0) return;
    sound::SoundManager& sm = sound::get_sound_manager();
    if (!sm.is_playing(z.zcry)) {
        z.zcry = 0;
        return;
    }
    relevel(sm, z.zcry, z.x, z.y, z.type == ZOMBIE_BEHEMOTH ? BEHEMOTH_BOOST_DS : 0.0);
}

void process_growl(MpZombie& z) {
    if (is_companion(z.type)) return;
    if (z.zcry != 0) return;
    if (std::abs(z.x - gs->mya) > GROWL_SQUARE || std::abs(z.y - gs->myb) > GROWL_SQUARE) return;
    if (z.type == ZOMBIE_STALKER && z.state == STATE_IDLE) return;
    if (world_random::uniform(1, z.state == STATE_IDLE ? GROWL_CHANCE_IDLE : GROWL_CHANCE_ACTIVE) != 1) return;
    if (growls_under_way() > MAX_GROWLS) return;
    const std::string_view folder = type_folder(z.type);
    if (folder.empty()) return;
    if (z.type == ZOMBIE_GUARD) {
        if (gs->playvoices != 1) return;
        const std::string path = found_sound(numbered(folder, "Voice", world_random::uniform(1, GUARD_VOICES)));
        if (!path.empty()) z.zcry = static_cast<int>(play_zombie_sound(z.x, z.y, path));
        return;
    }
    std::string below = "Zombies/";
    below += folder;
    const std::string path = found_sound(numbered(below, "Growl", world_random::uniform(1, growl_variants(z.type))));
    if (path.empty()) return;
    z.zcry = static_cast<int>(
        play_zombie_sound(z.x, z.y, path, z.type == ZOMBIE_BEHEMOTH ? BEHEMOTH_BOOST_DS : 0.0, z.zfreq));
}

long long play_zombie_sound(double x, double y, const std::string& sound_path, double volume_boost, double freq) {
    return sound::play_at({.file = sound_path, .at = sound::Point{x, y}, .walls = sound::Walls::counted,
                           .boost_ds = volume_boost, .pitch = freq});
}

void process_footstep(MpZombie& z) {
    const int threshold = get_step_threshold(z.type, z.state);
    if (threshold <= 0) return;
    if (++z.zstep < threshold) return;
    z.zstep = 0;  // the step is spent whether or not it is heard

    const double distance = std::hypot(z.x - gs->mya, z.y - gs->myb);
    const int sv = z.type == ZOMBIE_ALLY ? gs->stepsvolume : gs->stepsvolume3;
    const double setting_ds = 5000.0 - 50.0 * sv;  // 100 leaves the level alone, 0 takes 5000 off
    if (-1200.0 - 50.0 * distance - setting_ds < -10000.0) return;

    const std::string surface = map::get_tile_sound(z.x, z.y);
    if (surface.empty() || surface.ends_with(".wav")) return;  // no surface, or a special one (water)

    // The variant is drawn only for a step that is heard. Frequent one-shots never take a channel from
    // another sound; the id is not kept.
    sound::play_at({.choose_file =
                        [&] {
                            const int n = world_random::uniform(1, STEP_VARIANTS);
                            std::string path = found_sound(numbered("Steps/" + surface, "Run", n));
                            if (path.empty()) path = found_sound(numbered("Steps/Deep", "Run", n));
                            return path;
                        },
                    .at = sound::Point{z.x, z.y},
                    .walls = sound::Walls::counted,
                    .boost_ds = -setting_ds,
                    .no_steal = true,
                    .pitch = z.zfreq});
}

void repan_player_growl(const MpPlayer& p, long long ch) {
    relevel(sound::get_sound_manager(), ch, p.x, p.y, 0.0);
}

}  // namespace detail

void process_hordevox() {
    using namespace detail;
    sound::SoundManager& sm = sound::get_sound_manager();
    const double lx = gs->mya;
    const double ly = gs->myb;
    const int lf = gs->floor;

    // Kept between ticks only to spare an allocation per tick (main thread only).
    struct Heard {
        double d2;
        std::size_t order;
        MpZombie* z;
    };
    static std::vector<Heard> heard;
    heard.clear();
    for (auto& [id, z] : gs->mp_zombies) {
        if (z.floor != lf) {
            fade_growl(sm, z);
            continue;
        }
        heard.push_back({(z.x - lx) * (z.x - lx) + (z.y - ly) * (z.y - ly), heard.size(), &z});
    }
    if (heard.size() > ZOMBIE_SOUND_CAP) {
        // Nearest first; equal distances keep their record order. Only the kept ones need ordering: the
        // nearest are picked out first, then put in order among themselves.
        const auto nearer = [](const Heard& a, const Heard& b) {
            return a.d2 < b.d2 || (!(b.d2 < a.d2) && a.order < b.order);
        };
        const auto kept = heard.begin() + ZOMBIE_SOUND_CAP;
        std::nth_element(heard.begin(), kept, heard.end(), nearer);
        std::sort(heard.begin(), kept, nearer);
        for (std::size_t i = ZOMBIE_SOUND_CAP; i < heard.size(); ++i) fade_growl(sm, *heard[i].z);
        heard.resize(ZOMBIE_SOUND_CAP);
    }
    for (const Heard& h : heard) {
        update_growl_channel(*h.z);
        process_growl(*h.z);
        process_footstep(*h.z);
    }
}

void process_zombie_player_growls() {
    using namespace detail;
    sound::SoundManager& sm = sound::get_sound_manager();
    for (auto& [id, p] : gs->mp_players) {
        const long long ch = p.growl_ch;
        if (!p.zombie || p.burrowed || p.floor != gs->floor) {
            if (ch != 0) {
                sm.fadeout(ch, GROWL_FADE_MS);
                p.growl_ch = 0;
            }
            continue;
        }
        if (ch != 0 && sm.is_playing(ch)) {
            repan_player_growl(p, ch);
            continue;  // no new growl while one rings
        }
        p.growl_ch = 0;
        if (std::abs(p.x - gs->mya) > GROWL_SQUARE || std::abs(p.y - gs->myb) > GROWL_SQUARE) continue;
        if (world_random::uniform(1, PLAYER_GROWL_CHANCE) != 1) continue;
        const int variant = world_random::uniform(1, growl_variants(ZOMBIE_NORMAL));
        const std::string path = found_sound(numbered("Zombies/Normal", "Growl", variant));
        if (path.empty()) continue;
        const double pitch = p.pitch == 0.0 ? 1.0 : p.pitch;
        p.growl_ch = static_cast<int>(play_zombie_sound(p.x, p.y, path, 0.0, pitch));
    }
}

const Api& api() {
    static const Api table{
        .process_hordevox = &process_hordevox,
        .process_zombie_player_growls = &process_zombie_player_growls,
    };
    return table;
}

}  // namespace hordevox
