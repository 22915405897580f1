// The game object's key actions and the services the primary tick calls: movement and radar modes,
// the controller's simulated keys, cues and voice, volumes, favourites, requests and menus, the
// automatic loot pickup; and the key actions' table.
#include "game_services.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "game_local.h"
#include "systems/haptics.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "ui/beacons_menu.h"
#include "ui/controls_menu.h"
#include "ui/inputbox.h"
#include "ui/mutes_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"
#include "utils/console.h"
#include "utils/math.h"
#include "utils/text.h"

namespace {

// DirectSound scale: DS_FULL is full volume, DS_CENTRE the middle of the pan.
constexpr double DS_FULL = 0.0;
constexpr double DS_CENTRE = 0.0;

}  // namespace

namespace game_services {

// ---- Movement modes ------------------------------------------------------------------------------

namespace {

// The game state's field each held movement sets, by `Move`.
constexpr int GameState::*MOVE_FIELDS[] = {&GameState::backingup, &GameState::stepleft, &GameState::stepright,
                                           &GameState::turningleft, &GameState::turningright};
// The table is indexed by the enum's own value, so its rows must stand in the order of `Move`. The
// assert proves only that the count reaches `TURN_RIGHT`, the value taken as the last one: two
// rows swapped would still compile, and would move the player the wrong way.
static_assert(std::size(MOVE_FIELDS) == static_cast<std::size_t>(Move::TURN_RIGHT) + 1, "a field for every Move");

}  // namespace

// Only sets the flag: neither this flag nor the opposite direction's is cleared here, so a left
// step and a right step can both be set at once.
void start_moving(Move move) { gs->*MOVE_FIELDS[static_cast<std::size_t>(move)] = 1; }

void set_speed(int speed) { gs->movespeed = speed; }

// The lock can only be taken while `goingforward` is already set: it keeps a walk going and never
// starts one. Pressed at a standstill, it changes nothing and says why.
void act_walk_lock() {
    GameState& s = *gs;
    if (s.walklock) {
        s.walklock = false;
        // Releasing the lock also ends the walk it was holding; with the flag left set, the player
        // would be unlocked but still marked as moving forward.
        s.goingforward = 0;
        neighbour::say(neighbour::t("main.walklock_off", "Walk lock off."), true, false);
    } else if (s.goingforward) {
        s.walklock = true;
        neighbour::say(neighbour::t("main.walklock_on", "Walk lock on."), true, false);
    } else {
        neighbour::say(neighbour::t("main.walklock_needs_move", "Walk lock needs you moving forward first."), true, false);
    }
}

// Whatever speed is not 3 goes to 3, so the first press from a speed of 1 runs rather than walks;
// after that the presses alternate between 2 and 3.
void toggle_speed() {
    GameState& s = *gs;
    if (s.movespeed == 3) {
        s.movespeed = 2;
        neighbour::say(neighbour::t("main.walk", "Walk."), true, false);
    } else {
        s.movespeed = 3;
        neighbour::say(neighbour::t("main.run", "Run."), true, false);
    }
}

// ---- Radar modes (silent) ------------------------------------------------------------------------

void set_radar(int mode) {
    // Asking for the mode already on switches the radar off: with `ringtype` 2, a call with 2
    // gives 0, while a call with 3 goes straight to 3. Switching off this way leaves `lastradar`
    // alone, so the mute key still brings back what it last muted.
    GameState& s = *gs;
    if (s.ringtype == mode) {
        s.ringtype = 0;
        return;
    }
    s.ringtype = mode;
    // A new mode starts its sweep from the beginning, not from where the previous mode had got to.
    s.ringtemp = 0;
    s.spiral = 1;
}

// Muting stores the mode together with `selectedd`, and unmuting puts both back, so the pair must
// be saved before `ringtype` is zeroed. If no mode was ever stored and `lastradar` is 0, unmuting
// leaves the radar off.
void toggle_radar_mute() {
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

// ---- The controller's simulated keys -------------------------------------------------------------

void press_key(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_SCANCODE_UNKNOWN;  // marks it as posted: never a repeat
    // Pressed now, under the modifiers held now: the simulated Shift makes it a Shift + key.
    e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
    // SDL copies the event into its queue, so the local may go out of scope. The key is handled
    // when the queue is next read, not during this call.
    SDL_PushEvent(&e);
}

// Changes SDL's modifier state, which `press_key` reads as it builds its event, so Shift must be
// set before the key is pressed. Setting adds the left Shift only, clearing drops both Shifts, and
// Ctrl, Alt and the lock keys keep their state either way.
void hold_shift(bool on) {
    const SDL_Keymod held = SDL_GetModState();
    SDL_SetModState(static_cast<SDL_Keymod>(on ? held | KMOD_LSHIFT : held & ~KMOD_SHIFT));
}

// ---- Cues and voice ------------------------------------------------------------------------------

void player_cue(const std::string& name) {
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Player/" + name + ".ogg");
    if (!path.empty()) sound::makesound(path, DS_FULL, DS_CENTRE);  // no status tag, no group
}

// The caller's volume is multiplied by the menu scale on each call, so a changed menu volume
// applies from the next sound on. A sound that is not found, or a null manager, means silence and
// no error.
void play_menu_sound(sound::SoundManager* sound_manager, const std::string& name, double volume) {
    const std::string path = sound::find_sound(config::SOUND_PATH + "/Menu/" + name + ".ogg");
    if (!path.empty() && sound_manager) sound_manager->play(path, volume * sound::menu_scale());
}

void act_voice_talk() {
    neighbour::voice().get_voice().set_talking(true);
    player_cue("PushToTalkOn");
}

void act_voice_monitor() {
    voice::VoiceSystem& v = neighbour::voice().get_voice();
    // The answer of `set_monitor` is what gets announced, not the state asked for. Availability is
    // tested first below, so that without voice chat the player hears that reason and not a plain
    // "off".
    const bool on = v.set_monitor(!v.monitor());
    if (!v.available())
        neighbour::say(neighbour::t("main.voice_unavailable", "Voice chat unavailable."), true, false);
    else if (on)
        neighbour::say(neighbour::t("main.mic_test_on", "Mic test on. Hold F and speak."), true, false);
    else
        neighbour::say(neighbour::t("main.mic_test_off", "Mic test off."), true, false);
}

void toggle_mute_last_speaker(GameSession* session) {
    if (!session) return;
    GameState& s = *gs;
    const int id = neighbour::voice().get_voice().last_speaker_id();
    std::string name;
    if (id != 0) {
        // The speaker's id is turned into a name through the current player list. A speaker no
        // longer listed leaves the name empty and gets the same answer as when nobody has spoken.
        if (const auto it = s.mp_players.find(id); it != s.mp_players.end()) name = it->second.name;
    }
    if (name.empty()) {
        neighbour::say(neighbour::t("main.no_one_spoken", "No one has spoken yet."), true, false);
        return;
    }
    // `erase` tests and unmutes in one step: it returns 1 if the name was muted, 0 if not. Mutes
    // are held by name, and the session is told of each change so that both sides agree.
    if (s.voice_muted.erase(name) > 0) {
        session->send_voice_mute(name, false);
        neighbour::say(neighbour::t("main.unmuted_player", "Unmuted {name}.", {{"name", name}}), true, false);
    } else {
        s.voice_muted.insert(name);
        session->send_voice_mute(name, true);
        neighbour::say(neighbour::t("main.muted_player", "Muted {name}.", {{"name", name}}), true, false);
    }
}

// ---- Chat reception and volumes ------------------------------------------------------------------

void act_toggle_radio(Site where) {
    GameState& s = *gs;
    // Steps 0, 1, 2 and back to 0. Adding in `long long` keeps the largest int from overflowing,
    // and the floored remainder brings even a negative stored value into 0 to 2: -5 + 1 = -4 gives
    // 2.
    s.radiomode = static_cast<int>(math::floor_mod(static_cast<long long>(s.radiomode) + 1, 3LL));
    if (s.radiomode == 0)
        neighbour::say(neighbour::t("main.radio_on", "Radio on"), true, false);
    else if (s.radiomode == 1)
        neighbour::say(neighbour::t("main.whispers_only", "Whispers only"), true, false);
    else
        neighbour::say(neighbour::t("main.radio_off", "Radio off"), true, false);
    try {
        neighbour::usersettings().save({}, where);
    } catch (...) {
        // Silent: the settings module reports a file it cannot write; the filter has changed.
    }
}

void act_music(double step, Site where) {
    GameState& s = *gs;
    const double held = std::clamp(s.musicvolume + step, 0.0, 1.0);
    // Snapping to whole hundredths stops binary rounding errors from piling up over many steps:
    // 0.7 + 0.1 comes out just under 0.8, is rounded to 80 and stored as 0.8.
    s.musicvolume = math::round_half_even(held * 100.0) / 100.0;
    // The nearest whole percent: 0.29 reads 29, though 0.29 * 100 is just below 29.
    const long long pct = math::round_half_even_int(s.musicvolume * 100.0);
    neighbour::say(neighbour::t("main.music_volume", "Music {pct} percent", {{"pct", pct}}), true, false);
    neighbour::usersettings().save({}, where);
}

void act_step_volume(int GameState::*field, int step, const std::string& noun, int upper, Site where) {
    GameState& s = *gs;
    // With an upper limit of 100, 95 + 10 gives 100 and 5 - 10 gives 0, which is announced as
    // muted. The sum is widened so that it cannot overflow, and the limit is raised to at least 0
    // because `std::clamp` is undefined when its upper bound lies below its lower one.
    const long long v = std::clamp<long long>(static_cast<long long>(s.*field) + step, 0, std::max(upper, 0));
    s.*field = static_cast<int>(v);
    if (v == 0)
        neighbour::say(neighbour::t("main.volume_muted", "{noun} muted.", {{"noun", noun}}), true, false);
    else
        neighbour::say(neighbour::t("main.volume_set", "{noun} volume set to {v} percent.", {{"noun", noun}, {"v", v}}),
                     true, false);
    neighbour::usersettings().save({}, where);
}

void act_toggle_rumble(Site where) {
    GameState& s = *gs;
    s.rumble_enabled = !s.rumble_enabled;
    if (s.rumble_enabled) {
        neighbour::say(neighbour::t("main.rumble_on", "Rumble on."), true, false);
        // Caught here so that a failing controller cannot skip the save at the end; the setting
        // has already changed by then.
        try {
            haptics::rumble(0.5, 0.4, 160);
        } catch (...) {
            // Silent: the test buzz is a courtesy; a controller that cannot rumble changes nothing.
        }
    } else {
        neighbour::say(neighbour::t("main.rumble_off", "Rumble off."), true, false);
        try {
            haptics::stop();
        } catch (...) {
            // Silent: with rumble off nothing more is sent to the controller anyway.
        }
    }
    neighbour::usersettings().save({}, where);
}

// ---- Favourite weapons ---------------------------------------------------------------------------

void set_favorite(int n, Site where) {
    GameState& s = *gs;
    if (s.cycletype != CYCLE_PLAY) return;
    // The range is tested before the slot is read, since `myweapon` indexes the array directly.
    // Slot 0 does not count as a weapon.
    const bool equipped = s.myweapon >= 1 && s.myweapon < ITEM_SLOTS && !s.item[s.myweapon].empty();
    if (!equipped) {
        neighbour::say(neighbour::t("main.no_weapon_favorite", "No weapon to set as a favorite."), true, false);
        return;
    }
    // The favourite is kept by name, not by slot, so `switch_favorite` still finds the weapon
    // after it has moved to another slot.
    const std::string name = s.item[s.myweapon];
    (n == 1 ? s.fav_weapon1 : s.fav_weapon2) = name;
    neighbour::usersettings().save({}, where);
    neighbour::say(neighbour::t("main.favorite_set", "Favorite {n} set, {name}.",
                        {{"n", static_cast<long long>(n)}, {"name", name}}),
                 true, false);
}

void switch_favorite(int n) {
    GameState& s = *gs;
    // Outside play, when dead or during a reload the key does nothing and says nothing.
    if (s.cycletype != CYCLE_PLAY || s.isdead || s.reloading != 0) return;
    const std::string& fav = n == 1 ? s.fav_weapon1 : s.fav_weapon2;
    if (fav.empty()) {
        neighbour::say(neighbour::t("main.no_favorite_set", "No favorite {n} set.", {{"n", static_cast<long long>(n)}}),
                     true, false);
        return;
    }
    const std::string wanted = text::lower(fav);
    // `items` is taken as the highest slot in use, and the cap keeps the loop inside the array.
    // Names are compared without regard to case, and of two equal names the lower slot is
    // equipped.
    const int last = std::min(s.items, ITEM_SLOTS - 1);
    for (int slot = 1; slot <= last; ++slot) {
        if (text::lower(s.item[slot]) == wanted) {
            weapons::equip_weapon(slot);
            return;
        }
    }
    neighbour::say(neighbour::t("main.no_weapon_in_inventory", "You do not have a {name}.", {{"name", fav}}), true, false);
}

// ---- Requests and menus --------------------------------------------------------------------------

void act_screen_reader() { neighbour::speech().toggle_screen_reader(std::source_location::current()); }

void act_burrow(GameSession* session) {
    if (gs->is_zombie && session) session->send_burrow();
}

void act_who_online(GameSession* session) {
    if (session) session->request_player_count();
}

void act_interact(GameSession* session) {
    if (session) session->send_safezone_interact();
}

// Opened straight from play, so the menu gets `std::nullopt` as its place to return to, where
// `service_menu_requests` passes one on. A name other than these two does nothing.
void open_standalone_menu(const std::string& name, GameSession* session) {
    if (gs->cycletype != CYCLE_PLAY || gs->isdead) return;
    if (name == "beacons")
        neighbour::beacons_menu().open_menu(std::nullopt);
    else if (name == "mutes")
        neighbour::mutes_menu().open_menu(session, std::nullopt);
}

namespace {

// One thing the server asked of a menu; the nest menu's choice goes back through `session`.
void hand_to_menu(const ServerMenuRequest& request, GameSession* session) {
    if (const auto* snapshot = std::get_if<SafezoneSnapshot>(&request)) {
        try {
            neighbour::safezone_menu().refresh_menu(*snapshot);  // opens the menu when it is closed
        } catch (const std::exception& e) {
            // A menu that fails is reported on the line of a snapshot the session could not read
            // (it refuses those itself), and the game goes on.
            console::linef("[SafeZone] menu failed: %s", e.what());
        }
    } else if (const auto* offer = std::get_if<NestOffer>(&request)) {
        neighbour::nest_menu().open_menu(offer->nests, session);
    } else if (const auto* lists = std::get_if<MuteLists>(&request)) {
        try {
            neighbour::mutes_menu().populate(lists->text, lists->voice);
        } catch (const std::exception& e) {
            console::linef("[mutes] menu populate failed: %s", e.what());
        }
    }
}

}  // namespace

// What the server asked of the menus since the last call, in arrival order (the session's handlers
// queue it as they apply the messages), then the menu another menu or a slash command asked for.
void service_menu_requests(GameSession* session) {
    GameState& s = *gs;
    // The queue is emptied before it is worked through, so a request that arrives while a menu is
    // being handled waits for the next call and cannot disturb this loop.
    const std::vector<ServerMenuRequest> asked = std::exchange(s.server_menu_requests, {});
    for (const ServerMenuRequest& request : asked) hand_to_menu(request, session);
    if (!s.menu_open_request) return;
    // Copied and cleared before the menu opens: `back` refers into the copy, so the reset cannot
    // leave it dangling, and a new request made during the opening is not wiped. A name matching
    // no menu below is dropped.
    const MenuOpenRequest request = *s.menu_open_request;
    s.menu_open_request.reset();
    const auto& back = request.return_to;
    if (request.menu == "beacons")
        neighbour::beacons_menu().open_menu(back);
    else if (request.menu == "mutes")
        neighbour::mutes_menu().open_menu(session, back);
    else if (request.menu == "slash")
        neighbour::slash_menu().open_menu(session, back);
    else if (request.menu == "volumes")
        neighbour::volumes_menu().open_menu(back);
    else if (request.menu == "controls")
        neighbour::controls_menu().open_menu(back);
}

void try_auto_pickup(GameSession* session) {
    if (!session) return;
    const GameState& s = *gs;
    // Sends at most one request per call, for the first loot in the map's order that is within
    // reach, not the nearest. Nothing is removed from `map_loot` here, so the same id is asked for
    // again on later calls for as long as it stays listed and in reach.
    for (const auto& [id, loot] : s.map_loot) {
        if (loot.name == "Crate") continue;
        // Loot on another floor is out of reach, whatever its x and y.
        if (loot.floor != s.floor) continue;
        const double dx = loot.x - s.mya;
        const double dy = loot.y - s.myb;
        // Comparing squares avoids a square root. Offsets of 0.9 and 0.7 give 0.81 + 0.49 = 1.30,
        // within 1.44; 1.0 and 0.7 give 1.49, out of reach.
        if (dx * dx + dy * dy <= PICKUP_RANGE_SQ) {
            session->send_pickup(id);
            return;
        }
    }
}

// Built once, on the first call, and the reference stays valid for the rest of the program. The
// named initialisers must keep the order in which `Api` declares its members. `play_menu_sound`,
// `service_menu_requests` and `try_auto_pickup` are not in the table, so a fake table does not
// replace them.
const Api& api() {
    static const Api table{
        .start_moving = start_moving,
        .set_speed = set_speed,
        .act_walk_lock = act_walk_lock,
        .toggle_speed = toggle_speed,
        .set_radar = set_radar,
        .toggle_radar_mute = toggle_radar_mute,
        .press_key = press_key,
        .hold_shift = hold_shift,
        .player_cue = player_cue,
        .act_voice_talk = act_voice_talk,
        .act_voice_monitor = act_voice_monitor,
        .toggle_mute_last_speaker = toggle_mute_last_speaker,
        .act_toggle_radio = act_toggle_radio,
        .act_music = act_music,
        .act_step_volume = act_step_volume,
        .act_toggle_rumble = act_toggle_rumble,
        .set_favorite = set_favorite,
        .switch_favorite = switch_favorite,
        .act_screen_reader = act_screen_reader,
        .act_burrow = act_burrow,
        .act_who_online = act_who_online,
        .act_interact = act_interact,
        .open_standalone_menu = open_standalone_menu,
    };
    return table;
}

}  // namespace game_services
