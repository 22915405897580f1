/*
 * Picks the track for the player's position on each tick and moves the stream's volume towards the
 * level wanted for it. Collecting turns the map's entries into sources; a tick then ranks them by
 * distance, steps the volume and, once it is nearly silent, swaps the stream. The wanted level is
 * zero for as long as the wanted track is not the current one, and that alone drives the fade-out
 * before a swap and the fade-in after it. All of this state sits in one file-wide object, which a
 * change of map name resets on the next tick.
 */
#include "systems/music.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "config.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/mixer.h"
#include "systems/sound_names.h"
#include "systems/volume_overrides.h"

namespace music {
namespace {

// `current` is the stem last switched to, and it can name a track that has no file while `stream`
// and `current_file` still belong to an earlier one. `vol` already includes the master volume.
struct State {
    std::vector<Source> sources;
    std::optional<std::string> current;
    double vol = 0.0;
    Mix_Music* stream = nullptr;           // the loaded track, freed when replaced
    std::optional<std::string> current_file;  // its file, for the volume rules
    std::optional<std::string> collected_for;  // the map the sources belong to
};
State g;

// The mixer's calls while its output is open; null otherwise.
const mixer::Calls* open_mixer() {
    const mixer::Calls* mix = mixer::calls();
    // The query returns how many times the device has been opened, so zero means closed; the three
    // values it fills in are not used.
    int rate = 0, channels = 0;
    Uint16 format = 0;
    return mix && mix->QuerySpec(&rate, &format, &channels) != 0 ? mix : nullptr;
}

void stop_stream() {
    const mixer::Calls* mix = open_mixer();
    if (!mix) return;
    mix->HaltMusic();
    if (g.stream) {
        mix->FreeMusic(g.stream);
        g.stream = nullptr;
    }
}

double master_volume() {
    double master = gs->musicvolume;
    const std::string path =
        g.current_file ? *g.current_file : sound_names::join(config::SOUND_PATH, "Music/track.mp3");
    try {
        // A rule of 50 percent on a setting of 0.8 gives 0.4.
        master *= volume_overrides::volume_percent(path) / 100.0;
    } catch (...) {
        // The rules are optional: the music plays at the setting's level.
    }
    return master;
}

// The target track and the volume wanted for it now.
std::pair<std::optional<std::string>, double> target(double master) {
    // A nest overrides the sources and has no distance fade: the level is either the full master
    // volume or, until the nest track is current, zero.
    const std::pair<int, int> tile{map::world_tile(gs->mya), map::world_tile(gs->myb)};
    if (const auto nest = gs->nest_tiles.find(gs->floor); nest != gs->nest_tiles.end() && nest->second.contains(tile))
        return {std::string(NEST_STEM), g.current == NEST_STEM ? master : 0.0};
    // Without sources the current track stays selected and fades to silence, so a nest track left
    // behind can rise again without being reloaded.
    if (g.sources.empty()) return {g.current, 0.0};

    std::vector<std::pair<double, const Source*>> candidates;
    auto gather = [&](auto keep) {
        for (const Source& s : g.sources)
            if (keep(s)) {
                // Squared distances are enough for ranking; the roots are taken later, for the two
                // nearest only.
                const double dx = s.x - gs->mya, dy = s.y - gs->myb;
                candidates.emplace_back(dx * dx + dy * dy, &s);
            }
    };
    gather([](const Source& s) { return s.floor == gs->floor; });
    if (candidates.empty()) gather([](const Source& s) { return s.floor == 0; });
    if (candidates.empty()) gather([](const Source&) { return true; });
    // Equal distances are settled by stem, so the choice doesn't depend on the order of the
    // sources.
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second->stem < b.second->stem;
    });
    // The level follows how much farther the second source is than the first: at 100 and 110 tiles
    // it is 10 / 25 = 0.4 of the master, and at equal distances 0. A lone source plays at full
    // level.
    double edge = 1.0;
    if (candidates.size() >= 2)
        edge = std::clamp((std::sqrt(candidates[1].first) - std::sqrt(candidates[0].first)) / EDGE_WIDTH, 0.0, 1.0);
    const std::string& stem = candidates[0].second->stem;
    return {stem, g.current == stem ? edge * master : 0.0};
}

}  // namespace

std::string map_music(const std::string& map_name) {
    // Names must match exactly, letter case included.
    static const std::map<std::string, std::string> table{
        {"multi1", "Map1"},         {"multi2", "Map2"},         {"multi3", "Map3"},
        {"multi4", "Map4"},         {"multi5", "Map5"},         {"multi6", "Map6"},
        {"sub1", "Sub1"},           {"sub2", "Sub2"},           {"sub3", "Sub3"},
        {"Defender", "Defender"},   {"Qshacks", "Quest"},       {"Qoutpostoffice", "Quest"},
        {"CTF1", "CTF"},            {"lastman0", "LastMan"},    {"Crash1", "Crash"},
        {"Future", "Future"},       {"Fort1", "Fort"},          {"Warehouse1", "Warehouse1"},
        {"Warehouse2", "Warehouse2"}, {"Warehouse3", "Warehouse3"}, {"Warehouse4", "Warehouse4"},
    };
    const auto it = table.find(map_name);
    return it == table.end() ? std::string() : it->second;
}

std::string track_path(const std::string& stem) {
    if (!sound_names::inside_pack(stem)) return "";
    for (const char* ext : {".mp3", ".ogg"})
        if (const auto file = sound_names::exact_file(sound_names::join(config::SOUND_PATH, "Music/" + stem + ext)))
            return *file;
    return "";
}

// Needs a game state with the map already applied. Calling it again for the same map name collects
// afresh, which a tick would not do by itself.
void init_music() {
    g.sources.clear();
    for (const LootEntry& e : gs->loot)
        if (e.type == 8 && !e.file.empty())
            g.sources.push_back({static_cast<double>(e.x), static_cast<double>(e.y), e.floor, e.file});
    if (g.sources.empty()) {
        const std::string stem = map_music(gs->mymap);
        if (!stem.empty()) g.sources.push_back({gs->mapwidth / 2.0, gs->mapheight / 2.0, 0, stem});
    }
    // Set even when no source was found, or each tick would collect again and reset the music.
    g.collected_for = gs->mymap;
    g.current.reset();
    g.current_file.reset();
    g.vol = 0.0;
    stop_stream();
}

void tick_music() {
    const mixer::Calls* mix = gs ? open_mixer() : nullptr;
    if (!mix) return;
    // An empty `collected_for` differs from every name, so the first tick collects too.
    if (g.collected_for != gs->mymap) init_music();
    const double master = master_volume();
    const auto [wanted_track, wanted] = target(master);

    // The step is cut off at the wanted level, so the volume can't swing around it: 0.50 towards
    // 0.53 lands on 0.53. A fade from 1.0 to 0 takes 17 ticks.
    if (g.vol < wanted) g.vol = std::min(wanted, g.vol + FADE_STEP);
    else if (g.vol > wanted) g.vol = std::max(wanted, g.vol - FADE_STEP);

    if (wanted_track != g.current && g.vol <= SWITCH_THRESHOLD) {
        const std::string file = wanted_track ? track_path(*wanted_track) : std::string();
        // Set before the file is known to exist, so a missing track is not searched for on every
        // tick.
        g.current = wanted_track;
        if (file.empty()) return;  // the stream keeps what it held
        Mix_Music* next = mixer::load_music(file);
        // The -1 loops the track without end. On failure `current` is cleared, so the next tick
        // tries again.
        if (!next || mix->PlayMusic(next, -1) != 0) {
            if (next) mix->FreeMusic(next);
            g.current.reset();
            return;
        }
        // The old track is freed only once the new one plays, as freeing the playing track would
        // halt the music.
        if (g.stream) mix->FreeMusic(g.stream);
        g.stream = next;
        g.current_file = file;
    }
    mix->VolumeMusic(static_cast<int>(std::lround(g.vol * MIX_MAX_VOLUME)));
}

namespace detail {

// These references look into the live state, so what they show changes with later ticks.
const std::vector<Source>& sources() { return g.sources; }
const std::optional<std::string>& current() { return g.current; }
double volume() { return g.vol; }

void reset() {
    // Must come before the state is replaced, which would lose the pointer to the loaded track.
    stop_stream();
    if (g.stream && !open_mixer()) g.stream = nullptr;  // a closed mixer freed it
    g = State{};
}

}  // namespace detail

const Api& api() {
    static const Api table{.tick_music = tick_music};
    return table;
}

}  // namespace music
