// Walking: the speed of a tick, one step per held direction with collision, floor transfers, river
// wading, and the wall-hit sound once per contact.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/player/player.h"
#include "entities/player/player_internal.h"
#include "game_state.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "systems/world_clock.h"
#include "utils/math.h"
#include "utils/text.h"

namespace player {
namespace {

// The degrees each direction word adds to the facing.
struct MoveAngleOffset {
    std::string_view direction;
    double degrees;
};
constexpr MoveAngleOffset MOVE_ANGLE_OFFSET[] = {
    {"forward", 0.0}, {"backward", 180.0}, {"strafe_left", 270.0}, {"strafe_right", 90.0}};

// Base speed shares of `maxspeed` by `movespeed`: sneak, walk; anything else runs.
constexpr double SNEAK_SHARE = 0.33;
constexpr double WALK_SHARE = 0.66;
constexpr double RUN_SHARE = 1.5;
// Backing up or stepping sideways without forward held.
constexpr double BACK_OR_SIDE_FACTOR = 0.66;
// Carrying the crate.
constexpr double CARRY_FACTOR = 0.8;
// A burrowed zombie crawls; this also scales the panic bonus.
constexpr double BURROW_FACTOR = 0.6;

// The tile id of river water, and the names that make a ground tile wadeable.
constexpr int RIVER_TILE = 9;
constexpr std::string_view RIVER_SOUND = "River.wav";
constexpr std::string_view RIVER_ZONE = "brush creek";

double angle_offset(std::string_view direction) {
    for (const MoveAngleOffset& o : MOVE_ANGLE_OFFSET)
        if (o.direction == direction) return o.degrees;
    return 0.0;
}

bool carrying() {
    const int slot = gs->myweapon;
    if (slot <= 0 || slot >= ITEM_SLOTS) return false;
    const weapons::WeaponTable& table = weapons::WEAPON_DATA();
    const auto it = table.find(gs->item[static_cast<std::size_t>(slot)]);
    return it != table.end() && it->second.carry;
}

bool in_nest(int floor, int tx, int ty) {
    const auto it = gs->nest_tiles.find(floor);
    return it != gs->nest_tiles.end() && it->second.contains({tx, ty});
}

void move_to(double a, double b) {
    gs->mya = a;
    gs->myb = b;
    gs->collider = 0;
}

std::string trimmed_lower(const std::string& s) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t begin = 0, end = s.size();
    while (begin < end && blank(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && blank(static_cast<unsigned char>(s[end - 1]))) --end;
    return text::lower_ascii(std::string_view(s).substr(begin, end - begin));
}

}  // namespace

void process_movement() {
    GameState& s = *gs;
    const bool forward = s.goingforward || s.stick_fwd;
    const bool backward = s.backingup || s.stick_back;
    const bool left = s.stepleft || s.stick_left;
    const bool right = s.stepright || s.stick_right;
    if (!forward && !backward && !left && !right) {
        s.myspeed = 0;
        s.moved = false;
        return;
    }
    const double speed = calculate_movement_speed();
    s.myspeed = speed;

    // Every held direction takes one full step from where the previous one left the player.
    bool moved = false;
    if (forward) moved = try_move("forward", speed) || moved;
    if (backward) moved = try_move("backward", speed) || moved;
    if (left) moved = try_move("strafe_left", speed) || moved;
    if (right) moved = try_move("strafe_right", speed) || moved;

    const double step_speed = moved ? speed : 0.0;
    s.moved = moved;
    if (moved && step_speed > 0.0) {
        detail::update_step_delay(step_speed);
        detail::process_footsteps();
    }
}

double calculate_movement_speed() {
    const GameState& s = *gs;
    double speed;
    if (s.movespeed == 1)
        speed = s.maxspeed * SNEAK_SHARE;
    else if (s.movespeed == 2)
        speed = s.maxspeed * WALK_SHARE;
    else
        speed = s.maxspeed * RUN_SHARE;
    // Only the keys decide this: a stick alone never backs up slower.
    if (!s.goingforward && (s.backingup || s.stepleft || s.stepright)) speed *= BACK_OR_SIDE_FACTOR;

    if (s.isdead) return 0.0;
    if (world_clock::monotonic_s() < s.move_locked_until) return 0.0;
    if (world_clock::media_ms() < s.burrow_stun_until) return 0.0;

    speed *= stamina::factor();
    if (carrying()) speed *= CARRY_FACTOR;
    speed *= weapons::speed_mult();
    // A bonus from the server that is not a finite number counts as none.
    if (s.spawn_speed_pct != 0.0 && std::isfinite(s.spawn_speed_pct)) speed *= 1.0 + s.spawn_speed_pct / 100.0;
    if (s.panic) speed += PANIC_SPEED_BONUS;
    if (s.burrowed) speed *= BURROW_FACTOR;
    return speed;
}

bool try_move(std::string_view direction, double speed) {
    GameState& s = *gs;
    if (!(speed > 0.0)) return false;
    const double rad = detail::radians(s.mytheda + angle_offset(direction));
    const double newa = s.mya + speed * math::quickcos(rad);
    const double newb = s.myb + speed * math::quicksin(rad);
    // Only the target point is tested, never the way there.
    const int tx = map::world_tile(newa);
    const int ty = map::world_tile(newb);

    if (s.burrowed) {
        // A burrowed zombie stays inside the nests' tiles, on this floor or through a pad the nest
        // continues across.
        if (in_nest(s.floor, tx, ty)) {
            move_to(newa, newb);
            return true;
        }
        const map::FloorMove m = map::resolve_floor_move(s.floor, tx, ty);
        if (m.transferred && in_nest(m.to_floor, tx, ty)) {
            move_to(newa, newb);
            detail::on_floor_change(m.to_floor);
            return true;
        }
    } else if (!s.floor_pieces.empty()) {
        map::FloorMove m = map::resolve_floor_move(s.floor, tx, ty);
        if (!m.ok && s.is_zombie && detail::zombie_river_tile(newa, newb)) m = {s.floor, true, false};
        if (m.ok) {
            move_to(newa, newb);
            if (m.transferred) detail::on_floor_change(m.to_floor);
            return true;
        }
    } else if (is_passable(newa, newb)) {
        move_to(newa, newb);
        return true;
    }

    // Blocked: one wall-hit per contact; any successful step frees the contact again.
    if (s.collider == 0) {
        detail::play_wall_hit_sound(newa, newb);
        s.collider = 1;
    }
    return false;
}

bool is_passable(double a, double b) {
    const GameState& s = *gs;
    if (a < 1 || b < 1) return false;
    if (s.tile.empty()) return a <= s.mapwidth && b <= s.mapheight;
    if (map::get_tile_passability(a, b) == map::PASS_GROUND) return true;
    return s.is_zombie && detail::zombie_river_tile(a, b);
}

namespace detail {

bool zombie_river_tile(double a, double b) {
    const GameState& s = *gs;
    if (s.floor != 0) return false;
    const int tx = map::world_tile(a);
    const int ty = map::world_tile(b);
    if (tx < 1 || tx > s.mapwidth || ty < 1 || ty > s.mapheight) return false;
    const int t = map::get_tile_at(a, b);
    const auto pass = s.tiletype_lookup.find(t);
    if (pass != s.tiletype_lookup.end() && pass->second == map::PASS_WALL) return false;  // missing: ground
    const auto sound = s.tilesound.find(t);
    if (t == RIVER_TILE || (sound != s.tilesound.end() && sound->second == RIVER_SOUND)) return true;
    return trimmed_lower(map::floor_zone1_name(0, tx, ty)) == RIVER_ZONE;
}

void on_floor_change(int new_floor) { gs->floor = new_floor; }

void play_wall_hit_sound(double a, double b) {
    std::string name = map::get_tile_sound(a, b);
    if (!plain_name(name)) return;
    if (ends_with(name, ".wav")) name.replace(name.size() - 4, 4, ".ogg");
    const std::string path =
        sound::find_sound((std::filesystem::path(config::SOUND_PATH) / "Obstacles" / name).string());
    if (path.empty()) return;
    sound::play_centred(path);  // not placed at the wall
}

}  // namespace detail

}  // namespace player
