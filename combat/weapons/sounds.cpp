// The player's own weapon sounds (a file of the weapon's folder below "Weapons", played centred) and
// the weapon rumble; with the module's small shared helpers.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "combat/weapons/weapons_internal.h"
#include "config.h"
#include "game_state.h"
#include "systems/sound/sound.h"
#include "utils/console.h"
#include "utils/text.h"

namespace weapons::detail {
namespace {

std::string lower_slashes(std::string_view s) {
    std::string out = text::lower_ascii(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Applies one sound entry: each field it gives replaces.
void apply_entry(const SoundEntry* entry, std::string& folder, std::string& stem, double& pitch) {
    if (!entry) return;
    if (!entry->folder.empty()) folder = entry->folder;
    if (!entry->file.empty()) stem = entry->file;
    if (entry->pitch != 0.0) pitch = entry->pitch;
}

}  // namespace

std::optional<Equipped> equipped() {
    if (gs->myweapon < 1 || gs->myweapon >= ITEM_SLOTS) return std::nullopt;
    const std::string& name = gs->item[gs->myweapon];
    const WeaponTable& table = WEAPON_DATA();
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return Equipped{name, &it->second};
}

bool stays_in_pack(std::string_view name) {
    if (name.empty()) return true;
    if (name.front() == '/' || name.front() == '\\') return false;  // absolute
    if (name.find(':') != std::string_view::npos) return false;      // a drive or a stream
    if (name.find('\0') != std::string_view::npos) return false;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t j = name.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = name.size();
        if (name.substr(i, j - i) == "..") return false;
        i = j + 1;
    }
    return true;
}

std::string exact_sound_file(const std::string& path) {
    // Only this file (letter case and backslash separators forgiven, as everywhere in the pack),
    // never another file of the same stem elsewhere in the pack.
    const std::string found = sound::find_sound(path);
    return !found.empty() && lower_slashes(found) == lower_slashes(path) ? found : "";
}

void play_weapon_sound(const std::string& folder, const std::string& stem, double volume, double pitch) {
    if (stem.empty() || !stays_in_pack(folder) || !stays_in_pack(stem)) return;
    std::filesystem::path path = std::filesystem::path(config::SOUND_PATH) / "Weapons";
    if (!folder.empty()) path /= folder;
    path /= stem + ".ogg";
    const std::string found = exact_sound_file(sound::numbered_variant(path.string()));
    if (found.empty()) return;
    sound::get_sound_manager().play(found, volume, 0.0 /* centred */, -1, false, false, pitch);
}

Rumble weapon_rumble(const WeaponDefinition& data) {
    if (data.rumble) return *data.rumble;
    return rumble_by_class(data.cls).value_or(RUMBLE_DEFAULT);
}

}  // namespace weapons::detail

namespace weapons {

std::tuple<std::string, std::string, double> weapon_sound(const WeaponDefinition& data, const std::string& kind,
                                                          const std::string& mode) {
    std::string folder = data.folder;
    std::string stem(detail::sound_stem(kind).value_or(kind));
    double pitch = 1.0;
    detail::apply_entry(find_sound_entry(data.sounds, kind), folder, stem, pitch);
    if (mode == "bayonet") {
        if (data.bayonet) detail::apply_entry(find_sound_entry(data.bayonet->sounds, kind), folder, stem, pitch);
    } else if (!mode.empty()) {
        if (const ModeVariant* variant = find_mode(data.modes, mode))
            detail::apply_entry(find_sound_entry(variant->sounds, kind), folder, stem, pitch);
    }
    return {folder, stem, pitch};
}

}  // namespace weapons
