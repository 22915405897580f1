#pragma once
// Fake tables for the tests of the key actions, the readouts and the beacon keys: the sound engine
// (one-shot sounds recorded, the positional model the test's), the radar's direction names and the
// stamina model's status. A test puts them into its test registry.
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "utils/math.h"

namespace tbtest {

// The sound engine's table: the pack holds the files in `present` (by the name asked), one-shot
// sounds are recorded, every question to the positional model is recorded and answered by the test's
// `answer`, and the scale conversions are the engine's decibel curve.
struct FakeSound {
    struct Shot {
        std::string file;
        double volume, pan;
        int status, group;
    };
    // One question to the positional model: listener, facing, source, range, muffle, scope, vertical.
    struct Placed {
        double lx, ly, angle, sx, sy, maxd, muffle;
        bool scoped;
        double vertical;
    };
    static inline std::set<std::string> present;
    static inline std::vector<Shot> shots;
    static inline int clears = 0;
    static inline std::vector<Placed> placed;
    // The positional model's (volume, pan); none: silent.
    static inline std::function<std::pair<int, int>(const Placed&)> answer;
    static void reset() {
        present.clear();
        shots.clear();
        clears = 0;
        placed.clear();
        answer = nullptr;
    }
    static const sound::Api& table() {
        static const sound::Api t{
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .ds_volume_to_mixer = [](double v) { return std::pow(10.0, v / 2000.0); },
            .ds_pan_to_mixer = [](double p) { return p / 10000.0; },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string& f, double v, double p, int status, int group, double, bool, bool, bool,
                            int) -> sound::ChannelId {
                shots.push_back({f, v, p, status, group});
                return 1;
            },
            .hrtf_clear_pending = [] { ++clears; },
            .sound2D_ds = [](double lx, double ly, double angle, double sx, double sy, double maxd, double muffle,
                             bool scoped, double vertical) {
                placed.push_back({lx, ly, angle, sx, sy, maxd, muffle, scoped, vertical});
                return answer ? answer(placed.back()) : std::pair<int, int>{-10000, 0};
            },
        };
        return t;
    }
};

// The radar's direction names: eight sectors of 45 degrees, "East" around 0, "South" around 90.
inline const radar::Api& compass_radar() {
    static const radar::Api t{.get_direction_names = [](int angle) {
        static const char* NAMES[8] = {"East", "South East", "South", "South West",
                                       "West", "North West", "North", "North East"};
        const int sector = static_cast<int>(math::floor_mod(angle + 22.5, 360.0) / 45.0) % 8;
        return std::pair<std::string, std::string>{NAMES[sector], NAMES[(sector + 4) % 8]};
    }};
    return t;
}

// The stamina model's status (speed factor, stamina, cap), as the test sets it.
struct FakeStamina {
    static inline std::tuple<double, double, double> status{1.0, 300.0, 300.0};
    static const stamina::Api& table() {
        static const stamina::Api t{.status = [] { return status; }};
        return t;
    }
};

}  // namespace tbtest
