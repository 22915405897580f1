// The server's weapon definitions read from the game start into the weapon table's records: one pass
// over each definition's members, each value read where it lies in the message.
#include "network/weapon_definitions.h"

#include <array>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "network/connection.h"
#include "network/message.h"
#include "utils/console.h"

namespace network {
namespace {

using weapons::Bayonet;
using weapons::ModeVariant;
using weapons::SoundEntries;
using weapons::SoundEntry;
using weapons::WeaponDefinition;

// A definition refused: names the weapon (or the definition's place) and the field.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Truth as the server means it: false, null, 0, "", [] and {} are false; so is a missing value.
bool truthy(const Value& v) {
    if (!v.present() || v.is_null()) return false;
    if (v.is_bool()) return v.boolean();
    if (v.is_number()) return v.num() != 0.0;
    if (v.is_string()) return !v.str().empty();
    return v.size() != 0;  // a list or an object
}

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(SPACE);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(SPACE) - b + 1);
}

// A whole number: a number's fraction cut toward zero, a text of decimal digits read.
std::optional<long long> whole_number(const Value& v) {
    if (v.is_number()) {
        if (std::fabs(v.num()) <= 9.0e18) return v.integer();
        // Beyond that only a number written as a whole number counts, and only within range.
        if (v.json().find_first_of(".eE") != std::string::npos) return std::nullopt;
        try {
            return v.integer();
        } catch (const BadMessage&) {
            return std::nullopt;
        }
    }
    if (!v.is_string()) return std::nullopt;
    const std::string_view s = trimmed(v.str());
    const std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size() || s.size() - i > 18) return std::nullopt;
    long long n = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        n = n * 10 + (s[k] - '0');
    }
    return s[0] == '-' ? -n : n;
}

// A number, or a text of a decimal number.
std::optional<double> number(const Value& v) {
    if (v.is_number()) {
        const double d = v.num();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (!v.is_string()) return std::nullopt;
    const std::string s(trimmed(v.str()));
    if (s.empty() || s.find_first_of("xX") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<int> whole_int(const Value& v) {
    const auto n = whole_number(v);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*n);
}

// A number other than 0 (a text does not count).
std::optional<double> given_range(const Value& v) {
    if (!v.is_number() || v.num() == 0.0) return std::nullopt;
    return v.num();
}

std::optional<std::string> text_of(const Value& v) {
    return v.is_string() ? std::optional<std::string>(std::string(v.str())) : std::nullopt;
}

// The members of a map the reader knows, each its first member of that name (as everywhere in the
// reader); `keys` lists the names in the order of their indexes. One object serves map after map.
template <std::size_t N>
class Members {
public:
    explicit Members(const std::array<std::string_view, N>& keys) : keys_(keys) {}

    void read(const Value& object) {
        place_.fill(NONE);
        std::uint8_t found = 0;
        object.for_each_field([&](std::string_view key, const Value& v) {
            for (std::size_t i = 0; i < N; ++i)
                if (key.size() == keys_[i].size() && key == keys_[i]) {
                    if (place_[i] == NONE) {
                        values_[found] = v;
                        place_[i] = found++;
                    }
                    return;
                }
        });
    }
    // The member of index `i` (absent when the map has none).
    const Value& operator[](std::size_t i) const { return place_[i] == NONE ? absent_ : values_[place_[i]]; }

private:
    static constexpr std::uint8_t NONE = 0xFF;
    static_assert(N < NONE);
    const std::array<std::string_view, N>& keys_;
    std::array<std::uint8_t, N> place_{};
    std::array<Value, N> values_{};
    Value absent_{};
};

// Calls f(key, value) for the first member of each name of an object.
template <class F>
void for_each_first(const Value& object, F&& f) {
    constexpr std::size_t FEW = 8;  // beyond this many members the names go into a hash set
    if (object.size() <= FEW) {
        std::array<std::string_view, FEW> seen{};
        std::size_t n = 0;
        object.for_each_field([&](std::string_view key, const Value& v) {
            for (std::size_t i = 0; i < n; ++i)
                if (seen[i] == key) return;
            seen[n++] = key;
            f(key, v);
        });
        return;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(object.size());
    object.for_each_field([&](std::string_view key, const Value& v) {
        if (seen.insert(key).second) f(key, v);
    });
}

// A map of sound entries {"folder", "file", "pitch"} by kind; what is not an object gives none.
SoundEntries read_sounds(const Value& sounds) {
    SoundEntries out;
    if (!sounds.is_object()) return out;
    static constexpr std::array<std::string_view, 3> KEYS = {"folder", "file", "pitch"};
    Members<3> m(KEYS);
    for_each_first(sounds, [&](std::string_view kind, const Value& entry) {
        if (!entry.is_object() || entry.size() == 0) return;
        m.read(entry);
        SoundEntry e{.kind = std::string(kind)};
        if (m[0].is_string()) e.folder = std::string(m[0].str());
        if (m[1].is_string()) e.file = std::string(m[1].str());
        if (const auto p = number(m[2]); p && *p != 0.0) e.pitch = *p;
        out.push_back(std::move(e));
    });
    return out;
}

ModeVariant read_variant(std::string_view key, const Value& variant) {
    ModeVariant out{.key = std::string(key)};
    if (!variant.is_object()) return out;
    enum { CLIP, SPEED_MULT, DAMAGE, DAMAGE_MULT, HIT_TYPE, NOISE, RANGE, PELLETS, SOUNDS, COUNT };
    static constexpr std::array<std::string_view, COUNT> KEYS = {
        "clip", "speedMult", "damage", "damageMult", "hitType", "noise", "range", "pellets", "sounds"};
    Members<COUNT> m(KEYS);
    m.read(variant);
    out.clip = whole_int(m[CLIP]);
    out.speed_mult = number(m[SPEED_MULT]);
    out.damage = number(m[DAMAGE]);
    out.damage_mult = number(m[DAMAGE_MULT]);
    out.hit_type = text_of(m[HIT_TYPE]);
    out.noise = number(m[NOISE]);
    out.range = given_range(m[RANGE]);
    out.pellets = truthy(m[PELLETS]);
    out.sounds = read_sounds(m[SOUNDS]);
    return out;
}

Bayonet read_bayonet(const Value& bayonet) {
    enum { DAMAGE, COOLDOWN, STAMINA, HIT_TYPE, NOISE, RANGE, SOUNDS, COUNT };
    static constexpr std::array<std::string_view, COUNT> KEYS = {"damage", "cooldown", "stamina", "hitType",
                                                                 "noise",  "range",    "sounds"};
    Members<COUNT> m(KEYS);
    m.read(bayonet);
    return Bayonet{.damage = number(m[DAMAGE]),
                   .cooldown = whole_number(m[COOLDOWN]),
                   .stamina = number(m[STAMINA]),
                   .hit_type = text_of(m[HIT_TYPE]),
                   .noise = number(m[NOISE]),
                   .range = given_range(m[RANGE]),
                   .sounds = read_sounds(m[SOUNDS])};
}

// A trigger word "burst" followed by anything but a count in decimal digits has no round count.
bool usable_trigger(std::string_view word) {
    if (!word.starts_with("burst")) return true;
    const std::string_view rest = word.substr(5);
    if (rest.size() > 9) return false;  // beyond nine digits the count would not fit a whole number
    for (char c : rest)
        if (c < '0' || c > '9') return false;
    return true;
}

// The members of a definition, in the order they are read.
enum Field {
    NAME, FOLDER, CLASS, CLIP, COOLDOWN, RELOAD_TICKS, AMMO, DAMAGE, HIT_TYPE, NOISE, RANGE, HEAL, SOUNDS,
    TRIGGER, MODES, BAYONET, STAMINA, REQUIRE_MODE, NO_FIRE, SPEED_MULT, LOB, THROWN, FIELD_COUNT
};
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_KEYS = {
    "name",   "folder", "class",   "clip",    "cooldown", "reloadTicks", "ammo",        "damage",
    "hitType", "noise", "range",   "heal",    "sounds",   "trigger",     "modes",       "bayonet",
    "stamina", "requireMode", "noFire", "speedMult", "lob", "thrown"};

// One definition's members, read again for each definition.
class Definition {
public:
    void read(const Value& def) { m_.read(def); }
    const Value& operator[](Field f) const { return m_[f]; }
    void name(std::string_view n) { name_ = n; }

    [[noreturn]] void refuse(Field f, const std::string& why) const {
        throw Refusal("weapon \"" + std::string(name_) + "\": \"" + std::string(FIELD_KEYS[f]) + "\" " + why);
    }

    std::string text(Field f, std::string_view fallback) const {
        const Value& v = m_[f];
        if (!v.present()) return std::string(fallback);
        if (!v.is_string()) refuse(f, "is not a text");
        return std::string(v.str());
    }
    // Whole number: a fraction cut toward zero, a text of a whole decimal number read.
    int whole(Field f, int fallback) const { return m_[f].present() ? whole_of(f, m_[f]) : fallback; }
    int whole_of(Field f, const Value& v) const {
        if (!(v.is_number() || v.is_string())) refuse(f, "is not a number");
        const auto n = whole_int(v);
        if (!n) refuse(f, "is not a whole number");
        return *n;
    }
    double num(Field f, double fallback) const { return m_[f].present() ? num_of(f, m_[f]) : fallback; }
    double num_of(Field f, const Value& v) const {
        if (!(v.is_number() || v.is_string())) refuse(f, "is not a number");
        const auto n = number(v);
        if (!n) refuse(f, "is not a number");
        return *n;
    }
    // The value when it is true; a false one reads as not given.
    const Value* given(Field f) const { return truthy(m_[f]) ? &m_[f] : nullptr; }
    bool flag(Field f) const { return truthy(m_[f]); }

private:
    Members<FIELD_COUNT> m_{FIELD_KEYS};
    std::string_view name_;
};

// Fills `d`, a record that holds the defaults.
void convert(const Definition& c, std::string_view name, WeaponDefinition& d) {
    d.folder = c.text(FOLDER, "");
    d.cls = c.whole(CLASS, weapons::CLS_SPECIAL);
    d.clip = c.whole(CLIP, 0);
    d.cooldown = c.whole(COOLDOWN, 3);
    d.reload_ticks = c.whole(RELOAD_TICKS, 25);
    if (const Value* ammo = c.given(AMMO)) {
        if (!ammo->is_string()) c.refuse(AMMO, "is not a text");
        d.ammo_type = std::string(ammo->str());
    }
    d.damage = c.num(DAMAGE, 10);
    d.hit_type = c.text(HIT_TYPE, "Bullet");
    d.noise = c.num(NOISE, 8);
    if (const Value* range = c.given(RANGE)) d.range = c.num_of(RANGE, *range);
    if (const Value* heal = c.given(HEAL)) d.heal = c.whole_of(HEAL, *heal);
    if (const Value* sounds = c.given(SOUNDS)) {
        if (!sounds->is_object()) c.refuse(SOUNDS, "is not an object");
        d.sounds = read_sounds(*sounds);
    }
    if (const Value* trigger = c.given(TRIGGER)) {
        if (!trigger->is_array()) c.refuse(TRIGGER, "is not a list");
        d.trigger.reserve(trigger->size());
        trigger->for_each([&](const Value& w) {
            if (!w.is_string()) c.refuse(TRIGGER, "holds a word that is not a text");
            const std::string_view word = w.str();
            if (usable_trigger(word))
                d.trigger.emplace_back(word);
            else
                console::line("[Net] Weapon \"" + std::string(name) + "\": trigger \"" + std::string(word) +
                             "\" has no round count; left out");
        });
    } else {
        d.trigger = {"semi"};
    }
    if (const Value* modes = c.given(MODES)) {
        if (!modes->is_object()) c.refuse(MODES, "is not an object");
        for_each_first(*modes, [&](std::string_view key, const Value& variant) {
            if (!variant.is_null() && !variant.is_object())
                c.refuse(MODES, "gives the mode \"" + std::string(key) + "\" no map");
            d.modes.push_back(read_variant(key, variant));
        });
    }
    if (const Value* bayonet = c.given(BAYONET)) {
        if (!bayonet->is_object()) c.refuse(BAYONET, "is not an object");
        d.bayonet = read_bayonet(*bayonet);
    }
    if (const Value* stamina = c.given(STAMINA)) d.stamina = c.num_of(STAMINA, *stamina);
    if (const Value* req = c.given(REQUIRE_MODE)) {
        if (!req->is_string()) c.refuse(REQUIRE_MODE, "is not a text");
        d.require_mode = std::string(req->str());
    }
    d.no_fire = c.flag(NO_FIRE);
    if (const Value* speed = c.given(SPEED_MULT)) d.speed_mult = c.num_of(SPEED_MULT, *speed);
    if (d.speed_mult == 0.0) d.speed_mult = 1.0;
    d.lob = c.flag(LOB);
    d.thrown = c.flag(THROWN);
}

}  // namespace

std::optional<weapons::WeaponTable> read_weapon_definitions(const Value& defs) {
    weapons::WeaponTable fresh;
    try {
        if (truthy(defs) && !defs.is_array()) throw Refusal("the weapon list is not a list");
        if (defs.is_array()) {
            fresh.reserve(defs.size() + weapons::CARRIED_ROWS);
            std::size_t place = 0;
            Definition c;
            defs.for_each([&](const Value& def) {
                ++place;
                if (!def.is_object()) throw Refusal("weapon definition " + std::to_string(place) + " is not an object");
                c.read(def);
                const Value& name = c[NAME];
                if (!truthy(name)) return;
                if (!name.is_string())
                    throw Refusal("weapon definition " + std::to_string(place) + ": \"name\" is not a text");
                c.name(name.str());
                // Read into the record at its place: a name given again starts from the defaults.
                const std::size_t before = fresh.size();
                WeaponDefinition& row = fresh[std::string(name.str())];
                if (fresh.size() == before) row = WeaponDefinition{};
                convert(c, name.str(), row);
            });
        }
    } catch (const Refusal& e) {
        console::line(std::string("[Net] Weapon definitions refused, the weapon table is unchanged: ") + e.what());
        return std::nullopt;
    }
    return fresh;
}

}  // namespace network
