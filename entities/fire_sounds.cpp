/*
 * Works in two passes per tick: the first walks zombies, players and ground patches on the
 * listener's floor, counts the crackles still ringing and gathers the silent sources within reach;
 * the second starts new ones for the gathered sources until the cap is met. Zombies and players
 * carry their channel id in their own record, while patches have theirs in a map private to this
 * module, so that map must be pruned as patches disappear.
 */
#include "entities/fire_sounds.h"

#include <algorithm>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/world_random.h"

namespace fire_sounds {
namespace {

std::map<int, long long> g_spot_ch;  // fire id -> crackle channel

// A source that needs a crackle: where it is and where its channel is kept.
struct Needy {
    double d2;
    double x, y;
    // Points into the live record in `gs`, so an entry must not outlive the tick that made it.
    int* record_ch;    // a zombie's or player's `fire_ch`
    int spot_id;       // the patch's fire id when `record_ch` is null
};

}  // namespace

void process_fire_sounds() {
    if (!gs) return;
    auto& manager = sound::get_sound_manager();
    // Squared once so that distances compare without a root: 30 tiles gives 900, and a source
    // exactly 30 away still counts.
    const double reach2 = FIRE_HEAR_DIST * FIRE_HEAR_DIST;
    int playing = 0;
    std::vector<Needy> needy;
    auto consider = [&](double x, double y, int* record_ch, int spot_id) {
        const double dx = x - gs->mya, dy = y - gs->myb;
        const double d2 = dx * dx + dy * dy;
        if (d2 <= reach2) needy.push_back({d2, x, y, record_ch, spot_id});
    };

    for (auto& [id, z] : gs->mp_zombies) {
        if (z.floor != gs->floor) continue;
        if (!z.burning) {
            z.fire_ch = 0;
            continue;
        }
        if (manager.is_playing(z.fire_ch)) {
            ++playing;
            continue;
        }
        consider(z.x, z.y, &z.fire_ch, 0);
    }
    for (auto& [id, p] : gs->mp_players) {
        if (!p.burning || p.floor != gs->floor) {
            p.fire_ch = 0;
            continue;
        }
        if (manager.is_playing(p.fire_ch)) {
            ++playing;
            continue;
        }
        consider(p.x, p.y, &p.fire_ch, 0);
    }
    // Drops the channels of vanished patches; otherwise the map would keep growing and a reused
    // fire id would inherit an old channel.
    std::erase_if(g_spot_ch, [](const auto& kv) { return !gs->map_fires.contains(kv.first); });
    for (const auto& [id, f] : gs->map_fires) {
        if (f.floor != gs->floor) continue;
        const auto ch = g_spot_ch.find(id);
        if (ch != g_spot_ch.end() && manager.is_playing(ch->second)) {
            ++playing;
            continue;
        }
        consider(f.x, f.y, nullptr, id);
    }

    std::stable_sort(needy.begin(), needy.end(), [](const Needy& a, const Needy& b) { return a.d2 < b.d2; });
    for (const Needy& n : needy) {
        // Ringing crackles keep their slots even when a nearer source waits: with 3 ringing and 4
        // waiting, only 2 start.
        if (playing >= MAX_FIRE_SOUNDS) break;
        const sound::ChannelId ch = sound::play_at({
            .choose_file =
                [] {
                    const std::string name = "Ambience/Fire" + std::to_string(world_random::uniform(1, 3)) + ".ogg";
                    return sound_names::exact_file(sound_names::join(config::SOUND_PATH, name)).value_or("");
                },
            .at = sound::Point{n.x, n.y},
            .range = FIRE_HEAR_DIST,
            .muffle_factor = 2.0,
            .no_steal = true,
            .track = true,
        });
        // A failed start takes no slot, so the next nearest source gets its try.
        if (!ch) continue;
        if (n.record_ch)
            *n.record_ch = static_cast<int>(ch);
        else
            g_spot_ch[n.spot_id] = ch;
        ++playing;
    }
}

namespace detail {
const std::map<int, long long>& spot_channels() { return g_spot_ch; }
void reset() { g_spot_ch.clear(); }
}  // namespace detail

const Api& api() {
    static const Api table{.process_fire_sounds = process_fire_sounds};
    return table;
}

}  // namespace fire_sounds
