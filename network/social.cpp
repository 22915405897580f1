// Voice, chat and social messages.
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "network/events.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/world.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/speech.h"
#include "systems/world_random.h"

namespace network::detail {

namespace {

// How far a player's chat cue is placed from; beyond it the cue plays centred.
constexpr double CHAT_CUE_RANGE = 80.0;

bool is_player_chat(std::string_view kind) { return kind == "say" || kind == "emote" || kind == "whisper"; }

// The radio filter (`_radio_allows`): the server's own lines always pass; players' chat passes with
// the radio on, only whispers with "Whispers only", nothing with the radio off.
bool radio_allows(std::string_view kind) {
    if (!is_player_chat(kind)) return true;
    if (gs->radiomode == 0) return true;
    if (gs->radiomode == 2) return false;
    return kind == "whisper";
}

// A position key: a value that is not a finite number refuses the message.
double coord_or(const Value& v, double fallback) {
    const double d = v.num_or(fallback);
    if (!std::isfinite(d)) throw BadMessage(v.where() + " is not a finite number");
    return d;
}

std::string pack_sound(const std::string& relative) {
    return sound::find_sound(sound_names::join(config::SOUND_PATH, relative));
}

// The cue of a player's chat line: a whisper's centred; a say's or emote's placed at the speaker,
// centred at full volume when the speaker is out of hearing.
void play_chat_cue(std::string_view kind, double x, double y) {
    if (kind == "whisper") {
        const std::string cue = pack_sound("Player/Whisper.ogg");
        if (cue.empty()) return;
        sound::play_centred(cue);
        return;
    }
    if (kind != "say" && kind != "emote") return;
    const std::string cue = pack_sound("Player/Send" + std::to_string(world_random::uniform(1, 3)) + ".ogg");
    if (cue.empty()) return;
    const sound::Placement placed{
        .file = cue, .at = sound::Point{x, y}, .range = CHAT_CUE_RANGE, .walls = sound::Walls::counted};
    // Out of hearing, the cue still tells that a line arrived, centred at full volume.
    if (sound::hear(placed))
        sound::play_at(placed);
    else
        sound::play_centred(cue);
}

}  // namespace

// A chat line. Players' lines ("say", "emote", "whisper") pass the radio filter, play their cue and
// are spoken CHAT_SPEAK_DELAY_S later through the session's deferred chat lines; the server's own
// lines are spoken at once with no cue.
void handle_chat(Session& s, const Message& m) {
    m["text"].str_or("");  // a "text" that is not a text refuses the line
    const std::string text = loc_server(m);
    if (text.empty()) return;
    const std::string kind = m["kind"].str_or("say");
    const double x = coord_or(m["x"], gs->mya);
    const double y = coord_or(m["y"], gs->myb);
    if (!radio_allows(kind)) {
        speech::note_chat(text);
        return;
    }
    try {
        play_chat_cue(kind, x, y);
    } catch (const std::exception&) {
        // Silent: a cue that cannot be played (no sound engine) is skipped; the line is still spoken.
    }
    if (is_player_chat(kind)) s.defer_chat(s.now() + CHAT_SPEAK_DELAY_S, text);
    else speech::sayit(text, true, true, true);
}

// The server's lists of muted names, for the mutes menu (the game's menu-request step fills it). Both
// are read first, so a malformed list is refused whole and changes nothing.
void handle_mute_list(Session&, const Message& m) {
    MuteLists lists{read_names(m["text"]), read_names(m["voice"])};
    gs->server_menu_requests.emplace_back(std::move(lists));
}

void handle_burrow(Session& s, const Message& m) {
    const bool burrowed = m["burrowed"].boolean_or(false);
    const std::int64_t stun_ms = bounded_delay_ms(m["stunMs"], 0.0);
    const Value xv = m["x"];
    const bool move = xv.present() && !xv.is_null();
    const double x = move ? coord_or(xv, gs->mya) : gs->mya;
    const double y = move ? coord_or(m["y"], gs->myb) : gs->myb;
    const bool forced = m["forced"].boolean_or(false);
    gs->burrowed = burrowed;
    gs->burrow_stun_until = s.media_ms() + stun_ms;
    gs->mya = x;
    gs->myb = y;
    const std::string path = pack_sound(burrowed ? "Nest/Burrow.ogg" : "Nest/Unburrow.ogg");
    if (!path.empty()) {
        sound::play_at({.file = path, .pan = sound::MIXER_CENTRE});
    }
    if (burrowed)
        speech::sayit(i18n::t("net.burrow_merge", "You merge into the growth of the nest."), true, true);
    else if (forced)
        speech::sayit(i18n::t("net.burrow_forced_out", "The nest collapses; you are cast out."), true, true);
    else
        speech::sayit(i18n::t("net.burrow_pull_free", "You pull free of the nest."), true, true);
}

// The server offers a zombie player travel to a nest: the offer is read whole (a list or entry of the
// wrong type refuses the message and changes nothing), and the game's menu-request step opens the nest
// menu with it (afresh when it is open); the choice comes back through the session. An entry without
// an "id" asks for the server's pick.
void handle_nest_menu(Session&, const Message& m) {
    NestOffer offer;
    const Value nests = m["nests"];
    if (nests.present() && !nests.is_null()) {
        nests.for_each([&offer](const Value& v) {
            NestEntry e;
            e.id = v["id"].int_or(NEST_RANDOM_ID);
            const Value label = v["label"];
            if (label.present() && !label.is_null()) e.label = std::string(label.str());
            offer.nests.push_back(std::move(e));
        });
    }
    gs->server_menu_requests.emplace_back(std::move(offer));
}

void handle_teleport(Session&, const Message& m) {
    const double x = coord_or(m["x"], gs->mya);
    const double y = coord_or(m["y"], gs->myb);
    const int floor = floor_or(m["floor"]);
    gs->mya = x;
    gs->myb = y;
    gs->floor = floor;
    gs->riding_truck = 0;
    speech::sayit(i18n::t("net.teleport_surface", "You surface elsewhere."), true, false);
}

void handle_yank(Session&, const Message& m) {
    const double x = coord_or(m["x"], gs->mya);
    const double y = coord_or(m["y"], gs->myb);
    gs->mya = x;
    gs->myb = y;
}

void handle_swarm(Session&, const Message& m) {
    const std::int64_t count = m["count"].integer_or(0);
    if (count <= 0)
        speech::sayit(i18n::t("net.swarm_empty", "No zombies in your swarm."), true, true);
    else
        speech::sayit(i18n::t("net.swarm_count",
                              i18n::Plural{"{count} zombie in your swarm.", "{count} zombies in your swarm."},
                              {{"count", static_cast<long long>(count)}}),
                      true, true);
}

void handle_player_count(Session&, const Message& m) {
    const long long near_players = m["nearPlayers"].integer_or(0);
    const long long near_guards = m["nearGuards"].integer_or(0);
    const long long far_players = m["farPlayers"].integer_or(0);
    const auto word = [](long long n, const char* one, const char* other) { return std::string(n == 1 ? one : other); };
    speech::sayit(i18n::t("net.player_count",
                          "{near_players} {near_players_word} and {near_guards} {near_guards_word} nearby, "
                          "{far_players} {far_players_word} in other areas.",
                          {{"near_players", near_players},
                           {"near_guards", near_guards},
                           {"far_players", far_players},
                           {"near_players_word", word(near_players, "player", "players")},
                           {"near_guards_word", word(near_guards, "guard", "guards")},
                           {"far_players_word", word(far_players, "player", "players")}}),
                  true, true);
}


}  // namespace network::detail
