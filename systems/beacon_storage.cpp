#include "systems/beacon_storage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <system_error>
#include <nlohmann/json.hpp>

#include "config.h"
#include "systems/file_writer.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/json.h"
#include "utils/math.h"
#include "utils/text.h"

namespace beacon_storage {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr const char* FILE_NAME = "beacons.json";
// Names tried for moving an unreadable file aside: "beacons.json.bad", then ".bad2" up to this.
constexpr int MAX_ASIDE_NAMES = 100;
// Hundreds of thousands of beacons; a larger file is damaged: it is not read, and is moved aside at the
// next save.
constexpr std::size_t MAX_FILE_BYTES = 16u << 20;

// Reading stops here; the lists already taken stay.
struct ReadEnd {
    std::string why;
};


// A name of any JSON type as text, as the game's scripting side would print it.
std::string py_text(const json& v, bool quoted_strings);

std::string py_text(const json& v, bool quoted_strings) {
    switch (v.type()) {
        case json::value_t::string:
            return quoted_strings ? text::repr(v.get_ref<const std::string&>()) : v.get<std::string>();
        case json::value_t::boolean: return v.get<bool>() ? "True" : "False";
        case json::value_t::null: return "None";
        case json::value_t::number_integer: return std::to_string(v.get<long long>());
        case json::value_t::number_unsigned: return std::to_string(v.get<unsigned long long>());
        case json::value_t::number_float: return text::repr(v.get<double>());
        case json::value_t::array: {
            std::string s = "[";
            for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + py_text(v[i], true);
            return s + "]";
        }
        case json::value_t::object: {
            std::string s = "{";
            bool first = true;
            for (const auto& [k, e] : v.items()) {
                s += (first ? "" : ", ") + text::repr(k) + ": " + py_text(e, true);
                first = false;
            }
            return s + "}";
        }
        default: return "";
    }
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A text holding a number (white space around it allowed): its value, or absent.
std::optional<double> number_in_text(std::string_view s) {
    const auto ws = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    const std::size_t e = body.find_first_of("eE");
    const std::string_view mant = body.substr(0, e);
    if (e != std::string_view::npos) {
        std::string_view exp = body.substr(e + 1);
        if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) exp.remove_prefix(1);
        if (!all_digits(exp)) return std::nullopt;
    }
    const std::size_t dot = mant.find('.');
    const std::string_view ip = mant.substr(0, dot);
    const std::string_view fp = dot == std::string_view::npos ? std::string_view{} : mant.substr(dot + 1);
    if ((ip.empty() && fp.empty()) || (!ip.empty() && !all_digits(ip)) || (!fp.empty() && !all_digits(fp)))
        return std::nullopt;
    const std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ptr != digits.data() + digits.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::nullopt;  // beyond a double: not finite
    return v;
}

long long coordinate(const json& v, const char* member) {
    double d = 0.0;
    switch (v.type()) {
        case json::value_t::number_integer: return v.get<long long>();
        case json::value_t::number_unsigned: {
            const auto u = v.get<unsigned long long>();
            return u > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<long long>(u);
        }
        case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case json::value_t::number_float: d = v.get<double>(); break;
        case json::value_t::string: {
            const auto n = number_in_text(v.get_ref<const std::string&>());
            if (!n) throw ReadEnd{std::string("\"") + member + "\" is not a number"};
            d = *n;
            break;
        }
        default: throw ReadEnd{std::string("\"") + member + "\" is not a number"};
    }
    if (!std::isfinite(d)) throw ReadEnd{std::string("\"") + member + "\" is not a finite number"};
    return math::round_half_even_int(d);
}

// The beacons of one list member of the file.
std::vector<Beacon> take_list(const json& doc, const char* key) {
    std::vector<Beacon> out;
    const auto it = doc.find(key);
    if (it == doc.end()) return out;
    const json& list = *it;
    if (list.is_number() || list.is_boolean() || list.is_null())
        throw ReadEnd{std::string("\"") + key + "\" is not a list"};
    if (!list.is_array()) return out;  // a text or an object holds no entries
    for (const json& e : list) {
        if (!e.is_object() || !e.contains("name") || !e.contains("x") || !e.contains("y")) continue;
        Beacon b;
        b.name = py_text(e["name"], false);
        b.x = coordinate(e["x"], "x");
        b.y = coordinate(e["y"], "y");
        out.push_back(std::move(b));
    }
    return out;
}

json to_json(const std::vector<Beacon>& list) {
    json arr = json::array();
    for (const Beacon& b : list) arr.push_back(json{{"name", b.name}, {"x", b.x}, {"y", b.y}});
    return arr;
}

bool same(const Beacon& b, const Beacon& id) { return b == id; }

}  // namespace

Beacon make_beacon(const std::string& name, double x, double y) {
    return Beacon{name, math::round_half_even_int(x), math::round_half_even_int(y)};
}

BeaconStore::BeaconStore(std::filesystem::path file) : file_(std::move(file)) {}

void BeaconStore::ensure_loaded() {
    if (loaded_) return;
    loaded_ = true;
    favorites_.clear();
    custom_.clear();

    const auto read = files::read_capped(file_.string(), {.max_bytes = MAX_FILE_BYTES, .tag = "[beacons]"});
    if (read.missing) return;
    if (!read.bytes) {
        damaged_ = read.why;
        return;
    }
    const std::string decoded = text::decode_utf8_replace(*read.bytes);
    // A byte-order mark is not part of JSON: such a file is invalid, as its writer never adds one.
    if (decoded.starts_with("\xEF\xBB\xBF")) {
        damaged_ = "not valid JSON: it begins with a byte-order mark";
        return;
    }
    // A number beyond a double reads as an infinity, so the rule for a value that is not finite
    // decides how far the reading goes.
    const auto parsed = json_read::parse(decoded, {.max_bytes = MAX_FILE_BYTES}, json_read::HugeNumbers::infinity);
    if (!parsed) {
        damaged_ = "not valid JSON, or larger or nested deeper than a beacons file can be";
        return;
    }
    const json& doc = *parsed;
    if (!doc.is_object()) {
        damaged_ = "not a JSON object";
        return;
    }
    try {
        favorites_ = take_list(doc, "favorites");
        custom_ = take_list(doc, "custom");
    } catch (const ReadEnd& e) {
        damaged_ = e.why;
    }
}

// A damaged file on its way aside. The writer's thread moves it, just before the first write that
// would replace it; until it has gone, every save asks again.
struct BeaconStore::Aside {
    std::string why;
    std::atomic<bool> done{false};

    // False when the file could not be moved aside: then nothing may be written over it.
    bool move(const fs::path& file) {
        if (done.load()) return true;
        const std::string path = file.string();
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            done.store(true);
            return true;
        }
        fs::path aside;
        for (int n = 1; n <= MAX_ASIDE_NAMES && aside.empty(); ++n) {
            fs::path candidate = file;
            candidate += n == 1 ? ".bad" : ".bad" + std::to_string(n);
            if (!fs::exists(candidate, ec)) aside = candidate;
        }
        if (aside.empty()) {
            console::line("[beacons] could not write " + path + ": no free name to move the unreadable file aside");
            return false;
        }
        fs::rename(file, aside, ec);
        if (ec) {
            console::line("[beacons] could not write " + path +
                          ": could not move the unreadable file aside: " + ec.message());
            return false;
        }
        console::line("[beacons] " + path + " could not be read (" + why + "); moved it aside to " + aside.string());
        done.store(true);
        return true;
    }
};

void BeaconStore::save() {
    const std::string path = file_.string();
    // A file that was not read whole keeps what the player wrote: it goes aside before it is replaced.
    if (damaged_) aside_ = std::make_shared<Aside>(*damaged_);
    damaged_.reset();
    if (aside_ && aside_->done.load()) aside_.reset();

    json doc = json::object();
    doc["favorites"] = to_json(favorites_);
    doc["custom"] = to_json(custom_);
    std::string body = doc.dump(1, ' ', true, json::error_handler_t::replace);

    // Written off the main thread, beside the file and renamed over it, so a failed write never leaves
    // half a file.
    std::function<bool()> before;
    if (aside_) before = [aside = aside_, file = file_] { return aside->move(file); };
    file_writer::save({.path = path,
                       .bytes = std::move(body),
                       .before = std::move(before),
                       .after =
                           [path](int err) {
                               if (err)
                                   console::line("[beacons] could not write " + path + ": " +
                                           std::system_category().message(err));
                           },
                       .then = {}});
}

bool BeaconStore::is_favorite(const std::string& name, double x, double y) {
    ensure_loaded();
    const Beacon id = make_beacon(name, x, y);
    return std::any_of(favorites_.begin(), favorites_.end(), [&](const Beacon& b) { return same(b, id); });
}

void BeaconStore::add_favorite(const std::string& name, double x, double y) {
    if (is_favorite(name, x, y)) return;
    favorites_.push_back(make_beacon(name, x, y));
    save();
}

void BeaconStore::remove_favorite(const std::string& name, double x, double y) {
    ensure_loaded();
    const Beacon id = make_beacon(name, x, y);
    std::erase_if(favorites_, [&](const Beacon& b) { return same(b, id); });
    save();
}

std::vector<Beacon> BeaconStore::custom_beacons() {
    ensure_loaded();
    return custom_;
}

std::vector<Beacon> BeaconStore::favorites() {
    ensure_loaded();
    return favorites_;
}

void BeaconStore::add_custom(const std::string& name, double x, double y) {
    ensure_loaded();
    custom_.push_back(make_beacon(name, x, y));
    save();
}

void BeaconStore::remove_custom(const std::string& name, double x, double y) {
    ensure_loaded();
    const Beacon id = make_beacon(name, x, y);
    std::erase_if(custom_, [&](const Beacon& b) { return same(b, id); });
    std::erase_if(favorites_, [&](const Beacon& b) { return same(b, id); });
    save();
}

// ---- The program's store ---------------------------------------------------------------------------

std::string default_path() { return (fs::path(config::APP_PATH) / FILE_NAME).string(); }

namespace {
std::optional<BeaconStore>& program_store() {
    static std::optional<BeaconStore> s;
    return s;
}
BeaconStore& store() {
    auto& s = program_store();
    if (!s) s.emplace(default_path());
    return *s;
}
}  // namespace

void detail::forget_program_store() { program_store().reset(); }

bool is_favorite(const std::string& name, double x, double y) { return store().is_favorite(name, x, y); }
void add_favorite(const std::string& name, double x, double y) { store().add_favorite(name, x, y); }
void remove_favorite(const std::string& name, double x, double y) { store().remove_favorite(name, x, y); }
std::vector<Beacon> custom_beacons() { return store().custom_beacons(); }
void add_custom(const std::string& name, double x, double y) { store().add_custom(name, x, y); }
void remove_custom(const std::string& name, double x, double y) { store().remove_custom(name, x, y); }

}  // namespace beacon_storage
