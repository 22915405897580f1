// Triggers and modes: the options of a weapon, the player's choice per weapon name, the two cycling
// keys with their cues and lines, and the spoken refusal of a weapon that cannot fire.
#include <algorithm>

#include "combat/weapons/weapons_internal.h"
#include "game_state.h"
#include "systems/speech.h"
#include "utils/math.h"

namespace weapons::detail {

// A word outside these three comes back unchanged, so a trigger without a text here is still
// spoken.
std::string trigger_word(const std::string& word) {
    if (word == "semi") return texts::trigger_semi();
    if (word == "rapid") return texts::trigger_rapid();
    if (word == "auto") return texts::trigger_auto();
    return word;
}

// The result is never empty, since a weapon without trigger words counts as "semi";
// current_trigger divides by its size and cycle_trigger reads options[0] on that promise.
std::vector<std::string> trigger_options(const std::string&, const WeaponDefinition& data) {
    std::vector<std::string> options = data.trigger.empty() ? std::vector<std::string>{"semi"} : data.trigger;
    // A lone "semi" gains "rapid", except for field kits, snipers and lobbed weapons. A list such
    // as {"semi", "auto"} does not match and stays as given.
    if (options == std::vector<std::string>{"semi"} && data.cls != CLS_FIELDKIT && data.cls != CLS_SNIPER && !data.lob)
        return {"semi", "rapid"};
    return options;
}

// Empty for a weapon without a scope distance. One that requires "crouch" answers "crouch", and
// available_modes then adds no separate "scope" entry for it.
std::string scope_mode(const std::string& name, const WeaponDefinition& data) {
    if (!scope_dist(name)) return "";
    return require_mode(data) == "crouch" ? "crouch" : "scope";
}

std::vector<std::string> available_modes(const std::string& name, const WeaponDefinition& data) {
    std::vector<std::string> modes;
    modes.reserve(data.modes.size() + 1);
    for (const ModeVariant& variant : data.modes) modes.push_back(variant.key);
    // "scope" must not be listed twice: with {"scope", "brace", "scope"}, cycle_mode would find
    // the first "scope" each time and never get back to the normal state.
    if (scope_mode(name, data) == "scope" && std::find(modes.begin(), modes.end(), "scope") == modes.end())
        modes.push_back("scope");
    return modes;
}

// No `mode` means the player's current one, while an empty string asks for the base. The reference
// points into data.modes or at the static base, so it must not outlive the weapon's record.
const ModeVariant& mode_variant(const std::string& name, const WeaponDefinition& data,
                                std::optional<std::string> mode) {
    static const ModeVariant base{};
    const std::string m = mode ? *mode : current_mode(name, data);
    if (m.empty()) return base;
    const ModeVariant* variant = find_mode(data.modes, m);
    return variant ? *variant : base;
}

// Only the entry's file counts here; its folder and pitch are not used, and announce_mode plays
// the stem from the weapon's own folder.
std::string cue_stem(const WeaponDefinition& data, const std::string& mode, const std::string& kind,
                     const std::string& fallback) {
    const ModeVariant* variant = find_mode(data.modes, mode);
    if (!variant) return fallback;
    const SoundEntry* entry = find_sound_entry(variant->sounds, kind);
    return entry && !entry->file.empty() ? entry->file : fallback;
}

// An empty `nxt` is the return to normal, cued by the mode being left. A step from one mode
// straight to another announces only the new one.
void announce_mode(const WeaponDefinition& data, const std::string& cur, const std::string& nxt) {
    if (!nxt.empty()) {
        const auto row = mode_cue(nxt);
        const std::string stem = cue_stem(data, nxt, "modeOn", row ? row->on_stem : "");
        if (!stem.empty()) play_weapon_sound(data.folder, stem);
        speech::sayit(row ? row->on_text() : texts::mode_named({{"mode", nxt}}));
    } else {
        const auto row = mode_cue(cur);
        const std::string stem = cue_stem(data, cur, "modeOff", row ? row->off_stem : "");
        if (!stem.empty()) play_weapon_sound(data.folder, stem);
        speech::sayit(row ? row->off_text() : texts::mode_named({{"mode", std::string("normal")}}));
    }
}

void say_cannot_fire(const WeaponDefinition& data) {
    std::string line;
    // A weapon that never fires says so even if it also requires a mode. A required mode without a
    // refusal of its own, or none at all, ends in the general line.
    if (data.no_fire)
        line = texts::never_fires();
    else if (const auto refusal = cannot_fire(require_mode(data)))
        line = (*refusal)();
    else
        line = texts::not_ready();
    speech::sayit(line, true, false);
}

}  // namespace weapons::detail

namespace weapons {

using namespace detail;

std::string require_mode(const WeaponDefinition& data) { return data.require_mode; }

std::string current_trigger(const std::string& name, const WeaponDefinition& data) {
    const auto options = trigger_options(name, data);
    const auto it = state().trigger_sel.find(name);
    const long long index = it == state().trigger_sel.end() ? 0 : it->second;
    // The stored index can be past the end once a weapon's options have changed, so it wraps:
    // index 2 with two options gives the first.
    return options[static_cast<std::size_t>(math::floor_mod(index, static_cast<long long>(options.size())))];
}

// The stored choice is checked on every read and left in place, so a mode the weapon no longer
// offers reads as normal.
std::string current_mode(const std::string& name, const WeaponDefinition& data) {
    const auto it = state().mode_sel.find(name);
    if (it == state().mode_sel.end() || it->second.empty()) return "";
    const auto modes = available_modes(name, data);
    return std::find(modes.begin(), modes.end(), it->second) == modes.end() ? "" : it->second;
}

void cycle_trigger() {
    const auto eq = equipped();
    if (!eq) return;
    const auto& [name, data] = *eq;
    const auto options = trigger_options(name, *data);
    if (options.size() == 1) {
        speech::sayit(trigger_word(options[0]));
        return;
    }
    // Read before the index moves, because the old trigger decides whether "BurstOff" plays.
    const std::string was = current_trigger(name, *data);
    long long& index = state().trigger_sel[name];
    index = math::floor_mod(index + 1, static_cast<long long>(options.size()));
    const std::string now = current_trigger(name, *data);
    if (now.starts_with("burst"))
        play_weapon_sound(data->folder, "BurstOn");
    else if (was.starts_with("burst"))
        play_weapon_sound(data->folder, "BurstOff");
    if (now.starts_with("burst")) {
        // What follows "burst" is the count: "burst2" gives "2", and a bare "burst" is announced
        // as 3.
        const std::string digits = now.substr(5);
        speech::sayit(digits.empty() ? texts::trigger_burst({{"n", 3LL}}) : texts::trigger_burst({{"n", digits}}));
    } else {
        speech::sayit(trigger_word(now));
    }
}

void cycle_mode() {
    const auto eq = equipped();
    if (!eq) return;
    const auto& [name, data] = *eq;
    const auto modes = available_modes(name, *data);
    if (modes.empty()) {
        speech::sayit(texts::no_modes());
        return;
    }
    const std::string cur = current_mode(name, *data);
    std::vector<std::string> cycle{""};
    cycle.insert(cycle.end(), modes.begin(), modes.end());
    // `cur` is always found, as current_mode returns either "" or an available mode. With two
    // modes the cycle has three entries, and from the last one (2 + 1) % 3 leads back to normal.
    const auto pos = std::find(cycle.begin(), cycle.end(), cur) - cycle.begin();
    const std::string nxt = cycle[static_cast<std::size_t>(pos + 1) % cycle.size()];

    const auto stored = state().mode_sel.find(name);
    // This is the raw stored value, which can differ from `cur` when the stored mode is no longer
    // available; a missing entry is kept apart so that it can be erased again.
    const std::optional<std::string> before =
        stored == state().mode_sel.end() ? std::nullopt : std::optional<std::string>(stored->second);
    state().mode_sel[name] = nxt;
    if (!apply_clip_change(name, *data, cur, nxt)) {
        // The spare rounds had nowhere to go: the weapon stays as it was.
        if (before)
            state().mode_sel[name] = *before;
        else
            state().mode_sel.erase(name);
        return;
    }
    announce_mode(*data, cur, nxt);
    // Comes last because the distance depends on the mode just stored.
    gs->scope_dist = scope_distance();
}

}  // namespace weapons
