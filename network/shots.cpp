// The session's shots: the zombie sound at a point and the predicted-hit table.
#include "network/shots.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <numbers>
#include <string>

#include "config.h"
#include "game_state.h"
#include "network/session_local.h"
#include "network/weapon_link.h"
#include "systems/map.h"
#include "systems/sound_names.h"
#include "systems/world_random.h"
#include "utils/math.h"

namespace network::detail {

namespace {

// Holds at most one entry per zombie index, since a later hit on the same zombie overwrites the
// earlier stamp. Entries leave when take_recent_predicted_hit asks for them, by the pruning in
// note_predicted_hit, or all at once on clear.
std::map<int, double> g_recent_predicted_hits;

// A name the server puts into a sound's path: used only when it is letters and digits alone.
bool plain_name(const std::string& name) {
    // The empty test is needed because all_of is true for an empty range. The lambda takes
    // unsigned char because isalnum is undefined for negative values. Dots and slashes fail the
    // test, so a name cannot step out of its folder.
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

const char* zombie_folder(int ztype) {
    switch (ztype) {
        case 1: return "Normal";
        case 2: return "Canine";
        case 3: return "Giant";
        case 4: return "Tyrant";
        case 6: return "Guard";
        case 8: return "Stalker";
        case 9: return "Matriarch";
        case 10: return "Reaper";
        case 11: return "Lamprey";
        case 12: return "Dire";
        case 13: return "Amorphous";
        case 14: return "Behemoth";
        case 15: return "Tentacle";
        case 16: return "Raider";
        case 17: return "Target";
        case 100: return "Heart";  // the heart of a zombie nest
        default: return "Normal";
    }
}

sound::ChannelId play_zombie_sound_at(int ztype, const std::string& sound_stem, double zx, double zy,
                                      int max_variants, double freq, bool mono, bool centered) {
    if (!plain_name(sound_stem)) return 0;
    // The inner max keeps the range valid when max_variants is zero or negative. The draw comes
    // before any file lookup, so the world's generator advances even when no sound is found.
    const int n = world_random::uniform(1, std::max(1, max_variants));
    const std::string file = sound_stem + std::to_string(n) + ".ogg";
    // Joined as strings: a kill or a hit plays one in a flood, and the path type's parsing was most of it.
    std::string path = sound_names::join(config::SOUND_PATH, "Zombies/");
    // Marks where the folder name starts, so that the fallback can cut the path back to this point
    // and reuse the string.
    const std::size_t folder_at = path.size();
    std::string found = sound::find_sound(path.append(zombie_folder(ztype)).append("/").append(file));
    // The fallback keeps the number already drawn: type 4 with "Attack" and n = 3 tries
    // Tyrant/Attack3.ogg, then Normal/Attack3.ogg.
    if (found.empty()) found = sound::find_sound(path.erase(folder_at).append("Normal/").append(file));
    if (found.empty()) return 0;

    const GameState& s = *gs;
    const bool attack = sound_stem == "Attack";
    if (centered) {
        const double volume = attack ? std::clamp(s.attackvolume / 100.0, 0.0, 1.0) : 1.0;
        return sound::play_at(
            {.file = found, .volume = volume, .pan = sound::MIXER_CENTRE, .pitch = freq, .mono = mono});
    }
    // An attack's level follows its volume setting (100 leaves it alone, 0 takes 5000 off), applied
    // after the walls.
    return sound::play_at({.file = found,
                           .at = sound::Point{zx, zy},
                           .walls = attack ? sound::Walls::counted_first : sound::Walls::counted,
                           .boost_ds = attack ? -(5000.0 - 50.0 * s.attackvolume) : 0.0,
                           .pitch = freq,
                           .mono = mono});
}

// predict_shot_impact compares this, times the bias, with the target's sideways distance from the
// ray: type 4 gives 2.0 * 1.15 = 2.3 tiles.
double zombie_hit_radius(int ztype) {
    switch (ztype) {
        case 1: return 1.52;
        case 2: return 1.4;
        case 3: return 1.76;
        case 4: return 2.0;
        case 8: return 1.76;
        case 9: return 2.0;
        case 10: return 1.64;
        case 11: return 1.64;
        case 12: return 2.0;
        case 13: return 2.0;
        case 15: return 1.4;
        default: return 1.2;
    }
}

bool is_melee_hit_type(const std::string& hit_type) {
    static constexpr const char* MELEE[] = {"Axe", "Machete", "Hammer", "Chainsaw", "Shield", "Sword", "Knife"};
    return std::any_of(std::begin(MELEE), std::end(MELEE), [&](const char* m) { return hit_type == m; });
}

bool fires_pellets(const weapons::WeaponDefinition& data, const std::string& mode) {
    // The table keeps no pellet count of the weapon's own: only a mode's variant can carry one.
    if (mode.empty()) return false;
    // A mode that the weapon does not list yields null and counts as firing no pellets.
    const weapons::ModeVariant* variant = weapons::find_mode(data.modes, mode);
    return variant && variant->pellets;
}

std::tuple<double, double, double> trace_wall_dist(double x, double y, double ang, double max_range) {
    const GameState& s = *gs;
    const double c = std::cos(ang), sn = std::sin(ang);
    // With no map loaded the ray runs its full length. Returning exactly max_range is what tells
    // the caller that no wall was met.
    if (s.tile.empty() || s.tiletype_lookup.empty()) return {max_range, x + c * max_range, y + sn * max_range};
    // Each distance is computed from the whole number k, not by adding steps, so no rounding error
    // builds up. The first sample lies 0.5 out, so the starting point itself is not tested; a
    // range of 1.7 samples 0.5, 1.0 and 1.5.
    for (long long k = 1;; ++k) {
        const double d = 0.5 * static_cast<double>(k);
        // Written as a negation so that a NaN range ends the loop at once instead of running on.
        if (!(d <= max_range)) break;
        const double px = x + c * d, py = y + sn * d;
        const double tx = std::trunc(px), ty = std::trunc(py);
        // Tiles count from 1, so x = 0.9 truncates to 0 and is already outside. The negated test
        // also catches NaN, and it must come before the casts to int, which are undefined for
        // values that do not fit.
        if (!(tx >= 1.0 && ty >= 1.0 && tx <= s.mapwidth && ty <= s.mapheight)) return {d, px, py};  // the edge
        const int ix = static_cast<int>(tx), iy = static_cast<int>(ty);
        int pass = 1;
        if (s.floor == 0) {
            if (!s.tile.contains(ix, iy)) continue;  // a tile that cannot be read
            const auto type = s.tiletype_lookup.find(s.tile.at(ix, iy));
            // A tile type missing from the lookup counts as passable.
            pass = type == s.tiletype_lookup.end() ? 1 : type->second;
        } else {
            pass = map::floor_passability(s.floor, ix, iy);
        }
        if (pass == WALL_TILE_TYPE) return {d, px, py};
    }
    return {max_range, x + c * max_range, y + sn * max_range};
}

bool play_predicted_wall(const weapons::WeaponDefinition& data, const std::string& mode, double wx, double wy) {
    if (data.folder.empty() || !plain_name(data.folder)) return false;
    const std::string stem = mode == "bayonet" ? "WallB" : "Wall";
    const std::string path = sound_names::join(
        sound_names::join(sound_names::join(config::SOUND_PATH, "Weapons"), data.folder), stem + ".ogg");
    // Only the weapon's own file: a wall sound of another weapon would tell the player a lie.
    const auto found = sound_names::exact_file(path);
    if (!found) return false;
    sound::play_at({.file = *found, .at = sound::Point{wx, wy}});
    return true;
}

// Picks the range, shortens it to the first wall, then looks for the nearest target whose centre
// lies within that distance and close enough to the ray. Just one impact is played: a player's, a
// zombie's or the wall's. The result becomes the "predicted" flag of the shoot message.
bool predict_shot_impact(const std::string&, const weapons::WeaponDefinition& data, const std::string& mode,
                         const std::string& hit_type, double now) {
    GameState& s = *gs;
    const double ox = s.mya, oy = s.myb;
    const double ang = s.mytheda * std::numbers::pi / 180.0;
    const double c = std::cos(ang), sn = std::sin(ang);

    // The row's range is the base, with zero meaning not given; a range set by the bayonet or by
    // the mode's variant replaces it.
    double range = data.range != 0.0 ? data.range : DEFAULT_SHOT_RANGE;
    if (mode == "bayonet") {
        if (data.bayonet && data.bayonet->range) range = *data.bayonet->range;
    } else if (const weapons::ModeVariant* variant = weapons::find_mode(data.modes, mode); variant && variant->range) {
        range = *variant->range;
    }

    const auto [wall_dist, wx, wy] = trace_wall_dist(ox, oy, ang, range);
    double best = std::min(range, wall_dist);
    // Kept squared to compare with d2 without a square root: a wall at 6.5 tiles gives a limit of
    // 42.25.
    best *= best;

    MpZombie* zombie_target = nullptr;
    int zombie_index = 0;
    const MpPlayer* player_target = nullptr;
    for (auto& [index, z] : s.mp_zombies) {
        if (!std::isfinite(z.x) || !std::isfinite(z.y) || z.floor != s.floor) continue;
        const double dx = z.x - ox, dy = z.y - oy;
        const double d2 = dx * dx + dy * dy;
        // The second test is the distance along the aim; zero or less means the target is beside
        // or behind the player, or on the same spot.
        if (d2 > best || dx * c + dy * sn <= 0.0) continue;
        // The cross product with the unit aim vector is the sideways distance from the ray. Aiming
        // along x at a type 1 zombie with dx = 5 and dy = 1.3 gives 1.3, within 1.52 * 1.15 =
        // 1.748, so it is hit.
        if (std::abs(dx * sn - dy * c) <= zombie_hit_radius(z.type) * PREDICT_RADIUS_BIAS) {
            zombie_target = &z;
            zombie_index = index;
            // Later candidates must now be at least this near, players included, because the
            // second loop goes on with the same limit.
            best = d2;
        }
    }
    if (mode != "bayonet" && !is_melee_hit_type(hit_type)) {
        for (const auto& [id, p] : s.mp_players) {
            if (!p.zombie || p.burrowed || p.floor != s.floor) continue;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            const double dx = p.x - ox, dy = p.y - oy;
            const double d2 = dx * dx + dy * dy;
            if (d2 > best || dx * c + dy * sn <= 0.0) continue;
            if (std::abs(dx * sn - dy * c) <= PLAYER_HIT_R * PREDICT_RADIUS_BIAS) {
                player_target = &p;
                // Clearing the zombie keeps a single target, since the player found here is no
                // farther away.
                zombie_target = nullptr;
                best = d2;
            }
        }
    }

    // Not noted in the predicted-hit table, which is keyed by zombie index.
    if (player_target) return play_zombie_sound_at(1, hit_type, player_target->x, player_target->y) != 0;
    if (zombie_target) {
        if (zombie_target->zcry != 0) {
            sound::get_sound_manager().stop(zombie_target->zcry);
            // Zeroed so that the stopped channel's id is not used again.
            zombie_target->zcry = 0;
        }
        // A hit is noted only if its sound played; otherwise the kill event would hold back a
        // sound that nobody heard.
        if (play_zombie_sound_at(zombie_target->type, hit_type, zombie_target->x, zombie_target->y, 4,
                                 zombie_target->zfreq) == 0)
            return false;
        note_predicted_hit(zombie_index, now);
        return true;
    }
    // The comparison is strict because a trace that meets no wall returns the range itself.
    if (wall_dist < range) return play_predicted_wall(data, mode, wx, wy);
    return false;  // open field: the server reports what its fresher positions find
}

void predict_claw_impact() {
    const GameState& s = *gs;
    for (const auto& [id, p] : s.mp_players) {
        if (p.zombie || p.floor != s.floor) continue;
        const double dx = p.x - s.mya, dy = p.y - s.myb;
        // Compares squares: dx = dy = 1.2 gives 2.88, just within 1.7 * 1.7 = 2.89.
        if (dx * dx + dy * dy > CLAW_RANGE * CLAW_RANGE) continue;
        const std::string path = sound_names::join(sound_names::join(config::SOUND_PATH, "Weapons"), "Claws/Hit.ogg");
        if (const auto found = sound_names::exact_file(path)) sound::get_sound_manager().play(*found, 1.0, 0.0);
        // Stops at the first human in reach, so a swing gives at most one cue even with several
        // people close by.
        return;
    }
}

void note_predicted_hit(int zombie_index, double now) {
    g_recent_predicted_hits[zombie_index] = now;
    // Re-stamping a known zombie does not grow the table. Entries young enough survive the
    // pruning, so the size can stay above the threshold.
    if (g_recent_predicted_hits.size() <= PREDICTED_HITS_PRUNE_ABOVE) return;
    std::erase_if(g_recent_predicted_hits,
                  [now](const auto& entry) { return now - entry.second > PREDICTED_HITS_MAX_AGE_S; });
}

bool take_recent_predicted_hit(int zombie_index, double now) {
    const auto it = g_recent_predicted_hits.find(zombie_index);
    if (it == g_recent_predicted_hits.end()) return false;
    // Worked out before the erase, which invalidates the iterator. A hit stamped 10.0 and asked
    // for at 10.5 is recent, at 10.7 it is not; a second query finds nothing.
    const bool recent = now - it->second <= PREDICT_DEDUP_S;
    g_recent_predicted_hits.erase(it);
    return recent;
}

const std::map<int, double>& recent_predicted_hits() { return g_recent_predicted_hits; }

void clear_recent_predicted_hits() { g_recent_predicted_hits.clear(); }

}  // namespace network::detail

namespace network {

// The prediction runs before the message is built because its outcome travels in it. Charged
// shots, pellet modes, healing items and a missing row skip it and are sent as not predicted.
void Session::send_shoot(double damage, const std::string& hit_type, double noise, const std::string& weapon,
                         const weapons::WeaponDefinition* row, const std::string& mode, double charge) {
    if (state_ != STATE_IN_GAME) return;
    bool predicted = false;
    if (row && row->heal == 0) {
        const weapons::WeaponDefinition& data = *row;
        // A zombie player's attack stays unpredicted even when the claw cue plays.
        if (gs->is_zombie) {
            if (weapon == "Claws") {
                try {
                    detail::predict_claw_impact();
                } catch (const std::exception&) {
                    // the cue is a courtesy; the swing is sent all the same
                }
            }
        } else if (data.lob) {
            predicted = true;  // the landing comes as its own event
        } else if (charge == 0.0 && !detail::fires_pellets(data, mode)) {
            try {
                predicted = detail::predict_shot_impact(weapon, data, mode, hit_type, now());
            } catch (const std::exception&) {
                predicted = false;
            }
        }
    }
    nlohmann::ordered_json msg;
    msg["type"] = "shoot";
    // Only the sent values are rounded; the prediction has already used the full position and
    // angle.
    msg["x"] = math::round_decimals(gs->mya, 2);
    msg["y"] = math::round_decimals(gs->myb, 2);
    msg["angle"] = math::round_decimals(gs->mytheda, 1);
    msg["damage"] = damage;
    msg["hitType"] = hit_type;
    msg["noise"] = noise;
    msg["weapon"] = weapon;
    msg["mode"] = mode;
    msg["charge"] = math::round_decimals(charge, 3);
    msg["predicted"] = predicted;
    conn_.send(msg);
}

// Without a folder the sound is the equipped weapon's own, in its row's folder; a weapon without one
// has no sound to relay.
void Session::send_weapon_sound(const std::string& sound, const std::string& folder, double pitch) {
    // The slot check also guards the item lookup below, and it applies even when the caller names
    // a folder.
    if (state_ != STATE_IN_GAME || gs->myweapon < 1 || gs->myweapon >= ITEM_SLOTS) return;
    std::string weapon_folder = folder;
    if (weapon_folder.empty()) {
        if (const auto row = weapon_link::row(gs->item[static_cast<std::size_t>(gs->myweapon)]))
            weapon_folder = row->folder;
    }
    if (weapon_folder.empty()) return;
    nlohmann::ordered_json msg;
    msg["type"] = "wsound";
    msg["sound"] = sound;
    msg["weapon"] = weapon_folder;
    msg["pitch"] = pitch;
    msg["x"] = math::round_decimals(gs->mya, 2);
    msg["y"] = math::round_decimals(gs->myb, 2);
    conn_.send(msg);
}

}  // namespace network
