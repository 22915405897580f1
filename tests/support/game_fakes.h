/*
 * Each fake is a static table of functions, built on first use and handed by address to a test
 * registry, so that code looking a module up there reaches the fake. The tables' lambdas capture
 * nothing, so what they answer and where they log live in static members, read at the moment of
 * each call. A call usually leaves one line in the log, and some entries then pass on to the real
 * module, either each time or when a switch asks for it. The order of use is to install first,
 * which resets the answers, then to set the test's own answers, then to run the game and read the
 * log.
 */
#pragma once
// Neighbours for tests of the game object, each faked one way: a table in the test registry whose
// calls are lines of a log, named by their owner ("hordevox::process_hordevox", "tracker::ping",
// "weapons::handle_fire pressed"), answering as the test sets it. The extension modules are
// `FakeModules`; the program's own modules that the game object calls through the registry, and its
// own key actions' table (game_services), are `FakeNeighbours`. What a tick runs is read from these logs: no test changes a step or a window of
// the game's plan. The modules' own behaviour is their own tests' to cover.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "combat/weapons/weapons.h"
#include "entities/crowdvox/crowdvox.h"
#include "entities/hordevox/hordevox.h"
#include "entities/player/player.h"
#include "game_local.h"
#include "game_services.h"
#include "inventory/inventory.h"
#include "platform/window_image.h"
#include "registry.h"
#include "support/fake_sound.h"
#include "support/quiet_tables.h"
#include "support/test_registry.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"

namespace tbtest {

// The extension modules, faked. `install` puts all seven tables into a test registry; their calls
// go to `log` until the next `install`.
struct FakeModules {
    // Not owned: it points at the vector given to `install`, which must outlive the calls made
    // through the tables. It is null until the first `install`, and lines noted before then are
    // dropped.
    static inline std::vector<std::string>* log = nullptr;
    // What the fakes answer.
    static inline sound::SoundManager* manager = nullptr;  // init_sound's; none: a quiet one of its own
    // Read at each stamina call, so a test may change it between two ticks and the next call
    // answers the new pair.
    static inline std::pair<double, double> stamina_bars{150.0, 300.0};
    static inline double stamina_factor = 0.5;
    static inline bool can_bayonet = true;
    static inline bool carried = true;  // select_weapon_by_class finds a weapon of the class
    static inline std::function<void()> crowdvox_fails;  // run by process_crowdvox, after its line: may throw

    // The answers are reset here, so a test sets its own after this call; set before it, they are
    // lost. Without the reset they would carry over from one test to the next in the same process,
    // since they are static.
    static void install(TestRegistry& r, std::vector<std::string>& to) {
        log = &to;
        manager = nullptr;
        stamina_bars = {150.0, 300.0};
        stamina_factor = 0.5;
        can_bayonet = true;
        carried = true;
        crowdvox_fails = nullptr;
        // The registry gets the addresses of function-local statics, which stay valid until the
        // process ends, so the tables may be installed again for each test without being rebuilt.
        r.add("sound", &sound_table());
        r.add("stamina", &stamina_table());
        r.add("radar", &radar_table());
        r.add("player", &player_table());
        r.add("hordevox", &hordevox_table());
        r.add("crowdvox", &crowdvox_table());
        r.add("weapons", &weapons_table());
    }

    // Takes the line by value so that a string built at the call is moved into the log and not
    // copied.
    static void note(std::string line) {
        if (log) log->push_back(std::move(line));
    }
    // One manager serves the whole process. `install` does not clear what it recorded, so a test
    // that wants to read the plays sets `manager` to a recorder of its own.
    static sound::SoundManager& quiet_manager() {
        static RecordingSoundManager m;
        return m;
    }

    static const sound::Api& sound_table() {
        // Only the entries that log or need a certain answer are written out; the table then goes
        // through quiet_rest for the others, because the test registry refuses a table with an
        // empty entry.
        static const sound::Api t = quiet_rest(sound::Api{
            .init_sound = [](const std::string&) -> sound::SoundManager& {
                // Logged here and not in get_sound_manager, so the log tells when the engine was
                // started but not how often its manager was fetched. Both answer the same object
                // as long as `manager` is unchanged.
                note("sound::init_sound");
                return manager ? *manager : quiet_manager();
            },
            .get_sound_manager = []() -> sound::SoundManager& { return manager ? *manager : quiet_manager(); },
            .find_sound = [](const std::string&) { return std::string(); },
            .ds_volume_to_mixer = [](double) { return 0.0; },
            .ds_pan_to_mixer = [](double) { return 0.0; },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string&, double, double, int, int, double, bool, bool, bool, int) {
                // Plain sounds are answered with channel 0 and leave no line; only play_at, below,
                // names its file in the log.
                return sound::ChannelId{0};
            },
            .makesound_positional = [](const std::string&, double, double, double, double, double, int, double,
                                       bool, bool, double, int) { return sound::ChannelId{0}; },
            .tracksounds = [](double x, double y, double angle) {
                // The casts cut towards zero, which keeps the line short and steady: a listener at
                // 10.9, -3.2 facing 90.0 is logged as "sound::tracksounds 10,-3,90".
                note("sound::tracksounds " + std::to_string(int(x)) + "," + std::to_string(int(y)) + "," +
                     std::to_string(int(angle)));
            },
            .update_sweeping_sounds = [] { note("sound::update_sweeping_sounds"); },
            .process_delayed_sounds = [] { note("sound::process_delayed_sounds"); },
            .hear = [](const sound::Placement&) -> std::optional<sound::Heard> {
                // No value comes back for any placement, so a caller that asks first what would be
                // heard gets no levels to work with.
                note("sound::hear");
                return std::nullopt;
            },
            .play_at = [](const sound::Placement& p) {
                // The file is part of the line, so a test can tell which sound was asked for; the
                // rest of the placement is not logged.
                note("sound::play_at " + p.file);
                return sound::ChannelId{0};
            },
            .relevel_at = [](sound::ChannelId, const sound::Placement&) {
                // Answers false for any channel, as no fake call here starts a sound that could be
                // given a new level.
                note("sound::relevel_at");
                return false;
            },
        });
        return t;
    }
    // `bars` and `factor` follow the static answers, while `status` is fixed: setting
    // `stamina_bars` to 20 and 300 still leaves `status` at 1.0, 100 and 100. Only `tick` is
    // logged.
    static const stamina::Api& stamina_table() {
        static const stamina::Api t = quiet_rest(stamina::Api{
            .tick = [] { note("stamina::tick"); },
            .status = [] { return std::tuple<double, double, double>{1.0, 100.0, 100.0}; },
            .bars = [] { return stamina_bars; },
            .factor = [] { return stamina_factor; },
        });
        return t;
    }
    // The direction names are North and South for whatever angle is given, so a test can expect
    // fixed words without setting the player's facing.
    static const radar::Api& radar_table() {
        static const radar::Api t = quiet_rest(radar::Api{
            .radarstuff = [] { note("radar::radarstuff"); },
            .toggle_ring_radar = [] { note("radar::toggle_ring_radar"); },
            .toggle_long_range_radar = [] { note("radar::toggle_long_range_radar"); },
            .get_direction_names = [](int) { return std::pair<std::string, std::string>{"North", "South"}; },
        });
        return t;
    }
    static const player::Api& player_table() {
        // This table does not go through quiet_rest, so an entry added to player::Api has to be
        // given here too; left out, it would be empty and the registry would refuse the table. The
        // same holds for the other tables below that are written out in full.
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
            .process_crowdvox = [] {
                // Noted before the failure is run, so the log shows that the step was reached even
                // when it throws. The exception leaves through the table's call and lands in the
                // game object's own handling.
                note("crowdvox::process_crowdvox");
                if (crowdvox_fails) crowdvox_fails();
            },
            .process_player_breathing = [] { note("crowdvox::process_player_breathing"); },
            .process_player_fire = [] { note("crowdvox::process_player_fire"); },
        };
        return t;
    }
    // No entry here touches the session it is given, so a test may run these calls with a null
    // one. The log does not tell which session was passed.
    static const weapons::Api& weapons_table() {
        static const weapons::Api t = quiet_rest(weapons::Api{
            .tick_weapons = [](GameSession*) { note("weapons::tick_weapons"); },
            .handle_fire = [](GameSession*, bool pressed) {
                // The flag separates the first press from a button kept down: one press held for
                // two more calls gives one "pressed" line and two "held" lines. True is answered
                // in both cases.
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
                // The step keeps its sign, so the two directions read as
                // "weapons::cycle_within_category 1" and "weapons::cycle_within_category -1".
                note("weapons::cycle_within_category " + std::to_string(d));
            },
            .cycle_category = [](int d, GameSession*) { note("weapons::cycle_category " + std::to_string(d)); },
            .select_weapon_by_class = [](int cls, GameSession*) {
                // The same line is logged whether or not a weapon is found; only the answer
                // depends on `carried`, so a test of the "not carried" path sets that to false
                // after `install`.
                note("weapons::select_weapon_by_class " + std::to_string(cls));
                return carried;
            },
            .equip_weapon = [](int slot) {
                // Accepts any slot and changes no game state: the weapon in hand stays what the
                // test set, even after this answers true.
                note("weapons::equip_weapon " + std::to_string(slot));
                return true;
            },
        });
        return t;
    }
};

// The program's own modules that the game object calls through the registry (game_local.h's
// `neighbour`), faked. `install` puts their tables into a test registry; their calls go to `log`
// until the next `install`, which also sets every answer back to its default.
struct FakeNeighbours {
    // Separate from FakeModules::log. Giving both `install` calls the same vector puts the lines
    // of all the modules in one sequence, which is what shows their order within a tick.
    static inline std::vector<std::string>* log = nullptr;

    // What speech was asked to say, in order ("speech::sayit {text}" is logged too).
    struct Said {
        std::string text;
        bool interrupt = false;
        bool history = false;
    };
    // Keeps the interrupt and history flags, which the log lines leave out. It fills even when
    // there is no log, and it is emptied only by `install` or by the test.
    static inline std::vector<Said> said;

    // What the fakes answer.
    static inline game_clock::Millis now = 0;  // the media clock
    // The controllers: the test's own (`axes`, the walk stick bound to `walk_axis`, no button held;
    // "gamepad::pressed" logged), or the real ones (`real_pads`: tests that attach virtual
    // controllers; "gamepad::reset" and "gamepad::stop_rumble" are logged before they run).
    static inline bool real_pads = false;
    // With `walk_axis` at 1 and `axes[1]` at -0.8, the walk stick resolves to axis 1 and reads
    // -0.8. Left without a value, the stick is unbound and its axis reads 0.0.
    static inline std::optional<int> walk_axis;
    // By axis number. An axis that is not in the map reads 0.0, as a stick at rest does, so a test
    // lists only the axes it moves.
    static inline std::map<int, double> axes;
    // The open windows, by module ("game_menu", "beacons_menu" ...; "chat_editor" makes
    // chat_input::is_active true), and the menus a key offered to them closes.
    static inline std::set<std::string> open;
    // A name stays in here after its menu has closed, so a menu the test opens again closes again
    // on its next key.
    static inline std::set<std::string> closes;
    static inline bool capturing = false;     // controls_menu::is_capturing
    static inline bool quit_request = false;  // game_menu::take_quit_request, taken once
    static inline bool armed = false;         // voiceprompt::is_armed
    // True by default, unlike the other failure switches: without a change by the test, the native
    // entry throws and the other one returns `typed_line`.
    static inline bool win32_fails = true;    // chat_win32::prompt_chat throws
    static inline bool tk_fails = false;      // chat_tk::prompt_chat throws
    // Both chat entries answer this. Without a value they return none, which a caller sees as an
    // entry that gave no line.
    static inline std::optional<std::string> typed_line;  // what a chat entry that opens returns
    // Kept only so that a test can compare it with the session it passed in. It is not owned, and
    // nothing here reads through it.
    static inline GameSession* slash_session = nullptr;  // the session slash_menu::open_menu was handed last
    static inline bool safezone_fails = false;  // safezone_menu::refresh_menu throws
    // The voice system; none: one that logs "voice::set_talking on|off".
    static inline voice::VoiceSystem* voice = nullptr;
    static inline std::vector<std::string> conflicts;  // keyconfig::conflicts
    // What speech is asked to say is also printed, "[SAY] {text}[ |interrupt][ |history]", as the
    // program echoes it (tests that read a child process's output).
    static inline bool echo = false;
    // renderer::init_renderer readies the real view (tests of the frame as shown); else it only logs.
    static inline bool real_renderer = false;
    // What each frame showed the window system: the whole window, or the parts in `rects` (the real
    // window image is shown as well).
    struct Shown {
        // True when the call came with a null list of rectangles; `rects` is then empty. A list
        // that is given but has a count of 0 makes this false, with `rects` empty as well.
        bool whole;
        std::vector<SDL_Rect> rects;
    };
    // One entry for each show_window_surface call, in order, so its size is the number of times
    // the window was shown since `install`.
    static inline std::vector<Shown> shown;

    // Runs after StateTest::SetUp, which registers the real clock under the name this table's fake
    // clock takes. No name is shared with FakeModules, so the two `install` calls may come in
    // either order.
    static void install(TestRegistry& r, std::vector<std::string>& to) {
        log = &to;
        said.clear();
        now = 0;
        real_pads = false;
        walk_axis.reset();
        axes.clear();
        open.clear();
        closes.clear();
        // These start as false; `win32_fails` is set apart on the next line because its default is
        // true.
        capturing = quit_request = armed = tk_fails = false;
        win32_fails = true;
        typed_line.reset();
        slash_session = nullptr;
        safezone_fails = false;
        voice = nullptr;
        conflicts.clear();
        real_renderer = false;
        shown.clear();
        echo = false;
        // The string is the key under which the table is looked up, so it has to match the name
        // the game asks for; the table's own type is not enough to find it.
        r.add("speech", &speech_table());
        r.add("inventory", &inventory_table());
        r.add("world_clock", &clock_table());
        r.add("gamepad", &gamepad_table());
        r.add("keyconfig", &keyconfig_table());
        r.add("blackbox", &blackbox_table());
        r.add("ambient", &ambient_table());
        r.add("tracker", &tracker_table());
        r.add("voice", &voice_table());
        r.add("voiceprompt", &voiceprompt_table());
        r.add("commands", &commands_table());
        r.add("chat_input", &chat_input_table());
        r.add("chat_win32", &chat_win32_table());
        r.add("chat_tk", &chat_tk_table());
        r.add("menu_inventory", &menu_inventory_table());
        r.add("game_menu", &game_menu_table());
        r.add("controls_menu", &controls_menu_table());
        r.add("beacons_menu", &beacons_menu_table());
        r.add("mutes_menu", &mutes_menu_table());
        r.add("nest_menu", &nest_menu_table());
        r.add("safezone_menu", &safezone_menu_table());
        r.add("slash_menu", &slash_menu_table());
        r.add("volumes_menu", &volumes_menu_table());
        r.add("inputbox", &inputbox_table());
        r.add("i18n", &i18n_table());
        r.add("map", &map_table());
        r.add("renderer", &renderer_table());
        r.add("usersettings", &usersettings_table());
        r.add("music", &music_table());
        r.add("health_sounds", &health_sounds_table());
        r.add("beacon_keys", &beacon_keys_table());
        r.add("truck_ride", &truck_ride_table());
        r.add("fire_sounds", &fire_sounds_table());
        r.add("player_sounds", &player_sounds_table());
        r.add("prey_sounds", &prey_sounds_table());
        r.add("truck_sounds", &truck_sounds_table());
        r.add("hrtf", &hrtf_table());
        r.add("game_services", &game_services_table());
        r.add("window_image", &window_image_table());
    }

    // Without a log the line is dropped, so the tables can be called before the first `install`.
    static void note(std::string line) {
        if (log) log->push_back(std::move(line));
    }
    // The single place where speech is recorded, shared by sayit and say_outcome, so both end up
    // in `said` in the order they were made.
    static void heard(Said s) {
        if (echo)
            std::printf("[SAY] %s%s%s\n", s.text.c_str(), s.interrupt ? " |interrupt" : "", s.history ? " |history" : "");
        // The move comes last, after the echo has read the text. With `echo` on, an interrupting
        // message prints as "[SAY] Reloaded |interrupt".
        said.push_back(std::move(s));
    }
    // " text={typed}" for a key press that typed a character, else "".
    static std::string typed_note(const menu_draw::KeyPress& p) { return p.unicode.empty() ? "" : " text=" + p.unicode; }
    // A menu opened without a place to go back to is written as going back to play: no value gives
    // " -> play", and "game_menu" gives " -> game_menu".
    static std::string back_note(const std::optional<std::string>& back) { return " -> " + back.value_or("play"); }
    // A key offered to an open menu's window: "{module}::handle_keydown {key}[ text={typed}][ +shift]"
    // (Shift held at the press); a module in `closes` closes on it.
    static void window_key(const std::string& module, const menu_draw::KeyPress& p) {
        // SDL names the key and not the character, so Shift with the A key reads
        // "game_menu::handle_keydown A text=A +shift". KMOD_SHIFT covers both Shift keys.
        note(module + "::handle_keydown " + SDL_GetKeyName(p.key) + typed_note(p) + (p.mod & KMOD_SHIFT ? " +shift" : ""));
        // The key is logged first, then the menu leaves `open`, so is_active already answers false
        // when the game next asks, within the same frame too.
        if (closes.contains(module)) open.erase(module);
    }

    // A voice system that logs what push-to-talk asks of it.
    struct LoggingVoice final : voice::VoiceSystem {
        // Logged so that a test can find where in the tick the voice system is served. The session
        // is ignored and may be null.
        void pump(GameSession*) override { note("voice::pump"); }
        // Only logs: no state is kept, so `talking()` still answers false after
        // `set_talking(true)`. A test that needs the state to follow sets `voice` to a system of
        // its own.
        void set_talking(bool on) override { note(std::string("voice::set_talking ") + (on ? "on" : "off")); }
        bool set_monitor(bool) override { return false; }
        bool talking() const override { return false; }
        bool monitor() const override { return false; }
        // False, as are the monitor calls, so the code under test meets a voice system that cannot
        // be used while its push-to-talk calls are still seen.
        bool available() const override { return false; }
        // The same id for each call, 0; a test of muting the last speaker needs its own
        // VoiceSystem to answer another.
        int last_speaker_id() const override { return 0; }
        void shutdown() override {}
    };

    static const speech::Api& speech_table() {
        static const speech::Api t{
            .sayit = [](const std::string& text, bool interrupt, bool history, bool) {
                // The text is logged without its flags, and the fourth argument is dropped; the
                // flags are read from `said`.
                note("speech::sayit " + text);
                heard({text, interrupt, history});
            },
            .say_outcome = [](const std::string& text, bool interrupt, bool history) {
                // Has its own name in the log, so a test can tell an outcome from ordinary speech
                // there, while `said` holds both alike.
                note("speech::say_outcome " + text);
                heard({text, interrupt, history});
            },
            .review_previous_message = [] { note("speech::review_previous_message"); },
            .review_next_message = [] { note("speech::review_next_message"); },
            .review_first_message = [] { note("speech::review_first_message"); },
            .review_last_message = [] { note("speech::review_last_message"); },
            .review_previous_chat = [] { note("speech::review_previous_chat"); },
            .review_next_chat = [] { note("speech::review_next_chat"); },
            .init_speech = []() -> speech::ScreenReaderManager& {
                // The line stands in for the start of speech. The reference comes from the real
                // module, because the table's type demands one and this file makes no manager.
                note("speech::init_speech");
                return speech::get_speech_manager();
            },
            // The mode switch is logged and changes no mode: the real one needs the speech manager the
            // fake init_speech does not make.
            .toggle_screen_reader = [](std::source_location) {
                // The answer is an empty string, as no mode was chosen that could be named.
                note("speech::toggle_screen_reader");
                return std::string();
            },
        };
        return t;
    }
    static const inventory::Api& inventory_table() {
        // Only the weapon status is logged; the table's other entries come from quiet_rest and
        // leave no line.
        static const inventory::Api t = quiet_rest(inventory::Api{
            .announce_weapon_status = [] { note("inventory::announce_weapon_status"); },
        });
        return t;
    }
    // The clock with its media reading the test's (`now`), its others real.
    static const world_clock::Api& clock_table() {
        // The lambda runs once, when the static is made: it copies the real table, swaps one entry
        // and returns the copy. The real table itself is not changed, so tests without this fake
        // are unaffected.
        static const world_clock::Api t = [] {
            world_clock::Api c = world_clock::api();
            // Reads `now` at each call, so assigning 500 and later 516 moves the media clock by 16
            // ms without waiting. The other clock readings go on in real time.
            c.media_ms = [] { return now; };
            return c;
        }();
        return t;
    }
    // `real_pads` is looked at in each call and not when the table is built. In the test's own
    // mode, handle_event answers false and the real module is not called.
    static const gamepad::Api& gamepad_table() {
        static const gamepad::Api t{
            .handle_event = [](const SDL_Event& e) { return real_pads && gamepad::handle_event(e); },
            .reset = [] {
                // Logged in both modes. In the test's own mode the answer is false and the real
                // module stays untouched.
                note("gamepad::reset");
                return real_pads && gamepad::reset();
            },
            .stop_rumble = [] {
                // The line comes before the real call, so a test with virtual controllers can
                // still check when the game asked for the rumble to stop.
                note("gamepad::stop_rumble");
                if (real_pads) gamepad::stop_rumble();
            },
            .axis_value = [](std::optional<int> axis) {
                if (real_pads) return gamepad::axis_value(axis);
                // An unbound action and an axis missing from the map both end at end(), and so
                // both read 0.0.
                const auto it = axis ? axes.find(*axis) : axes.end();
                return it == axes.end() ? 0.0 : it->second;
            },
            .pressed = [] {
                // With real controllers it returns before the line is written, so
                // "gamepad::pressed" appears in the log only in the test's own mode.
                if (real_pads) return gamepad::pressed();
                note("gamepad::pressed");
                return std::set<int>{};
            },
            .init = [] {
                // Logged first in both modes; the real controllers are opened only when the test
                // asked for them.
                note("gamepad::init");
                if (real_pads) gamepad::init();
            },
        };
        return t;
    }
    // `load` only logs, so bindings that a test loaded before starting the game are not replaced
    // during start-up. The resolving entries are the real functions themselves and leave no line.
    static const keyconfig::Api& keyconfig_table() {
        // The bindings are the real ones a test loads itself (keyconfig::load); the game's own load logs.
        static const keyconfig::Api t{
            .pad_axis = [](std::string_view action) -> std::optional<int> {
                if (real_pads) return keyconfig::pad_axis(action);
                // In the test's own mode only "walk_stick" can have an axis; any other action is
                // answered as unbound, whatever `axes` holds.
                return action == "walk_stick" ? walk_axis : std::nullopt;
            },
            .default_path = keyconfig::default_path,
            .load = [](const std::string&) { note("keyconfig::load"); },
            .conflicts = [] {
                // The list is answered as the test set it and is not worked out from the bindings,
                // so a conflict can be reported without making a real one.
                note("keyconfig::conflicts");
                return conflicts;
            },
            .resolve = keyconfig::resolve,
            .release_actions = keyconfig::release_actions,
            .resolve_mouse = keyconfig::resolve_mouse,
            .mouse_release_actions = keyconfig::mouse_release_actions,
            .pad_active_actions = keyconfig::pad_active_actions,
            .pad_chord_buttons = keyconfig::pad_chord_buttons,
            .pad_chord_satisfied = keyconfig::pad_chord_satisfied,
        };
        return t;
    }
    // The names arrive as string_view and are turned into std::string first, because the two types
    // have no `+` between them.
    static const blackbox::Api& blackbox_table() {
        static const blackbox::Api t{
            .bc = [](std::string_view event) { note("blackbox::bc " + std::string(event)); },
            .snapshot = [](std::string_view reason) { note("blackbox::snapshot " + std::string(reason)); },
            // Asked every frame, so not logged.
            .check_interrupt = [] {},
            .first_frame_shown = [] {},
        };
        return t;
    }
    // The string arguments are accepted but not logged, so the lines show which step ran and in
    // what order, not what it was given.
    static const ambient::Api& ambient_table() {
        static const ambient::Api t{
            .stop_all_ambient = [] { note("ambient::stop_all_ambient"); },
            .init_ambient = [](const std::string&) { note("ambient::init_ambient"); },
            .process_ambient_sounds = [] { note("ambient::process_ambient_sounds"); },
            .update_ambient_positions = [] { note("ambient::update_ambient_positions"); },
            .process_loot_sounds = [](const std::string&) { note("ambient::process_loot_sounds"); },
            .update_loot_sound_positions = [](const std::string&) { note("ambient::update_loot_sound_positions"); },
        };
        return t;
    }
    static const tracker::Api& tracker_table() {
        static const tracker::Api t{
            .cancel_auto_walk = [] {
                // False each time, even after toggle_auto_walk was called: the fake keeps no walk,
                // so the calls do not influence each other.
                note("tracker::cancel_auto_walk");
                return false;
            },
            .follow_next = [](GameSession*) { note("tracker::follow_next"); },
            .follow_prev = [](GameSession*) { note("tracker::follow_prev"); },
            .ping = [](GameSession*) { note("tracker::ping"); },
            .toggle_loop = [](GameSession*) { note("tracker::toggle_loop"); },
            .announce_location = [](GameSession*) { note("tracker::announce_location"); },
            .toggle_auto_walk = [](GameSession*) { note("tracker::toggle_auto_walk"); },
            .auto_walk_step = [] {
                // The same fixed false, so the game never hears from this fake that a step of
                // walking was taken.
                note("tracker::auto_walk_step");
                return false;
            },
            .tick = [](GameSession*) { note("tracker::tick"); },
        };
        return t;
    }
    // Within this struct a plain `voice` is the pointer the test sets, while `voice::` still finds
    // the namespace, since a name before `::` is looked up only among namespaces and types.
    static const voice::Api& voice_table() {
        static const voice::Api t{.get_voice = []() -> voice::VoiceSystem& {
            // Made on the first call and reused, so the reference handed out stays valid. When the
            // test sets `voice`, its own system is answered and nothing is logged unless that
            // system does it.
            static LoggingVoice logging;
            return voice ? *voice : logging;
        }};
        return t;
    }
    // `toggle` only logs and does not flip `armed`; a test that wants the prompt armed for the
    // next key sets it directly.
    static const voiceprompt::Api& voiceprompt_table() {
        static const voiceprompt::Api t{
            .is_armed = [] { return armed; },
            .toggle = [](GameSession*) { note("voiceprompt::toggle"); },
            .fire = [](const std::string& action, GameSession*) {
                // Answers true for any action name, so the caller is told that the action was
                // dealt with.
                note("voiceprompt::fire " + action);
                return true;
            },
        };
        return t;
    }
    static const commands::Api& commands_table() {
        // Only the first character decides: "/who" is logged and answered true, while "hello" and
        // an empty text are logged and answered false.
        static const commands::Api t{.handle_local_command = [](const std::string& text, GameSession*) {
            note("commands::handle_local_command " + text);
            return text.starts_with("/");
        }};
        return t;
    }
    // is_active follows "chat_editor" in `open`, not the module's own name. open_chat only logs,
    // so the editor counts as open only once the test puts that name in.
    static const chat_input::Api& chat_input_table() {
        static const chat_input::Api t{
            .is_active = [] { return open.contains("chat_editor"); },
            .handle_keydown = [](const menu_draw::KeyPress& p, GameSession*) {
                // Does not go through window_key: Shift is not marked here, and naming
                // "chat_editor" in `closes` has no effect. A typed a reads
                // "chat_input::handle_keydown A text=a".
                note(std::string("chat_input::handle_keydown ") + SDL_GetKeyName(p.key) + typed_note(p));
            },
            .open_chat = [] { note("chat_input::open_chat"); },
            .cue = [](const std::string& name) { note("chat_input::cue " + name); },
            .send_line = [](const std::string& line, GameSession*) { note("chat_input::send_line " + line); },
        };
        return t;
    }
    static const chat_win32::Api& chat_win32_table() {
        static const chat_win32::Api t{.prompt_chat = [](const std::function<void()>&) {
            // Noted before the throw, so a failed attempt is still seen in the log ahead of
            // whatever the game tries next.
            note("chat_win32::prompt_chat");
            if (win32_fails) throw std::runtime_error("no native entry");
            return typed_line;
        }};
        return t;
    }
    static const chat_tk::Api& chat_tk_table() {
        // The function passed in is not called, here or in the native entry, so a test does not
        // see work that a real prompt would do while waiting.
        static const chat_tk::Api t{.prompt_chat = [](const std::function<void()>&) {
            note("chat_tk::prompt_chat");
            if (tk_fails) throw std::runtime_error("no display");
            return typed_line;
        }};
        return t;
    }
    static const menu_inventory::Api& menu_inventory_table() {
        static const menu_inventory::Api t{
            .open_inventory_menu = [] { note("menu_inventory::open_inventory_menu"); },
            .close_inventory_menu = [](const std::string&) { note("menu_inventory::close_inventory_menu"); },
            .handle_keydown = [](SDL_Keycode key, bool shift, const std::string&) {
                // The mark is " shift" here and " +shift" in window_key, so the expected strings
                // of the two differ. The last string argument is not logged.
                note(std::string("menu_inventory::handle_keydown ") + SDL_GetKeyName(key) + (shift ? " shift" : ""));
            },
        };
        return t;
    }
    // open_menu only logs, here and in the other menus: it does not add the name to `open`. A test
    // that needs the menu to be active afterwards inserts the name itself, and may remove it
    // through `closes`.
    static const game_menu::Api& game_menu_table() {
        static const game_menu::Api t{
            .take_quit_request = [] { return std::exchange(quit_request, false); },
            .open_menu = [] { note("game_menu::open_menu"); },
            .is_active = [] { return open.contains("game_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("game_menu", p); },
            .draw = [](SDL_Surface*) { note("game_menu::draw"); },
        };
        return t;
    }
    // capture_event leaves `capturing` as it is, so events keep going to the capture until the
    // test sets it to false. The event's type is written as SDL's decimal number: a key press,
    // SDL_KEYDOWN, reads "controls_menu::capture_event 768".
    static const controls_menu::Api& controls_menu_table() {
        static const controls_menu::Api t{
            .is_capturing = [] { return capturing; },
            .capture_event = [](const SDL_Event& e) { note("controls_menu::capture_event " + std::to_string(e.type)); },
            .open_menu = [](const std::optional<std::string>& back) { note("controls_menu::open_menu" + back_note(back)); },
            .is_active = [] { return open.contains("controls_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("controls_menu", p); },
            .draw = [](SDL_Surface*) { note("controls_menu::draw"); },
        };
        return t;
    }
    // handle_fire is a path of its own beside handle_keydown: it is logged but does not look at
    // `closes`, so firing in this menu leaves it open.
    static const beacons_menu::Api& beacons_menu_table() {
        static const beacons_menu::Api t{
            .open_menu = [](const std::optional<std::string>& back) { note("beacons_menu::open_menu" + back_note(back)); },
            .is_active = [] { return open.contains("beacons_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("beacons_menu", p); },
            .handle_fire = [] { note("beacons_menu::handle_fire"); },
            .draw = [](SDL_Surface*) { note("beacons_menu::draw"); },
        };
        return t;
    }
    // The comma is written only once something stands in front of it: "a" and "b" give "a,b", and
    // an empty list gives an empty string. A first name that is itself empty leaves no comma
    // behind.
    static std::string joined(const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }
    static const mutes_menu::Api& mutes_menu_table() {
        static const mutes_menu::Api t{
            .open_menu = [](GameSession* session, const std::optional<std::string>& back) {
                // The mark says only that the session was not null, not which one it was. With a
                // session and no way back the line reads "mutes_menu::open_menu (session) ->
                // play".
                note(std::string("mutes_menu::open_menu") + (session ? " (session)" : "") + back_note(back));
            },
            .populate = [](const std::vector<std::string>& text, const std::vector<std::string>& voice) {
                // The slash keeps the two lists apart even when one is empty: "a" and "b" muted in
                // text and "c" in voice give "mutes_menu::populate a,b / c".
                note("mutes_menu::populate " + joined(text) + " / " + joined(voice));
            },
            .is_active = [] { return open.contains("mutes_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("mutes_menu", p); },
            .handle_fire = [] { note("mutes_menu::handle_fire"); },
            .draw = [](SDL_Surface*) { note("mutes_menu::draw"); },
        };
        return t;
    }
    // "nest_menu::open_menu 4:Mill,9:? (session)"
    static const nest_menu::Api& nest_menu_table() {
        static const nest_menu::Api t{
            .open_menu = [](const std::vector<nest_menu::Entry>& nests, GameSession* session) {
                // The entries are written in the order they were given, so the line also checks
                // how the caller sorted the nests.
                std::vector<std::string> entries;
                // A nest without a label is written with "?", which keeps the id visible: id 9
                // with no label gives "9:?".
                for (const auto& e : nests) entries.push_back(std::to_string(e.id) + ":" + e.label.value_or("?"));
                note("nest_menu::open_menu " + joined(entries) + (session ? " (session)" : ""));
            },
            .is_active = [] { return open.contains("nest_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("nest_menu", p); },
            .draw = [](SDL_Surface*) { note("nest_menu::draw"); },
        };
        return t;
    }
    // "safezone_menu::refresh_menu {zone name}", or a menu that fails.
    static const safezone_menu::Api& safezone_menu_table() {
        static const safezone_menu::Api t{
            .refresh_menu = [](const SafezoneSnapshot& snapshot) {
                // Throws before the line is written, the other way round from the chat entries: a
                // refresh that failed leaves nothing in the log.
                if (safezone_fails) throw std::runtime_error("no sound engine");
                // Only the snapshot's name is logged; a test of its other contents needs a
                // different fake.
                note("safezone_menu::refresh_menu " + snapshot.name);
            },
            .is_active = [] { return open.contains("safezone_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("safezone_menu", p); },
            .draw = [](SDL_Surface*) { note("safezone_menu::draw"); },
            .update_radio = [] { note("safezone_menu::update_radio"); },
        };
        return t;
    }
    static const slash_menu::Api& slash_menu_table() {
        static const slash_menu::Api t{
            .open_menu = [](GameSession* session, const std::optional<std::string>& back) {
                // Stored besides the line because the log gives no sign of the session; it is
                // overwritten on each opening, also with null.
                slash_session = session;
                note("slash_menu::open_menu" + back_note(back));
            },
            .is_active = [] { return open.contains("slash_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("slash_menu", p); },
            .handle_fire = [] { note("slash_menu::handle_fire"); },
            .draw = [](SDL_Surface*) { note("slash_menu::draw"); },
        };
        return t;
    }
    // Keys go through window_key, as in the other menus, so "volumes_menu" in `open` makes it
    // active and in `closes` makes its next key shut it.
    static const volumes_menu::Api& volumes_menu_table() {
        static const volumes_menu::Api t{
            .open_menu = [](const std::optional<std::string>& back) { note("volumes_menu::open_menu" + back_note(back)); },
            .is_active = [] { return open.contains("volumes_menu"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("volumes_menu", p); },
            .draw = [](SDL_Surface*) { note("volumes_menu::draw"); },
        };
        return t;
    }
    // Only the prompt is kept. The callback is dropped without being called, so neither a typed
    // answer nor a cancel ever reaches the code that opened the box.
    static const inputbox::Api& inputbox_table() {
        static const inputbox::Api t{
            .open_input = [](const std::string& prompt, const std::string&, std::function<void(std::optional<std::string>)>,
                             int) { note("inputbox::open_input " + prompt); },
            .is_active = [] { return open.contains("inputbox"); },
            .handle_keydown = [](const menu_draw::KeyPress& p) { window_key("inputbox", p); },
            .draw = [](SDL_Surface*) { note("inputbox::draw"); },
        };
        return t;
    }

    // The language and the map are the real ones; choosing the language and the beacons' refresh log.
    static const i18n::Api& i18n_table() {
        // Works on a copy of the real table, as the clock does, so the texts are looked up for
        // real while one entry is replaced.
        static const i18n::Api t = [] {
            i18n::Api real = i18n::api();
            real.set_language = [](std::string_view code, std::source_location) {
                // Reports success without switching, so the texts a test compares stay in the
                // language it started with.
                note("i18n::set_language " + std::string(code));
                return true;
            };
            return real;
        }();
        return t;
    }
    static const map::Api& map_table() {
        static const map::Api t = [] {
            map::Api real = map::api();
            // The flag it is given is not logged. The other map entries stay real, so a test sets
            // up the map's data as the program would have it.
            real.refresh_beacons = [](bool) { note("map::refresh_beacons"); };
            return real;
        }();
        return t;
    }
    // The window's image is the real one; what each frame shows is recorded in `shown`.
    static const platform::window_image::Api& window_image_table() {
        static const platform::window_image::Api t{
            .window_surface = platform::window_surface,
            .window_surface_ready = platform::window_surface_ready,
            .show_window_surface =
                [](SDL_Window* window, const SDL_Rect* rects, int count) {
                    // The rectangles are copied because the pointer is only the caller's for the
                    // length of the call: a pointer with a count of 2 is stored as a vector of
                    // two.
                    shown.push_back({rects == nullptr, rects ? std::vector<SDL_Rect>(rects, rects + count)
                                                             : std::vector<SDL_Rect>{}});
                    // Recorded first, then shown for real, so a test can compare the list with the
                    // pixels that reached the window.
                    platform::show_window_surface(window, rects, count);
                },
            .forget_window_surface = platform::forget_window_surface,
        };
        return t;
    }
    // The view is drawn for real (it writes no pixel until readied); readying it logs.
    static const renderer::Api& renderer_table() {
        static const renderer::Api t{
            .init_renderer = [] {
                note("renderer::init_renderer");
                // Looked at when the game readies its view, so `real_renderer` has to be set after
                // `install` and before the game starts; later changes do nothing for a view
                // already asked for.
                if (real_renderer) renderer::init_renderer();
            },
            .render_game_view = renderer::render_game_view,
            .view_drawn_over = renderer::view_drawn_over,
        };
        return t;
    }
    // The settings are saved for real (tests read the file); the game's start-up load logs.
    static const usersettings::Api& usersettings_table() {
        // Since `load` reads nothing, the settings a test has put into the game state are not
        // overwritten when the game starts.
        static const usersettings::Api t{
            .load = [](const std::string&) { note("usersettings::load"); },
            .save = usersettings::save,
        };
        return t;
    }
    // Takes no part in playing anything: the line is the call's whole effect. The one-entry sound
    // and truck tables below work the same way, and their lines show where each step falls in the
    // tick.
    static const music::Api& music_table() {
        static const music::Api t{.tick_music = [] { note("music::tick_music"); }};
        return t;
    }
    static const health_sounds::Api& health_sounds_table() {
        static const health_sounds::Api t{.process_heartbeat = [] { note("health_sounds::process_heartbeat"); }};
        return t;
    }
    // The beacon keys are the real ones (their own tests cover them), each key's call logged first
    // ("beacon_keys::select_beacon 3"); the tick's beep only logs.
    static const beacon_keys::Api& beacon_keys_table() {
        // The qualified names inside the lambdas are the module's real functions and not this
        // table's entries, so a call does not come back here.
        static const beacon_keys::Api t{
            .select_beacon = [](int slot, const beacon_keys::Say& say) {
                // Logged before the real call, so any line that the call causes elsewhere, such as
                // speech, comes after it in the log.
                note("beacon_keys::select_beacon " + std::to_string(slot));
                beacon_keys::select_beacon(slot, say);
            },
            .select_base_beacon = [](int n, const beacon_keys::Say& say) {
                note("beacon_keys::select_base_beacon " + std::to_string(n));
                beacon_keys::select_base_beacon(n, say);
            },
            .announce_beacon = [](bool tracking, const beacon_keys::Say& say) {
                // The `tracking` flag is passed on but not logged; its effect shows in what the
                // real function says.
                note("beacon_keys::announce_beacon");
                beacon_keys::announce_beacon(tracking, say);
            },
            .tick_beacon_beep = [](sound::SoundManager*) { note("beacon_keys::tick_beacon_beep"); },
            .place_beacon = [](const beacon_keys::OpenInput& open_input, const beacon_keys::Say& say) {
                // The input opener comes from the caller and is handed on as it is, so the log
                // shows an input box only if the caller's opener goes through the fake one.
                note("beacon_keys::place_beacon");
                beacon_keys::place_beacon(open_input, say);
            },
        };
        return t;
    }
    static const truck_ride::Api& truck_ride_table() {
        static const truck_ride::Api t{.update_truck_ride = [] { note("truck_ride::update_truck_ride"); }};
        return t;
    }
    static const fire_sounds::Api& fire_sounds_table() {
        static const fire_sounds::Api t{.process_fire_sounds = [] { note("fire_sounds::process_fire_sounds"); }};
        return t;
    }
    static const player_sounds::Api& player_sounds_table() {
        static const player_sounds::Api t{
            .process_remote_player_sounds = [] { note("player_sounds::process_remote_player_sounds"); }};
        return t;
    }
    static const prey_sounds::Api& prey_sounds_table() {
        static const prey_sounds::Api t{.process_prey_heartbeats = [] { note("prey_sounds::process_prey_heartbeats"); }};
        return t;
    }
    // The 3-D back-end: only its shutdown, as the game ends, is called.
    static const hrtf::Api& hrtf_table() {
        // Shutdown is the one entry that logs; the table's others are left to quiet_rest.
        static const hrtf::Api t = quiet_rest(hrtf::Api{.shutdown = [] { note("hrtf::shutdown"); }});
        return t;
    }
    static const truck_sounds::Api& truck_sounds_table() {
        static const truck_sounds::Api t{.process_truck_sounds = [] { note("truck_sounds::process_truck_sounds"); }};
        return t;
    }
    // The game object's key actions run for real (game_services_test covers them), each call logged
    // first with what it was given: "game_services::set_radar 2", "game_services::press_key Up",
    // "game_services::act_music -0.1", "game_services::act_step_volume Player steps 10".
    static std::string number(double v) {
        // A stream writes up to six significant digits and no trailing zeros, so -0.1 stays
        // "-0.1", where std::to_string would give "-0.100000".
        std::ostringstream out;
        out << v;
        return out.str();
    }
    static const game_services::Api& game_services_table() {
        namespace svc = game_services;
        // Indexed by the value of Move, so the names must stand in the order of that enum, and a
        // value added to it needs a name here. Being static, the array can be used in the lambdas
        // without a capture.
        static constexpr const char* MOVES[] = {"back", "step_left", "step_right", "turn_left", "turn_right"};
        static const svc::Api t{
            .start_moving = [](svc::Move m) {
                // With `Move` at 1 the line ends in "step_left". The action then runs for real and
                // changes the game state.
                note(std::string("game_services::start_moving ") + MOVES[static_cast<std::size_t>(m)]);
                svc::start_moving(m);
            },
            .set_speed = [](int v) {
                note("game_services::set_speed " + std::to_string(v));
                // Calls the module's function directly and not through the registry; going through
                // the registry would lead back into this table.
                svc::set_speed(v);
            },
            .act_walk_lock = [] {
                note("game_services::act_walk_lock");
                svc::act_walk_lock();
            },
            .toggle_speed = [] {
                note("game_services::toggle_speed");
                svc::toggle_speed();
            },
            .set_radar = [](int mode) {
                note("game_services::set_radar " + std::to_string(mode));
                svc::set_radar(mode);
            },
            .toggle_radar_mute = [] {
                note("game_services::toggle_radar_mute");
                svc::toggle_radar_mute();
            },
            .press_key = [](SDL_Keycode key) {
                // SDL's name for the key is logged, the same form that window_key uses, so a key
                // pressed here can be matched by name with the line of the menu that gets it.
                note(std::string("game_services::press_key ") + SDL_GetKeyName(key));
                svc::press_key(key);
            },
            .hold_shift = [](bool on) {
                note(std::string("game_services::hold_shift ") + (on ? "on" : "off"));
                svc::hold_shift(on);
            },
            .player_cue = [](const std::string& name) {
                note("game_services::player_cue " + name);
                svc::player_cue(name);
            },
            .act_voice_talk = [] {
                note("game_services::act_voice_talk");
                svc::act_voice_talk();
            },
            .act_voice_monitor = [] {
                note("game_services::act_voice_monitor");
                svc::act_voice_monitor();
            },
            .toggle_mute_last_speaker = [](GameSession* session) {
                note("game_services::toggle_mute_last_speaker");
                // The session is handed on to the real action, so unlike in the weapons fake it
                // matters here which one the test passes.
                svc::toggle_mute_last_speaker(session);
            },
            .act_toggle_radio = [](svc::Site where) {
                note("game_services::act_toggle_radio");
                // `where` is passed on unchanged and not logged, here and in the other actions
                // that take it, so expected lines do not depend on the place of the call.
                svc::act_toggle_radio(where);
            },
            .act_music = [](double step, svc::Site where) {
                note("game_services::act_music " + number(step));
                svc::act_music(step, where);
            },
            .act_step_volume = [](int GameState::*field, int step, const std::string& noun, int upper,
                                  svc::Site where) {
                // The noun stands before the step, and the field and the upper limit are left out,
                // so two settings are told apart by their noun alone.
                note("game_services::act_step_volume " + noun + " " + std::to_string(step));
                svc::act_step_volume(field, step, noun, upper, where);
            },
            .act_toggle_rumble = [](svc::Site where) {
                note("game_services::act_toggle_rumble");
                svc::act_toggle_rumble(where);
            },
            .set_favorite = [](int n, svc::Site where) {
                note("game_services::set_favorite " + std::to_string(n));
                svc::set_favorite(n, where);
            },
            .switch_favorite = [](int n) {
                note("game_services::switch_favorite " + std::to_string(n));
                // The real switch runs after the line, so weapon calls it makes through the
                // registry are logged below it.
                svc::switch_favorite(n);
            },
            .act_screen_reader = [] {
                note("game_services::act_screen_reader");
                svc::act_screen_reader();
            },
            .act_burrow = [](GameSession* session) {
                note("game_services::act_burrow");
                svc::act_burrow(session);
            },
            .act_who_online = [](GameSession* session) {
                note("game_services::act_who_online");
                svc::act_who_online(session);
            },
            .act_interact = [](GameSession* session) {
                note("game_services::act_interact");
                svc::act_interact(session);
            },
            .open_standalone_menu = [](const std::string& name, GameSession* session) {
                note("game_services::open_standalone_menu " + name);
                // Runs the real opener; which menu it reached is told by that menu's own open_menu
                // line, which follows this one.
                svc::open_standalone_menu(name, session);
            },
        };
        return t;
    }
};

// A press (SDL_MOUSEBUTTONDOWN) or release of mouse button `button`, queued as the mouse sends it;
// the game routes it in its next frame.
inline void push_mouse_button(Uint32 type, int button) {
    // Zeroed first, so the fields not set below, such as the pointer's position and the window,
    // are 0.
    SDL_Event e{};
    e.type = type;
    e.button.button = static_cast<Uint8>(button);
    // Any type other than SDL_MOUSEBUTTONDOWN is marked as released, which keeps `state` in step
    // with the two types this is meant for.
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    // SDL copies the event into its queue, so the local one may go out of scope here. Events must
    // be initialised already for the push to be taken.
    SDL_PushEvent(&e);
}

}  // namespace tbtest
