// The weapon tick, firing (single shots, rapid fire, bursts and melee swings), the lob charge with
// throwing, and the bayonet. Every counter is in primary ticks and only the weapon tick counts it
// down; the lob charge alone runs on the monotonic clock.
#include <algorithm>
#include <cmath>
#include <string>

#include "combat/weapons/weapons_internal.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/session.h"
#include "systems/haptics.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "systems/world_clock.h"
#include "utils/text.h"

namespace weapons::detail {

namespace {

void rumble(const WeaponDefinition& data) {
    const Rumble r = weapon_rumble(data);
    haptics::weapon_fire(r.heavy, r.light, r.ms);
}

// Plays the weapon's sound of `kind` and hands back (folder, stem, pitch) for the relay.
std::tuple<std::string, std::string, double> play_kind(const WeaponDefinition& data, const std::string& kind,
                                                       const std::string& mode = "") {
    auto sound = weapon_sound(data, kind, mode);
    const auto& [folder, stem, pitch] = sound;
    play_weapon_sound(folder, stem, 1.0, pitch);
    return sound;
}

// The empty click: played, relayed, and the fire cool-down of a refusal.
void empty_click(GameSession* session, const WeaponDefinition& data, const std::string& mode) {
    const auto [folder, stem, pitch] = play_kind(data, "empty", mode);
    gs->firecooldown = REFUSED_COOLDOWN;
    if (session) session->send_weapon_sound(stem, folder, pitch);
}

// The rounds of a burst trigger word ("burst" alone: 3). A count that is not plain decimal digits
// reads as the default too.
int burst_rounds(const std::string& trigger) {
    // Skips the five letters of "burst", so the caller must have checked the prefix; "burst5"
    // leaves "5".
    const std::string rest = trigger.substr(5);
    // Six digits at most keep the value within an int, so `std::stoi` cannot throw.
    if (rest.empty() || rest.size() > 6 || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return DEFAULT_BURST;
    return std::stoi(rest);
}

}  // namespace

double now() { return world_clock::monotonic_s(); }

bool is_charging() { return state().charging; }

// A repeated call during a charge keeps the first start time, so the charge is not restarted.
void start_charge() {
    State& st = state();
    if (st.charging) return;
    st.charging = true;
    st.charge_start = now();
}

// The less stamina was available, the longer the wait: a cool-down of 10 at factor 0.5 becomes 20.
// The lower bound on the factor limits how far it can stretch.
int stretched_cooldown(double cooldown, double factor) {
    const double stretched = std::nearbyint(cooldown / std::max(factor, MIN_STAMINA_FACTOR));
    // Written as a negation so that a NaN also ends up as 1.
    if (!(stretched >= 1.0)) return 1;
    // Capped before the cast, because converting a double beyond the int range is undefined.
    return stretched >= 1e9 ? 1'000'000'000 : static_cast<int>(stretched);
}

// `name` must not refer to the inventory's own storage, because removing the last item can change
// that slot before the name is sent and spoken. Both callers pass a copy.
void throw_weapon(GameSession* session, const std::string& name, const WeaponDefinition& data, double frac) {
    GameState& s = *gs;
    // Cleared before the checks, so every way out ends the charge and the weapon tick cannot throw
    // on it again.
    state().charging = false;
    if (s.firecooldown > 0 || s.reloading > 0) return;  // the charge is lost
    if (s.ammo <= 0) {
        empty_click(session, data, "");
        return;
    }
    // A thrown weapon uses up an inventory item and is recounted over what remains; any other
    // lobbing weapon spends a round of its clip.
    if (data.thrown) {
        inventory::remove_item(s.myweapon, 1);
        s.ammo = inventory::count_item(name);
        s.ammo2 = s.ammo;
    } else {
        --s.ammo;
        store_clip();
    }
    s.firecooldown = data.cooldown;
    play_kind(data, "fire");
    if (session)
        session->send_shoot(0.0, data.hit_type.empty() ? "Bullet" : data.hit_type,
                            data.noise != 0.0 ? data.noise : 1.0, name, &data, "", frac);
    if (data.thrown && s.ammo <= 0) {
        unequip_weapon();
        speech::sayit(texts::out_of({{"name", text::lower_ascii(name)}}));
    }
}

// Checks only the clip; cool-down, reload, mode and trigger are the caller's business. False means
// the clip was empty and the click was played instead.
bool fire_round(GameSession* session, const std::string& name, const WeaponDefinition& data, const std::string& mode) {
    GameState& s = *gs;
    const ModeVariant& variant = mode_variant(name, data, mode);
    // A mode's own damage replaces the weapon's, and only without one does its multiplier apply:
    // 40 with a multiplier of 0.5 gives 20.
    double damage = data.damage;
    if (variant.damage)
        damage = *variant.damage;
    else if (variant.damage_mult)
        damage *= *variant.damage_mult;
    const std::string hit_type = variant.hit_type.value_or(data.hit_type);
    // A noise of 0 in the weapon's definition counts as not set and gets the default, while a
    // mode's noise is used as it stands, even 0.
    const double noise = variant.noise.value_or(data.noise != 0.0 ? data.noise : DEFAULT_NOISE);

    if (data.ammo_type.empty()) {  // a swing: no round, maybe stamina
        play_kind(data, "fire", mode);
        rumble(data);
        // Zombies pay no stamina, so their swings keep full damage and the plain cool-down.
        const double cost = s.is_zombie ? 0.0 : data.stamina;
        if (cost > 0.0) {
            // The factor returned for the stamina spent weakens the blow and lengthens the wait
            // together: 0.5 halves the damage and roughly doubles the cool-down.
            const double factor = stamina::spend(cost);
            damage *= factor;
            s.firecooldown = stretched_cooldown(data.cooldown, factor);
        } else {
            s.firecooldown = data.cooldown;
        }
        if (session) session->send_shoot(damage, hit_type, noise, name, &data, mode);
        return true;
    }
    if (s.ammo <= 0) {
        empty_click(session, data, mode);
        return false;
    }
    --s.ammo;
    // Remembered with each shot, so switching weapons at any moment brings back the right count.
    store_clip();
    s.firecooldown = data.cooldown;
    play_kind(data, "fire", mode);
    rumble(data);
    if (session) session->send_shoot(damage, hit_type, noise, name, &data, mode);
    return true;
}

// Uses no round and ignores the firing mode, but shares the cool-down with firing: a thrust delays
// the next shot and a shot delays the next thrust.
bool bayonet_thrust(GameSession* session) {
    GameState& s = *gs;
    if (s.cycletype != 0 || s.isdead || s.myweapon == 0 || s.firecooldown > 0 || s.reloading > 0) return false;
    const auto eq = equipped();
    if (!eq) return false;
    const std::string name = eq->name;
    const WeaponDefinition& data = *eq->data;
    if (!data.bayonet) {
        speech::sayit(texts::no_bayonet(), true, false);
        s.firecooldown = REFUSED_COOLDOWN;
        return false;
    }
    play_kind(data, "fire", "bayonet");
    rumble(data);
    const Bayonet& b = *data.bayonet;
    double damage = b.damage.value_or(20.0);
    // A cool-down of 0 counts as not given and becomes 5 ticks.
    const double cooldown = b.cooldown && *b.cooldown != 0 ? static_cast<double>(*b.cooldown) : 5.0;
    const double cost = b.stamina.value_or(0.0);
    int cd = static_cast<int>(std::clamp(cooldown, -1e9, 1e9));
    if (cost > 0.0) {
        const double factor = stamina::spend(cost);
        damage *= factor;
        // Stretched from the unrounded cool-down, replacing the plain value set above.
        cd = stretched_cooldown(cooldown, factor);
    }
    s.firecooldown = cd;
    if (session)
        session->send_shoot(damage, b.hit_type.value_or("Knife"), b.noise.value_or(3.0), name, &data, "bayonet");
    return true;
}

}  // namespace weapons::detail

namespace weapons {

using namespace detail;

// Counters go down before the burst is continued, so a cool-down of 3 puts the next round exactly
// three ticks later. A reload that ends in this tick also completes before that check.
void tick_weapons(GameSession* session) {
    GameState& s = *gs;
    if (s.firecooldown > 0) --s.firecooldown;
    if (s.cooldown > 0) --s.cooldown;
    if (s.reloading > 0) {
        --s.reloading;
        // Inside the countdown, so the reload finishes once, on the step from 1 to 0, and not on
        // every idle tick.
        if (s.reloading == 0) finish_reload(session);
    }
    if (state().burst_left > 0 && s.firecooldown == 0 && s.reloading == 0) handle_fire(session, false);
    tick_scope();
}

// `pressed` marks a fresh pull; false is a continuation, such as the burst rounds from
// `tick_weapons`. Refusals are spoken only for a fresh pull, so continuations stay silent. The
// result is true only when a round or swing went off, so starting or throwing a lob returns false.
bool handle_fire(GameSession* session, bool pressed) {
    GameState& s = *gs;
    if (s.cycletype != 0 || s.isdead || s.burrowed) return false;
    if (s.myweapon == 0 || s.firecooldown > 0 || s.reloading > 0) return false;
    const auto eq = equipped();
    if (!eq) return false;
    // Copied because a throw may remove the item that the name belongs to.
    const std::string name = eq->name;
    const WeaponDefinition& data = *eq->data;
    if (data.carry) return false;
    if (!can_fire_now(name, data)) {
        if (pressed) {
            say_cannot_fire(data);
            s.firecooldown = REFUSED_COOLDOWN;
        }
        return false;
    }
    if (name == "Summoner") {
        if (const auto reason = summoner_block()) {
            if (pressed) {
                speech::sayit(*reason, true, false);
                s.firecooldown = REFUSED_COOLDOWN;
            }
            return false;
        }
    }
    State& st = state();
    // A press only starts the charge. Later calls throw at full strength once the time is up; an
    // earlier release goes through `release_lob_charge`.
    if (data.lob) {
        if (pressed)
            start_charge();
        else if (st.charging && now() - st.charge_start >= CHARGE_MAX_S)
            throw_weapon(session, name, data, 1.0);
        return false;
    }
    // "semi" needs a fresh pull for each shot and a burst runs on its counter. Any other trigger
    // word fires on each call that gets this far, paced by the cool-down.
    const std::string trigger = current_trigger(name, data);
    const bool burst = trigger.starts_with("burst");
    if (trigger == "semi") {
        if (!pressed) return false;
    } else if (burst) {
        if (pressed && st.burst_left <= 0) st.burst_left = burst_rounds(trigger);
        if (st.burst_left <= 0) return false;
    }
    const bool fired = fire_round(session, name, data, current_mode(name, data));
    if (burst) {
        if (fired) {
            // The last round replaces the normal cool-down with a longer pause: 3 becomes 8.
            if (--st.burst_left <= 0) s.firecooldown = data.cooldown * 2 + 2;
        } else {
            // An empty clip ends the burst; otherwise the weapon tick would go on clicking for the
            // remaining rounds.
            st.burst_left = 0;
        }
    }
    // A fresh pull waits one tick longer than a continued shot, so a cool-down of 3 becomes 4.
    if (pressed && fired) ++s.firecooldown;
    return fired;
}

void handle_bayonet(GameSession* session) { bayonet_thrust(session); }

// Tells whether the weapon in hand has a bayonet, not whether a thrust would succeed now:
// cool-down and reload are not considered.
bool can_bayonet() {
    if (gs->cycletype != 0 || gs->myweapon == 0) return false;
    const auto eq = equipped();
    return eq && eq->data->bayonet.has_value();
}

// Does nothing if the weapon tick has already thrown at full charge, so one hold gives one throw.
void release_lob_charge(GameSession* session) {
    State& st = state();
    if (!st.charging) return;
    const double held = now() - st.charge_start;
    // Dropped before the weapon is checked, so a charge does not survive a change to a weapon that
    // cannot lob.
    st.charging = false;
    if (gs->myweapon == 0) return;
    const auto eq = equipped();
    if (!eq || !eq->data->lob) return;
    const double frac = std::max(std::min(held / CHARGE_MAX_S, 1.0), 0.0);
    throw_weapon(session, std::string(eq->name), *eq->data, frac);
}

}  // namespace weapons
