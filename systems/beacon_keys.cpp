// The beacon keys: tracking map beacons and bases, the beacon beep, placing a beacon.
#include "systems/beacon_keys.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "systems/beacon_storage.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "utils/math.h"

namespace beacon_keys {

namespace {

// `cycletype` in play.
constexpr int CYCLE_PLAY = 0;

// Text made up only of blanks comes back empty, which `place_beacon` takes as the cue to use its
// fallback name.
std::string trimmed(const std::string& s) {
    constexpr const char* SPACE = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// The localised compass name of the bearing from the player to (x, y), and the distance in whole tiles.
std::pair<std::string, long long> direction_and_distance(double x, double y) {
    const GameState& s = *gs;
    // The bearing's whole part (none for a position that is not a number).
    const double bearing = math::whole_part(math::gettheda(s.mya, s.myb, x, y));
    const double d = std::hypot(x - s.mya, y - s.myb);
    // NaN is the one value unequal to itself, so the comparison keeps it out of the integer cast,
    // where it would be undefined behaviour; direction 0 is used instead.
    return {radar::get_direction_names(bearing == bearing ? static_cast<int>(bearing) : 0).first,
            math::round_half_even_int(d)};
}

}  // namespace

// ---- Beacon tracking and the beacon beep ---------------------------------------------------------

void select_beacon(int slot, const Say& say) {
    // Slots count from 1. A refused slot leaves the current tracking as it was, but the beep count
    // has already restarted by then.
    GameState& s = *gs;
    s.markpause = 0;
    // The range checks must stand before `mark[slot]`, since the short-circuit is what keeps a bad
    // slot from indexing the array.
    if (slot < 1 || slot > map::MAX_BEACONS || slot > s.markers || s.mark[slot].empty()) {
        say(i18n::t("beacon.none_there", "No beacon there."), true, false);
        return;
    }
    // Choosing the place already tracked switches tracking off. The match is on coordinates alone,
    // so a base tracked at the same spot counts as this beacon too.
    if (s.tracked_beacon && std::get<1>(*s.tracked_beacon) == s.ma[slot] &&
        std::get<2>(*s.tracked_beacon) == s.mb[slot]) {
        s.tracked_beacon.reset();
        s.selectedmark = 0;
        say(i18n::t("tracker.off", "Tracking off."), true, false);
        return;
    }
    // The target and its floor must both be stored before `announce_beacon`, which reads them back
    // from the state. Map beacons are tracked as lying on floor 0.
    s.tracked_beacon = std::make_tuple(s.mark[slot], s.ma[slot], s.mb[slot]);
    s.tracked_beacon_floor = 0;
    s.selectedmark = slot;
    announce_beacon(true, say);
}

// Zombies get the nests and everyone else the bases, nearest to the player first. The list is
// built afresh on each call, so an entry's place in it changes as the player moves.
std::vector<BaseBeacon> base_beacons() {
    const GameState& s = *gs;
    std::vector<BaseBeacon> out;
    if (s.is_zombie) {
        for (const auto& [id, nest] : s.nests) {
            out.push_back({"Nest", nest.x, nest.y,
                           i18n::t("beacon.nest_size", "size {size}", {{"size", static_cast<long long>(nest.r)}}),
                           nest.floor});
        }
    } else {
        for (const Base& b : s.bases) {
            std::string detail;
            // A negative condition leaves the detail empty, and the announcement then drops that
            // part.
            if (b.cond >= 0)
                detail = i18n::t("beacon.zone_condition", "condition {cond} percent",
                                 {{"cond", static_cast<long long>(b.cond)}});
            out.push_back({b.name, b.x, b.y, detail, b.floor});
        }
    }
    // The stable sort keeps entries at equal distance in the order of their container, so their
    // numbers do not swap between calls.
    std::stable_sort(out.begin(), out.end(), [&s](const BaseBeacon& a, const BaseBeacon& b) {
        return std::hypot(a.x - s.mya, a.y - s.myb) < std::hypot(b.x - s.mya, b.y - s.myb);
    });
    // Nests are numbered only after sorting, so that "Nest 1" is the nearest; the name given above
    // is a placeholder.
    if (s.is_zombie) {
        long long i = 0;
        for (BaseBeacon& b : out) b.name = i18n::t("beacon.nest_n", "Nest {i}", {{"i", ++i}});
    }
    return out;
}

// `n` is the rank by distance at the moment of the call, 1 being the nearest, so the same number
// can mean another base once the player has moved.
void select_base_beacon(int n, const Say& say) {
    GameState& s = *gs;
    s.markpause = 0;
    const std::vector<BaseBeacon> bases = base_beacons();
    if (n < 1 || static_cast<std::size_t>(n) > bases.size()) {
        say(i18n::t("beacon.none_there", "No beacon there."), true, false);
        return;
    }
    const BaseBeacon& b = bases[static_cast<std::size_t>(n) - 1];
    if (s.tracked_beacon && std::get<1>(*s.tracked_beacon) == b.x && std::get<2>(*s.tracked_beacon) == b.y) {
        s.tracked_beacon.reset();
        s.selectedmark = 0;
        say(i18n::t("tracker.off", "Tracking off."), true, false);
        return;
    }
    s.tracked_beacon = std::make_tuple(b.name, b.x, b.y);
    s.tracked_beacon_floor = b.floor;
    // A base has no marker slot, so any slot selected earlier is cleared.
    s.selectedmark = 0;
    const auto [direction, dist] = direction_and_distance(b.x, b.y);
    // The template has no separator before {detail}, so the detail brings its own comma:
    // "condition 80 percent" is read as "Tracking X, condition 80 percent."
    say(i18n::t("beacon.tracking", "Tracking {name}{detail}. Go {direction} {dist} tiles{floor}.",
                {{"name", b.name},
                 {"detail", b.detail.empty() ? std::string() : ", " + b.detail},
                 {"direction", direction},
                 {"dist", dist},
                 {"floor", math::floor_word(s.floor, b.floor, i18n::floor_words())}}),
        true, false);
}

// Direction and distance are worked out from where the player stands now, so repeating the call
// gives fresh guidance. `tracking` only chooses the wording that includes the name.
void announce_beacon(bool tracking, const Say& say) {
    const GameState& s = *gs;
    if (!s.tracked_beacon) {
        say(i18n::t("beacon.none_tracked", "No beacon tracked."), true, false);
        return;
    }
    const auto& [name, x, y] = *s.tracked_beacon;
    const auto [direction, dist] = direction_and_distance(x, y);
    const std::string floor = math::floor_word(s.floor, s.tracked_beacon_floor, i18n::floor_words());
    if (tracking) {
        say(i18n::t("beacon.tracking_short", "Tracking {name}, Go {direction} {dist} tiles{floor}.",
                    {{"name", name}, {"direction", direction}, {"dist", dist}, {"floor", floor}}),
            true, false);
    } else {
        say(i18n::t("beacon.go", "Go {direction} {dist} tiles{floor}.",
                    {{"direction", direction}, {"dist", dist}, {"floor", floor}}),
            true, false);
    }
}

void tick_beacon_beep(sound::SoundManager* manager) {
    GameState& s = *gs;
    if (!s.tracked_beacon) return;
    const auto& [name, x, y] = *s.tracked_beacon;
    const double d = std::hypot(x - s.mya, y - s.myb);
    s.markpause += 1;
    // The wait between beeps shrinks with distance, down to a beep on each call. At 10 tiles the
    // limit is about 6.67, so six calls return here and the seventh beeps; at 1.5 tiles or nearer
    // every call does.
    if (s.markpause < std::max(1.0, d / 1.5)) return;
    s.markpause = 0;
    // The count has restarted by now, so a missing manager skips this beep instead of leaving it
    // due on the next call.
    if (!manager) return;
    // Heard through walls and from any floor: no wall muffling, no floor penalty; a raised scope does
    // not move the listener.
    sound::play_at({.choose_file = [] { return sound::find_sound(config::SOUND_PATH + "/Radar/Beacon.ogg"); },
                    .at = sound::Point{x, y},
                    .range = static_cast<double>(s.maxsounddistance),
                    .scoped = false});
}

void place_beacon(const OpenInput& open_input, const Say& say) {
    const GameState& s = *gs;
    if (s.cycletype != CYCLE_PLAY || s.isdead) return;
    // The position is fixed before the prompt opens and captured by value, so the beacon lands
    // where the player stood then, even if they move while typing.
    const long long x = math::round_half_even_int(s.mya);
    const long long y = math::round_half_even_int(s.myb);
    const std::string fallback = std::to_string(x) + ", " + std::to_string(y);
    // The prompt is not localised.
    open_input("Name this beacon:", fallback, [say, x, y, fallback](std::optional<std::string> text) {
        // No text at all places nothing, whereas blank text still places a beacon, named by its
        // coordinates such as "12, 40".
        if (!text) return;
        std::string name = trimmed(*text);
        if (name.empty()) name = fallback;
        beacon_storage::add_custom(name, static_cast<double>(x), static_cast<double>(y));
        say(i18n::t("main.beacon_placed", "Beacon placed, {name}.", {{"name", name}}), true, false);
    });
}

const Api& api() {
    // Built on the first call and shared by all later ones, so the returned reference stays valid
    // between calls.
    static const Api table{.select_beacon = select_beacon,
                           .select_base_beacon = select_base_beacon,
                           .announce_beacon = announce_beacon,
                           .tick_beacon_beep = tick_beacon_beep,
                           .place_beacon = place_beacon};
    return table;
}

}  // namespace beacon_keys
