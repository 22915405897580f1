// The player's own weapon sounds (a file of the weapon's folder below "Weapons", played centred) and
// the weapon rumble; with the module's small shared helpers.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "combat/weapons/weapons_internal.h"
#include "config.h"
#include "game_state.h"
#include "systems/sound/sound.h"

namespace weapons::detail {
namespace {

std::string lower_slashes(std::string s) {
    for (char& c : s) {
        if (c == '\\') c = '/';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\n\r\f\v");
    return s.substr(b, e - b + 1);
}

// Applies one sound entry {"folder", "file", "pitch"}: a present, non-empty value replaces.
void apply_entry(const Json& entry, std::string& folder, std::string& stem, double& pitch) {
    if (!entry.is_object() || entry.empty()) return;
    if (auto f = entry.find("folder"); f != entry.end() && f->is_string() && !f->get_ref<const std::string&>().empty())
        folder = f->get<std::string>();
    if (auto f = entry.find("file"); f != entry.end() && f->is_string() && !f->get_ref<const std::string&>().empty())
        stem = f->get<std::string>();
    if (auto p = entry.find("pitch"); p != entry.end() && !p->is_null()) {
        if (const auto v = number(*p); v && *v != 0.0) pitch = *v;
    }
}

// The entry for `kind` in a map of sound entries (anything else counts as empty).
const Json& entry_of(const Json& sounds, const std::string& kind) {
    static const Json none;
    if (!sounds.is_object()) return none;
    const auto it = sounds.find(kind);
    return it == sounds.end() ? none : *it;
}

}  // namespace

void console(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<Equipped> equipped() {
    if (gs->myweapon < 1 || gs->myweapon >= ITEM_SLOTS) return std::nullopt;
    const std::string& name = gs->item[gs->myweapon];
    const WeaponTable& table = WEAPON_DATA();
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return Equipped{name, &it->second};
}

std::optional<long long> whole_number(const Json& v) {
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
        return static_cast<long long>(d);
    }
    if (v.is_string()) {
        const std::string s = trimmed(v.get<std::string>());
        std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
        if (i == s.size() || s.size() - i > 18) return std::nullopt;
        long long n = 0;
        for (std::size_t k = i; k < s.size(); ++k) {
            if (s[k] < '0' || s[k] > '9') return std::nullopt;
            n = n * 10 + (s[k] - '0');
        }
        return s[0] == '-' ? -n : n;
    }
    return std::nullopt;
}

std::optional<double> number(const Json& v) {
    if (v.is_number()) {
        const double d = v.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (v.is_string()) {
        const std::string s = trimmed(v.get<std::string>());
        if (s.empty() || s.find_first_of("xX") != std::string::npos) return std::nullopt;
        char* end = nullptr;
        const double d = std::strtod(s.c_str(), &end);
        if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
        return d;
    }
    return std::nullopt;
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
    detail::apply_entry(detail::entry_of(data.sounds, kind), folder, stem, pitch);
    if (mode == "bayonet") {
        if (data.bayonet.is_object()) {
            if (const auto s = data.bayonet.find("sounds"); s != data.bayonet.end())
                detail::apply_entry(detail::entry_of(*s, kind), folder, stem, pitch);
        }
    } else if (!mode.empty() && data.modes.is_object()) {
        if (const auto m = data.modes.find(mode); m != data.modes.end() && m->is_object()) {
            if (const auto s = m->find("sounds"); s != m->end())
                detail::apply_entry(detail::entry_of(*s, kind), folder, stem, pitch);
        }
    }
    return {folder, stem, pitch};
}

}  // namespace weapons
