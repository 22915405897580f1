// The game object's key actions and the services the primary tick calls.
#include "game.h"

// Not built yet: these do nothing until the key actions, beacon tracking and readouts are built.
void Game::act_walk_lock() {}
void Game::toggle_speed() {}
void Game::set_radar(int) {}
void Game::toggle_radar_mute() {}
void Game::player_cue(const std::string&) {}
void Game::play_menu_sound(const std::string&, double) {}
void Game::act_voice_talk() {}
void Game::act_voice_monitor() {}
void Game::toggle_mute_last_speaker() {}
void Game::act_toggle_radio() {}
void Game::act_music(double) {}
void Game::act_step_volume(int GameState::*, int, const std::string&, int) {}
void Game::act_toggle_rumble() {}
void Game::set_favorite(int) {}
void Game::switch_favorite(int) {}
void Game::act_screen_reader() {}
void Game::act_burrow() {}
void Game::act_who_online() {}
void Game::act_interact() {}
void Game::open_standalone_menu(const std::string&) {}
void Game::service_menu_requests() {}
void Game::try_auto_pickup() {}
void Game::select_beacon(int) {}
std::vector<Base> Game::base_beacons() { return {}; }
void Game::select_base_beacon(int) {}
void Game::announce_beacon(bool) {}
void Game::tick_beacon_beep() {}
void Game::place_beacon() {}
void Game::announce_zone() {}
void Game::act_announce_coords() {}
void Game::act_announce_health() {}
void Game::act_announce_stamina() {}
void Game::act_announce_kills() {}
void Game::act_announce_pending() {}
void Game::act_read_resource() {}
void Game::announce_zombie_cone(bool) {}
void Game::act_zombies_behind() {}
void Game::announce_navigation() {}
