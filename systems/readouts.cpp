// The spoken readouts and the compass cues.
#include "systems/readouts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "session_interface.h"
#include "systems/i18n.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "utils/math.h"

namespace readouts {

namespace {

// NaN becomes 0, because std::clamp would hand it through and casting it is undefined. The bounds
// lie just inside the range of long long, about 9.22e18, so infinities and huge values also
// convert without overflow.
long long whole(double v) {
    const double w = math::whole_part(v);
    if (!(w == w)) return 0;
    return static_cast<long long>(std::clamp(w, -9.2e18, 9.2e18));
}

}  // namespace

// ---- Spoken readouts -----------------------------------------------------------------------------

void announce_zone(const Say& say) {
    // The order of the tests matters: the last branch is reached only when both names are present,
    // so the "of" sentence never has an empty side.
    const GameState& s = *gs;
    if (s.myzone1.empty() && s.myzone2.empty())
        say(i18n::t("main.no_location_data", "No location data."), true, true);
    else if (s.myzone1.empty())
        say(s.myzone2, true, true);
    else if (s.myzone2.empty())
        say(s.myzone1, true, true);
    else
        say(i18n::t("main.zone_of_zone", "{zone1} of {zone2}", {{"zone1", s.myzone1}, {"zone2", s.myzone2}}), true,
            true);
}

void act_announce_coords(const Say& say) {
    const GameState& s = *gs;
    // Adding 0.5 before truncating gives the nearest tile, tiles being centred on whole
    // coordinates: 12.4 becomes 12.9 and reads 12, while 12.6 becomes 13.1 and reads 13.
    say(i18n::t("main.coordinates", "You are at coordinates {x}, {y}.",
                {{"x", whole(s.mya + 0.5)}, {"y", whole(s.myb + 0.5)}}),
        true, true);
}

void act_announce_health(const Say& say) {
    const GameState& s = *gs;
    // Health is cut, not rounded, so 79.9 reads as 79 and anything below 1 reads as 0.
    say(i18n::t("main.health_readout", "{hp} of {max} health.",
                {{"hp", whole(s.health)}, {"max", static_cast<long long>(s.get_max_health())}}),
        true, true);
}

void act_announce_stamina(const Say& say) {
    const auto [factor, current, cap] = stamina::status();
    // Exact halves go to the even neighbour: a factor of 0.625 gives 62.5 and reads 62%, while
    // 0.875 gives 87.5 and reads 88%.
    say(i18n::t("main.stamina_readout", "{pct}% speed, {cur} of {cap} stamina.",
                {{"pct", math::round_half_even_int(factor * 100.0)},
                 {"cur", math::round_half_even_int(current)},
                 {"cap", math::round_half_even_int(cap)}}),
        true, true);
}

void act_announce_kills(const Say& say) {
    const GameState& s = *gs;
    say(i18n::t("main.kills_readout", "{kills} kill{s}. Level {level}.",
                {{"kills", static_cast<long long>(s.mykills)},
                 {"s", std::string(s.mykills == 1 ? "" : "s")},
                 {"level", static_cast<long long>(s.mylevel)}}),
        true, true);
}

// An amount of zero or less counts as nothing pending, so -5 XP with 3 reputation speaks the
// reputation alone. The last two branches rely on the first two having ruled out "neither" and
// "both".
void act_announce_pending(const Say& say) {
    const GameState& s = *gs;
    const long long xp = s.pendingxp;
    const long long rep = s.pendingrep;
    std::string text;
    if (xp <= 0 && rep <= 0)
        text = i18n::t("main.nothing_pending", "Nothing is pending.");
    else if (xp > 0 && rep > 0)
        text = i18n::t("main.pending_xp_and_rep", "{xp} XP and {rep} reputation await you, if you make it back.",
                       {{"xp", xp}, {"rep", rep}});
    else if (xp > 0)
        text = i18n::t("main.pending_xp", "{xp} XP awaits you, if you make it back.", {{"xp", xp}});
    else
        text = i18n::t("main.pending_rep", "{rep} reputation awaits you, if you make it back.", {{"rep", rep}});
    say(text, true, true);
}

// The player's side picks the item counted. Diesel needs its own text for one can because the noun
// changes inside the sentence; biomass reads the same for any amount.
void act_read_resource(const Say& say) {
    const GameState& s = *gs;
    std::string text;
    if (s.is_zombie) {
        const long long n = inventory::count_item("Biomass");
        text = n <= 0 ? i18n::t("main.no_biomass", "No biomass.") : i18n::t("main.biomass", "{n} biomass.", {{"n", n}});
    } else {
        const long long n = inventory::count_item("Diesel fuel");
        if (n <= 0)
            text = i18n::t("main.no_diesel", "No cans of Diesel fuel.");
        else if (n == 1)
            text = i18n::t("main.one_diesel", "1 can of Diesel fuel.");
        else
            text = i18n::t("main.diesel_cans", "{n} cans of Diesel fuel.", {{"n", n}});
    }
    say(text, true, true);
}

void announce_zombie_cone(const Say& say, bool behind) {
    const GameState& s = *gs;
    // The cone follows the turret, not the body alone. The sum needs no wrapping to 0 .. 360,
    // since it is only used through cosine and sine.
    const double axis_deg = s.mytheda + s.turrettheda + (behind ? 180.0 : 0.0);
    const double axis = axis_deg * std::numbers::pi / 180.0;
    const double ax = std::cos(axis);
    const double ay = std::sin(axis);

    struct Band {
        double outer;
        double min_cos;
    };
    // Each band is turned into a distance and the cosine of half its angle, once per call. With a
    // reach of 50 the first band ends at about 16.7 tiles and allows 30 degrees either side of the
    // axis, a cosine of about 0.866.
    std::array<Band, std::size(ZOMBIE_CONE_BANDS)> bands{};
    for (std::size_t i = 0; i < bands.size(); ++i) {
        bands[i] = {ZOMBIE_CONE_RANGE * ZOMBIE_CONE_BANDS[i].fraction,
                    std::cos(ZOMBIE_CONE_BANDS[i].angle_deg / 2.0 * std::numbers::pi / 180.0)};
    }
    const double range_sq = ZOMBIE_CONE_RANGE * ZOMBIE_CONE_RANGE;

    long long count = 0;
    auto consider = [&](double x, double y, int floor) {
        if (floor != s.floor) return;
        const double dx = x - s.mya;
        const double dy = y - s.myb;
        const double d2 = dx * dx + dy * dy;
        // The negated test also drops a NaN distance. Targets closer than a tenth of a tile are
        // not counted: they have no useful direction, and the division by d below would break down
        // at zero.
        if (!(d2 <= range_sq) || d2 < 0.01) return;
        const double d = std::sqrt(d2);
        // This depends on the bands being listed from near to far. A target 20 tiles away skips
        // the first band and is judged by the second, which allows 22.5 degrees either side. The
        // dot product over d is the cosine of the angle off the axis, so larger means closer to
        // it. The angle is tested first because the sight line samples the map twice a tile, up to
        // 100 steps at full reach.
        for (const Band& band : bands) {
            if (band.outer < d) continue;
            // Only the first band that reaches the target decides.
            if ((dx * ax + dy * ay) / d >= band.min_cos && renderer::has_los(s.mya, s.myb, x, y)) ++count;
            return;
        }
    };
    // Only the `zombie` flag is tested for players, so bots and guards without it count as humans.
    // A human's count comes from `mp_zombies` alone and leaves out zombie players.
    if (s.is_zombie) {
        for (const auto& [id, p] : s.mp_players)
            if (!p.zombie) consider(p.x, p.y, p.floor);
    } else {
        for (const auto& [id, z] : s.mp_zombies) consider(z.x, z.y, z.floor);
    }

    // Only a count of exactly 1 takes the singular, so zero is spoken with the plural.
    const std::string noun =
        s.is_zombie ? (count == 1 ? i18n::t("main.noun_human", "human") : i18n::t("main.noun_humans", "humans"))
                    : (count == 1 ? i18n::t("main.noun_zombie", "zombie") : i18n::t("main.noun_zombies", "zombies"));
    const std::string where =
        behind ? i18n::t("main.direction_behind", "behind") : i18n::t("main.direction_ahead", "ahead");
    say(i18n::t("main.cone_count", "{count} {noun} {where}.", {{"count", count}, {"noun", noun}, {"where", where}}),
        true, false);
}

// Zombie players return before the local count, so from here `announce_zombie_cone` only ever runs
// its human branch, and `say` goes unused for them.
void act_zombies_behind(GameSession* session, const Say& say) {
    if (gs->is_zombie) {
        if (session) session->request_swarm_count();
        return;
    }
    announce_zombie_cone(say, true);
}

// ---- Compass cues --------------------------------------------------------------------------------

void announce_navigation(std::int64_t now) {
    const GameState& s = *gs;
    // Wrapped into 0 .. 360 so the ranges below hold for negative or summed angles: -90 becomes
    // 270, which is north. Angles run from east at 0 through south at 90.
    const double h = math::floor_mod(s.mytheda + s.turrettheda, 360.0);

    struct Cue {
        const char* file;
        double direction_deg;
    };
    // Each cue stays silent within 10 degrees of the axis at right angles to it: 275 gives north
    // alone, 300 north and east, 5 east alone. The silent gaps of the two pairs do not overlap, so
    // every finite heading has at least one cue.
    std::optional<Cue> primary;
    if (h > 190.0 && h < 350.0)
        primary = Cue{"north.ogg", 270.0};
    else if (h > 10.0 && h < 170.0)
        primary = Cue{"south.ogg", 90.0};
    std::optional<Cue> secondary;
    // East's range crosses the wrap at 0, so it needs "or" where the others use "and".
    if (h > 280.0 || h < 80.0)
        secondary = Cue{"east.ogg", 0.0};
    else if (h > 100.0 && h < 260.0)
        secondary = Cue{"west.ogg", 180.0};

    // Placed one tile from the player in the cue's direction, heard from just beside the player
    // facing h, unscoped.
    const std::string folder = config::SOUND_PATH + "/Nav/";
    auto cue_at = [&](const Cue& cue) -> sound::Placement {
        // Rows grow southward, so north's 270 degrees puts the sound at about y - 1.
        const double rad = cue.direction_deg * 3.14159 / 180.0;
        return {.file = folder + cue.file,
                .at = sound::Point{s.mya + math::quickcos(rad), s.myb + math::quicksin(rad)},
                .scoped = false,
                .listener = sound::Listener{s.mya + 0.001, s.myb, h}};
    };
    // The cue's (volume, pan) on the DirectSound scale, 6 dB louder than the model says (the volume
    // halved toward zero).
    auto level_of = [](const sound::Placement& cue) {
        const auto heard = sound::hear(cue);
        if (!heard) return std::pair<int, int>{sound::DS_SILENT / 2, 0};
        return std::pair<int, int>{static_cast<int>(heard->volume) / 2, static_cast<int>(heard->pan)};
    };
    // Taken by value, so the level is worked out from the placement as built and then written into
    // this copy.
    auto play_now = [&](sound::Placement cue) {
        const auto [volume, pan] = level_of(cue);
        cue.volume = sound::ds_volume_to_mixer(volume);
        cue.pan = sound::ds_pan_to_mixer(pan);
        sound::play_at(cue);
    };
    if (primary) play_now(cue_at(*primary));
    if (secondary) {
        if (primary) {
            // Played 200 ms from now, as a stereo cue at the level it has now.
            const sound::Placement cue = cue_at(*secondary);
            const auto [volume, pan] = level_of(cue);
            // The queued entry keeps the DirectSound values as they are, unlike `play_now`, which
            // converts them for the mixer. `now` must come from the clock the queue is checked
            // against: at 1000 the cue is due at 1200. The push goes through `gs` because `s` is
            // const.
            gs->delayed_sounds.push_back(DelayedSound{now + COMPASS_SECOND_CUE_MS, cue.file,
                                                      static_cast<double>(volume), static_cast<double>(pan), 1.0,
                                                      std::nullopt});
        } else {
            play_now(cue_at(*secondary));
        }
    }
}

}  // namespace readouts
