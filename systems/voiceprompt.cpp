/*
 * Holds one armed flag: toggle flips it, and fire and disarm clear it, so one arming serves one
 * action at most. fire turns the action into a theme, draws one of three numbered clips, plays it
 * from the current voice set and then hands the same choice to the session. fire does not look at
 * the flag itself, so a caller has to ask is_armed first.
 */
#include "systems/voiceprompt.h"

#include <filesystem>
#include <utility>

#include "config.h"
#include "game_state.h"
#include "session_interface.h"
#include "systems/sound/sound.h"
#include "systems/world_random.h"

namespace voiceprompt {

namespace {

bool armed = false;

constexpr std::pair<const char*, const char*> ACTION_THEME[] = {
    {"fire", "Warning"},          {"move_forward", "Follow"},      {"step_left", "Confirm"},
    {"step_right", "Decline"},    {"move_back", "Beckon"},         {"announce_health", "Guard"},
    {"announce_kills", "Stay"},   {"announce_pending", "Stay"},    {"announce_zone", "Hold"},
    {"reload", "Reload"},         {"cls_field_kit", "Medic"},      {"steps_up", "Ready"},
    {"steps_down", "Ready"},      {"steps2_up", "Pressure"},       {"steps2_down", "Pressure"},
    {"ring_radar_q", "Mission"},  {"radar_mute", "Battlecry"},
};

// A file under "Voices", full volume and centred, as the interface cues play.
void play_local(const std::string& rel_path) {
    const std::string path =
        sound::find_sound((std::filesystem::path(config::SOUND_PATH) / "Voices" / rel_path).string());
    // An empty path plays nothing, so a clip that is not found passes in silence.
    if (!path.empty()) sound::play_centred(path);
}

}  // namespace

std::string action_theme(const std::string& action) {
    for (const auto& [a, theme] : ACTION_THEME)
        if (action == a) return theme;
    return {};
}

bool is_armed() { return armed; }

void toggle(GameSession*) {
    armed = !armed;
    play_local(armed ? "Prompt.ogg" : "PromptOff.ogg");
}

void disarm() { armed = false; }

bool fire(const std::string& action, GameSession* session) {
    // Cleared before anything else, so both returns below leave quick voice disarmed.
    armed = false;
    const std::string theme = action_theme(action);
    // An action without a theme still uses up the arming: it gets the disarm cue, and nothing is
    // relayed.
    if (theme.empty()) {
        play_local("PromptOff.ogg");
        return true;
    }
    const int n = world_random::uniform(1, 3);
    // "reload" with a draw of 2 gives "Reload2"; with voice set 7 the local file is
    // "7/Reload2.ogg", while the session gets 7 and "Reload2" without folder or extension.
    const std::string clip = theme + std::to_string(n);
    const int set = gs->myvoice;
    play_local(std::to_string(set) + "/" + clip + ".ogg");
    if (session) {
        try {
            session->send_voiceprompt(set, clip);
        } catch (const std::exception&) {
            // Silent: the clip has played here; a relay the session cannot send is not the player's concern.
        }
    }
    return true;
}

void preview(int n) { play_local(std::to_string(n) + "/Greeting1.ogg"); }

const Api& api() {
    static const Api table{.is_armed = is_armed,
                           .toggle = toggle,
                           .fire = fire};
    return table;
}

}  // namespace voiceprompt
