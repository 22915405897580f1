#pragma once
// Neighbours for tests of the game object. The extension modules are fake tables in the test
// registry: each call the game makes is one line of a log, named by its owner
// ("hordevox::process_hordevox", "weapons::handle_fire pressed"), and answers as the test sets it.
// The steps of the program's other modules (ambience, the tracker, voice ...) are recorded by name
// instead of run: their own tests cover them.
#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "combat/weapons/weapons.h"
#include "entities/crowdvox/crowdvox.h"
#include "entities/hordevox/hordevox.h"
#include "entities/player/player.h"
#include "game_local.h"
#include "registry.h"
#include "support/fake_sound.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"

namespace tbtest {

// The extension modules, faked. `install` puts all seven tables into a test registry; their calls
// go to `log` until the next `install`.
struct FakeModules {
    static inline std::vector<std::string>* log = nullptr;
    // What the fakes answer.
    static inline sound::SoundManager* manager = nullptr;  // init_sound's; none: a quiet one of its own
    static inline std::pair<double, double> stamina_bars{150.0, 300.0};
    static inline double stamina_factor = 0.5;
    static inline bool can_bayonet = true;
    static inline bool carried = true;  // select_weapon_by_class finds a weapon of the class

    static void install(registry::Store& r, std::vector<std::string>& to) {
        log = &to;
        manager = nullptr;
        stamina_bars = {150.0, 300.0};
        stamina_factor = 0.5;
        can_bayonet = true;
        carried = true;
        r.add("sound", &sound_table());
        r.add("stamina", &stamina_table());
        r.add("radar", &radar_table());
        r.add("player", &player_table());
        r.add("hordevox", &hordevox_table());
        r.add("crowdvox", &crowdvox_table());
        r.add("weapons", &weapons_table());
    }

    static void note(std::string line) {
        if (log) log->push_back(std::move(line));
    }
    static sound::SoundManager& quiet_manager() {
        static RecordingSoundManager m;
        return m;
    }

    static const sound::Api& sound_table() {
        static const sound::Api t{
            .init_sound = [](const std::string&) -> sound::SoundManager& {
                note("sound::init_sound");
                return manager ? *manager : quiet_manager();
            },
            .get_sound_manager = []() -> sound::SoundManager& { return manager ? *manager : quiet_manager(); },
            .find_sound = [](const std::string&) { return std::string(); },
            .ds_volume_to_mixer = [](double) { return 0.0; },
            .ds_pan_to_mixer = [](double) { return 0.0; },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string&, double, double, int, int, double, bool, bool, bool, int) {
                return sound::ChannelId{0};
            },
            .makesound_positional = [](const std::string&, double, double, double, double, double, int, double,
                                       bool, bool, double, int) { return sound::ChannelId{0}; },
            .hrtf_clear_pending = [] {},
            .sound2D_ds = [](double, double, double, double, double, double, double, bool, double) {
                return std::pair<int, int>{-10000, 0};
            },
            .tracksounds = [](double x, double y, double angle) {
                note("sound::tracksounds " + std::to_string(int(x)) + "," + std::to_string(int(y)) + "," +
                     std::to_string(int(angle)));
            },
            .update_sweeping_sounds = [] { note("sound::update_sweeping_sounds"); },
            .process_delayed_sounds = [] { note("sound::process_delayed_sounds"); },
        };
        return t;
    }
    static const stamina::Api& stamina_table() {
        static const stamina::Api t{
            .tick = [] { note("stamina::tick"); },
            .status = [] { return std::tuple<double, double, double>{1.0, 100.0, 100.0}; },
            .bars = [] { return stamina_bars; },
            .factor = [] { return stamina_factor; },
        };
        return t;
    }
    static const radar::Api& radar_table() {
        static const radar::Api t{
            .radarstuff = [] { note("radar::radarstuff"); },
            .toggle_ring_radar = [] { note("radar::toggle_ring_radar"); },
            .toggle_long_range_radar = [] { note("radar::toggle_long_range_radar"); },
            .get_direction_names = [](int) { return std::pair<std::string, std::string>{"North", "South"}; },
        };
        return t;
    }
    static const player::Api& player_table() {
        static const player::Api t{
            .init_player = [] { note("player::init_player"); },
            .process_turning = [](double dx) { note("player::process_turning " + std::to_string(int(dx))); },
            .process_movement = [] { note("player::process_movement"); },
            .snap_turn = [](int degrees) { note("player::snap_turn " + std::to_string(degrees)); },
        };
        return t;
    }
    static const hordevox::Api& hordevox_table() {
        static const hordevox::Api t{
            .process_hordevox = [] { note("hordevox::process_hordevox"); },
            .process_zombie_player_growls = [] { note("hordevox::process_zombie_player_growls"); },
        };
        return t;
    }
    static const crowdvox::Api& crowdvox_table() {
        static const crowdvox::Api t{
            .process_crowdvox = [] { note("crowdvox::process_crowdvox"); },
            .process_player_breathing = [] { note("crowdvox::process_player_breathing"); },
            .process_player_fire = [] { note("crowdvox::process_player_fire"); },
        };
        return t;
    }
    static const weapons::Api& weapons_table() {
        static const weapons::Api t{
            .tick_weapons = [](GameSession*) { note("weapons::tick_weapons"); },
            .handle_fire = [](GameSession*, bool pressed) {
                note(std::string("weapons::handle_fire ") + (pressed ? "pressed" : "held"));
                return true;
            },
            .handle_bayonet = [](GameSession*) { note("weapons::handle_bayonet"); },
            .can_bayonet = [] { return can_bayonet; },
            .release_lob_charge = [](GameSession*) { note("weapons::release_lob_charge"); },
            .handle_reload = [](GameSession*) { note("weapons::handle_reload"); },
            .handle_unload = [](GameSession*) { note("weapons::handle_unload"); },
            .cycle_trigger = [] { note("weapons::cycle_trigger"); },
            .cycle_mode = [] { note("weapons::cycle_mode"); },
            .cycle_within_category = [](int d, GameSession*) {
                note("weapons::cycle_within_category " + std::to_string(d));
            },
            .cycle_category = [](int d, GameSession*) { note("weapons::cycle_category " + std::to_string(d)); },
            .select_weapon_by_class = [](int cls, GameSession*) {
                note("weapons::select_weapon_by_class " + std::to_string(cls));
                return carried;
            },
            .equip_weapon = [](int slot) {
                note("weapons::equip_weapon " + std::to_string(slot));
                return true;
            },
        };
        return t;
    }
};

// The owner of a step: "tracker" for "tracker::tick".
inline std::string step_owner(const std::string& name) { return name.substr(0, name.find("::")); }

// The owners whose steps run for real in a test of the game object: the game itself, the session
// (a recording fake) and the extension modules (fake tables in the test registry).
inline const std::set<std::string> REAL_STEP_OWNERS = {"Game",     "GameSession", "sound",    "stamina", "radar",
                                                       "player",   "hordevox",    "crowdvox", "weapons"};

// Every step whose owner (or whole name) is not in `real` logs its name into `log` instead of running.
inline void record_steps(GameSteps& steps, std::vector<std::string>& log,
                         const std::set<std::string>& real = REAL_STEP_OWNERS) {
    for (GameStep& step : steps) {
        if (real.contains(step_owner(step.name)) || real.contains(step.name)) continue;
        step.run = [&log, name = step.name](Game&) { log.push_back(name); };
    }
}

// The step named `name`; throws when the list has none, so a renamed step fails the test loudly.
inline GameStep& step_named(GameSteps& steps, std::string_view name) {
    const auto it = std::find_if(steps.begin(), steps.end(), [name](const GameStep& s) { return s.name == name; });
    if (it == steps.end()) throw std::logic_error("no step named " + std::string(name));
    return *it;
}

// The window named `name` in a menu table; throws when there is none.
inline MenuWindow& window_named(MenuTable& menus, std::string_view name) {
    const auto it = std::find_if(menus.begin(), menus.end(), [name](const MenuWindow& w) { return w.name == name; });
    if (it == menus.end()) throw std::logic_error("no window named " + std::string(name));
    return *it;
}

}  // namespace tbtest
