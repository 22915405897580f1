// Voice, chat and social messages.
#include <string>
#include <string_view>

#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "systems/speech.h"

namespace network::detail {

namespace {

bool is_player_chat(std::string_view kind) { return kind == "say" || kind == "emote" || kind == "whisper"; }

// The radio filter (`_radio_allows`): the server's own lines always pass; players' chat passes with
// the radio on, only whispers with "Whispers only", nothing with the radio off.
bool radio_allows(std::string_view kind) {
    if (!is_player_chat(kind)) return true;
    if (gs->radiomode == 0) return true;
    if (gs->radiomode == 2) return false;
    return kind == "whisper";
}

}  // namespace

// A chat line. Players' lines are spoken CHAT_SPEAK_DELAY_S after they arrive, through the session's
// deferred chat lines; the server's own lines at once. Not built yet: the localised server texts
// (the line's plain "text" is spoken) and the chat cues.
void handle_chat(Session& s, const Message& m) {
    const std::string text = m["text"].str_or("");
    if (text.empty()) return;
    const std::string kind = m["kind"].str_or("say");
    if (!radio_allows(kind)) {
        speech::note_chat(text);
        return;
    }
    if (is_player_chat(kind)) s.defer_chat(s.now() + CHAT_SPEAK_DELAY_S, text);
    else speech::sayit(text, true, true, true);
}

// Not built yet: their own unit fills these in.
void handle_player_count(Session&, const Message&) {}
void handle_swarm(Session&, const Message&) {}
void handle_nest_menu(Session&, const Message&) {}
void handle_teleport(Session&, const Message&) {}
void handle_yank(Session&, const Message&) {}
void handle_burrow(Session&, const Message&) {}
void handle_mute_list(Session&, const Message&) {}

}  // namespace network::detail
