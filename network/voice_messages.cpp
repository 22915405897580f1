// The relayed voice messages: other players' voice frames and quick-voice clips.
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>

#include "config.h"
#include "game_state.h"
#include "network/handlers.h"
#include "network/session_local.h"
#include "network/world.h"
#include "systems/sound/sound.h"
#include "systems/voice.h"

namespace network::detail {

namespace {

// A clip name becomes part of a file path: letters and digits only.
bool clip_name_ok(const std::string& clip) {
    if (clip.empty()) return false;
    for (unsigned char c : clip)
        if (!std::isalnum(c) || c >= 0x80) return false;
    return true;
}

}  // namespace

// Another player's quick-voice clip, played at the sender's position.
void handle_voiceprompt(Session&, const Message& m) {
    if (!gs->playvoices) return;
    int set = m["voice"].int_or(1);
    if (set == 0) set = 1;
    const std::string clip = m["clip"].str_or("");
    if (!clip_name_ok(clip)) return;
    const double x = m["x"].num_or(gs->mya);
    const double y = m["y"].num_or(gs->myb);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const int floor = floor_or(m["floor"]);
    const std::string file = sound::find_sound(
        (std::filesystem::path(config::SOUND_PATH) / "Voices" / std::to_string(set) / (clip + ".ogg")).string());
    sound::play_at({.file = file,
                    .at = sound::Point{x, y},
                    .floor = floor,
                    .through_floor = sound::FloorRule::quiet,
                    .walls = sound::Walls::counted});
}

// One relayed voice frame. A frame whose speaker id is not a whole number or whose position is not
// finite is refused; the voice system refuses any payload that is not exactly one frame.
void handle_voice(Session&, const Message& m) {
    const network::Value id = m["id"];
    if (id.is_number() && id.num() != std::trunc(id.num())) return;
    const int speaker = id.int_or(0);
    const double x = m["x"].num_or(gs->mya);
    const double y = m["y"].num_or(gs->myb);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const double loudness = m["loudness"].num_or(0.0);
    voice::get_voice().on_voice(speaker, x, y, loudness, m["data"].str_or(""));
}

}  // namespace network::detail
