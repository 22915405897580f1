#include "systems/stamina/stamina.h"

#include <algorithm>
#include <cmath>

#include "combat/weapons/weapons.h"
#include "game_state.h"

namespace stamina {
namespace {

// Points drained per tick while running (2.0 a second).
constexpr double RUN_DRAIN = 0.14;
// Per still tick of the second wind: added to the current amount and taken from the ceiling.
constexpr double CONVERGE = 0.441;
// Per still tick once current and ceiling have met: added to both (3.4 a second).
constexpr double RECOVER = 0.238;
// A drain or a swing never leaves the current amount below this share of the present ceiling.
constexpr double FLOOR = 0.3;
// The present ceiling is never worn below this share of the full ceiling.
constexpr double MAX_FLOOR = 0.5;
// Panicking drains this many times the running drain (0.21 a tick)...
constexpr double PANIC_DRAIN_MULT = 1.5;
// ...and this share of each panic drain also comes off the present ceiling.
constexpr double PANIC_MAX_RATIO = 0.75;
// Primary ticks without recovery after a swing (about 2.03 s).
constexpr int SWING_DELAY = 29;
// Carrying the crate drains this much faster.
constexpr double CARRY_DRAIN_MULT = 1.1;

double g_cur = CAP;
double g_max = CAP;
int g_exert = 0;

// The full ceiling: CAP plus the spawn bonus; a bonus that is not a finite number counts as none.
double cap() {
    const double bonus = gs ? gs->spawn_stamina_bonus : 0.0;
    return CAP + (std::isfinite(bonus) ? bonus : 0.0);
}

double min_max() { return MAX_FLOOR * cap(); }

// 1.1 while the equipped item's weapon row carries (the crate); 1.0 otherwise.
double carry_drain_mult() {
    const int slot = gs->myweapon;
    if (slot <= 0 || slot >= ITEM_SLOTS) return 1.0;
    const weapons::WeaponTable& table = weapons::WEAPON_DATA();
    const auto it = table.find(gs->item[static_cast<std::size_t>(slot)]);
    return it != table.end() && it->second.carry ? CARRY_DRAIN_MULT : 1.0;
}

}  // namespace

void reset() {
    g_cur = g_max = cap();
    g_exert = 0;
}

void seed(double cur, double max_) {
    if (!std::isfinite(cur)) cur = 0.0;
    if (!std::isfinite(max_)) max_ = 0.0;
    if (cur <= 0.0 || max_ <= 0.0) {
        reset();
        return;
    }
    g_max = std::min(cap(), std::max(max_, min_max()));
    g_cur = std::min(cur, g_max);
    g_exert = 0;
}

std::pair<double, double> bars() { return {g_cur, g_max}; }

double factor() {
    if (g_max <= 0.0) return 1.0;
    return std::min(g_cur / g_max, 1.0);
}

std::tuple<double, double, double> status() { return {factor(), g_cur, cap()}; }

double spend(double cost) {
    const double f = factor();
    if (cost > 0.0) {
        g_cur = std::max(g_cur - cost, g_max * FLOOR);
        g_exert = SWING_DELAY;
    }
    return f;
}

void tick() {
    const GameState& s = *gs;
    if (g_exert > 0) --g_exert;
    const bool moved = s.moved;
    const double carry = carry_drain_mult();

    if (moved && s.panic && !s.isdead) {
        const double drain = RUN_DRAIN * PANIC_DRAIN_MULT * carry;
        g_cur = std::max(g_cur - drain, g_max * FLOOR);
        g_max = std::max({min_max(), g_cur, g_max - drain * PANIC_MAX_RATIO});
        return;
    }
    if (moved) {
        // Sneaking, walking and a zombie player's movement neither drain nor recover.
        if (s.movespeed == 3 && !s.is_zombie) g_cur = std::max(g_cur - RUN_DRAIN * carry, g_max * FLOOR);
        return;
    }
    if (g_exert > 0) return;
    // Standing still: the second wind and the recovery never share a tick, so a tick in which the
    // two amounts meet only sets them to their mean.
    if (g_cur < g_max) {
        g_cur += CONVERGE;
        g_max = std::max(g_max - CONVERGE, min_max());
        if (g_cur >= g_max) g_cur = g_max = (g_cur + g_max) / 2.0;
    } else {
        g_cur += RECOVER;
        g_max = std::min(g_max + RECOVER, cap());
        g_cur = std::min(g_cur, g_max);
    }
}

namespace detail {
State state() { return {g_cur, g_max, g_exert}; }
void reload() {
    g_cur = g_max = CAP;
    g_exert = 0;
}
}  // namespace detail

const Api& api() {
    static const Api table{
        .tick = &tick,
        .status = &status,
        .bars = &bars,
        .factor = &factor,
        .reset = &reset,
        .seed = &seed,
        .spend = &spend,
    };
    return table;
}

}  // namespace stamina
