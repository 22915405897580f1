/*
 * Flattens the shared game state and one session into a single block of text, so that a test takes
 * one digest before a message and one after and compares the two strings. The state comes from the
 * global `gs`, which must point to a live state, and the session is passed in. Each group of
 * values starts with its own label, most on a new line, so a difference shows which group moved.
 * Nothing is modified, and elements appear in their container's iteration order.
 */
#pragma once
// Everything a server message may change in the game state and the session, written out so two
// states compare as text: the oracle of the tests of hostile servers, where a message refused as
// malformed must change nothing.
#include <iomanip>
#include <sstream>
#include <string>
#include <variant>

#include "game_state.h"
#include "network/session_local.h"

namespace tbtest {

inline std::string world_digest(const network::Session& s) {
    const GameState& g = *gs;
    std::ostringstream o;
    // Seventeen significant digits tell any two different doubles apart. With the default six,
    // 100.0000001 and 100 would both print as 100 and a small change would go unseen.
    o << std::setprecision(17);
    o << "state " << s.state() << " chat " << s.deferred_chat_count() << "\ncharacters";
    for (const auto& c : s.characters()) o << ' ' << c;
    o << "\nme " << g.mya << ',' << g.myb << ',' << g.floor << " facing " << g.mytheda << '/' << g.mytheda2
      << " hp " << g.health << '/' << g.maxhealth << " dead " << g.isdead << " zombie " << g.is_zombie
      << " burrowed " << g.burrowed << " stun " << g.burrow_stun_until << " burning " << g.burning_until
      << " locked " << g.move_locked_until << " truck " << g.riding_truck << " level " << g.mylevel << " xp "
      << g.myxp << " kills " << g.mykills << " rep " << g.myrep << " pending " << g.pendingxp << '/' << g.pendingrep
      << " spawn " << g.spawn_speed_pct << '/' << g.spawn_stamina_bonus << " name " << g.mp_character_name
      << " lastgun " << g.lastgun << "\ninventory " << g.items << " weapon " << g.myweapon << " ammo " << g.myammo
      << ':' << g.ammo << '/' << g.ammo2;
    // Inventory slots count from 1: with `items` at 2 this prints slots 1 and 2, and with 0 it
    // prints none.
    for (int i = 1; i <= g.items; ++i) o << " [" << g.item[static_cast<std::size_t>(i)] << ' ' << g.amount[static_cast<std::size_t>(i)] << ']';
    o << " clips";
    for (const auto& [name, clip] : g.gunclip) o << ' ' << name << ':' << clip;
    o << "\nzones";
    for (const auto& z : g.safe_zone_names) o << ' ' << z;
    o << " mutes";
    for (const auto& m : g.voice_muted) o << ' ' << m;
    o << "\nzombies";
    for (const auto& [k, z] : g.mp_zombies)
        o << ' ' << k << ':' << z.type << ',' << z.state << ',' << z.x << ',' << z.y << ',' << z.floor << ',' << z.burning;
    o << "\nplayers";
    for (const auto& [k, p] : g.mp_players)
        o << ' ' << k << ':' << p.name << ',' << p.x << ',' << p.y << ',' << p.floor << ',' << p.noise << ',' << p.bot
          << ',' << p.zombie << ',' << p.burrowed << ',' << p.burning;
    o << "\ntrucks";
    for (const auto& [k, t] : g.mp_trucks) o << ' ' << k << ':' << t.x << ',' << t.y << ',' << t.heading << ',' << t.speed;
    o << "\nloot";
    // A loot key is either a string or a 64-bit integer, so the variant is asked which it holds
    // before it is printed.
    for (const auto& [k, l] : g.map_loot)
        o << ' ' << (std::holds_alternative<std::string>(k) ? std::get<std::string>(k) : std::to_string(std::get<std::int64_t>(k)))
          << ':' << l.name << ',' << l.x << ',' << l.y << ',' << l.floor << ',' << l.file;
    o << "\nemitters";
    for (const auto& e : g.loot) o << ' ' << e.file << '@' << e.x << ',' << e.y << ',' << e.floor;
    o << "\nfires";
    for (const auto& [k, f] : g.map_fires) o << ' ' << k << ':' << f.x << ',' << f.y << ',' << f.floor;
    o << "\nnests";
    for (const auto& [k, n] : g.nests) o << ' ' << k << ':' << n.x << ',' << n.y << ',' << n.floor << ',' << n.r;
    o << "\nbases";
    for (const auto& b : g.bases) o << ' ' << b.name << ':' << b.x << ',' << b.y << ',' << b.floor << ',' << b.cond;
    // Presence is printed first as 0 or 1, and the fields follow only when there is a value to
    // read.
    o << "\nbehemoth " << g.behemoth.has_value();
    if (g.behemoth) o << ' ' << g.behemoth->x << ',' << g.behemoth->y << ',' << g.behemoth->floor << ',' << g.behemoth->hp;
    // Without a tracked target a dash stands in for the name. Delayed sounds and menu requests
    // enter by their number, not their contents.
    o << " tracked " << (g.track_target ? g.track_target->name : "-") << " delayed " << g.delayed_sounds.size()
      << " tick " << g.last_tick_time << " menu requests " << g.server_menu_requests.size();
    return o.str();
}

}  // namespace tbtest
