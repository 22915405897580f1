// The message pump and the dispatcher, and the three handlers that have no other home: "auth_ok",
// "error" and "tracked".
#include <array>
#include <exception>
#include <string>
#include <string_view>

#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/world.h"
#include "systems/speech.h"
#include "utils/console.h"

namespace network {

namespace {

using Handler = void (*)(Session&, const Message&);
struct Route {
    std::string_view type;
    Handler handler;
};

// The server's 42 message types, in the order the dispatcher tests them.
constexpr std::array<Route, 42> ROUTES{{
    {"tick", detail::handle_tick},
    {"game_start", detail::apply_game_start},
    {"auth_ok", detail::handle_auth_ok},
    {"error", detail::handle_error},
    {"loot_list", detail::handle_loot_list},
    {"loot_update", detail::handle_loot_update},
    {"inventory", detail::handle_inventory},
    {"item_added", detail::handle_item_added},
    {"item_removed", detail::handle_item_removed},
    {"damage", detail::handle_damage},
    {"zombie_hit", detail::handle_zombie_hit},
    {"zombie_killed", detail::handle_zombie_killed},
    {"bullet_miss", detail::handle_bullet_miss},
    {"player_sound", detail::handle_player_sound},
    {"voiceprompt", detail::handle_voiceprompt},
    {"world_sound", detail::handle_world_sound},
    {"lob_impact", detail::handle_lob_impact},
    {"behemoth_sound", detail::handle_behemoth_sound},
    {"truck_sound", detail::handle_truck_sound},
    {"truck_board", detail::handle_truck_board},
    {"truck_unboard", detail::handle_truck_unboard},
    {"transport_result", detail::handle_transport_result},
    {"crate", detail::handle_crate},
    {"voice", detail::handle_voice},
    {"chat", detail::handle_chat},
    {"body_sound", detail::handle_body_sound},
    {"death", detail::handle_death_msg},
    {"respawn", detail::handle_respawn},
    {"resupply", detail::handle_resupply},
    {"safezone_menu", detail::handle_safezone_menu},
    {"player_count", detail::handle_player_count},
    {"swarm", detail::handle_swarm},
    {"nest_menu", detail::handle_nest_menu},
    {"teleport", detail::handle_teleport},
    {"yank", detail::handle_yank},
    {"burrow", detail::handle_burrow},
    {"notice", detail::handle_notice},
    {"xp", detail::handle_xp},
    {"healed", detail::handle_healed},
    {"ambient", detail::handle_ambient},
    {"mute_list", detail::handle_mute_list},
    {"tracked", detail::handle_tracked},
}};

}  // namespace

// The pump applies the messages that were queued when it started; what arrives meanwhile waits for
// the next tick, so a server that floods the client cannot hold the main loop.
void Session::process_messages() {
    drain_deferred_chat();
    for (std::size_t n = conn_.qsize(); n > 0; --n) {
        auto message = conn_.recv();
        if (!message) break;
        dispatch(*message);
    }
}

void Session::drain_deferred_chat() {
    if (deferred_chat_.empty()) return;
    const double now = this->now();
    while (!deferred_chat_.empty() && deferred_chat_.front().first <= now) {
        const std::string text = std::move(deferred_chat_.front().second);
        deferred_chat_.pop_front();
        speech::sayit(text, true, true, true);
    }
}

// A malformed message (a missing or wrong-typed field, a value out of range) is reported and
// skipped; the next message is applied as usual.
void Session::dispatch(const Message& message) {
    const std::string_view type = message.type();
    for (const Route& route : ROUTES) {
        if (route.type != type) continue;
        try {
            route.handler(*this, message);
        } catch (const std::exception& e) {
            console::line("[Net] bad " + std::string(type) + " message: " + e.what());
        }
        return;
    }
    // Any other type, or none: ignored without a line.
}

ServerError read_server_error(const Message& error) {
    return {error["code"].str_or("unknown"), error["detail"].str_or("")};
}

TrackTarget read_track_target(const Value& v) {
    TrackTarget t;
    if (const Value id = v["id"]; id.present() && !id.is_null()) t.id = id.int_or(0);
    t.name = v["name"].str_or("");
    t.x = v["x"].num_or(0.0);
    t.y = v["y"].num_or(0.0);
    t.floor = read_floor(v["floor"]);
    t.gone = v["gone"].boolean_or(false);
    return t;
}

namespace detail {

// An "auth_ok" during play replaces the character names only; the session stays in the game, so
// the connection check keeps watching it and the sends of play keep going.
void handle_auth_ok(Session& s, const Message& m) {
    s.set_characters(read_names(m["characters"]));
}

void handle_error(Session&, const Message& m) {
    const auto [code, detail] = read_server_error(m);
    console::line("[Net] Server error: " + code + " \xE2\x80\x94 " + detail);
    if (code == "account_elsewhere" && !detail.empty()) {
        try {
            speech::sayit(detail);
        } catch (...) {
            // Speech never raises; a failure here must not stop the pump either.
        }
    }
}

// A lone "tracked" (the server refusing a tracker selection) fills the same slot a tick's "tracked"
// member fills; the next tick replaces it.
void handle_tracked(Session&, const Message& m) { gs->track_target = read_track_target(m.root()); }

}  // namespace detail

}  // namespace network
