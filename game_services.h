#pragma once
// The game object's key actions and the services its primary tick calls, as plain functions of the
// game state, the session (none offline) and the modules' tables: the action map (game_actions.cpp)
// and the routing reach the actions through their table (`Api`, below), the plan's steps call the
// services, and their tests call them directly. (The beacon keys and the spoken readouts are units
// of their own: systems/beacon_keys.h, systems/readouts.h.)
#include <SDL.h>

#include <cstdint>
#include <source_location>
#include <string>

#include "game_state.h"

class GameSession;
namespace sound {
class SoundManager;
}

namespace game_services {

// The settings an action changes are saved at once; the save's language breadcrumb names `where`,
// the code that ran the action.
using Site = std::source_location;

// ---- Movement and radar modes ----
// The held movements a key starts (the action map ends them on the key's release).
enum class Move { BACK, STEP_LEFT, STEP_RIGHT, TURN_LEFT, TURN_RIGHT };
void start_moving(Move move);
void set_speed(int speed);  // 1 sneak, 2 walk, 3 run
void act_walk_lock();
void toggle_speed();
void set_radar(int mode);  // 2 .. 9; the mode already on turns the radar off
void toggle_radar_mute();

// ---- The controller's simulated keys ----
// Posts a press of `key` to SDL's queue, under the modifiers held now (the simulated Shift makes it a
// Shift + key); posted keys are never taken for a repeat.
void press_key(SDL_Keycode key);
void hold_shift(bool on);  // the simulated Shift

// ---- Cues and voice ----
void player_cue(const std::string& name);  // a sound of the pack's Player folder, centred
void play_menu_sound(sound::SoundManager* manager, const std::string& name, double volume = 1.0);
void act_voice_talk();
void act_voice_monitor();
void toggle_mute_last_speaker(GameSession* session);

// ---- Chat reception and volumes ----
void act_toggle_radio(Site where = Site::current());
void act_music(double step, Site where = Site::current());
void act_step_volume(int GameState::*field, int step, const std::string& noun, int upper = 100,
                     Site where = Site::current());
void act_toggle_rumble(Site where = Site::current());

// ---- Favourite weapons ----
void set_favorite(int n, Site where = Site::current());
void switch_favorite(int n);

// ---- Requests and menus ----
void act_screen_reader();
void act_burrow(GameSession* session);
void act_who_online(GameSession* session);
void act_interact(GameSession* session);
void open_standalone_menu(const std::string& name, GameSession* session);

// ---- The primary tick's services ----
// What the server asked of the menus since the last call, then the menu another menu asked for.
void service_menu_requests(GameSession* session);
// Online, the nearest loot within reach on the player's floor (crates aside) is asked for.
void try_auto_pickup(GameSession* session);

// The key actions' table: the action map and the routing reach the actions only through it
// (registered by the program, modules.cpp), so the owner and name of what a key ran is found at the
// call, and a test reads it from the table it fakes. The tick's services are the plan's own steps.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&game_services::start_moving) start_moving;
    decltype(&game_services::set_speed) set_speed;
    decltype(&game_services::act_walk_lock) act_walk_lock;
    decltype(&game_services::toggle_speed) toggle_speed;
    decltype(&game_services::set_radar) set_radar;
    decltype(&game_services::toggle_radar_mute) toggle_radar_mute;
    decltype(&game_services::press_key) press_key;
    decltype(&game_services::hold_shift) hold_shift;
    decltype(&game_services::player_cue) player_cue;
    decltype(&game_services::act_voice_talk) act_voice_talk;
    decltype(&game_services::act_voice_monitor) act_voice_monitor;
    decltype(&game_services::toggle_mute_last_speaker) toggle_mute_last_speaker;
    decltype(&game_services::act_toggle_radio) act_toggle_radio;
    decltype(&game_services::act_music) act_music;
    decltype(&game_services::act_step_volume) act_step_volume;
    decltype(&game_services::act_toggle_rumble) act_toggle_rumble;
    decltype(&game_services::set_favorite) set_favorite;
    decltype(&game_services::switch_favorite) switch_favorite;
    decltype(&game_services::act_screen_reader) act_screen_reader;
    decltype(&game_services::act_burrow) act_burrow;
    decltype(&game_services::act_who_online) act_who_online;
    decltype(&game_services::act_interact) act_interact;
    decltype(&game_services::open_standalone_menu) open_standalone_menu;
};
const Api& api();

}  // namespace game_services
