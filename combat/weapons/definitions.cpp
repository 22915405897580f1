// The server's weapon definitions: each definition becomes a record with the program's field names,
// and the table is refilled in place with them (then "Crate"), all or nothing.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "combat/weapons/weapons_internal.h"

namespace weapons {
namespace {

using detail::console;

// A definition refused: names the weapon (or the definition's place) and the field.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Truth as the server means it: false, null, 0, "", [] and {} are false.
bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return true;
}

// The value of `key`, or `fallback` when the definition does not have the key.
Json get(const Json& def, const char* key, const Json& fallback) {
    const auto it = def.find(key);
    return it == def.end() ? fallback : *it;
}

class Converter {
public:
    Converter(const Json& def, std::string label) : def_(def), label_(std::move(label)) {}

    [[noreturn]] void refuse(const char* key, const std::string& why) const {
        throw Refusal("weapon " + label_ + ": \"" + key + "\" " + why);
    }

    std::string text(const char* key, const Json& fallback) const {
        const Json v = get(def_, key, fallback);
        if (!v.is_string()) refuse(key, "is not a text");
        return v.get<std::string>();
    }
    // Whole number: a fraction cut toward zero, a text of a whole decimal number read.
    int whole(const char* key, const Json& fallback) const { return whole_of(key, get(def_, key, fallback)); }
    int whole_of(const char* key, const Json& v) const {
        if (v.is_boolean() || !(v.is_number() || v.is_string())) refuse(key, "is not a number");
        const auto n = detail::whole_number(v);
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            refuse(key, "is not a whole number");
        return static_cast<int>(*n);
    }
    double num(const char* key, const Json& fallback) const { return num_of(key, get(def_, key, fallback)); }
    double num_of(const char* key, const Json& v) const {
        if (v.is_boolean() || !(v.is_number() || v.is_string())) refuse(key, "is not a number");
        const auto n = detail::number(v);
        if (!n) refuse(key, "is not a number");
        return *n;
    }
    // Any false value becomes `zero` first.
    Json falsy_to(const char* key, const Json& zero) const {
        const Json v = get(def_, key, nullptr);
        return truthy(v) ? v : zero;
    }
    bool flag(const char* key) const { return truthy(get(def_, key, false)); }

private:
    const Json& def_;
    std::string label_;
};

// A trigger word "burst" followed by anything but a count in decimal digits has no round count.
bool usable_trigger(const std::string& word) {
    if (!word.starts_with("burst")) return true;
    const std::string rest = word.substr(5);
    if (rest.size() > 9) return false;  // beyond nine digits the count would not fit a whole number
    for (char c : rest)
        if (c < '0' || c > '9') return false;
    return true;
}

WeaponDefinition convert(const Json& def, const std::string& name) {
    const Converter c(def, "\"" + name + "\"");
    WeaponDefinition d;
    d.folder = c.text("folder", "");
    d.cls = c.whole("class", CLS_SPECIAL);
    d.clip = c.whole("clip", 0);
    d.cooldown = c.whole("cooldown", 3);
    d.reload_ticks = c.whole("reloadTicks", 25);
    {
        const Json ammo = c.falsy_to("ammo", nullptr);
        if (!ammo.is_null() && !ammo.is_string()) c.refuse("ammo", "is not a text");
        d.ammo_type = ammo.is_string() ? ammo.get<std::string>() : "";
    }
    d.damage = c.num("damage", 10);
    d.hit_type = c.text("hitType", "Bullet");
    d.noise = c.num("noise", 8);
    d.range = c.num_of("range", c.falsy_to("range", 0));
    d.heal = c.whole_of("heal", c.falsy_to("heal", 0));
    d.sounds = c.falsy_to("sounds", Json::object());
    if (!d.sounds.is_object()) c.refuse("sounds", "is not an object");
    {
        const Json trig = c.falsy_to("trigger", Json::array({"semi"}));
        if (!trig.is_array()) c.refuse("trigger", "is not a list");
        for (const Json& w : trig) {
            if (!w.is_string()) c.refuse("trigger", "holds a word that is not a text");
            const std::string word = w.get<std::string>();
            if (usable_trigger(word))
                d.trigger.push_back(word);
            else
                console("[Net] Weapon \"" + name + "\": trigger \"" + word + "\" has no round count; left out");
        }
    }
    d.modes = c.falsy_to("modes", Json::object());
    if (!d.modes.is_object()) c.refuse("modes", "is not an object");
    for (const auto& [mode, variant] : d.modes.items())
        if (!variant.is_null() && !variant.is_object()) c.refuse("modes", "gives the mode \"" + mode + "\" no map");
    d.bayonet = c.falsy_to("bayonet", nullptr);
    if (!d.bayonet.is_null() && !d.bayonet.is_object()) c.refuse("bayonet", "is not an object");
    d.stamina = c.num_of("stamina", c.falsy_to("stamina", 0));
    {
        const Json req = c.falsy_to("requireMode", "");
        if (!req.is_string()) c.refuse("requireMode", "is not a text");
        d.require_mode = req.get<std::string>();
    }
    d.no_fire = c.flag("noFire");
    d.speed_mult = c.num_of("speedMult", c.falsy_to("speedMult", 0));
    if (d.speed_mult == 0.0) d.speed_mult = 1.0;
    d.lob = c.flag("lob");
    d.thrown = c.flag("thrown");
    return d;
}

}  // namespace

void apply_server_definitions(const Json& defs) {
    OrderedMap<std::string, WeaponDefinition> fresh;
    try {
        if (truthy(defs) && !defs.is_array()) throw Refusal("the weapon list is not a list");
        if (defs.is_array()) {
            fresh.reserve(defs.size());
            std::size_t place = 0;
            for (const Json& def : defs) {
                ++place;
                if (!def.is_object()) throw Refusal("weapon definition " + std::to_string(place) + " is not an object");
                const Json name = get(def, "name", "");
                if (!truthy(name)) continue;
                if (!name.is_string())
                    throw Refusal("weapon definition " + std::to_string(place) + ": \"name\" is not a text");
                const std::string n = name.get<std::string>();
                fresh.insert_or_assign(n, convert(def, n));
            }
        }
    } catch (const Refusal& e) {
        console(std::string("[Net] Weapon definitions refused, the weapon table is unchanged: ") + e.what());
        return;
    }
    if (fresh.empty()) return;
    WeaponTable& table = WEAPON_DATA();
    table.clear();
    table.reserve(fresh.size() + detail::carry_items().size());
    for (auto& [name, row] : fresh) table.insert_or_assign(name, std::move(row));
    for (const auto& [name, row] : detail::carry_items()) table.insert_or_assign(name, row);
    console("[Net] Using " + std::to_string(fresh.size()) + " weapon definitions from server");
}

}  // namespace weapons
