#pragma once
// The game object's key actions and the services its primary tick calls, as plain functions of the
// game state, the session (none offline) and the modules' tables: the action map (game_actions.cpp)
// binds the actions, the plan's steps call the services, and their tests call them directly. (The
// beacon keys and the spoken readouts are units of their own: systems/beacon_keys.h,
// systems/readouts.h.)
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
void act_walk_lock();
void toggle_speed();
void set_radar(int mode);  // 2 .. 9; the mode already on turns the radar off
void toggle_radar_mute();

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

}  // namespace game_services
