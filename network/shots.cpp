// The session's shots: the zombie sound at a point and the predicted-hit table.
#include "network/shots.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

#include "config.h"
#include "game_state.h"
#include "systems/world_random.h"

namespace network::detail {

namespace {

std::map<int, double> g_recent_predicted_hits;

// A name the server puts into a sound's path: used only when it is letters and digits alone.
bool plain_name(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// At or below this the positional model hears nothing.
constexpr double SILENT_DS = -10000.0;

}  // namespace

const char* zombie_folder(int ztype) {
    switch (ztype) {
        case 1: return "Normal";
        case 2: return "Canine";
        case 3: return "Giant";
        case 4: return "Tyrant";
        case 6: return "Guard";
        case 8: return "Stalker";
        case 9: return "Matriarch";
        case 10: return "Reaper";
        case 11: return "Lamprey";
        case 12: return "Dire";
        case 13: return "Amorphous";
        case 14: return "Behemoth";
        case 15: return "Tentacle";
        case 16: return "Raider";
        case 17: return "Target";
        case 100: return "Heart";  // the heart of a zombie nest
        default: return "Normal";
    }
}

sound::ChannelId play_zombie_sound_at(int ztype, const std::string& sound_stem, double zx, double zy,
                                      int max_variants, double freq, bool mono, bool centered) {
    if (!plain_name(sound_stem)) return 0;
    const int n = world_random::uniform(1, std::max(1, max_variants));
    const std::string file = sound_stem + std::to_string(n) + ".ogg";
    const std::filesystem::path zombies = std::filesystem::path(config::SOUND_PATH) / "Zombies";
    std::string found = sound::find_sound((zombies / zombie_folder(ztype) / file).string());
    if (found.empty()) found = sound::find_sound((zombies / "Normal" / file).string());
    if (found.empty()) return 0;

    const GameState& s = *gs;
    const bool attack = sound_stem == "Attack";
    if (centered) {
        const double volume = attack ? std::clamp(s.attackvolume / 100.0, 0.0, 1.0) : 1.0;
        return sound::get_sound_manager().play(found, volume, 0.0, -1, false, false, freq, mono);
    }
    const auto [v, pan] = sound::sound2D_ds(s.mya, s.myb, s.mytheda + s.turrettheda, zx, zy);
    double volume = v;
    if (volume > SILENT_DS) volume += sound::wall_muffle_ds(s.mya, s.myb, zx, zy);
    if (volume > SILENT_DS && attack) volume = std::min(0.0, volume - (5000.0 - 50.0 * s.attackvolume));
    if (volume <= SILENT_DS) {
        sound::hrtf_clear_pending();
        return 0;
    }
    return sound::get_sound_manager().play(found, sound::ds_volume_to_mixer(volume), sound::ds_pan_to_mixer(pan), -1,
                                           false, false, freq, mono);
}

void note_predicted_hit(int zombie_index, double now) {
    g_recent_predicted_hits[zombie_index] = now;
    if (g_recent_predicted_hits.size() <= PREDICTED_HITS_PRUNE_ABOVE) return;
    std::erase_if(g_recent_predicted_hits,
                  [now](const auto& entry) { return now - entry.second > PREDICTED_HITS_MAX_AGE_S; });
}

bool take_recent_predicted_hit(int zombie_index, double now) {
    const auto it = g_recent_predicted_hits.find(zombie_index);
    if (it == g_recent_predicted_hits.end()) return false;
    const bool recent = now - it->second <= PREDICT_DEDUP_S;
    g_recent_predicted_hits.erase(it);
    return recent;
}

const std::map<int, double>& recent_predicted_hits() { return g_recent_predicted_hits; }

void clear_recent_predicted_hits() { g_recent_predicted_hits.clear(); }

}  // namespace network::detail
