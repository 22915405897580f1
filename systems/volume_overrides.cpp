#include "systems/volume_overrides.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "config.h"
#include "systems/file_writer.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/text.h"

namespace volume_overrides {
namespace {

// The DirectSound scale's silence.
constexpr double DS_SILENT = -10000.0;

std::vector<Rule> rules_;
bool loaded_ = false;

void ensure_loaded() {
    if (!loaded_) load_volume_overrides();
}

std::string slashed_lower(std::string_view s) {
    std::string out = text::lower(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// A decimal number as Python's float() reads it: optional sign, digits with single underscores
// between them, an optional fraction and exponent, or "inf", "infinity" and "nan" in any case.
std::optional<double> read_number(std::string_view s) {
    std::string digits;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) digits += s[i++];
    const std::string rest = text::lower(s.substr(i));
    if (rest == "inf" || rest == "infinity") return digits == "-" ? -HUGE_VAL : HUGE_VAL;
    if (rest == "nan") return std::nan("");
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // A run of digits, underscores allowed only between two digits; false when empty or malformed.
    auto run = [&](bool& any) {
        any = false;
        while (i < s.size()) {
            if (is_digit(s[i])) {
                digits += s[i++];
                any = true;
            } else if (s[i] == '_' && any && i + 1 < s.size() && is_digit(s[i + 1])) {
                ++i;
            } else {
                break;
            }
        }
    };
    bool int_digits = false, frac_digits = false;
    run(int_digits);
    if (i < s.size() && s[i] == '.') {
        digits += s[i++];
        run(frac_digits);
    }
    if (!int_digits && !frac_digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        digits += s[i++];
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) digits += s[i++];
        bool exp_digits = false;
        run(exp_digits);
        if (!exp_digits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const char* first = digits.data();
    if (*first == '+') ++first;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), v);
    if (end != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as Python's float() reads them.
        v = std::strtod(digits.c_str(), nullptr);
    }
    return v;
}

// The percent of the last rule matching the path, or none.
std::optional<double> last_match(const std::string& path) {
    const std::string target = detail::match_path(path);
    std::optional<double> percent;
    for (const Rule& r : rules_)
        if (target.find(r.match) != std::string::npos) percent = r.percent;
    return percent;
}

}  // namespace

namespace detail {

std::optional<Rule> parse_line(std::string_view line) {
    line = text::strip(line);
    if (line.empty() || line.starts_with("//")) return std::nullopt;
    const std::size_t eq = line.rfind('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    std::string match = slashed_lower(text::strip(line.substr(0, eq)));
    if (match.empty()) return std::nullopt;
    const auto percent = read_number(text::strip(line.substr(eq + 1)));
    // "nan" is no rule: it cannot be held in range. An infinity goes to the bound on its side.
    if (!percent || std::isnan(*percent)) return std::nullopt;
    return Rule{std::move(match), std::clamp(*percent, MIN_PERCENT, MAX_PERCENT)};
}

std::string match_path(std::string_view path) {
    const std::string p = slashed_lower(path);
    std::string base = slashed_lower(config::APP_PATH);
    while (!base.empty() && base.back() == '/') base.pop_back();
    base += '/';
    if (p.starts_with(base)) return p.substr(base.size());
    for (std::string_view folder : {std::string_view("/sounds/"), std::string_view("/music/")}) {
        const std::size_t at = p.rfind(folder);
        if (at != std::string::npos) return p.substr(at + 1);
    }
    return p;
}

}  // namespace detail

std::string default_path() { return config::APP_PATH + "/volumes.txt"; }

std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    const auto read = files::read_capped(path, {.max_bytes = MAX_FILE_BYTES, .tag = "[Volumes]"});
    if (!read.bytes) return std::nullopt;
    return text::split_lines(text::decode_utf8_replace(*read.bytes));
}

namespace {
// Every rule of the lines, in order, replaces the rules in memory.
int take_rules(const std::vector<std::string>& lines) {
    loaded_ = true;
    rules_.clear();
    for (const std::string& line : lines)
        if (auto rule = detail::parse_line(line)) rules_.push_back(std::move(*rule));
    return static_cast<int>(rules_.size());
}
}  // namespace

int load_volume_overrides(const std::string& path) {
    const auto lines = read_lines(path);
    return take_rules(lines ? *lines : std::vector<std::string>{});
}

void save_file(const std::string& bytes, const std::string& path) {
    // Written beside the file and renamed over it: a failed write leaves the old file whole.
    file_writer::save({.path = path,
                       .bytes = bytes,
                       .before = {},
                       .after =
                           [path](int err) {
                               if (!err) return;
                               console::linef("[Volumes] save failed: [Errno %d] %s: %s", err,
                                              std::system_category().message(err).c_str(), text::repr(path).c_str());
                           },
                       // Then the rules are those of the file as written, as reading it again would give.
                       .then =
                           [bytes](int err) {
                               if (!err) take_rules(text::split_lines(text::decode_utf8_replace(bytes)));
                           }});
}

double volume_percent(const std::string& path) {
    ensure_loaded();
    if (rules_.empty() || path.empty()) return 100.0;
    return last_match(path).value_or(100.0);
}

std::optional<Rule> add_rule(std::string_view line) {
    ensure_loaded();
    auto rule = detail::parse_line(line);
    if (rule) rules_.push_back(*rule);
    return rule;
}

double apply_volume_overrides_ds(double volume, const std::string& path) {
    ensure_loaded();
    if (rules_.empty() || path.empty()) return volume;
    const auto percent = last_match(path);
    if (!percent || *percent == 100.0) return volume;
    if (*percent == 0.0) return DS_SILENT;
    return std::clamp(volume + 2000.0 * std::log10(*percent / 100.0), DS_SILENT, 0.0);
}

const Api& api() {
    static const Api table{.volume_percent = &volume_percent};
    return table;
}

}  // namespace volume_overrides
