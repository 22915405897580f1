// The game object's key actions and the services the primary tick calls: movement and radar modes,
// cues and voice, volumes, favourites, requests and menus, the automatic loot pickup; beacon
// tracking with its beep; the spoken readouts and the compass cues.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "game.h"
#include "game_local.h"
#include "inventory/inventory.h"
#include "systems/beacon_storage.h"
#include "systems/haptics.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "ui/beacons_menu.h"
#include "ui/controls_menu.h"
#include "ui/inputbox.h"
#include "ui/mutes_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"
#include "utils/math.h"

namespace {

// DirectSound scale: a volume at or below DS_SILENT is not heard; DS_FULL is full volume, DS_CENTRE
// the middle of the pan.
constexpr int DS_SILENT = -10000;
constexpr double DS_FULL = 0.0;
constexpr double DS_CENTRE = 0.0;

long long whole(double v) {
    const double w = math::whole_part(v);
    if (!(w == w)) return 0;
    return static_cast<long long>(std::clamp(w, -9.2e18, 9.2e18));
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    constexpr const char* SPACE = " \t\n\r\f\v";
    const auto first = s.find_first_not_of(SPACE);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(SPACE) - first + 1);
}

// The localised compass name of the bearing from the player to (x, y), and the distance in whole tiles.
std::pair<std::string, long long> direction_and_distance(double x, double y) {
    const GameState& s = *gs;
    const int bearing = static_cast<int>(whole(math::gettheda(s.mya, s.myb, x, y)));
    const double d = std::hypot(x - s.mya, y - s.myb);
    return {radar::get_direction_names(bearing).first, math::round_half_even_int(d)};
}

}  // namespace

ServiceLinks ServiceLinks::real() {
    ServiceLinks l;
    l.voice = []() -> voice::VoiceSystem& { return voice::get_voice(); };
    l.open_beacons_menu = beacons_menu::open_menu;
    l.open_mutes_menu = mutes_menu::open_menu;
    l.open_slash_menu = slash_menu::open_menu;
    l.open_volumes_menu = volumes_menu::open_menu;
    l.open_controls_menu = controls_menu::open_menu;
    l.open_input = [](const std::string& prompt, const std::string& default_text,
                      std::function<void(std::optional<std::string>)> on_done) {
        inputbox::open_input(prompt, default_text, std::move(on_done));
    };
    l.has_los = renderer::has_los;
    return l;
}

// ---- Movement modes ------------------------------------------------------------------------------

void Game::act_walk_lock() {
    GameState& s = *gs;
    if (s.walklock) {
        s.walklock = false;
        s.goingforward = 0;
        links->sayit(i18n::t("main.walklock_off", "Walk lock off."), true, false);
    } else if (s.goingforward) {
        s.walklock = true;
        links->sayit(i18n::t("main.walklock_on", "Walk lock on."), true, false);
    } else {
        links->sayit(i18n::t("main.walklock_needs_move", "Walk lock needs you moving forward first."), true, false);
    }
}

void Game::toggle_speed() {
    GameState& s = *gs;
    if (s.movespeed == 3) {
        s.movespeed = 2;
        links->sayit(i18n::t("main.walk", "Walk."), true, false);
    } else {
        s.movespeed = 3;
        links->sayit(i18n::t("main.run", "Run."), true, false);
    }
}

// ---- Radar modes (silent) ------------------------------------------------------------------------

void Game::set_radar(int mode) {
    GameState& s = *gs;
    if (s.ringtype == mode) {
        s.ringtype = 0;
        return;
    }
    s.ringtype = mode;
    s.ringtemp = 0;
    s.spiral = 1;
}

void Game::toggle_radar_mute() {
    GameState& s = *gs;
    if (s.ringtype != 0) {
        s.lastradar = s.ringtype;
        s.lastradar2 = s.selectedd;
        s.ringtype = 0;
        s.ringtemp = 0;
    } else {
        s.ringtype = s.lastradar;
        s.selectedd = s.lastradar2;
        s.ringtemp = 0;
        s.spiral = 1;
    }
}

// ---- Cues and voice ------------------------------------------------------------------------------

void Game::player_cue(const std::string& name) {
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Player/" + name + ".ogg");
    if (!path.empty()) sound::makesound(path, DS_FULL, DS_CENTRE);  // no status tag, no group
}

void Game::play_menu_sound(const std::string& name, double volume) {
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Menu/" + name + ".ogg");
    if (!path.empty() && sound_manager) sound_manager->play(path, volume * sound::menu_scale());
}

void Game::act_voice_talk() {
    links->services.voice().set_talking(true);
    player_cue("PushToTalkOn");
}

void Game::act_voice_monitor() {
    voice::VoiceSystem& v = links->services.voice();
    const bool on = v.set_monitor(!v.monitor());
    if (!v.available())
        links->sayit(i18n::t("main.voice_unavailable", "Voice chat unavailable."), true, false);
    else if (on)
        links->sayit(i18n::t("main.mic_test_on", "Mic test on. Hold F and speak."), true, false);
    else
        links->sayit(i18n::t("main.mic_test_off", "Mic test off."), true, false);
}

void Game::toggle_mute_last_speaker() {
    if (!session) return;
    GameState& s = *gs;
    const int id = links->services.voice().last_speaker_id();
    std::string name;
    if (id != 0) {
        if (const auto it = s.mp_players.find(id); it != s.mp_players.end()) name = it->second.name;
    }
    if (name.empty()) {
        links->sayit(i18n::t("main.no_one_spoken", "No one has spoken yet."), true, false);
        return;
    }
    if (s.voice_muted.erase(name) > 0) {
        session->send_voice_mute(name, false);
        links->sayit(i18n::t("main.unmuted_player", "Unmuted {name}.", {{"name", name}}), true, false);
    } else {
        s.voice_muted.insert(name);
        session->send_voice_mute(name, true);
        links->sayit(i18n::t("main.muted_player", "Muted {name}.", {{"name", name}}), true, false);
    }
}

// ---- Chat reception and volumes ------------------------------------------------------------------

void Game::act_toggle_radio(Site where) {
    GameState& s = *gs;
    s.radiomode = static_cast<int>(math::floor_mod(static_cast<long long>(s.radiomode) + 1, 3LL));
    if (s.radiomode == 0)
        links->sayit(i18n::t("main.radio_on", "Radio on"), true, false);
    else if (s.radiomode == 1)
        links->sayit(i18n::t("main.whispers_only", "Whispers only"), true, false);
    else
        links->sayit(i18n::t("main.radio_off", "Radio off"), true, false);
    try {
        usersettings::save({}, where);
    } catch (...) {
        // Silent: the settings module reports a file it cannot write; the filter has changed.
    }
}

void Game::act_music(double step, Site where) {
    GameState& s = *gs;
    const double held = std::clamp(s.musicvolume + step, 0.0, 1.0);
    s.musicvolume = math::round_half_even(held * 100.0) / 100.0;
    // The nearest whole percent: 0.29 reads 29, though 0.29 * 100 is just below 29.
    const long long pct = math::round_half_even_int(s.musicvolume * 100.0);
    links->sayit(i18n::t("main.music_volume", "Music {pct} percent", {{"pct", pct}}), true, false);
    usersettings::save({}, where);
}

void Game::act_step_volume(int GameState::*field, int step, const std::string& noun, int upper, Site where) {
    GameState& s = *gs;
    const long long v = std::clamp<long long>(static_cast<long long>(s.*field) + step, 0, std::max(upper, 0));
    s.*field = static_cast<int>(v);
    if (v == 0)
        links->sayit(i18n::t("main.volume_muted", "{noun} muted.", {{"noun", noun}}), true, false);
    else
        links->sayit(i18n::t("main.volume_set", "{noun} volume set to {v} percent.", {{"noun", noun}, {"v", v}}),
                     true, false);
    usersettings::save({}, where);
}

void Game::act_toggle_rumble(Site where) {
    GameState& s = *gs;
    s.rumble_enabled = !s.rumble_enabled;
    if (s.rumble_enabled) {
        links->sayit(i18n::t("main.rumble_on", "Rumble on."), true, false);
        try {
            haptics::rumble(0.5, 0.4, 160);
        } catch (...) {
            // Silent: the test buzz is a courtesy; a controller that cannot rumble changes nothing.
        }
    } else {
        links->sayit(i18n::t("main.rumble_off", "Rumble off."), true, false);
        try {
            haptics::stop();
        } catch (...) {
            // Silent: with rumble off nothing more is sent to the controller anyway.
        }
    }
    usersettings::save({}, where);
}

// ---- Favourite weapons ---------------------------------------------------------------------------

void Game::set_favorite(int n, Site where) {
    GameState& s = *gs;
    if (s.cycletype != CYCLE_PLAY) return;
    const bool equipped = s.myweapon >= 1 && s.myweapon < ITEM_SLOTS && !s.item[s.myweapon].empty();
    if (!equipped) {
        links->sayit(i18n::t("main.no_weapon_favorite", "No weapon to set as a favorite."), true, false);
        return;
    }
    const std::string name = s.item[s.myweapon];
    (n == 1 ? s.fav_weapon1 : s.fav_weapon2) = name;
    usersettings::save({}, where);
    links->sayit(i18n::t("main.favorite_set", "Favorite {n} set, {name}.",
                        {{"n", static_cast<long long>(n)}, {"name", name}}),
                 true, false);
}

void Game::switch_favorite(int n) {
    GameState& s = *gs;
    if (s.cycletype != CYCLE_PLAY || s.isdead || s.reloading != 0) return;
    const std::string& fav = n == 1 ? s.fav_weapon1 : s.fav_weapon2;
    if (fav.empty()) {
        links->sayit(i18n::t("main.no_favorite_set", "No favorite {n} set.", {{"n", static_cast<long long>(n)}}),
                     true, false);
        return;
    }
    const std::string wanted = lower(fav);
    const int last = std::min(s.items, ITEM_SLOTS - 1);
    for (int slot = 1; slot <= last; ++slot) {
        if (lower(s.item[slot]) == wanted) {
            weapons::equip_weapon(slot);
            return;
        }
    }
    links->sayit(i18n::t("main.no_weapon_in_inventory", "You do not have a {name}.", {{"name", fav}}), true, false);
}

// ---- Requests and menus --------------------------------------------------------------------------

void Game::act_screen_reader() { speech::toggle_screen_reader(); }

void Game::act_burrow() {
    if (gs->is_zombie && session) session->send_burrow();
}

void Game::act_who_online() {
    if (session) session->request_player_count();
}

void Game::act_interact() {
    if (session) session->send_safezone_interact();
}

void Game::open_standalone_menu(const std::string& name) {
    if (gs->cycletype != CYCLE_PLAY || gs->isdead) return;
    if (name == "beacons")
        links->services.open_beacons_menu(std::nullopt);
    else if (name == "mutes")
        links->services.open_mutes_menu(session.get(), std::nullopt);
}

void Game::service_menu_requests() {
    GameState& s = *gs;
    if (!s.menu_open_request) return;
    const MenuOpenRequest request = *s.menu_open_request;
    s.menu_open_request.reset();
    const auto& back = request.return_to;
    if (request.menu == "beacons")
        links->services.open_beacons_menu(back);
    else if (request.menu == "mutes")
        links->services.open_mutes_menu(session.get(), back);
    else if (request.menu == "slash")
        links->services.open_slash_menu(*this, back);
    else if (request.menu == "volumes")
        links->services.open_volumes_menu(back);
    else if (request.menu == "controls")
        links->services.open_controls_menu(back);
}

void Game::try_auto_pickup() {
    if (!session) return;
    const GameState& s = *gs;
    for (const auto& [id, loot] : s.map_loot) {
        if (loot.name == "Crate") continue;
        // Loot on another floor is out of reach, whatever its x and y.
        if (loot.floor != s.floor) continue;
        const double dx = loot.x - s.mya;
        const double dy = loot.y - s.myb;
        if (dx * dx + dy * dy <= PICKUP_RANGE_SQ) {
            session->send_pickup(id);
            return;
        }
    }
}

// ---- Beacon tracking and the beacon beep ---------------------------------------------------------

void Game::select_beacon(int slot) {
    GameState& s = *gs;
    s.markpause = 0;
    if (slot < 1 || slot > map::MAX_BEACONS || slot > s.markers || s.mark[slot].empty()) {
        links->sayit(i18n::t("beacon.none_there", "No beacon there."), true, false);
        return;
    }
    if (s.tracked_beacon && std::get<1>(*s.tracked_beacon) == s.ma[slot] &&
        std::get<2>(*s.tracked_beacon) == s.mb[slot]) {
        s.tracked_beacon.reset();
        s.selectedmark = 0;
        links->sayit(i18n::t("tracker.off", "Tracking off."), true, false);
        return;
    }
    s.tracked_beacon = std::make_tuple(s.mark[slot], s.ma[slot], s.mb[slot]);
    s.tracked_beacon_floor = 0;
    s.selectedmark = slot;
    announce_beacon(true);
}

std::vector<BaseBeacon> Game::base_beacons() {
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
            if (b.cond >= 0)
                detail = i18n::t("beacon.zone_condition", "condition {cond} percent",
                                 {{"cond", static_cast<long long>(b.cond)}});
            out.push_back({b.name, b.x, b.y, detail, b.floor});
        }
    }
    std::stable_sort(out.begin(), out.end(), [&s](const BaseBeacon& a, const BaseBeacon& b) {
        return std::hypot(a.x - s.mya, a.y - s.myb) < std::hypot(b.x - s.mya, b.y - s.myb);
    });
    if (s.is_zombie) {
        long long i = 0;
        for (BaseBeacon& b : out) b.name = i18n::t("beacon.nest_n", "Nest {i}", {{"i", ++i}});
    }
    return out;
}

void Game::select_base_beacon(int n) {
    GameState& s = *gs;
    s.markpause = 0;
    const std::vector<BaseBeacon> bases = base_beacons();
    if (n < 1 || static_cast<std::size_t>(n) > bases.size()) {
        links->sayit(i18n::t("beacon.none_there", "No beacon there."), true, false);
        return;
    }
    const BaseBeacon& b = bases[static_cast<std::size_t>(n) - 1];
    if (s.tracked_beacon && std::get<1>(*s.tracked_beacon) == b.x && std::get<2>(*s.tracked_beacon) == b.y) {
        s.tracked_beacon.reset();
        s.selectedmark = 0;
        links->sayit(i18n::t("tracker.off", "Tracking off."), true, false);
        return;
    }
    s.tracked_beacon = std::make_tuple(b.name, b.x, b.y);
    s.tracked_beacon_floor = b.floor;
    s.selectedmark = 0;
    const auto [direction, dist] = direction_and_distance(b.x, b.y);
    links->sayit(i18n::t("beacon.tracking", "Tracking {name}{detail}. Go {direction} {dist} tiles{floor}.",
                        {{"name", b.name},
                         {"detail", b.detail.empty() ? std::string() : ", " + b.detail},
                         {"direction", direction},
                         {"dist", dist},
                         {"floor", math::floor_word(s.floor, b.floor)}}),
                 true, false);
}

void Game::announce_beacon(bool tracking) {
    const GameState& s = *gs;
    if (!s.tracked_beacon) {
        links->sayit(i18n::t("beacon.none_tracked", "No beacon tracked."), true, false);
        return;
    }
    const auto& [name, x, y] = *s.tracked_beacon;
    const auto [direction, dist] = direction_and_distance(x, y);
    const std::string floor = math::floor_word(s.floor, s.tracked_beacon_floor);
    if (tracking) {
        links->sayit(i18n::t("beacon.tracking_short", "Tracking {name}, Go {direction} {dist} tiles{floor}.",
                            {{"name", name}, {"direction", direction}, {"dist", dist}, {"floor", floor}}),
                     true, false);
    } else {
        links->sayit(i18n::t("beacon.go", "Go {direction} {dist} tiles{floor}.",
                            {{"direction", direction}, {"dist", dist}, {"floor", floor}}),
                     true, false);
    }
}

void Game::tick_beacon_beep() {
    GameState& s = *gs;
    if (!s.tracked_beacon) return;
    const auto& [name, x, y] = *s.tracked_beacon;
    const double d = std::hypot(x - s.mya, y - s.myb);
    s.markpause += 1;
    if (s.markpause < std::max(1.0, d / 1.5)) return;
    s.markpause = 0;
    // Heard through walls and from any floor: no wall muffling, no floor penalty.
    const auto [volume, pan] = safe_sound2D_ds(s.mya, s.myb, s.mytheda + s.turrettheda, x, y,
                                               s.maxsounddistance, 0.0, false);
    if (volume <= DS_SILENT) return;
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Radar/Beacon.ogg");
    if (path.empty() || !sound_manager) {
        // Nothing plays, so no later sound may take this beep's 3-D angle.
        sound::hrtf_clear_pending();
        return;
    }
    sound_manager->play(path, sound::ds_volume_to_mixer(volume), sound::ds_pan_to_mixer(pan));
}

void Game::place_beacon() {
    const GameState& s = *gs;
    if (s.cycletype != CYCLE_PLAY || s.isdead) return;
    const long long x = math::round_half_even_int(s.mya);
    const long long y = math::round_half_even_int(s.myb);
    const std::string fallback = std::to_string(x) + ", " + std::to_string(y);
    // The prompt is not localised.
    links->services.open_input("Name this beacon:", fallback, [this, x, y, fallback](std::optional<std::string> text) {
        if (!text) return;
        std::string name = trimmed(*text);
        if (name.empty()) name = fallback;
        beacon_storage::add_custom(name, static_cast<double>(x), static_cast<double>(y));
        links->sayit(i18n::t("main.beacon_placed", "Beacon placed, {name}.", {{"name", name}}), true, false);
    });
}

// ---- Spoken readouts -----------------------------------------------------------------------------

void Game::announce_zone() {
    const GameState& s = *gs;
    if (s.myzone1.empty() && s.myzone2.empty())
        links->sayit(i18n::t("main.no_location_data", "No location data."), true, true);
    else if (s.myzone1.empty())
        links->sayit(s.myzone2, true, true);
    else if (s.myzone2.empty())
        links->sayit(s.myzone1, true, true);
    else
        links->sayit(i18n::t("main.zone_of_zone", "{zone1} of {zone2}", {{"zone1", s.myzone1}, {"zone2", s.myzone2}}),
                     true, true);
}

void Game::act_announce_coords() {
    const GameState& s = *gs;
    links->sayit(i18n::t("main.coordinates", "You are at coordinates {x}, {y}.",
                        {{"x", whole(s.mya + 0.5)}, {"y", whole(s.myb + 0.5)}}),
                 true, true);
}

void Game::act_announce_health() {
    const GameState& s = *gs;
    links->sayit(i18n::t("main.health_readout", "{hp} of {max} health.",
                        {{"hp", whole(s.health)}, {"max", static_cast<long long>(s.get_max_health())}}),
                 true, true);
}

void Game::act_announce_stamina() {
    const auto [factor, current, cap] = stamina::status();
    links->sayit(i18n::t("main.stamina_readout", "{pct}% speed, {cur} of {cap} stamina.",
                        {{"pct", math::round_half_even_int(factor * 100.0)},
                         {"cur", math::round_half_even_int(current)},
                         {"cap", math::round_half_even_int(cap)}}),
                 true, true);
}

void Game::act_announce_kills() {
    const GameState& s = *gs;
    links->sayit(i18n::t("main.kills_readout", "{kills} kill{s}. Level {level}.",
                        {{"kills", static_cast<long long>(s.mykills)},
                         {"s", std::string(s.mykills == 1 ? "" : "s")},
                         {"level", static_cast<long long>(s.mylevel)}}),
                 true, true);
}

void Game::act_announce_pending() {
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
    links->sayit(text, true, true);
}

void Game::act_read_resource() {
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
    links->sayit(text, true, true);
}

void Game::announce_zombie_cone(bool behind) {
    const GameState& s = *gs;
    const double axis_deg = s.mytheda + s.turrettheda + (behind ? 180.0 : 0.0);
    const double axis = axis_deg * std::numbers::pi / 180.0;
    const double ax = std::cos(axis);
    const double ay = std::sin(axis);

    struct Band {
        double outer;
        double min_cos;
    };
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
        if (!(d2 <= range_sq) || d2 < 0.01) return;
        const double d = std::sqrt(d2);
        for (const Band& band : bands) {
            if (band.outer < d) continue;
            // Only the first band that reaches the target decides.
            if ((dx * ax + dy * ay) / d >= band.min_cos && links->services.has_los(s.mya, s.myb, x, y)) ++count;
            return;
        }
    };
    if (s.is_zombie) {
        for (const auto& [id, p] : s.mp_players)
            if (!p.zombie) consider(p.x, p.y, p.floor);
    } else {
        for (const auto& [id, z] : s.mp_zombies) consider(z.x, z.y, z.floor);
    }

    const std::string noun = s.is_zombie ? (count == 1 ? i18n::t("main.noun_human", "human")
                                                       : i18n::t("main.noun_humans", "humans"))
                                         : (count == 1 ? i18n::t("main.noun_zombie", "zombie")
                                                       : i18n::t("main.noun_zombies", "zombies"));
    const std::string where =
        behind ? i18n::t("main.direction_behind", "behind") : i18n::t("main.direction_ahead", "ahead");
    links->sayit(i18n::t("main.cone_count", "{count} {noun} {where}.",
                        {{"count", count}, {"noun", noun}, {"where", where}}),
                 true, false);
}

void Game::act_zombies_behind() {
    if (gs->is_zombie) {
        if (session) session->request_swarm_count();
        return;
    }
    announce_zombie_cone(true);
}

// ---- Compass cues --------------------------------------------------------------------------------

void Game::announce_navigation() {
    const GameState& s = *gs;
    const double h = math::floor_mod(s.mytheda + s.turrettheda, 360.0);

    struct Cue {
        const char* file;
        double direction_deg;
    };
    std::optional<Cue> primary;
    if (h > 190.0 && h < 350.0)
        primary = Cue{"north.ogg", 270.0};
    else if (h > 10.0 && h < 170.0)
        primary = Cue{"south.ogg", 90.0};
    std::optional<Cue> secondary;
    if (h > 280.0 || h < 80.0)
        secondary = Cue{"east.ogg", 0.0};
    else if (h > 100.0 && h < 260.0)
        secondary = Cue{"west.ogg", 180.0};

    // Placed one tile from the player in the cue's direction, heard from just beside the player
    // facing h, 6 dB louder than the model says.
    auto place = [&](const Cue& cue) {
        const double rad = cue.direction_deg * 3.14159 / 180.0;
        const auto [volume, pan] = safe_sound2D_ds(s.mya + 0.001, s.myb, h, s.mya + math::quickcos(rad),
                                                   s.myb + math::quicksin(rad), sound::DEFAULT_RANGE, 0.0, false);
        return std::pair<int, int>{volume / 2, pan};
    };
    const std::string folder = config::SOUND_PATH + "/Nav/";
    if (primary) {
        const auto [volume, pan] = place(*primary);
        sound::makesound(folder + primary->file, volume, pan);
    }
    if (secondary) {
        const auto [volume, pan] = place(*secondary);
        const std::string path = folder + secondary->file;
        if (primary) {
            // Played 200 ms from now, as a stereo cue: the angle just computed must not wait for
            // whatever sound plays next.
            sound::hrtf_clear_pending();
            gs->delayed_sounds.push_back(DelayedSound{links->ticks() + COMPASS_SECOND_CUE_MS, path,
                                                      static_cast<double>(volume), static_cast<double>(pan), 1.0,
                                                      std::nullopt});
        } else {
            sound::makesound(path, volume, pan);
        }
    }
}
