#pragma once
// The beacon keys: tracking a map beacon by its slot or a base (a safe zone, for a zombie player a
// nest) by its place in distance, announcing the tracked beacon, the beep that leads to it, and
// placing a beacon of the player's own where the player stands. They read and write the game state's
// tracking fields; each speaks through the `say` it is given (the game's action map passes its own
// speech call). Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sound {
class SoundManager;
}

namespace beacon_keys {

// Speaks a text as given: whether it interrupts, whether it enters the message history.
using Say = std::function<void(const std::string& text, bool interrupt, bool add_to_history)>;
// Opens the input box with a prompt and a default text; the completion gets the text, or none on cancel.
using OpenInput = std::function<void(const std::string& prompt, const std::string& default_text,
                                     std::function<void(std::optional<std::string>)> on_done)>;

// A base as the beacon keys offer it: a safe zone for a human, a nest for a zombie player.
struct BaseBeacon {
    std::string name;
    double x = 0.0;
    double y = 0.0;
    std::string detail;  // spoken after the name ("size 4", "condition 80 percent"); "" for none
    int floor = 0;
    bool operator==(const BaseBeacon&) const = default;
};

// Tracks the map beacon in `slot` (1 .. 13), or stops tracking when it is the tracked one.
void select_beacon(int slot, const Say& say);
// The bases, nearest first.
std::vector<BaseBeacon> base_beacons();
// Tracks base `n` (counted from 1), or stops tracking when it is the tracked one.
void select_base_beacon(int n, const Say& say);
// Direction, distance and floor of the tracked beacon; with `tracking`, its name first.
void announce_beacon(bool tracking, const Say& say);
// One primary tick of the beep: more often the nearer the beacon, heard through walls and from any
// floor, played through `manager` (none: nothing plays).
void tick_beacon_beep(sound::SoundManager* manager);
// Asks a name for a beacon on the player's tile and stores it with the player's own beacons; in play
// and alive only.
void place_beacon(const OpenInput& open_input, const Say& say);

// The table the game object calls this module through (registered by the program, modules.cpp).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&beacon_keys::select_beacon) select_beacon;
    decltype(&beacon_keys::select_base_beacon) select_base_beacon;
    decltype(&beacon_keys::announce_beacon) announce_beacon;
    decltype(&beacon_keys::tick_beacon_beep) tick_beacon_beep;
    decltype(&beacon_keys::place_beacon) place_beacon;
};
const Api& api();

}  // namespace beacon_keys
