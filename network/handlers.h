#pragma once
// The handlers of the server's messages, one per type, called only by the dispatcher (pump.cpp) on
// the main thread. Each reads its message with the typed reads of message.h; a malformed message
// throws `BadMessage`, which the dispatcher reports as "[Net] bad {type} message: {what}".
//
// Each handler lives in the unit of its message group, as listed below; the dispatcher's routes table
// (pump.cpp) names the handler of each of the server's types, and a type it does not name is ignored.
#include "network/message.h"

namespace network {

class Session;

namespace detail {

// pump.cpp: the three handlers with no other home.
void handle_auth_ok(Session& s, const Message& m);
void handle_error(Session& s, const Message& m);
void handle_tracked(Session& s, const Message& m);

// world.cpp: the world snapshot mirror.
void handle_tick(Session& s, const Message& m);

// game_start.cpp: game start, loot and ambient emitters.
void apply_game_start(Session& s, const Message& m);
void handle_loot_list(Session& s, const Message& m);
void handle_loot_update(Session& s, const Message& m);
void handle_inventory(Session& s, const Message& m);
void handle_ambient(Session& s, const Message& m);

// character.cpp: character, inventory and safe-zone messages.
void handle_item_added(Session& s, const Message& m);
void handle_item_removed(Session& s, const Message& m);
void handle_damage(Session& s, const Message& m);
void handle_transport_result(Session& s, const Message& m);
void handle_crate(Session& s, const Message& m);
void handle_death_msg(Session& s, const Message& m);
void handle_respawn(Session& s, const Message& m);
void handle_resupply(Session& s, const Message& m);
void handle_safezone_menu(Session& s, const Message& m);
void handle_notice(Session& s, const Message& m);
void handle_xp(Session& s, const Message& m);
void handle_healed(Session& s, const Message& m);

// events.cpp: event sounds.
void handle_zombie_hit(Session& s, const Message& m);
void handle_zombie_killed(Session& s, const Message& m);
void handle_bullet_miss(Session& s, const Message& m);
void handle_player_sound(Session& s, const Message& m);
void handle_world_sound(Session& s, const Message& m);
void handle_lob_impact(Session& s, const Message& m);
void handle_behemoth_sound(Session& s, const Message& m);
void handle_truck_sound(Session& s, const Message& m);
void handle_truck_board(Session& s, const Message& m);
void handle_truck_unboard(Session& s, const Message& m);
void handle_body_sound(Session& s, const Message& m);

// social.cpp: voice, chat and social messages.
void handle_voiceprompt(Session& s, const Message& m);
void handle_voice(Session& s, const Message& m);
void handle_chat(Session& s, const Message& m);
void handle_player_count(Session& s, const Message& m);
void handle_swarm(Session& s, const Message& m);
void handle_nest_menu(Session& s, const Message& m);
void handle_teleport(Session& s, const Message& m);
void handle_yank(Session& s, const Message& m);
void handle_burrow(Session& s, const Message& m);
void handle_mute_list(Session& s, const Message& m);

}  // namespace detail
}  // namespace network
