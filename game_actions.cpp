// The game object's action map: what each bindable action does, the dispatcher, hold actions and
// their releases, and walking forward with the double press that sprints.
#include <cstdio>
#include <string_view>

#include "combat/weapons/weapons.h"
#include "entities/player/player.h"
#include "game.h"
#include "game_local.h"
#include "game_services.h"
#include "game_state.h"
#include "systems/beacon_keys.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/radar/radar.h"
#include "systems/readouts.h"

namespace {

// The weapon class each class key selects.
const std::map<std::string, int, std::less<>> CLS_BY_ACTION = {
    {"cls_field_kit", weapons::CLS_FIELDKIT}, {"cls_melee", weapons::CLS_MELEE},
    {"cls_pistol", weapons::CLS_PISTOL},      {"cls_shotgun", weapons::CLS_SHOTGUN},
    {"cls_sport_rifle", weapons::CLS_LEVER},  {"cls_smg", weapons::CLS_SMG},
    {"cls_assault_rifle", weapons::CLS_ASSAULT}, {"cls_archery", weapons::CLS_BOW},
    {"cls_combustion", weapons::CLS_SPECIAL}, {"cls_sniper_rifle", weapons::CLS_SNIPER},
    {"cls_machine_gun", weapons::CLS_LMG},    {"cls_explosive", weapons::CLS_EXPLOSIVE},
};

// A text that is a whole number (an optional sign, then digits), else none.
std::optional<int> whole_number(std::string_view s) {
    // Index of the first digit: 1 when a sign leads, else 0. The emptiness test has to come before
    // s[0] is read.
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    // The first test turns away both an empty text and a lone sign: for "-" the index is 1 and so
    // is the size. The limit counts digits only, so a sign may come on top of the nine.
    if (i == s.size() || s.size() - i > 9) return std::nullopt;  // nine digits cannot overflow an int
    int v = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        v = v * 10 + (s[k] - '0');
    }
    // The text has at least one digit by now, so s[0] exists. "-12" builds 12 from its digits and
    // returns -12; "+7" returns 7.
    return s[0] == '-' ? -v : v;
}

// The key actions' table (game_services.h), through which the action map runs them.
const game_services::Api& act() { return neighbour::game_services(); }

// The input box, opened by the beacon key with the box's own length limit.
void open_input(const std::string& prompt, const std::string& default_text,
                std::function<void(std::optional<std::string>)> on_done) {
    // Fixes the length limit so that this function has the three-argument shape handed to
    // place_beacon. The callback is moved on, so it must not be used here after this call.
    neighbour::inputbox().open_input(prompt, default_text, std::move(on_done), inputbox::DEFAULT_MAX_LEN);
}

}  // namespace

// Rebuilds the table from empty, so a second call leaves no stale entries. An entry runs nothing
// until dispatch_action finds it; those that need the session call session.get() at the key press,
// which gives null offline. Fire, the bayonet, the weapon classes and the numbered beacons have no
// entry and are handled in dispatch_action itself.
void Game::init_action_map() {
    action_map.clear();
    auto& m = action_map;
    // The key actions are reached through their table (game_services.h); those that save the settings
    // name their line here as the code that ran them.
    using Site = game_services::Site;
    using Move = game_services::Move;
    // This helper and the ones after it take a setting and return the closure to store. The
    // setting is captured by value because the helper's own parameter is gone by the time the key
    // is pressed.
    const auto turn = [](int degrees) { return [degrees] { player::snap_turn(degrees); }; };
    const auto radar = [](int mode) { return [mode] { act().set_radar(mode); }; };
    const auto move = [](Move which) { return [which] { act().start_moving(which); }; };
    const auto speed = [](int v) { return [v] { act().set_speed(v); }; };
    const auto key = [](SDL_Keycode k) { return [k] { act().press_key(k); }; };
    // The member pointer picks which volume is stepped, so one closure body serves them all. The
    // noun is translated at each press, not when the table is built. The two text pointers are
    // kept, not copied, so callers must pass string literals or text that lives as long as the
    // table.
    const auto steps = [](int GameState::*field, int step, const char* noun_key, const char* noun) {
        return [field, step, noun_key, noun] {
            act().act_step_volume(field, step, neighbour::t(noun_key, noun), 200, Site::current());
        };
    };

    // Movement and turning.
    m["move_forward"] = [this] { begin_forward(); };
    // The press only starts the movement; release_action clears the matching flag. A new movement
    // that lasts while its key is down needs a branch there and its id in keyconfig::HOLD_IDS.
    m["move_back"] = move(Move::BACK);
    m["step_left"] = move(Move::STEP_LEFT);
    m["step_right"] = move(Move::STEP_RIGHT);
    // Turns until the key is released, unlike the snap turns below, which turn by a fixed angle
    // once per call.
    m["rotate_rate_left"] = move(Move::TURN_LEFT);
    m["rotate_rate_right"] = move(Move::TURN_RIGHT);
    // Negative degrees turn left and positive ones right, so turn_left_45 below passes -45.
    m["turn_left_15"] = turn(-15);
    m["turn_right_15"] = turn(15);
    m["turn_left_45"] = turn(-45);
    m["turn_right_45"] = turn(45);
    m["turn_left_90"] = turn(-90);
    m["turn_right_90"] = turn(90);
    m["turn_180"] = turn(180);
    m["toggle_speed"] = [] { act().toggle_speed(); };
    m["speed_sneak"] = speed(1);
    m["speed_walk"] = speed(2);
    m["speed_run"] = speed(3);
    m["walk_lock"] = [] { act().act_walk_lock(); };

    // Controller simulation.
    m["sim_up"] = key(SDLK_UP);
    m["sim_down"] = key(SDLK_DOWN);
    m["sim_left"] = key(SDLK_LEFT);
    m["sim_right"] = key(SDLK_RIGHT);
    m["sim_enter"] = key(SDLK_RETURN);
    m["sim_escape"] = key(SDLK_ESCAPE);
    // Shift goes down here and comes up in release_action, so it can be held with another key; the
    // other simulated keys go through press_key and have no release step there.
    m["sim_shift"] = [] { act().hold_shift(true); };

    // Weapons (Fire and the bayonet are the dispatcher's own steps).
    m["reload"] = [this] { weapons::handle_reload(session.get()); };
    m["unload"] = [this] { weapons::handle_unload(session.get()); };
    m["fire_mode"] = [] { weapons::cycle_trigger(); };
    m["weapon_mode"] = [] { weapons::cycle_mode(); };
    // The sign is the direction: 1 for the next weapon, -1 for the previous; the category keys
    // below follow the same rule.
    m["weapon_next_in_cat"] = [this] { weapons::cycle_within_category(1, session.get()); };
    m["weapon_prev_in_cat"] = [this] { weapons::cycle_within_category(-1, session.get()); };
    m["weapon_next_cat"] = [this] { weapons::cycle_category(1, session.get()); };
    m["weapon_prev_cat"] = [this] { weapons::cycle_category(-1, session.get()); };
    m["set_fav1"] = [] { act().set_favorite(1, Site::current()); };
    m["set_fav2"] = [] { act().set_favorite(2, Site::current()); };
    m["switch_fav1"] = [] { act().switch_favorite(1); };
    m["switch_fav2"] = [] { act().switch_favorite(2); };
    m["announce_weapon"] = [] { neighbour::inventory().announce_weapon_status(); };

    // Radar.
    m["radar_fwd"] = radar(2);
    // Modes run forward, right, back, left from 2 to 5, and the long forms repeat that order 4
    // higher: right is 3, long right is 7.
    m["radar_right"] = radar(3);
    m["radar_back"] = radar(4);
    m["radar_left"] = radar(5);
    m["radar_fwd_long"] = radar(6);
    m["radar_right_long"] = radar(7);
    m["radar_back_long"] = radar(8);
    m["radar_left_long"] = radar(9);
    m["ring_radar"] = [] { radar::toggle_ring_radar(); };
    // A second id for the same toggle, so pressing one and then the other switches the ring radar
    // and switches it back.
    m["ring_radar_q"] = [] { radar::toggle_ring_radar(); };
    m["long_radar"] = [] { radar::toggle_long_range_radar(); };
    m["radar_mute"] = [] { act().toggle_radar_mute(); };

    // Speech, chat and voice.
    m["msg_prev"] = [] { neighbour::speech().review_previous_message(); };
    m["msg_next"] = [] { neighbour::speech().review_next_message(); };
    m["msg_first"] = [] { neighbour::speech().review_first_message(); };
    m["msg_last"] = [] { neighbour::speech().review_last_message(); };
    m["chat_prev"] = [] { neighbour::speech().review_previous_chat(); };
    m["chat_next"] = [] { neighbour::speech().review_next_chat(); };
    m["screen_reader"] = [] { act().act_screen_reader(); };
    m["chat_open"] = [this] { open_chat_entry(); };
    m["who_online"] = [this] { act().act_who_online(session.get()); };
    m["radio_toggle"] = [] { act().act_toggle_radio(Site::current()); };
    // Starts talking only; release_action stops it and plays the closing cue.
    m["voice_talk"] = [] { act().act_voice_talk(); };
    m["voice_monitor"] = [] { act().act_voice_monitor(); };
    m["mute_speaker"] = [this] { act().toggle_mute_last_speaker(session.get()); };

    // Readouts (systems/readouts.h), spoken through the game's speech call.
    const auto readout = [](void (*speak)(const readouts::Say&)) { return [speak] { speak(neighbour::say); }; };
    m["announce_zone"] = readout(readouts::announce_zone);
    m["announce_coords"] = readout(readouts::act_announce_coords);
    m["announce_health"] = readout(readouts::act_announce_health);
    m["announce_stamina"] = readout(readouts::act_announce_stamina);
    m["announce_kills"] = readout(readouts::act_announce_kills);
    m["announce_pending"] = readout(readouts::act_announce_pending);
    m["read_resource"] = readout(readouts::act_read_resource);
    // This entry and the next two need the time, a flag or the session, so they do not fit the
    // readout helper, which passes the speech call alone.
    m["announce_nav"] = [] { readouts::announce_navigation(neighbour::now()); };
    m["zombies_ahead"] = [] { readouts::announce_zombie_cone(neighbour::say, false); };
    m["zombies_behind"] = [this] { readouts::act_zombies_behind(session.get(), neighbour::say); };

    // Beacons (systems/beacon_keys.h; the beacon slots and bases are the dispatcher's prefixes), and
    // following.
    m["beacon_helper"] = [] { neighbour::beacon_keys().announce_beacon(false, neighbour::say); };
    // Hands over the input box as a function, so the beacon code can ask for text and get the
    // answer through its callback.
    m["place_beacon"] = [] { neighbour::beacon_keys().place_beacon(open_input, neighbour::say); };
    m["track_next"] = [this] { neighbour::tracker().follow_next(session.get()); };
    m["track_prev"] = [this] { neighbour::tracker().follow_prev(session.get()); };
    m["track_ping"] = [this] { neighbour::tracker().ping(session.get()); };
    m["track_loop"] = [this] { neighbour::tracker().toggle_loop(session.get()); };
    m["track_where"] = [this] { neighbour::tracker().announce_location(session.get()); };
    m["track_walk"] = [this] { neighbour::tracker().toggle_auto_walk(session.get()); };

    // Settings, menus and the world.
    m["music_up"] = [] { act().act_music(0.1, Site::current()); };
    m["music_down"] = [] { act().act_music(-0.1, Site::current()); };
    // The volumes are whole numbers stepped by 10, while the music keys above pass fractions of
    // 0.1. The up and down entries of a pair must name the same field.
    m["steps_up"] = steps(&GameState::stepsvolume, 10, "main.vol_player_steps", "Player steps");
    m["steps_down"] = steps(&GameState::stepsvolume, -10, "main.vol_player_steps", "Player steps");
    m["steps2_up"] = steps(&GameState::stepsvolume2, 10, "main.vol_your_steps", "Your steps");
    m["steps2_down"] = steps(&GameState::stepsvolume2, -10, "main.vol_your_steps", "Your steps");
    m["steps3_up"] = steps(&GameState::stepsvolume3, 10, "main.vol_zombie_steps", "Zombie steps");
    m["steps3_down"] = steps(&GameState::stepsvolume3, -10, "main.vol_zombie_steps", "Zombie steps");
    m["attack_up"] = steps(&GameState::attackvolume, 10, "main.vol_zombie_attack", "Zombie attack");
    m["attack_down"] = steps(&GameState::attackvolume, -10, "main.vol_zombie_attack", "Zombie attack");
    m["toggle_rumble"] = [] { act().act_toggle_rumble(Site::current()); };
    m["inventory"] = [] { neighbour::menu_inventory().open_inventory_menu(); };
    m["open_beacons_menu"] = [this] { act().open_standalone_menu("beacons", session.get()); };
    m["open_mutes_menu"] = [this] { act().open_standalone_menu("mutes", session.get()); };
    m["interact"] = [this] { act().act_interact(session.get()); };
    m["burrow"] = [this] { act().act_burrow(session.get()); };
}

// The order of the lookups matters. The table comes before the prefixes because ids such as
// beacon_helper also start with "beacon_" and would be swallowed there as a failed number. The
// base prefix comes before the slot prefix for the same reason: "beacon_base_2" matches both, and
// the slot branch would try to read "base_2" as a number.
void Game::dispatch_action(const std::string& action) {
    if (action == "fire") {
        if (fire_held) return;  // a second source of Fire while one holds it does not fire again
        // Recorded as held along with the flag, because release_action clears fire_held only for
        // an action it finds in held_actions.
        begin_hold(action);
        fire_held = true;
        weapons::handle_fire(session.get(), true);
        return;
    }
    if (action == "bayonet") {
        // Repeats and second sources are ignored until release_action clears the flag, so one hold
        // gives one strike.
        if (bayonet_held) return;
        begin_hold(action);
        bayonet_held = true;
        weapons::handle_bayonet(session.get());
        return;
    }
    begin_hold(action);  // move_forward included: it engages, then starts walking from the map
    // Looked up with find, since indexing would insert an empty function for an unknown id, and
    // calling that throws.
    if (auto it = action_map.find(action); it != action_map.end()) {
        it->second();
        return;
    }
    constexpr std::string_view BASE = "beacon_base_";
    constexpr std::string_view SLOT = "beacon_";
    if (action.starts_with(BASE)) {
        // Takes what follows the last underscore: "beacon_base_3" gives 3. A tail that is not a
        // number selects nothing, and the return below still ends the search.
        if (auto n = whole_number(std::string_view(action).substr(action.rfind('_') + 1)))
            neighbour::beacon_keys().select_base_beacon(*n, neighbour::say);
        return;
    }
    if (action.starts_with(SLOT)) {
        // Takes what follows the first underscore: "beacon_4" gives 4.
        if (auto n = whole_number(std::string_view(action).substr(action.find('_') + 1)))
            neighbour::beacon_keys().select_beacon(*n, neighbour::say);
        return;
    }
    if (auto it = CLS_BY_ACTION.find(action); it != CLS_BY_ACTION.end()) {
        // A false result means nothing was selected, and the player is told so instead of hearing
        // silence.
        if (!weapons::select_weapon_by_class(it->second, session.get()))
            neighbour::say(neighbour::t("main.no_weapon_of_type", "No weapon of that type."), true, true);
    }
    // Anything else (quick voice, the stick axes bound to a key) does nothing here.
}

void Game::begin_hold(const std::string& action) {
    // Actions outside HOLD_IDS are not recorded, so their release does nothing. The set keeps one
    // entry however often the press repeats, so a single release ends the hold.
    if (keyconfig::HOLD_IDS.contains(action)) held_actions.insert(action);
}

// Undoes what the press started. Erasing first makes a second release of the same action harmless.
void Game::release_action(const std::string& action) {
    if (held_actions.erase(action) == 0) return;  // never engaged: its press went elsewhere
    GameState& s = *gs;
    if (action == "move_back") {
        s.backingup = 0;
    } else if (action == "step_left") {
        s.stepleft = 0;
    } else if (action == "step_right") {
        s.stepright = 0;
    } else if (action == "rotate_rate_left") {
        s.turningleft = 0;
    } else if (action == "rotate_rate_right") {
        s.turningright = 0;
    } else if (action == "voice_talk") {
        neighbour::voice().get_voice().set_talking(false);
        neighbour::game_services().player_cue("PushToTalkOff");
    } else if (action == "fire") {
        // Lets the next press fire again; dispatch_action ignores Fire while this is set.
        fire_held = false;
        weapons::release_lob_charge(session.get());
    } else if (action == "bayonet") {
        bayonet_held = false;
        weapons::release_lob_charge(session.get());
    } else if (action == "move_forward") {
        // The sprint ends with the key even when walk lock keeps the player walking.
        s.panic = false;
        forward_held = false;
        // Under walk lock the release must not stop the walk, so the flag is left as it is.
        if (!s.walklock) s.goingforward = 0;
    } else if (action == "sim_shift") {
        neighbour::game_services().hold_shift(false);
    }
}

// Runs from the action map after begin_hold has recorded the action. The guard on forward_held
// keeps key repeats and a second source from counting as the second press of a double press; only
// a release opens it again.
void Game::begin_forward() {
    if (forward_held) return;
    GameState& s = *gs;
    // Walking by hand takes over from the tracker's auto-walk.
    neighbour::tracker().cancel_auto_walk();
    const Millis now = neighbour::now();
    const Millis since = now - last_forward_down;
    // The gap is measured from press to press, not from the release: presses at 1000 and 1200 ms
    // are 200 apart and sprint if SPRINT_DBLCLICK_MS is at least 200. A gap of 0 does not count. A
    // double press outside play sets the sprint to false, while a single press leaves it
    // untouched.
    if (since > 0 && since <= SPRINT_DBLCLICK_MS) s.panic = s.cycletype == CYCLE_PLAY;
    last_forward_down = now;  // every press, so a third quick press sprints again
    if (!s.walklock) s.goingforward = 1;
    forward_held = true;
}
