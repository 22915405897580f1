#include "systems/i18n.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "config.h"
#include "systems/blackbox.h"
#include "utils/files.h"
#include "utils/json.h"
#include "utils/text.h"

namespace i18n {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;  // plural objects keep their order: "the first text member"

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// A parsed catalogue: key -> template value ("_meta" included). Hashed, because `t` runs for every
// spoken line and every line drawn each frame.
using Catalog = std::unordered_map<std::string, Json, StringHash, std::equal_to<>>;

const Catalog EMPTY_CATALOG;

// A catalogue of every line the game speaks is a few hundred kilobytes; a larger file is damaged or
// hostile, is not read, and reads as empty.
constexpr std::size_t MAX_CATALOGUE_BYTES = 16u << 20;

std::string g_lang = "en";
std::shared_ptr<const Catalog> g_catalog;  // null while the language is English
// Every code read this run, failures included (as empty catalogues): a file mended while the
// program runs is seen only at the next start.
std::map<std::string, std::shared_ptr<const Catalog>, std::less<>> g_meta_cache;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}


// A code that could name a file outside "lang" reads as a language without a catalogue.
bool safe_code(std::string_view code) {
    return code.find('/') == std::string_view::npos && code.find('\\') == std::string_view::npos &&
           code.find("..") == std::string_view::npos && code.find('\0') == std::string_view::npos;
}

fs::path lang_folder() { return fs::path(config::APP_PATH) / "lang"; }

// "lang/<code>.json", matched without regard to case as the file system of the catalogues' origin
// does (a listed "DE.JSON" must load as "de").
std::optional<fs::path> catalogue_path(const std::string& code) {
    std::error_code ec;
    const std::string wanted = code + ".json";
    fs::path exact = lang_folder() / wanted;
    if (fs::is_regular_file(exact, ec)) return exact;
    for (auto it = fs::directory_iterator(lang_folder(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (text::lower_ascii(it->path().filename().string()) == wanted) return it->path();
    }
    return std::nullopt;
}

std::shared_ptr<const Catalog> load_file(const std::string& code) {
    auto catalog = std::make_shared<Catalog>();
    if (!safe_code(code)) return catalog;
    const auto path = catalogue_path(code);
    if (!path) return catalog;
    const auto read = files::read_capped(path->string(), {.max_bytes = MAX_CATALOGUE_BYTES, .tag = "[i18n]"});
    if (!read.bytes) return catalog;
    const std::string& bytes = *read.bytes;
    // A byte-order mark is not skipped: it is part of the text, and JSON text cannot start with it.
    if (bytes.starts_with("\xEF\xBB\xBF")) return catalog;
    if (!text::is_valid_utf8(bytes)) return catalog;
    // A number beyond a double is a value like any other (a template that is not text speaks its key).
    auto doc = json_read::parse(bytes, {.max_bytes = MAX_CATALOGUE_BYTES}, json_read::HugeNumbers::infinity);
    if (!doc || !doc->is_object()) return catalog;
    for (auto& [k, v] : doc->items()) (*catalog)[k] = std::move(v);
    return catalog;
}

std::shared_ptr<const Catalog> cached_catalog(const std::string& code) {
    auto it = g_meta_cache.find(code);
    if (it != g_meta_cache.end()) return it->second;
    std::shared_ptr<const Catalog> c;
    try {
        c = load_file(code);
    } catch (...) {
        c = std::make_shared<Catalog>();
    }
    g_meta_cache.emplace(code, c);
    return c;
}

// A value that counts as empty when a plural form is chosen: null, false, zero, "", [] or {}.
bool is_empty_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::boolean: return !v.get<bool>();
        case Json::value_t::number_integer: return v.get<long long>() == 0;
        case Json::value_t::number_unsigned: return v.get<unsigned long long>() == 0;
        case Json::value_t::number_float: return v.get<double>() == 0.0;
        case Json::value_t::string: return v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return v.empty();
        default: return false;
    }
}

// The form of a catalogue template for a plural category; nullptr when none.
const Json* pick(const Json& tmpl, std::string_view form) {
    if (!tmpl.is_object()) return &tmpl;
    for (std::string_view name : {form, std::string_view("other")}) {
        auto it = tmpl.find(std::string(name));
        if (it != tmpl.end() && !is_empty_value(*it)) return &*it;
    }
    for (const auto& [k, v] : tmpl.items())
        if (v.is_string()) return &v;
    return nullptr;
}

// The English source reduced the same way: a text as it is; a plural pair as the object
// {"one": one, "other": other} would be.
std::string_view pick_source(std::string_view source) { return source; }
std::string_view pick_source(const Plural& source, std::string_view form) {
    if (form == "one" && !source.one.empty()) return source.one;
    if (!source.other.empty()) return source.other;
    return source.one;
}

template <class Source>
std::string translate(std::string_view key, const Source& source, const text::Params& params) {
    const std::string_view form = detail::plural_form(text::find(params, "count"));
    std::string_view english;
    if constexpr (std::is_same_v<Source, Plural>)
        english = pick_source(source, form);
    else
        english = pick_source(source);

    std::string tmpl;
    const Catalog& cat = g_catalog ? *g_catalog : EMPTY_CATALOG;
    auto it = cat.find(key);
    if (it == cat.end()) {
        tmpl = english;
    } else {
        const Json* picked = pick(it->second, form);
        // A template that yields no text (a number, a list, nothing) speaks the key.
        tmpl = picked && picked->is_string() ? picked->get<std::string>() : std::string(key);
    }
    try {
        return text::format(tmpl, params);
    } catch (...) {
        // Silent: a template that cannot be filled falls back to English, then to the text as it stands.
    }
    // A translation that cannot be filled is spoken in English; English that cannot be filled is
    // spoken as it stands.
    if (english != tmpl) {
        try {
            return text::format(english, params);
        } catch (...) {
            // Silent: spoken as it stands, below.
        }
    }
    return tmpl;
}

void record_change(const std::string& code, const std::source_location& where) {
    try {
        blackbox::bc("i18n language -> " + code + " (from " + blackbox::call_site(where) + ")");
    } catch (...) {
        // Silent: a breadcrumb is best effort.
    }
}

}  // namespace

namespace detail {

std::string_view plural_form(const text::Value* count) {
    if (!count) return "one";
    bool one = false;
    if (auto b = std::get_if<bool>(count)) {
        one = *b;
    } else if (auto i = std::get_if<long long>(count)) {
        one = *i == 1 || *i == -1;
    } else if (auto d = std::get_if<double>(count)) {
        one = std::isfinite(*d) && std::fabs(std::trunc(*d)) == 1.0;
    } else if (auto s = std::get_if<std::string>(count)) {
        // A decimal whole number with blanks around it, as a whole-number reader takes it:
        // optional sign, digits, single underscores between digits.
        std::string_view v = trim(*s);
        if (!v.empty() && (v.front() == '+' || v.front() == '-')) v.remove_prefix(1);
        std::string digits;
        bool ok = !v.empty();
        for (std::size_t k = 0; ok && k < v.size(); ++k) {
            if (std::isdigit(static_cast<unsigned char>(v[k])))
                digits += v[k];
            else
                ok = v[k] == '_' && k > 0 && k + 1 < v.size() &&
                     std::isdigit(static_cast<unsigned char>(v[k - 1])) &&
                     std::isdigit(static_cast<unsigned char>(v[k + 1]));
        }
        if (ok) {
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
            one = digits == "1";
        }
    }
    return one ? "one" : "other";
}

void reset() {
    g_lang = "en";
    g_catalog.reset();
    g_meta_cache.clear();
}

}  // namespace detail

std::string t(std::string_view key, std::string_view source, const text::Params& params) {
    try {
        return translate(key, source, params);
    } catch (...) {
        return std::string(source);
    }
}

std::string t(std::string_view key, const Plural& source, const text::Params& params) {
    try {
        return translate(key, source, params);
    } catch (...) {
        return std::string(source.other);
    }
}

bool set_language(std::string_view code, std::source_location where) {
    const std::string wanted = text::lower_ascii(trim(code.empty() ? std::string_view("en") : code));
    if (wanted != g_lang) record_change(wanted, where);
    if (wanted == "en") {
        g_lang = "en";
        g_catalog.reset();
        return true;
    }
    auto catalog = cached_catalog(wanted);
    if (catalog->empty()) return false;
    g_lang = wanted;
    g_catalog = std::move(catalog);
    return true;
}

std::string current_language() { return g_lang; }

std::vector<std::string> available_languages() {
    std::set<std::string> codes{"en"};
    std::error_code ec;
    for (auto it = fs::directory_iterator(lang_folder(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = text::lower_ascii(it->path().filename().string());
        if (name.size() > 5 && name.ends_with(".json")) codes.insert(name.substr(0, name.size() - 5));
    }
    return {codes.begin(), codes.end()};
}

std::string language_name(std::optional<std::string_view> code) {
    const std::string c = text::lower_ascii(code && !code->empty() ? *code : std::string_view(g_lang));
    if (c == "en") return "English";
    try {
        auto catalog = cached_catalog(c);
        auto meta = catalog->find("_meta");
        if (meta != catalog->end() && meta->second.is_object()) {
            auto name = meta->second.find("language");
            if (name != meta->second.end() && !is_empty_value(*name)) {
                if (name->is_string()) return name->get<std::string>();
                if (name->is_boolean()) return name->get<bool>() ? "True" : "False";
                if (name->is_number_float()) return text::repr(name->get<double>());
                return name->dump();
            }
        }
    } catch (...) {
        // Silent: a catalogue that cannot be read names its language by its code.
    }
    return c;
}

math::FloorWords floor_words() { return {t("floor.above", " Above"), t("floor.below", " Below")}; }

const Api& api() {
    static const Api table{
        .t = &t,         // the entry's type picks the overload
        .t_plural = &t,
        .set_language = &set_language,
    };
    return table;
}

}  // namespace i18n
