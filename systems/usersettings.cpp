#include "systems/usersettings.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "systems/blackbox.h"
#include "systems/file_writer.h"
#include "systems/speech.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/math.h"
#include "utils/text.h"

namespace usersettings {
namespace {

namespace fs = std::filesystem;

// A row's game-state field; its type is the row's kind (whole number, fractional number, on/off, text).
using Field = std::variant<int GameState::*, double GameState::*, bool GameState::*, std::string GameState::*>;

struct Setting {
    std::string_view label;
    Field field;
    double lo = 0.0;  // bounds of the numeric kinds
    double hi = 0.0;
};

// The file's rows, in the order they are written.
const std::array<Setting, 31> SETTINGS{{
    {"Mouse sensitivity", &GameState::mousesensitivity, 10, 300},
    {"Turn speed", &GameState::turnspeed, 30, 360},
    {"Left panning limit", &GameState::maxleft, -10000, 0},
    {"Right panning limit", &GameState::maxright, 0, 10000},
    {"Hearing balance", &GameState::earbalance, -0.5, 0.5},
    {"Lock view to north", &GameState::view_north_up},
    {"Graphics contrast", &GameState::tilecontrast, 0, 3},
    {"Loot size", &GameState::lootsize, 1, 3},
    {"Favorite weapon 1", &GameState::fav_weapon1},
    {"Favorite weapon 2", &GameState::fav_weapon2},
    {"Echo typed characters", &GameState::echo_typed, 0, 2},
    {"Language", &GameState::language},
    {"Radio mode", &GameState::radiomode, 0, 2},
    {"Player voice", &GameState::myvoice, 1, 59},
    {"Music volume", &GameState::musicvolume, 0.0, 1.0},
    {"HRTF 3D audio", &GameState::hrtf_enabled},
    {"HRTF profile", &GameState::hrtf_profile},
    {"Tracker ping rate", &GameState::ping_rate, 1, 10},
    {"Speak zones", &GameState::speakzones, 0, 1},
    {"Voice chatter", &GameState::playvoices, 0, 1},
    {"Player footstep volume", &GameState::stepsvolume, 0, 200},
    {"Own footstep volume", &GameState::stepsvolume2, 0, 200},
    {"Zombie footstep volume", &GameState::stepsvolume3, 0, 200},
    {"Zombie attack volume", &GameState::attackvolume, 0, 200},
    {"Ambient sound volume", &GameState::ambientvolume, 0, 100},
    {"Menu sound volume", &GameState::menuvolume, 0, 100},
    {"Rumble", &GameState::rumble_enabled},
    {"Rumble intensity", &GameState::rumble_intensity, 0, 100},
    {"Rumble on weapons", &GameState::rumble_weapons, 0, 1},
    {"Rumble on movement", &GameState::rumble_movement, 0, 1},
    {"Rumble on feedback", &GameState::rumble_feedback, 0, 1},
}};

constexpr std::string_view HEADER[] = {
    "// Tarrowby 2 settings - changed from the in-game menu (Escape).",
    "// 'Label: value' per line; lines without a colon are comments.",
    "",
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || (c >= '\x1c' && c <= '\x1f');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// UTF-8 with each maximal invalid sequence replaced by U+FFFD, as a lenient decoder reads it.
std::string decode_replacing(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = b(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < s.size(); ++k) {
            const unsigned char n = b(i + k);
            if (k == 1 ? (n < lo || n > hi) : (n < 0x80 || n > 0xBF)) break;
        }
        if (k == len) out.append(s.substr(i, len));
        else out += "\xEF\xBF\xBD";
        i += k;
    }
    return out;
}

// Lines split at LF, CR and CR LF.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\n' && s[i] != '\r') continue;
        lines.push_back(s.substr(start, i - start));
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

bool ieq(std::string_view a, std::string_view b) { return text::lower_ascii(a) == text::lower_ascii(b); }

// A decimal number as a float reader takes it: blanks around it; a sign; digits with single
// underscores between them, a decimal point, an exponent; or "inf", "infinity", "nan". Anything
// else, "150abc" included, is not a number.
std::optional<double> parse_number(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (ieq(s, "inf") || ieq(s, "infinity")) return negative ? -INFINITY : INFINITY;
    if (ieq(s, "nan")) return NAN;
    std::string clean;
    std::size_t i = 0;
    const auto digits = [&]() {
        const std::size_t begin = i;
        while (i < s.size()) {
            if (std::isdigit(static_cast<unsigned char>(s[i]))) {
                clean += s[i++];
            } else if (s[i] == '_' && i > begin && i + 1 < s.size() &&
                       std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
                ++i;
            } else {
                break;
            }
        }
        return i > begin;
    };
    bool mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        clean += s[i++];
        if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) mantissa = digits() || mantissa;
    }
    if (!mantissa) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
        if (!digits()) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const double v = std::strtod(clean.c_str(), nullptr);
    return negative ? -v : v;
}

// Stores a line's value in the row's field; a value that does not parse changes nothing.
void apply(const Setting& row, std::string_view value) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(gs->*member)>;
            if constexpr (std::is_same_v<T, std::string>) {
                gs->*member = std::string(trim(value));
            } else if constexpr (std::is_same_v<T, bool>) {
                const std::string v = text::lower_ascii(trim(value));
                gs->*member = v == "on" || v == "true" || v == "yes" || v == "1";
            } else {
                const auto n = parse_number(value);
                // "nan" is no value for any row. A whole number must be finite to be rounded; a
                // fractional infinity goes to the bound on its side.
                if (!n || std::isnan(*n)) return;
                if constexpr (std::is_same_v<T, int>) {
                    if (!std::isfinite(*n)) return;
                    gs->*member = static_cast<int>(std::clamp(math::round_half_even(*n), row.lo, row.hi));
                } else {
                    gs->*member = std::clamp(*n, row.lo, row.hi);
                }
            }
        },
        row.field);
}

std::string format_value(const Setting& row) {
    return std::visit(
        [](auto member) -> std::string {
            const auto& v = gs->*member;
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "on" : "off";
            } else if constexpr (std::is_same_v<T, int>) {
                return std::to_string(v);
            } else {
                std::string s = text::format_value(v, ".3f");
                while (!s.empty() && s.back() == '0') s.pop_back();
                if (!s.empty() && s.back() == '.') s.pop_back();
                return s;
            }
        },
        row.field);
}


std::string resolve(const std::string& path) { return path.empty() ? default_path() : path; }

// The file is some thirty short lines; one far larger is damaged and is not read: the settings keep
// their values, and a save leaves the file as it is.
constexpr std::size_t MAX_FILE_BYTES = 1u << 20;

std::optional<std::string> read_file(const std::string& path) {
    return files::read_capped(path, {.max_bytes = MAX_FILE_BYTES, .tag = "[settings]"}).bytes;
}

// Several copies of the program share the file and the last to save wins: the breadcrumb shows which
// copy, and which code, changed the language on disk. On the writer's thread, just before the write.
void record_language_write(const std::optional<std::string>& file_bytes, const std::string& language,
                           const std::source_location& where) {
    try {
        std::string on_disk;
        if (file_bytes) {
            const std::string content = decode_replacing(*file_bytes);
            for (std::string_view line : split_lines(content)) {
                const auto colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                if (text::lower_ascii(trim(line.substr(0, colon))) != "language") continue;
                on_disk = std::string(trim(line.substr(colon + 1)));
                break;
            }
        }
        if (on_disk == language) return;
        blackbox::bc("progress.ini language " + text::repr(on_disk) + " -> " + text::repr(language) + " (pid " +
                     std::to_string(::getpid()) + ", from " + blackbox::call_site(where) + ")");
    } catch (...) {
        // Silent: a breadcrumb is best effort.
    }
}

// A file that is there but cannot be read is left as it is: its values never reached the game state,
// so writing the game state over it would lose every setting in it.
void refuse_unread(const std::string& path) {
    console::linef("[settings] could not write %s: could not read %s", path.c_str(), text::repr(path).c_str());
}

bool is_there(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec) || ec;  // an unanswerable check counts as there
}

// The files the last load of their path found there but could not read. Main thread only.
std::set<std::string> g_unread;

}  // namespace

std::string default_path() { return (fs::path(config::APP_PATH) / "progress.ini").string(); }

void load(const std::string& path_arg) {
    try {
        const std::string path = resolve(path_arg);
        const auto bytes = read_file(path);
        if (!bytes) {
            if (is_there(path)) g_unread.insert(path);
            return;
        }
        g_unread.erase(path);
        const std::string content = decode_replacing(*bytes);
        for (std::string_view line : split_lines(content)) {
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string label = text::lower_ascii(trim(line.substr(0, colon)));
            const std::string_view value = line.substr(colon + 1);
            if (label == "screen reader") {
                speech::set_screen_reader(trim(value));
                continue;
            }
            if (label == "sapi volume") {
                const auto n = parse_number(value);
                if (!n || !std::isfinite(*n)) continue;
                speech::set_sapi_volume(math::round_half_even_int(std::clamp(*n, -1e15, 1e15)));
                continue;
            }
            for (const Setting& row : SETTINGS) {
                if (text::lower_ascii(row.label) != label) continue;
                apply(row, value);
                break;
            }
        }
    } catch (...) {
        // Silent: a file that cannot be read or decoded keeps the defaults and the values read so far.
    }
}

void save(const std::string& path_arg, std::source_location where) {
    const std::string path = resolve(path_arg);
    if (g_unread.contains(path)) {
        refuse_unread(path);
        return;
    }
    std::string content;
    for (std::string_view h : HEADER) content.append(h).append("\n");
    for (const Setting& row : SETTINGS) content.append(row.label).append(": ").append(format_value(row)).append("\n");
    try {
        const std::string mode = speech::current_screen_reader();
        const int volume = speech::current_sapi_volume();
        content += "Screen reader: " + mode + "\n" + "SAPI volume: " + std::to_string(volume) + "\n";
    } catch (...) {
        // Silent: without the speech module's answer the two speech lines are left out; the defaults apply at the next
        // load.
    }
    // Written by the writer's thread, which first reads the file on disk: for the language breadcrumb,
    // and to leave alone a file that has become unreadable since it was loaded.
    file_writer::save({
        .path = path,
        .bytes = std::move(content),
        .before =
            [path, language = gs->language, where] {
                const std::optional<std::string> on_disk = read_file(path);
                if (!on_disk && is_there(path)) {
                    refuse_unread(path);
                    return false;
                }
                record_language_write(on_disk, language, where);
                return true;
            },
        // A failed write leaves the old file whole: a file cut short would start the next run with defaults.
        .after =
            [path](int err) {
                if (!err) return;
                const std::string why = "[Errno " + std::to_string(err) + "] " +
                                        std::system_category().message(err) + ": " + text::repr(path);
                console::linef("[settings] could not write %s: %s", path.c_str(), why.c_str());
            },
        .then = {},
    });
}

const Api& api() {
    static const Api table{.load = load,
                           .save = save};
    return table;
}

}  // namespace usersettings
