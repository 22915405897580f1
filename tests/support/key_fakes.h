#pragma once
// Fake tables for the tests of the key actions, the readouts and the beacon keys: the sound engine
// (one-shot sounds recorded, the positional model the test's), the radar's direction names and the
// stamina model's status. A test puts them into its test registry.
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/quiet_tables.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "utils/math.h"

namespace tbtest {

// The sound engine's table: the pack holds the files in `present` (by the name asked), one-shot
// sounds are recorded, every placed sound (`play_at`, its file chosen as the placement says) and every
// question how one is heard (`hear`) is recorded, `hear` answered by the test's `answer`, and the
// scale conversions are a decibel curve of their own (10^(v / 2000); the pan / 10000).
struct FakeSound {
    struct Shot {
        std::string file;
        double volume, pan;
        int status, group;
    };
    static inline std::set<std::string> present;
    static inline std::vector<Shot> shots;
    static inline std::vector<sound::Placement> plays;
    static inline std::vector<sound::Placement> asked;
    // How a placement is heard; none (or no answer): not heard.
    static inline std::function<std::optional<sound::Heard>(const sound::Placement&)> answer;
    static void reset() {
        present.clear();
        shots.clear();
        plays.clear();
        asked.clear();
        answer = nullptr;
    }
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .ds_volume_to_mixer = [](double v) { return std::pow(10.0, v / 2000.0); },
            .ds_pan_to_mixer = [](double p) { return p / 10000.0; },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string& f, double v, double p, int status, int group, double, bool, bool, bool,
                            int) -> sound::ChannelId {
                shots.push_back({f, v, p, status, group});
                return 1;
            },
            .hear = [](const sound::Placement& p) -> std::optional<sound::Heard> {
                asked.push_back(p);
                return answer ? answer(p) : std::nullopt;
            },
            .play_at = [](const sound::Placement& p) -> sound::ChannelId {
                plays.push_back(p);
                if (p.choose_file) plays.back().file = p.choose_file();
                return 1;
            },
        });
        return t;
    }
};

// The radar's direction names: eight sectors of 45 degrees, "East" around 0, "South" around 90.
inline const radar::Api& compass_radar() {
    static const radar::Api t = tbtest::quiet_rest(radar::Api{.get_direction_names = [](int angle) {
        static const char* NAMES[8] = {"East", "South East", "South", "South West",
                                       "West", "North West", "North", "North East"};
        const int sector = static_cast<int>(math::floor_mod(angle + 22.5, 360.0) / 45.0) % 8;
        return std::pair<std::string, std::string>{NAMES[sector], NAMES[(sector + 4) % 8]};
    }});
    return t;
}

// The stamina model's status (speed factor, stamina, cap), as the test sets it.
struct FakeStamina {
    static inline std::tuple<double, double, double> status{1.0, 300.0, 300.0};
    static const stamina::Api& table() {
        static const stamina::Api t = tbtest::quiet_rest(stamina::Api{.status = [] { return status; }});
        return t;
    }
};

}  // namespace tbtest
