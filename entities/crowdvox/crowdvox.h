#pragma once
// Civilian and guard voices, the player's breathing and burning (extension module `crowdvox`).
//
// The server's AI players (records of `mp_players` with `bot`; guards also with `guard`) breathe in a
// positional loop while tired and speak short positional lines, their cries, by goal. The player's own
// breathing follows the stamina model and rises smoothly while panic-sprinting; the player's burning
// loop plays while `burning_until` lies ahead. The player's own loops are centred: the player is the
// listener. Channel ids and the goal seen last live in the records and in the game state.
#include <cstdint>
#include <string>

#include "game_state.h"
#include "systems/sound/sound.h"

namespace crowdvox {

// Goal numbers of an AI, as the server sends them.
inline constexpr int GOAL_FLEE = 4;
inline constexpr int GOAL_COWER = 6;
inline constexpr int GOAL_FOLLOW = 7;
inline constexpr int SEEK_GOALS[] = {5, 8};
inline constexpr int GUARD_GOALS[] = {9, 10, 11};

// One primary tick of the voices, breathing and chatter of civilians and guards.
void process_crowdvox();
// The player's own breathing loop (`breath_ch`).
void process_player_breathing();
// The player's own burning loop (`fire_ch`) while `burning_until` lies ahead.
void process_player_fire();

struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&crowdvox::process_crowdvox) process_crowdvox;
    decltype(&crowdvox::process_player_breathing) process_player_breathing;
    decltype(&crowdvox::process_player_fire) process_player_fire;
};
const Api& api();

// The module's working parts, inside its own binary (its tests link them).
namespace detail {

// An AI farther than this on either axis says no random line.
inline constexpr double CHATTER_SQUARE = 70.0;
// The breathing's own wall term: the model multiplies its level by one plus the walls in between.
inline constexpr double BREATH_MUFFLE_FACTOR = 2.0;
// At or below this gain a breathing loop (an AI's tiredness, the player's level) is silent.
inline constexpr double BREATH_SILENT = 0.02;

// The player's breathing: silent at and above this stamina factor, full at and below the next.
inline constexpr double BREATH_START = 0.8;
inline constexpr double BREATH_FULL = 0.4;
// Share of the distance to its target the panic level covers per call.
inline constexpr double PANIC_BREATH_FADE = 0.12;
// The burning loop's files "Ambience/Fire" 1..3.
inline constexpr int FIRE_VARIANTS = 3;

// The sound pack's root, `APP_PATH`/"sounds".
std::string sounds_root();
// "civilians"/n and "guards"/n below the root; n = the voice number, 1 for any number not above 1.
std::string civ_folder(int voice);
std::string guard_folder(int voice);
// "Breathing"/n".ogg" below the root; n = the style, 1 for any style not above 1.
std::string breath_path(int style);
// A random one of the files prefix1.ogg, prefix2.ogg ... present in `folder` from 1 up to the first
// gap (names matched without regard to letter case); "" when there is none. Each (folder, prefix) is
// counted once for the whole run.
std::string pick_variant(const std::string& folder, const std::string& prefix);
// The per-AI steps of a tick.
void update_breathing(MpPlayer& p, sound::SoundManager& sm);
void update_cry_channel(MpPlayer& p, sound::SoundManager& sm);
void process_chatter(MpPlayer& p, sound::SoundManager& sm);
// A one-shot line at the AI's position; the channel id, 0 when nothing played.
long long play_at(const MpPlayer& p, const std::string& path);

// The player's breathing level for a stamina factor: 0.0 at and above BREATH_START, 1.0 at and below
// BREATH_FULL, linear between.
double breath_intensity(double factor);
// The smoothed panic level, 0.0 .. 1.0.
double panic_breath();

// Back to the state of a freshly loaded module: the panic level 0, the variant counts and the names
// found in the pack forgotten.
void reset();

}  // namespace detail

}  // namespace crowdvox
