// The game object's input routing and action map, driven through its public face (frames that read
// real SDL events on the dummy video driver, ticks): pushed key, mouse, wheel and focus events and
// virtual game controllers. A window is opened by faking its module's table in the registry; every
// call out of the routing is a line of the fakes' log, in order, the key actions' own included
// ("game_services::set_radar 2"), so a test reads which action a key reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "support/fake_session.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/game_fakes.h"
#include "support/harness.h"
#include "support/virtual_pad.h"
#include "systems/file_writer.h"
#include "systems/gamepad.h"
#include "systems/keyconfig.h"
#include "systems/map.h"
#include "systems/stamina/stamina.h"
#include "systems/world_clock.h"

namespace {

using Log = std::vector<std::string>;

// The line of the fakes' log that shows which action ran: the call the action makes, by its owner and
// name ("game_services::set_radar 2", "weapons::cycle_trigger"); a spoken readout by what it says in
// a fresh game; none for the stick axes, which the dispatcher leaves to the primary tick. Every action
// of the bindings has a row (checked by TheActionMap).
const std::map<std::string, std::string>& action_lines() {
    static const std::map<std::string, std::string> lines = [] {
        std::map<std::string, std::string> m = {
            {"fire", "weapons::handle_fire pressed"},
            {"bayonet", "weapons::handle_bayonet"},
            {"move_forward", "tracker::cancel_auto_walk"},  // and the walk it starts (the tests check it)
            {"screen_reader", "game_services::act_screen_reader"},
            {"music_up", "game_services::act_music 0.1"},
            {"music_down", "game_services::act_music -0.1"},
            {"move_back", "game_services::start_moving back"},
            {"step_left", "game_services::start_moving step_left"},
            {"step_right", "game_services::start_moving step_right"},
            {"turn_left_45", "player::snap_turn -45"},
            {"turn_right_45", "player::snap_turn 45"},
            {"turn_left_90", "player::snap_turn -90"},
            {"turn_right_90", "player::snap_turn 90"},
            {"turn_left_15", "player::snap_turn -15"},
            {"turn_right_15", "player::snap_turn 15"},
            {"turn_180", "player::snap_turn 180"},
            {"rotate_rate_left", "game_services::start_moving turn_left"},
            {"rotate_rate_right", "game_services::start_moving turn_right"},
            {"rotate_rate_stick", ""},
            {"toggle_speed", "game_services::toggle_speed"},
            {"speed_sneak", "game_services::set_speed 1"},
            {"speed_walk", "game_services::set_speed 2"},
            {"speed_run", "game_services::set_speed 3"},
            {"walk_lock", "game_services::act_walk_lock"},
            {"radar_fwd", "game_services::set_radar 2"},
            {"radar_right", "game_services::set_radar 3"},
            {"radar_back", "game_services::set_radar 4"},
            {"radar_left", "game_services::set_radar 5"},
            {"radar_fwd_long", "game_services::set_radar 6"},
            {"radar_right_long", "game_services::set_radar 7"},
            {"radar_back_long", "game_services::set_radar 8"},
            {"radar_left_long", "game_services::set_radar 9"},
            {"ring_radar", "radar::toggle_ring_radar"},
            {"ring_radar_q", "radar::toggle_ring_radar"},  // a second key for the same call
            {"long_radar", "radar::toggle_long_range_radar"},
            {"radar_mute", "game_services::toggle_radar_mute"},
            {"voice_talk", "game_services::act_voice_talk"},
            {"voice_monitor", "game_services::act_voice_monitor"},
            {"quick_voice", "voiceprompt::toggle"},
            {"mute_speaker", "game_services::toggle_mute_last_speaker"},
            {"announce_zone", "speech::sayit No location data."},
            {"announce_coords", "speech::sayit You are at coordinates 0, 0."},
            {"announce_weapon", "inventory::announce_weapon_status"},
            {"announce_health", "speech::sayit 100 of 100 health."},
            {"announce_stamina", "speech::sayit 100% speed, 100 of 100 stamina."},
            {"announce_nav", "sound::play_at */sounds/Nav/east.ogg"},  // the compass cue, from the test's folder
            {"announce_kills", "speech::sayit 0 kills. Level 1."},
            {"announce_pending", "speech::sayit Nothing is pending."},
            {"read_resource", "speech::sayit No cans of Diesel fuel."},
            {"zombies_ahead", "speech::sayit 0 zombies ahead."},
            {"zombies_behind", "speech::sayit 0 zombies behind."},
            {"burrow", "game_services::act_burrow"},
            {"steps_up", "game_services::act_step_volume Player steps 10"},
            {"steps_down", "game_services::act_step_volume Player steps -10"},
            {"steps2_up", "game_services::act_step_volume Your steps 10"},
            {"steps2_down", "game_services::act_step_volume Your steps -10"},
            {"steps3_up", "game_services::act_step_volume Zombie steps 10"},
            {"steps3_down", "game_services::act_step_volume Zombie steps -10"},
            {"attack_up", "game_services::act_step_volume Zombie attack 10"},
            {"attack_down", "game_services::act_step_volume Zombie attack -10"},
            {"toggle_rumble", "game_services::act_toggle_rumble"},
            {"open_beacons_menu", "game_services::open_standalone_menu beacons"},
            {"open_mutes_menu", "game_services::open_standalone_menu mutes"},
            {"place_beacon", "beacon_keys::place_beacon"},
            {"set_fav1", "game_services::set_favorite 1"},
            {"switch_fav1", "game_services::switch_favorite 1"},
            {"set_fav2", "game_services::set_favorite 2"},
            {"switch_fav2", "game_services::switch_favorite 2"},
            {"fire_mode", "weapons::cycle_trigger"},
            {"weapon_mode", "weapons::cycle_mode"},
            {"weapon_next_in_cat", "weapons::cycle_within_category 1"},
            {"weapon_prev_in_cat", "weapons::cycle_within_category -1"},
            {"weapon_next_cat", "weapons::cycle_category 1"},
            {"weapon_prev_cat", "weapons::cycle_category -1"},
            {"reload", "weapons::handle_reload"},
            {"unload", "weapons::handle_unload"},
            {"beacon_helper", "beacon_keys::announce_beacon"},
            {"inventory", "menu_inventory::open_inventory_menu"},
            {"track_next", "tracker::follow_next"},
            {"track_prev", "tracker::follow_prev"},
            {"track_ping", "tracker::ping"},
            {"track_loop", "tracker::toggle_loop"},
            {"track_where", "tracker::announce_location"},
            {"track_walk", "tracker::toggle_auto_walk"},
            {"msg_prev", "speech::review_previous_message"},
            {"msg_next", "speech::review_next_message"},
            {"msg_first", "speech::review_first_message"},
            {"msg_last", "speech::review_last_message"},
            {"chat_prev", "speech::review_previous_chat"},
            {"chat_next", "speech::review_next_chat"},
            {"chat_open", "chat_input::cue ChatOpen"},
            {"who_online", "game_services::act_who_online"},
            {"radio_toggle", "game_services::act_toggle_radio"},
            {"interact", "game_services::act_interact"},
            {"sim_up", "game_services::press_key Up"},
            {"sim_down", "game_services::press_key Down"},
            {"sim_left", "game_services::press_key Left"},
            {"sim_right", "game_services::press_key Right"},
            {"sim_enter", "game_services::press_key Return"},
            {"sim_escape", "game_services::press_key Escape"},
            {"sim_shift", "game_services::hold_shift on"},
            {"walk_stick", ""},
            // The class keys, by the weapon classes' numbers.
            {"cls_machine_gun", "weapons::select_weapon_by_class 0"},
            {"cls_melee", "weapons::select_weapon_by_class 1"},
            {"cls_pistol", "weapons::select_weapon_by_class 2"},
            {"cls_shotgun", "weapons::select_weapon_by_class 3"},
            {"cls_sport_rifle", "weapons::select_weapon_by_class 4"},
            {"cls_smg", "weapons::select_weapon_by_class 5"},
            {"cls_assault_rifle", "weapons::select_weapon_by_class 6"},
            {"cls_archery", "weapons::select_weapon_by_class 7"},
            {"cls_combustion", "weapons::select_weapon_by_class 8"},
            {"cls_sniper_rifle", "weapons::select_weapon_by_class 9"},
            {"cls_explosive", "weapons::select_weapon_by_class 10"},
            {"cls_field_kit", "weapons::select_weapon_by_class 11"},
        };
        for (int n = 1; n <= map::MAX_BEACONS; ++n) {
            m["beacon_base_" + std::to_string(n)] = "beacon_keys::select_base_beacon " + std::to_string(n);
            m["beacon_" + std::to_string(n)] = "beacon_keys::select_beacon " + std::to_string(n);
        }
        return m;
    }();
    return lines;
}

// Whether `log` holds `line`; a "*" in `line` stands for any text (a path in the test's folder).
bool contains(const std::vector<std::string>& log, const std::string& line) {
    const std::size_t star = line.find('*');
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        if (star == std::string::npos) return l == line;
        const std::string_view head = std::string_view(line).substr(0, star);
        const std::string_view tail = std::string_view(line).substr(star + 1);
        return l.size() >= head.size() + tail.size() && l.starts_with(head) && l.ends_with(tail);
    });
}

const char* const WINDOWS[] = {"inputbox", "game_menu", "safezone_menu", "beacons_menu", "mutes_menu",
                               "slash_menu",     "controls_menu", "volumes_menu",  "nest_menu"};

class InputTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // The dummy driver's window never has the keyboard focus, and SDL drops controller input
        // of an application in the background unless told otherwise.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        keyconfig::load(bindings_path());
        // The actions' own effects reach the extension modules (the sound engine, the stamina model,
        // the radar, the weapons ...): fake tables that log their calls, so these tests watch the
        // routing.
        tbtest::FakeModules::install(registry_, log_);
        // So are the program's modules that the routing calls (speech, the clock, the chat entries, the
        // menus that key actions open ...), so that no real window stays open for the next test; the
        // controllers are real.
        tbtest::FakeNeighbours::install(registry_, log_);
        tbtest::FakeNeighbours::real_pads = true;
        now_ = 10000;
    }
    void TearDown() override {
        gamepad::detail::close_all();
        pads_.clear();
        game_.reset();
        keyconfig::load(bindings_path());
        HeadlessTest::TearDown();
    }

    std::string bindings_path() const { return (folder_.path() / "keyconfig.ini").string(); }

    // Adds binding lines to the player's file and loads it again.
    void add_bindings(const std::string& lines) {
        file_writer::flush_all();  // the file as the writer's thread last wrote it
        std::ofstream(bindings_path(), std::ios::app) << lines;
        keyconfig::load(bindings_path());
    }

    Game& make_game(bool with_session = false) {
        std::unique_ptr<GameSession> s;
        session_ = nullptr;
        if (with_session) {
            auto recording = std::make_unique<tbtest::RecordingSession>(&log_, "session.");
            session_ = recording.get();
            s = std::move(recording);
        }
        gamepad::detail::close_all();
        pads_.clear();
        game_.reset();  // its destructor quits SDL: never while the next game lives
        testing::internal::CaptureStdout();
        game_ = std::make_unique<Game>(std::move(s));
        testing::internal::GetCapturedStdout();
        // The frame limiter waits on the test's clock, which stands still: it never sleeps.
        game_->clock = game_clock::FrameClock([](game_clock::Millis) {});
        gs->cycletype = 0;
        window_event(SDL_WINDOWEVENT_FOCUS_GAINED);  // in play the window's focus captures the pointer
        SDL_SetModState(KMOD_NONE);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        log_.clear();
        return *game_;
    }

    // ---- Real events into SDL's queue, then one frame of the game, which reads them ----
    // The test runs the ticks itself: a frame owes none. What the frame draws is not watched here.
    void process() {
        game_->last_tick = game_->last_tick_secondary = now_;
        const auto from = static_cast<std::ptrdiff_t>(log_.size());
        game_->frame();
        log_.erase(std::remove_if(log_.begin() + from, log_.end(),
                                  [](const std::string& line) { return line.ends_with("::draw"); }),
                   log_.end());
    }
    // The window loses the focus: the pointer is let go (and every held input with it).
    void free_pointer() {
        window_event(SDL_WINDOWEVENT_FOCUS_LOST);
        take();
    }
    // Runs `action` as the player does: bound alone to F12 (which the default file leaves unbound),
    // pressed, and let go unless `hold`; the bindings are the player's again after it.
    void act(const std::string& action, bool hold = false) {
        bind_alone(action);
        press(SDLK_F12);
        if (!hold) release(SDLK_F12);
        keyconfig::load(bindings_path());
    }
    // Lets go of the F12 that `act` held for `action` (or that never was pressed).
    void let_go(const std::string& action) {
        bind_alone(action);
        release(SDLK_F12);
        keyconfig::load(bindings_path());
    }
    void bind_alone(const std::string& action) {
        const auto it = std::find_if(std::begin(keyconfig::ACTIONS), std::end(keyconfig::ACTIONS),
                                     [&](const keyconfig::Action& a) { return a.id == action; });
        ASSERT_NE(it, std::end(keyconfig::ACTIONS)) << action;
        const std::string path = (folder_.path() / "one_binding.ini").string();
        file_writer::flush_all();  // the bindings' files as the writer's thread last wrote them
        std::ofstream(path, std::ios::trunc) << it->label << "F12\n";
        keyconfig::load(path);
    }
    static SDL_Scancode scancode_of(SDL_Keycode key) {
        const SDL_Scancode sc = SDL_GetScancodeFromKey(key);
        return sc == SDL_SCANCODE_UNKNOWN ? SDL_SCANCODE_F24 : sc;  // any physical key has a scancode
    }
    static void push_key(Uint32 type, SDL_Keycode key, const char* text = nullptr) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = scancode_of(key);
        e.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
        SDL_PushEvent(&e);
        if (text) {
            SDL_Event t{};
            t.type = SDL_TEXTINPUT;
            SDL_strlcpy(t.text.text, text, sizeof(t.text.text));
            SDL_PushEvent(&t);
        }
    }
    void press(SDL_Keycode key, SDL_Keymod mods = KMOD_NONE, const char* text = nullptr) {
        SDL_SetModState(mods);
        push_key(SDL_KEYDOWN, key, text);
        process();
    }
    void release(SDL_Keycode key) {
        push_key(SDL_KEYUP, key);
        process();
    }
    void tap(SDL_Keycode key, SDL_Keymod mods = KMOD_NONE) {
        press(key, mods);
        release(key);
        SDL_SetModState(KMOD_NONE);
    }
    void mouse(Uint32 type, int button, SDL_Keymod mods = KMOD_NONE) {
        SDL_SetModState(mods);
        SDL_Event e{};
        e.type = type;
        e.button.button = static_cast<Uint8>(button);
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
        process();
    }
    void wheel(int y, SDL_Keymod mods = KMOD_NONE) {
        SDL_SetModState(mods);
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        SDL_PushEvent(&e);
        process();
    }
    void window_event(SDL_WindowEventID what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = static_cast<Uint8>(what);
        e.window.windowID = SDL_GetWindowID(game_->window);
        SDL_PushEvent(&e);
        process();
    }

    tbtest::VirtualPad& attach_pad() {
        pads_.push_back(std::make_unique<tbtest::VirtualPad>());
        process();  // its device-added event opens it
        return *pads_.back();
    }
    void pad_button(tbtest::VirtualPad& pad, int button, bool down) {
        pad.button(button, down);
        process();
    }

    Log take() { return std::exchange(log_, {}); }

    Log log_;
    tbtest::RecordingSession* session_ = nullptr;  // the game's, when it has one
    // The fakes' answers (tests/support/game_fakes.h).
    game_clock::Millis& now_ = tbtest::FakeNeighbours::now;
    // The open windows, by their module ("chat_editor": the chat editor), and those a key closes.
    std::set<std::string>& open_ = tbtest::FakeNeighbours::open;
    std::set<std::string>& closes_ = tbtest::FakeNeighbours::closes;
    bool& capturing_ = tbtest::FakeNeighbours::capturing;
    bool& quit_request_ = tbtest::FakeNeighbours::quit_request;
    bool& armed_ = tbtest::FakeNeighbours::armed;
    bool& win32_fails_ = tbtest::FakeNeighbours::win32_fails;
    bool& tk_fails_ = tbtest::FakeNeighbours::tk_fails;
    std::optional<std::string>& typed_line_ = tbtest::FakeNeighbours::typed_line;
    std::vector<std::unique_ptr<tbtest::VirtualPad>> pads_;
    std::unique_ptr<Game> game_;
};

// ---- Key presses: who gets them, in order ----

TEST_F(InputTest, KeyPressRoutingOrder) {
    struct Case {
        const char* name;
        std::set<std::string> open;
        int cycletype;
        bool armed;
        SDL_Keycode key;
        SDL_Keymod mods;
        Log expected;
        int GameState::*moves = nullptr;  // the movement the key's action then starts
    };
    const Case cases[] = {
        {"the input box takes everything, a global key too", {"inputbox", "game_menu"}, 0, false, SDLK_TAB, KMOD_NONE,
         {"inputbox::handle_keydown Tab"}},
        {"a global key acts before the settings menu", {"game_menu"}, 0, false, SDLK_TAB, KMOD_NONE,
         {"game_services::act_screen_reader", "speech::toggle_screen_reader"}},
        {"a global key acts before any menu", {"beacons_menu", "nest_menu"}, 0, false, SDLK_PAGEUP, KMOD_NONE,
         {"game_services::act_music 0.1", "speech::sayit Music 30 percent"}},
        {"a global key acts in the inventory browser", {}, 22, false, SDLK_PAGEDOWN, KMOD_NONE,
         {"game_services::act_music -0.1", "speech::sayit Music 20 percent"}},
        {"a global key acts before the start of play", {}, 1, false, SDLK_TAB, KMOD_NONE,
         {"game_services::act_screen_reader", "speech::toggle_screen_reader"}},
        {"with the chat editor open a global key goes to it", {"chat_editor"}, 0, false, SDLK_TAB, KMOD_NONE,
         {"chat_input::handle_keydown Tab"}},
        {"the settings menu before the other menus", {"game_menu", "safezone_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"game_menu::handle_keydown V"}},
        {"safe-zone menu first", {"safezone_menu", "beacons_menu", "nest_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"safezone_menu::handle_keydown V"}},
        {"beacons before mutes", {"beacons_menu", "mutes_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"beacons_menu::handle_keydown V"}},
        {"mutes before slash", {"mutes_menu", "slash_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"mutes_menu::handle_keydown V"}},
        {"slash before controls", {"slash_menu", "controls_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"slash_menu::handle_keydown V"}},
        {"controls before volumes", {"controls_menu", "volumes_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"controls_menu::handle_keydown V"}},
        {"volumes before nest", {"volumes_menu", "nest_menu"}, 0, false, SDLK_v, KMOD_NONE,
         {"volumes_menu::handle_keydown V"}},
        {"nest before the chat editor", {"nest_menu", "chat_editor"}, 0, false, SDLK_v, KMOD_NONE,
         {"nest_menu::handle_keydown V"}},
        {"a menu gets Escape", {"beacons_menu"}, 0, false, SDLK_ESCAPE, KMOD_NONE,
         {"beacons_menu::handle_keydown Escape text=\x1b"}},
        {"the chat editor before Escape", {"chat_editor"}, 0, false, SDLK_ESCAPE, KMOD_NONE,
         {"chat_input::handle_keydown Escape text=\x1b"}},
        {"Escape in play opens the settings menu", {}, 0, false, SDLK_ESCAPE, KMOD_NONE, {"game_menu::open_menu"}},
        {"Escape closes the inventory browser", {}, 22, false, SDLK_ESCAPE, KMOD_NONE,
         {"menu_inventory::close_inventory_menu"}},
        {"Escape before play does nothing", {}, 1, false, SDLK_ESCAPE, KMOD_NONE, {}},
        {"the browser gets the key", {}, 22, false, SDLK_v, KMOD_NONE, {"menu_inventory::handle_keydown V"}},
        {"a menu before the browser", {"beacons_menu"}, 22, false, SDLK_v, KMOD_NONE,
         {"beacons_menu::handle_keydown V"}},
        {"the chat editor before the browser", {"chat_editor"}, 22, false, SDLK_ESCAPE, KMOD_NONE,
         {"chat_input::handle_keydown Escape text=\x1b"}},
        {"the chat editor keeps a global key from the menus too", {"chat_editor", "game_menu"}, 0, false, SDLK_TAB,
         KMOD_NONE, {"game_menu::handle_keydown Tab"}},
        {"the browser hears Shift", {}, 22, false, SDLK_UP, KMOD_LSHIFT, {"menu_inventory::handle_keydown Up shift"}},
        {"before play nothing acts", {}, 1, false, SDLK_v, KMOD_NONE, {}},
        {"in play the binding acts", {}, 0, false, SDLK_v, KMOD_NONE,
         {"speech::sayit No location data."}},
        {"with modifiers", {}, 0, false, SDLK_v, KMOD_LSHIFT,
         {"speech::sayit You are at coordinates 0, 0."}},
        {"armed quick voice takes the action", {}, 0, true, SDLK_v, KMOD_NONE, {"voiceprompt::fire announce_zone"}},
        {"armed quick voice takes an unbound key", {}, 0, true, SDLK_F12, KMOD_NONE, {"voiceprompt::fire "}},
        {"armed quick voice before the chat key", {}, 0, true, SDLK_SLASH, KMOD_NONE, {"voiceprompt::fire chat_open"}},
        {"walking back cancels auto-walk first", {}, 0, false, SDLK_s, KMOD_NONE,
         {"tracker::cancel_auto_walk", "game_services::start_moving back"}, &GameState::backingup},
        {"stepping cancels auto-walk first", {}, 0, false, SDLK_d, KMOD_NONE,
         {"tracker::cancel_auto_walk", "game_services::start_moving step_right"}, &GameState::stepright},
        {"the chat key does nothing on its press", {}, 0, false, SDLK_SLASH, KMOD_NONE, {}},
        {"an unbound key does nothing", {}, 0, false, SDLK_F12, KMOD_NONE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_game();
        open_ = c.open;
        gs->cycletype = c.cycletype;
        armed_ = c.armed;
        press(c.key, c.mods);
        EXPECT_EQ(take(), c.expected);
        if (c.moves) {
            EXPECT_EQ(gs->*c.moves, 1);
        }
    }
}

TEST_F(InputTest, TheSettingsMenuQuitsOrRecapturesThePointerWhenItCloses) {
    Game& g = make_game();
    open_ = {"game_menu"};
    free_pointer();
    quit_request_ = true;
    press(SDLK_RETURN);
    EXPECT_FALSE(g.running);
    EXPECT_FALSE(g.mouse_captured);

    g.running = true;
    press(SDLK_DOWN);  // still open: the pointer stays free
    EXPECT_FALSE(g.mouse_captured);
    closes_ = {"game_menu"};  // the menu closes on this key: in play the pointer is captured again
    press(SDLK_ESCAPE);
    EXPECT_TRUE(g.mouse_captured);
    EXPECT_TRUE(g.running);

    open_ = {"game_menu"};
    free_pointer();
    gs->cycletype = 1;  // not in play: it stays free
    press(SDLK_ESCAPE);
    EXPECT_FALSE(g.mouse_captured);
}

// ---- Modifiers ----

TEST_F(InputTest, AKeyActsUnderTheModifiersHeldAtItsPress) {
    // Inputs: a key press whose event carries the modifiers held as it went down, read after Shift
    // changed (the game stalled meanwhile). Expected: the press acts under the event's modifiers.
    struct Case {
        const char* what;
        const char* window;  // open; "": play
        SDL_Keycode key;
        Uint16 at_press;
        SDL_Keymod when_read;
        Log expected;
        int GameState::*moves = nullptr;  // the movement the key's action then starts
    };
    const Case cases[] = {
        {"Shift+D read after Shift was let go turns", "", SDLK_d, KMOD_LSHIFT, KMOD_NONE,
         {"player::snap_turn 45"}},
        {"D read after Shift went down steps", "", SDLK_d, KMOD_NONE, KMOD_LSHIFT,
         {"tracker::cancel_auto_walk", "game_services::start_moving step_right"}, &GameState::stepright},
        {"Shift+Enter read after Shift was let go reaches the settings menu with Shift", "game_menu", SDLK_RETURN,
         KMOD_LSHIFT, KMOD_NONE, {"game_menu::handle_keydown Return text=\r +shift"}},
        {"Enter read after Shift went down reaches it without", "game_menu", SDLK_RETURN, KMOD_NONE, KMOD_LSHIFT,
         {"game_menu::handle_keydown Return text=\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_game();
        if (*c.window) open_ = {c.window};
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = c.key;
        e.key.keysym.scancode = scancode_of(c.key);
        e.key.keysym.mod = c.at_press;
        SDL_PushEvent(&e);
        SDL_SetModState(c.when_read);
        process();
        SDL_SetModState(KMOD_NONE);
        EXPECT_EQ(take(), c.expected);
        if (c.moves) {
            EXPECT_EQ(gs->*c.moves, 1);
        }
    }
    // A key the controller posts is pressed under the simulated Shift held then.
    make_game();
    tbtest::VirtualPad& pad = attach_pad();
    take();
    open_ = {"game_menu"};
    pad_button(pad, SDL_CONTROLLER_BUTTON_BACK, true);  // the simulated Shift
    pad_button(pad, SDL_CONTROLLER_BUTTON_A, true);     // the simulated Enter, posted
    pad_button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    process();
    EXPECT_EQ(take(), (Log{"game_services::hold_shift on", "game_services::press_key Return",
                           "game_menu::handle_keydown Return text=\r +shift", "game_services::hold_shift off"}));
}

// ---- Typed characters ----

TEST_F(InputTest, TheTypedCharacterComesWithItsKeyPress) {
    make_game();
    open_ = {"chat_editor"};
    press(SDLK_a, KMOD_NONE, "a");
    press(SDLK_a, KMOD_LSHIFT, "A");
    press(SDLK_RETURN);
    press(SDLK_F1);
    EXPECT_EQ(take(), (Log{"chat_input::handle_keydown A text=a", "chat_input::handle_keydown A text=A",
                           "chat_input::handle_keydown Return text=\r", "chat_input::handle_keydown F1"}));
    // A text event with no key press before it is not a key.
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    SDL_strlcpy(t.text.text, "x", sizeof(t.text.text));
    SDL_PushEvent(&t);
    process();
    EXPECT_EQ(take(), Log{});
}

// ---- Key releases, repeat and the chat key ----

TEST_F(InputTest, HoldActionsEndOnTheirKeysReleaseUnderAnyModifier) {
    make_game(true);
    press(SDLK_s);
    EXPECT_EQ(gs->backingup, 1);
    SDL_SetModState(KMOD_LSHIFT);  // Shift went down meanwhile: S's release still ends the walk
    release(SDLK_s);
    EXPECT_EQ(gs->backingup, 0);

    // A press that a menu took engaged nothing, so its release does nothing.
    SDL_SetModState(KMOD_NONE);
    open_ = {"beacons_menu"};
    press(SDLK_a);
    open_.clear();
    gs->stepleft = 1;  // set by something else
    release(SDLK_a);
    EXPECT_EQ(gs->stepleft, 1);
    // Releases run even while the game closes after a lost connection.
    gs->stepleft = 0;
    press(SDLK_d);
    session_->connection.connected = false;  // found lost at the next tick
    game_->timer2_tick();
    press(SDLK_a);
    EXPECT_EQ(gs->stepleft, 0);
    release(SDLK_d);
    EXPECT_EQ(gs->stepright, 0);
}

TEST_F(InputTest, KeyRepeatActsOnlyForHistoryReview) {
    make_game();
    // The game's key repeat runs from the start of play, at the game's rate: it is the event filter
    // the game gave SDL.
    SDL_EventFilter filter = nullptr;
    void* repeat = nullptr;
    ASSERT_TRUE(SDL_GetEventFilter(&filter, &repeat));
    static_cast<game_clock::KeyRepeat*>(repeat)->enable(Game::KEY_REPEAT_DELAY_MS, Game::KEY_REPEAT_INTERVAL_MS);
    const auto hold_for = [&](SDL_Keycode key, SDL_Keymod mods, game_clock::Millis ms) {
        press(key, mods);
        for (game_clock::Millis t = 0; t < ms; t += 10) {
            now_ += 10;
            process();  // a frame reads the events, then posts the repeat that is due
        }
        release(key);
        SDL_SetModState(KMOD_NONE);
    };
    hold_for(SDLK_LEFTBRACKET, KMOD_NONE, 480);  // the first repeat at 350 ms, then every 60 ms
    EXPECT_EQ(take(), (Log{"speech::review_previous_message", "speech::review_previous_message",
                           "speech::review_previous_message", "speech::review_previous_message"}));
    hold_for(SDLK_a, KMOD_LSHIFT, 480);  // turning 45 degrees acts once
    EXPECT_EQ(take(), (Log{"player::snap_turn -45"}));
    hold_for(SDLK_TAB, KMOD_NONE, 480);  // a global action acts once too
    EXPECT_EQ(take(), (Log{"game_services::act_screen_reader", "speech::toggle_screen_reader"}));
    open_ = {"chat_editor"};  // a window sees the repeats, with the character the key typed
    press(SDLK_b, KMOD_NONE, "b");
    now_ += 350;
    process();  // posts the repeat
    process();  // reads it
    EXPECT_EQ(take(), (Log{"chat_input::handle_keydown B text=b", "chat_input::handle_keydown B text=b"}));
}

TEST_F(InputTest, TheChatKeyOpensTheEntryOnItsRelease) {
    struct Case {
        const char* name;
        bool session, win32_fails, tk_fails;
        std::optional<std::string> line;
        Log expected;
        bool captured_after;
    };
    const Case cases[] = {
        {"native entry sends the trimmed line", true, false, false, "  hello there \t",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "commands::handle_local_command hello there",
          "chat_input::send_line hello there"},
         true},
        {"Tk entry after the native one fails", true, true, false, "hi",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat",
          "commands::handle_local_command hi", "chat_input::send_line hi"},
         true},
        {"a slash command is not sent", true, true, false, "/who",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat",
          "commands::handle_local_command /who"},
         true},
        {"a blank line sends nothing", true, true, false, "   ",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat"}, true},
        {"cancelled", true, true, false, std::nullopt,
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat"}, true},
        {"offline a line no command takes goes to the sender, which says it is not sent", false, true, false, "hi",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat",
          "commands::handle_local_command hi", "chat_input::send_line hi"},
         true},
        {"both entries fail: the in-game editor", true, true, true, "hi",
         {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat", "chat_input::open_chat"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game& g = make_game(c.session);
        win32_fails_ = c.win32_fails;
        tk_fails_ = c.tk_fails;
        typed_line_ = c.line;
        gs->goingforward = gs->stepleft = gs->turningright = 1;
        g.mouse_dx_accumulator = 12.0;
        press(SDLK_SLASH);
        EXPECT_EQ(take(), Log{});
        testing::internal::CaptureStdout();
        release(SDLK_SLASH);
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(take(), c.expected);
        EXPECT_EQ(g.mouse_captured, c.captured_after);
        EXPECT_EQ(gs->goingforward + gs->stepleft + gs->turningright, 0);
        EXPECT_EQ(g.mouse_dx_accumulator, 0.0);
        EXPECT_EQ(console, c.tk_fails ? "[Chat] native entries unavailable (win32: no native entry; tk: no display); "
                                        "using the in-game editor.\n"
                                      : "");
        // The key is not left held: its next press is no repeat, so an action that a repeat would not
        // run (Shift + the key: who is online) runs, and its next press and release open the entry again.
        open_.clear();
        press(SDLK_SLASH, KMOD_LSHIFT);
        SDL_SetModState(KMOD_NONE);
        const Log who = take();
        ASSERT_FALSE(who.empty());
        EXPECT_EQ(who.front(), "game_services::act_who_online");
        release(SDLK_SLASH);
        press(SDLK_SLASH);
        release(SDLK_SLASH);
        EXPECT_TRUE(contains(take(), "chat_input::cue ChatOpen"));
    }
}

TEST_F(InputTest, OpeningTheChatEntryEndsPushToTalkWithItsCue) {
    make_game();
    tk_fails_ = false;
    press(SDLK_f);  // push to talk, held
    EXPECT_EQ(take(), (Log{"game_services::act_voice_talk", "voice::set_talking on"}));
    press(SDLK_SLASH);
    take();
    release(SDLK_SLASH);
    const Log log = take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Log(log.begin(), log.begin() + 2),
              (Log{"voice::set_talking off", "game_services::player_cue PushToTalkOff"}));
    release(SDLK_f);  // nothing left to release
    EXPECT_EQ(take(), Log{});
}

// ---- The mouse and the wheel ----

TEST_F(InputTest, MousePressRouting) {
    struct Case {
        const char* name;
        std::set<std::string> open;
        bool captured;
        int button;
        SDL_Keymod mods;
        bool can_bayonet;
        bool armed;
        Log expected;
    };
    const Case cases[] = {
        {"input box: ignored", {"inputbox", "beacons_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false, {}},
        {"controls menu: ignored", {"controls_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false, {}},
        {"beacons menu: Fire goes to it", {"beacons_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false,
         {"beacons_menu::handle_fire"}},
        {"mutes menu: Fire goes to it", {"mutes_menu"}, false, SDL_BUTTON_LEFT, KMOD_NONE, true, false,
         {"mutes_menu::handle_fire"}},
        {"slash menu: Fire goes to it", {"slash_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false,
         {"slash_menu::handle_fire"}},
        {"volumes menu has no Fire", {"volumes_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false, {}},
        {"a menu ignores other buttons", {"beacons_menu"}, true, SDL_BUTTON_RIGHT, KMOD_NONE, true, false, {}},
        {"the first click only captures", {}, false, SDL_BUTTON_LEFT, KMOD_NONE, true, false, {}},
        {"fire", {}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false, {"weapons::handle_fire pressed"}},
        {"the settings menu does not stop the mouse", {"game_menu"}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, false,
         {"weapons::handle_fire pressed"}},
        {"bayonet", {}, true, SDL_BUTTON_LEFT, KMOD_LSHIFT, true, false, {"weapons::handle_bayonet"}},
        {"no bayonet: Shift + left fires", {}, true, SDL_BUTTON_LEFT, KMOD_LSHIFT, false, false,
         {"weapons::handle_fire pressed"}},
        {"unbound with Ctrl: bound without", {}, true, SDL_BUTTON_LEFT, KMOD_LCTRL, true, false,
         {"weapons::handle_fire pressed"}},
        {"forward", {}, true, SDL_BUTTON_RIGHT, KMOD_NONE, true, false, {"tracker::cancel_auto_walk"}},
        {"armed quick voice", {}, true, SDL_BUTTON_LEFT, KMOD_NONE, true, true, {"voiceprompt::fire fire"}},
        {"unbound button", {}, true, SDL_BUTTON_MIDDLE, KMOD_NONE, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game& g = make_game();
        if (!c.captured) free_pointer();
        open_ = c.open;
        tbtest::FakeModules::can_bayonet = c.can_bayonet;
        armed_ = c.armed;
        mouse(SDL_MOUSEBUTTONDOWN, c.button, c.mods);
        EXPECT_EQ(take(), c.expected);
        if (!c.captured && c.open.empty()) {
            EXPECT_TRUE(g.mouse_captured);
        }
    }
}

TEST_F(InputTest, FireIsEngagedOnceWhicheverSourceHoldsIt) {
    Game& g = make_game();
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_TRUE(g.fire_held);
    add_bindings("Fire weapon:F5\n");
    press(SDLK_F5);  // the key finds Fire held: no second shot
    EXPECT_EQ(take(), (Log{"weapons::handle_fire pressed"}));
    release(SDLK_F5);  // releasing the key releases Fire (engaged once)
    EXPECT_FALSE(g.fire_held);
    EXPECT_EQ(take(), Log{"weapons::release_lob_charge"});
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);  // finds nothing engaged
    EXPECT_EQ(take(), Log{});

    // The bayonet held is repeated by the tick until its button is let go.
    const auto bayonet_in_a_tick = [&] {
        g.timer2_tick();
        const Log log = take();
        return std::count(log.begin(), log.end(), "weapons::handle_bayonet");
    };
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, KMOD_LSHIFT);
    EXPECT_EQ(take(), Log{"weapons::handle_bayonet"});
    EXPECT_EQ(bayonet_in_a_tick(), 1);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);  // any modifier
    EXPECT_EQ(take(), Log{"weapons::release_lob_charge"});
    EXPECT_EQ(bayonet_in_a_tick(), 0);
}

TEST_F(InputTest, WheelRouting) {
    add_bindings("Increase background music volume:MWHEELUP\nZombies ahead:MWHEELDOWN\nMove backward:MWHEELDOWN+\n");
    struct Case {
        const char* name;
        std::set<std::string> open;
        int cycletype;
        int y;
        SDL_Keymod mods;
        Log expected;
    };
    const Case cases[] = {
        {"global acts in the input box", {"inputbox"}, 0, 1, KMOD_NONE,
         {"game_services::act_music 0.1", "speech::sayit Music 30 percent"}},
        {"global acts before play", {}, 1, 3, KMOD_NONE,
         {"game_services::act_music 0.1", "speech::sayit Music 40 percent"}},
        {"in play", {}, 0, -1, KMOD_NONE, {"speech::sayit 0 zombies ahead."}},
        {"no vertical motion", {}, 0, 0, KMOD_NONE, {}},
        {"a hold action is not for the wheel", {}, 0, -1, KMOD_LSHIFT, {}},
        {"not in play", {}, 22, -1, KMOD_NONE, {}},
        {"unbound step", {}, 0, 1, KMOD_LCTRL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make_game();
        open_ = c.open;
        gs->cycletype = c.cycletype;
        wheel(c.y, c.mods);
        EXPECT_EQ(take(), c.expected);
    }
    for (const char* w : {"inputbox", "chat_editor", "game_menu", "safezone_menu", "beacons_menu", "mutes_menu",
                          "slash_menu", "volumes_menu", "controls_menu"}) {
        SCOPED_TRACE(w);
        make_game();
        open_ = {w};
        wheel(-1);
        EXPECT_EQ(take(), Log{});
    }
    make_game();
    open_ = {"nest_menu"};  // the nest menu does not stop the wheel
    wheel(-1);
    EXPECT_EQ(take(), (Log{"speech::sayit 0 zombies ahead."}));
}

TEST_F(InputTest, EachWindowOfTheTableDecidesWhatTheMouseAndTheWheelDo) {
    // Inputs: one window of the real table open (its module's fake says so), in play unless the
    // window is the inventory browser, the pointer captured; a left click, then the wheel turned
    // down. Expected: what the window's row says (swallowed, its own Fire, play goes on, or every
    // event taken by the controls menu's capture).
    add_bindings("Zombies ahead:MWHEELDOWN\n");
    const Log fires = {"weapons::handle_fire pressed"};
    const Log wheel_acts = {"speech::sayit 0 zombies ahead."};
    const auto captured = [](Uint32 type) { return "controls_menu::capture_event " + std::to_string(type); };
    struct Case {
        std::string window;
        std::function<void()> open;
        Log click;
        Log wheel;
    };
    const auto open_module = [this](const char* module) { return [this, module] { open_.insert(module); }; };
    const std::vector<Case> cases = {
        {"controls_capture",
         [this] {
             open_ = {"controls_menu"};
             capturing_ = true;
         },
         {captured(SDL_MOUSEBUTTONDOWN), captured(SDL_MOUSEBUTTONUP)}, {captured(SDL_MOUSEWHEEL)}},
        {"input_box", open_module("inputbox"), {}, {}},
        {"settings", open_module("game_menu"), fires, {}},
        {"safezone", open_module("safezone_menu"), fires, {}},
        {"beacons", open_module("beacons_menu"), {"beacons_menu::handle_fire"}, {}},
        {"mutes", open_module("mutes_menu"), {"mutes_menu::handle_fire"}, {}},
        {"slash", open_module("slash_menu"), {"slash_menu::handle_fire"}, {}},
        {"controls", open_module("controls_menu"), {}, {}},
        {"volumes", open_module("volumes_menu"), {}, {}},
        {"nest", open_module("nest_menu"), fires, wheel_acts},
        {"chat_editor", open_module("chat_editor"), fires, {}},
        {"inventory", [] { gs->cycletype = CYCLE_INVENTORY; }, fires, {}},
    };
    std::vector<std::string> covered, table;
    for (const Case& c : cases) covered.push_back(c.window);
    for (const MenuWindow& w : GamePlan::real_menus()) table.push_back(w.name);
    EXPECT_EQ(covered, table) << "every window of the table, in its order";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        make_game();
        open_.clear();
        capturing_ = false;
        c.open();
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
        Log click = take();
        std::erase(click, "weapons::release_lob_charge");  // the release of a Fire that was engaged
        EXPECT_EQ(click, c.click);
        wheel(-1);
        EXPECT_EQ(take(), c.wheel);
    }
}

// ---- Focus ----

TEST_F(InputTest, LosingFocusForgetsHeldInputsAndEndsPushToTalk) {
    Game& g = make_game();
    tbtest::VirtualPad& pad = attach_pad();
    press(SDLK_f);  // push to talk
    press(SDLK_d);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    pad_button(pad, SDL_CONTROLLER_BUTTON_BACK, true);  // simulated Shift
    ASSERT_NE(SDL_GetModState() & KMOD_SHIFT, 0);
    gs->turningleft = gs->stick_fwd = 1;
    gs->turn_stick = 0.5;
    gs->panic = true;
    // Simulated Enter: its posted key arrives as Shift + Enter under the simulated Shift, unbound.
    pad_button(pad, SDL_CONTROLLER_BUTTON_A, true);
    process();
    EXPECT_EQ(take(), (Log{"game_services::act_voice_talk", "voice::set_talking on", "tracker::cancel_auto_walk",
                           "game_services::start_moving step_right", "weapons::handle_fire pressed",
                           "game_services::hold_shift on", "game_services::press_key Return"}));
    ASSERT_EQ(gamepad::pressed(), (std::set<int>{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_BACK}));
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    const Log log = take();
    const Log expected_start = {"blackbox::bc FOCUS lost (alt-tab / minimize)", "blackbox::snapshot focus-lost",
                                "voice::set_talking off", "game_services::player_cue PushToTalkOff",
                                "game_services::hold_shift off"};
    ASSERT_GE(log.size(), expected_start.size());
    EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected_start.size())), expected_start);
    EXPECT_NE(std::find(log.begin(), log.end(), "gamepad::reset"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "gamepad::stop_rumble"), log.end());
    EXPECT_FALSE(g.mouse_captured);
    EXPECT_FALSE(gs->panic);
    EXPECT_EQ(gs->turningleft + gs->stick_fwd, 0);
    EXPECT_EQ(gs->turn_stick, 0.0);
    EXPECT_TRUE(gamepad::pressed().empty());
    EXPECT_FALSE(g.fire_held);
    EXPECT_EQ(SDL_GetModState() & KMOD_SHIFT, 0);
    EXPECT_FALSE(gs->focus_muted);  // the focus mute is off unless set
    // Nothing is left held: letting go of the keys, the button and the controller's buttons ends
    // nothing more, and a key pressed again acts anew.
    release(SDLK_f);
    release(SDLK_d);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    pad_button(pad, SDL_CONTROLLER_BUTTON_BACK, false);
    pad_button(pad, SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(take(), Log{});
    press(SDLK_d);
    EXPECT_EQ(take(), (Log{"tracker::cancel_auto_walk", "game_services::start_moving step_right"}));
    release(SDLK_d);
    free_pointer();

    // While the pointer is free the first click only captures it; the next one fires.
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_TRUE(g.mouse_captured);
    EXPECT_EQ(take(), Log{});
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    EXPECT_EQ(take(), Log{"weapons::handle_fire pressed"});

    free_pointer();
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(take(), Log{"blackbox::bc FOCUS gained"});
    EXPECT_TRUE(g.mouse_captured);
}

TEST_F(InputTest, LosingFocusLetsGoOfEveryHeldMovementInput) {
    Game& g = make_game();
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);  // forward by the mouse
    press(SDLK_s);
    press(SDLK_a);
    press(SDLK_d);
    ASSERT_EQ(gs->goingforward + gs->backingup + gs->stepleft + gs->stepright, 4);
    gs->turningright = 1;
    gs->stick_back = gs->stick_right = 1;
    gs->turn_stick = -0.7;
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(gs->goingforward + gs->backingup + gs->stepleft + gs->stepright, 0);
    EXPECT_EQ(gs->turningright + gs->stick_back + gs->stick_right, 0);
    EXPECT_EQ(gs->turn_stick, 0.0);

    // Back in the window, the next press acts normally.
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(g.mouse_captured);
    now_ += 1000;
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    EXPECT_EQ(gs->goingforward, 1);
    EXPECT_FALSE(gs->panic);
    press(SDLK_s);
    EXPECT_EQ(gs->backingup, 1);
    release(SDLK_s);
    EXPECT_EQ(gs->backingup, 0);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    EXPECT_EQ(gs->goingforward, 0);

    // The walk lock is a setting, not a held input: it survives and walks on at the next tick.
    gs->walklock = true;
    gs->goingforward = 1;
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(gs->walklock);
}

TEST_F(InputTest, FocusMuteStopsAmbienceWhenSwitchedOn) {
    Game& g = make_game();
    gs->mutewhennofocus = 1;
    window_event(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(gs->focus_muted);
    const Log log = take();
    EXPECT_NE(std::find(log.begin(), log.end(), "ambient::stop_all_ambient"), log.end());
    gs->cycletype = 1;  // not in play: focus comes back without capturing
    window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(gs->focus_muted);
    EXPECT_FALSE(g.mouse_captured);
}

TEST_F(InputTest, QuitAndTheControlsMenusCapture) {
    Game& g = make_game();
    capturing_ = true;
    open_ = {"controls_menu", "inputbox"};  // the capture comes before the window that takes every key
    press(SDLK_v);
    EXPECT_EQ(take(), Log{"controls_menu::capture_event " + std::to_string(SDL_KEYDOWN)});
    open_.clear();
    capturing_ = false;
    // The key that started the capture is let go while it runs, so play does not hold it down: its
    // next press acts, as no repeat would.
    const Log zone = {"speech::sayit No location data."};
    press(SDLK_v);
    EXPECT_EQ(take(), zone);
    capturing_ = true;
    release(SDLK_v);
    take();
    capturing_ = false;
    press(SDLK_v);
    EXPECT_EQ(take(), zone);
    release(SDLK_v);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    process();
    EXPECT_FALSE(g.running);
}

// ---- The controller ----

class PadTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // Chords: two of buttons whose own actions act on release, one with a hold action (RT: Fire).
        add_bindings("Toggle walk lock:[X][Y]\nAnnounce health:[RT][B]\n");
        make_game();
        pad_ = &attach_pad();
        take();
        game_->timer2_tick();
        for (std::string& line : take()) every_tick_.insert(std::move(line));
    }
    void at(game_clock::Millis t) { now_ = 10000 + t; }
    // One primary tick, as these tests watch it: what the controller's held buttons do there (the
    // chords' actions, Fire repeated by the weapons' step), without the lines its steps log every tick.
    void tick() {
        const auto from = static_cast<std::ptrdiff_t>(log_.size());
        game_->timer2_tick();
        log_.erase(std::remove_if(log_.begin() + from, log_.end(),
                                  [this](const std::string& line) { return every_tick_.contains(line); }),
                   log_.end());
    }
    std::set<std::string> every_tick_;  // what a tick logs with nothing held
    tbtest::VirtualPad* pad_ = nullptr;
};

TEST_F(PadTest, ChordPressedWithinTheGraceFiresOnlyTheChord) {
    at(0);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_X, true);
    at(50);
    tick();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_EQ(take(), (Log{"game_services::act_walk_lock", "speech::sayit Walk lock needs you moving forward first."}));
    at(200);
    tick();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_X, false);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_Y, false);
    tick();
    EXPECT_EQ(take(), Log{});
    at(5000);
    tick();
    EXPECT_EQ(take(), Log{});  // nothing was left waiting to act later

    // The same with a hold action as one member's own: RT is held back, then the chord takes it.
    at(1000);
    pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    process();
    at(1060);
    tick();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(take(), (Log{"speech::sayit 100 of 100 health."}));
    EXPECT_FALSE(game_->fire_held);
}

TEST_F(PadTest, AChordMemberTappedAloneActsOnRelease) {
    at(0);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_X, true);
    at(70);
    tick();
    at(140);
    tick();  // past the grace: still held back, its own action is not a hold action
    EXPECT_EQ(take(), Log{});
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_X, false);
    EXPECT_EQ(take(), (Log{"weapons::handle_reload"}));
    // Quickly tapped.
    at(500);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_Y, true);
    at(520);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_Y, false);
    EXPECT_EQ(take(), (Log{"weapons::cycle_trigger"}));
}

TEST_F(PadTest, AChordMemberWithAHoldActionIsPromotedAfterTheGrace) {
    at(0);
    pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    process();
    at(70);
    tick();
    EXPECT_EQ(take(), Log{});
    at(140);
    tick();  // the first re-resolution at least 90 ms after the press; the tick then repeats Fire
    EXPECT_EQ(take(), (Log{"weapons::handle_fire pressed", "weapons::handle_fire held"}));
    EXPECT_TRUE(game_->fire_held);
    at(150);
    tick();
    EXPECT_EQ(take(), Log{"weapons::handle_fire held"});
    // The chord completed outside the grace: the chord takes over and ends Fire first.
    at(200);
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(take(),
              (Log{"weapons::release_lob_charge", "speech::sayit 100 of 100 health."}));
    // Letting go of the chord one button after the other fires neither button's own action.
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_B, false);
    at(400);
    tick();
    pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    process();
    tick();
    EXPECT_EQ(take(), Log{});
    EXPECT_FALSE(game_->fire_held);
    at(5000);
    tick();
    EXPECT_EQ(take(), Log{});  // nothing was left waiting to act later
}

TEST_F(PadTest, TheDpadIsArrowKeysWhileAWindowTakesTheController) {
    for (const char* w : WINDOWS) {
        SCOPED_TRACE(w);
        open_ = {w};
        pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
        process();  // the posted key
        pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
        EXPECT_EQ(take(), (Log{"game_services::press_key Up", std::string(w) + "::handle_keydown Up"}));
    }
    open_ = {"chat_editor"};
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    process();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
    EXPECT_EQ(take(), (Log{"game_services::press_key Left", "chat_input::handle_keydown Left"}));
    open_.clear();
    gs->cycletype = 22;
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    process();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    EXPECT_EQ(take(), (Log{"game_services::press_key Down", "menu_inventory::handle_keydown Down"}));
    // In play the d-pad runs its own binding: a simulated Up, which then runs the Up key's binding.
    gs->cycletype = 0;
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    process();
    EXPECT_EQ(take(), (Log{"game_services::press_key Up", "game_services::set_radar 2"}));
    EXPECT_EQ(gs->ringtype, 2);  // the forward wall radar
}

TEST_F(PadTest, ControllerActionRouting) {
    struct Case {
        const char* name;
        std::set<std::string> open;
        int cycletype;
        bool armed;
        int button;
        Log expected;
    };
    const Case cases[] = {
        {"in play", {}, 0, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
         {"weapons::cycle_within_category 1"}},
        {"Fire goes to the beacons menu", {"beacons_menu"}, 0, false, keyconfig::PAD_TRIGGER_RIGHT,
         {"beacons_menu::handle_fire"}},
        {"Fire goes to the mutes menu", {"mutes_menu", "slash_menu"}, 0, false, keyconfig::PAD_TRIGGER_RIGHT,
         {"mutes_menu::handle_fire"}},
        {"the volumes menu drops Fire", {"volumes_menu"}, 0, false, keyconfig::PAD_TRIGGER_RIGHT, {}},
        {"a menu drops other actions", {"controls_menu"}, 0, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {"the settings menu drops it", {"game_menu"}, 0, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {"the safe-zone menu drops it", {"safezone_menu"}, 0, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {"the chat editor drops it", {"chat_editor"}, 0, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {"not in play", {}, 1, false, SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
        {"a simulated key acts in a menu", {"game_menu"}, 0, false, SDL_CONTROLLER_BUTTON_START, {}},
        {"quick voice toggles", {}, 0, false, SDL_CONTROLLER_BUTTON_START, {"voiceprompt::toggle"}},
        {"armed quick voice takes the action", {}, 0, true, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
         {"voiceprompt::fire weapon_next_in_cat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_ = c.open;
        gs->cycletype = c.cycletype;
        armed_ = c.armed;
        if (c.button == keyconfig::PAD_TRIGGER_RIGHT) {
            pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
            process();
            at(500);
            tick();  // promoted past the chord grace
            EXPECT_EQ(take(), c.expected);
            pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
            process();
        } else {
            pad_button(*pad_, c.button, true);
            EXPECT_EQ(take(), c.expected);
            pad_button(*pad_, c.button, false);
        }
        at(0);
        take();
    }
    // The simulated Escape acts wherever the player is: the settings menu gets an Escape key.
    open_ = {"game_menu"};
    gs->cycletype = 0;
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_B, true);
    at(300);
    tick();
    pad_button(*pad_, SDL_CONTROLLER_BUTTON_B, false);  // B is a chord member: it acts on release
    process();
    EXPECT_EQ(take(), (Log{"game_services::press_key Escape", "game_menu::handle_keydown Escape text=\x1b"}));
}

TEST_F(PadTest, UnpluggingAControllerReleasesWhatItHeld) {
    pad_->axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);  // push to talk
    process();
    EXPECT_EQ(take(), (Log{"game_services::act_voice_talk", "voice::set_talking on"}));
    pad_->detach();
    testing::internal::CaptureStdout();
    process();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[gamepad] disconnected\n");
    EXPECT_EQ(take(), (Log{"voice::set_talking off", "game_services::player_cue PushToTalkOff"}));
    // Plugged in again while playing.
    tbtest::VirtualPad& again = attach_pad();
    pad_button(again, SDL_CONTROLLER_BUTTON_X, true);
    pad_button(again, SDL_CONTROLLER_BUTTON_X, false);
    EXPECT_EQ(take(), (Log{"weapons::handle_reload"}));
}

TEST_F(PadTest, TheSticksDriveThePlayerThroughTheirBindings) {
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);      // walk stick (LX): strafe right
    pad_->axis(SDL_CONTROLLER_AXIS_RIGHTX, -16384);    // turn stick (RX)
    process();
    tick();
    EXPECT_EQ(gs->stick_right, 1);
    EXPECT_EQ(gs->stick_left, 0);
    EXPECT_DOUBLE_EQ(gs->turn_stick, -(16384 / 32767.0 - 0.15) / 0.85);
}

// ---- The dispatcher ----

TEST_F(InputTest, TwoForwardPressesWithin350msSprint) {
    struct Case {
        game_clock::Millis gap;
        int cycletype;
        bool sprint;
    };
    const Case cases[] = {{350, 0, true}, {1, 0, true}, {351, 0, false}, {0, 0, false}, {200, 22, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("gap " + std::to_string(c.gap) + " cycletype " + std::to_string(c.cycletype));
        make_game();
        gs->cycletype = c.cycletype;
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
        EXPECT_EQ(gs->goingforward, 1);
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
        EXPECT_EQ(gs->goingforward, 0);
        now_ += c.gap;
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
        EXPECT_EQ(gs->panic, c.sprint);
        EXPECT_EQ(gs->goingforward, 1);
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
        EXPECT_FALSE(gs->panic);
    }
    // A third quick press sprints again; with walk lock on, the release ends the sprint, not the walk.
    make_game();
    gs->walklock = true;
    gs->goingforward = 1;
    for (int i = 0; i < 3; ++i) {
        mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
        EXPECT_EQ(gs->panic, i > 0);
        mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
        now_ += 100;
    }
    EXPECT_FALSE(gs->panic);
    EXPECT_EQ(gs->goingforward, 1);
}

TEST_F(InputTest, TheActionMap) {
    struct Case {
        const char* action;
        Log expected;
    };
    const Case cases[] = {
        {"turn_left_15", {"player::snap_turn -15"}},  {"turn_right_15", {"player::snap_turn 15"}},
        {"turn_left_45", {"player::snap_turn -45"}},  {"turn_right_45", {"player::snap_turn 45"}},
        {"turn_left_90", {"player::snap_turn -90"}},  {"turn_right_90", {"player::snap_turn 90"}},
        {"turn_180", {"player::snap_turn 180"}},      {"reload", {"weapons::handle_reload"}},
        {"unload", {"weapons::handle_unload"}},        {"fire_mode", {"weapons::cycle_trigger"}},
        {"weapon_mode", {"weapons::cycle_mode"}},      {"weapon_next_in_cat", {"weapons::cycle_within_category 1"}},
        {"weapon_prev_in_cat", {"weapons::cycle_within_category -1"}},
        {"weapon_next_cat", {"weapons::cycle_category 1"}},
        {"weapon_prev_cat", {"weapons::cycle_category -1"}}, {"announce_weapon", {"inventory::announce_weapon_status"}},
        {"ring_radar", {"radar::toggle_ring_radar"}}, {"ring_radar_q", {"radar::toggle_ring_radar"}},
        {"long_radar", {"radar::toggle_long_range_radar"}}, {"msg_prev", {"speech::review_previous_message"}},
        {"msg_next", {"speech::review_next_message"}}, {"msg_first", {"speech::review_first_message"}},
        {"msg_last", {"speech::review_last_message"}}, {"chat_prev", {"speech::review_previous_chat"}},
        {"chat_next", {"speech::review_next_chat"}},   {"track_next", {"tracker::follow_next"}},
        {"track_prev", {"tracker::follow_prev"}},       {"track_ping", {"tracker::ping"}},
        {"track_loop", {"tracker::toggle_loop"}},       {"track_where", {"tracker::announce_location"}},
        {"track_walk", {"tracker::toggle_auto_walk"}},  {"inventory", {"menu_inventory::open_inventory_menu"}},
        {"fire", {"weapons::handle_fire pressed", "weapons::release_lob_charge"}},
        {"bayonet", {"weapons::handle_bayonet", "weapons::release_lob_charge"}},
        {"move_forward", {"tracker::cancel_auto_walk"}}, {"cls_melee", {"weapons::select_weapon_by_class 1"}},
        {"cls_field_kit", {"weapons::select_weapon_by_class 11"}},
        {"cls_sport_rifle", {"weapons::select_weapon_by_class 4"}},
        {"cls_archery", {"weapons::select_weapon_by_class 7"}},
        {"cls_combustion", {"weapons::select_weapon_by_class 8"}},
        {"cls_machine_gun", {"weapons::select_weapon_by_class 0"}},
        {"cls_explosive", {"weapons::select_weapon_by_class 10"}},
        {"quick_voice", {"voiceprompt::toggle"}},
        {"chat_open", {"chat_input::cue ChatOpen", "chat_win32::prompt_chat", "chat_tk::prompt_chat"}},
    };
    make_game();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        act(c.action);
        EXPECT_EQ(take(), c.expected);
    }
    struct StateCase {
        const char* action;
        int GameState::*field;
        int value;
    };
    const StateCase states[] = {
        {"move_back", &GameState::backingup, 1},     {"step_left", &GameState::stepleft, 1},
        {"step_right", &GameState::stepright, 1},    {"rotate_rate_left", &GameState::turningleft, 1},
        {"rotate_rate_right", &GameState::turningright, 1}, {"speed_sneak", &GameState::movespeed, 1},
        {"speed_walk", &GameState::movespeed, 2},    {"speed_run", &GameState::movespeed, 3},
    };
    for (const StateCase& c : states) {
        SCOPED_TRACE(c.action);
        gs->movespeed = 0;
        act(c.action, true);
        EXPECT_EQ(gs->*c.field, c.value);
        let_go(c.action);
    }
    take();
    // Every id of the registry runs its own call (the map's or the dispatcher's own steps), in a fresh
    // game each, so that what the readouts say is a fresh game's; the stick axes run nothing here.
    for (const keyconfig::Action& a : keyconfig::ACTIONS) {
        SCOPED_TRACE(a.id);
        const auto row = action_lines().find(a.id);
        ASSERT_NE(row, action_lines().end()) << "no line for the action " << a.id;
        state_ = GameState{};
        make_game(true);
        gs->is_zombie = a.id == "burrow";
        act(a.id);
        const Log log = take();
        if (row->second.empty())
            EXPECT_EQ(log, Log{});
        else
            EXPECT_TRUE(contains(log, row->second)) << "expected " << row->second << " in "
                                                    << testing::PrintToString(log);
    }
}

TEST_F(InputTest, AClassKeyWithoutAWeaponOfThatClassSaysSo) {
    make_game();
    tbtest::FakeModules::carried = false;
    act("cls_melee");
    EXPECT_EQ(take(), (Log{"weapons::select_weapon_by_class 1",
                           "speech::sayit No weapon of that type."}));
    tbtest::FakeModules::carried = true;
    act("cls_pistol");
    EXPECT_EQ(take(), (Log{"weapons::select_weapon_by_class 2"}));
}

TEST_F(InputTest, ReleasesUndoOnlyEngagedHoldActions) {
    struct Case {
        const char* action;
        Log expected;
        int GameState::*field;
    };
    const Case cases[] = {
        {"move_back", {}, &GameState::backingup},
        {"step_left", {}, &GameState::stepleft},
        {"step_right", {}, &GameState::stepright},
        {"rotate_rate_left", {}, &GameState::turningleft},
        {"rotate_rate_right", {}, &GameState::turningright},
        {"move_forward", {}, &GameState::goingforward},
        {"voice_talk", {"voice::set_talking off", "game_services::player_cue PushToTalkOff"}, nullptr},
        {"fire", {"weapons::release_lob_charge"}, nullptr},
        {"bayonet", {"weapons::release_lob_charge"}, nullptr},
        {"sim_shift", {"game_services::hold_shift off"}, nullptr},
    };
    Game& g = make_game();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        let_go(c.action);  // never pressed: nothing
        EXPECT_EQ(take(), Log{});
        act(c.action, true);
        if (c.field) {
            EXPECT_EQ(gs->*c.field, 1);
        }
        take();
        let_go(c.action);
        EXPECT_EQ(take(), c.expected);
        if (c.field) {
            EXPECT_EQ(gs->*c.field, 0);
        }
        let_go(c.action);  // released once: nothing is left to end
        EXPECT_EQ(take(), Log{});
    }
    EXPECT_FALSE(g.fire_held);
    g.timer2_tick();  // no bayonet is left held for the tick to repeat
    const Log tick = take();
    EXPECT_EQ(std::count(tick.begin(), tick.end(), "weapons::handle_bayonet"), 0);
    EXPECT_EQ(SDL_GetModState() & KMOD_SHIFT, 0);
    act("reload", true);  // a press action is never engaged: its release ends nothing
    take();
    let_go("reload");
    EXPECT_EQ(take(), Log{});
}

// ---- Every default binding reaches its action through real events ----

TEST_F(InputTest, EveryDefaultBindingReachesItsAction) {
    // The default file binds no wheel step: two lines give the wheel a global and a plain action.
    add_bindings("Increase background music volume:MWHEELUP\nZombies ahead:MWHEELDOWN\n");
    const auto mods_of = [](int mod) {
        return static_cast<SDL_Keymod>((mod & keyconfig::MOD_SHIFT ? KMOD_LSHIFT : 0) |
                                       (mod & keyconfig::MOD_CTRL ? KMOD_LCTRL : 0) |
                                       (mod & keyconfig::MOD_ALT ? KMOD_LALT : 0));
    };
    // Each binding runs its own action, seen by the call the action makes (action_lines), in a fresh
    // game online (the burrow key as a zombie).
    int keys = 0, buttons = 0, wheel_steps = 0, pad_buttons = 0, axes = 0;
    for (const keyconfig::Binding& b : keyconfig::bindings()) {
        if (!b.target) continue;
        const std::string action(b.action);
        SCOPED_TRACE(action);
        const std::string& line = action_lines().at(action);
        state_ = GameState{};
        Game& g = make_game(true);
        gs->is_zombie = action == "burrow";
        const keyconfig::Target& t = *b.target;
        switch (t.kind) {
            case keyconfig::TargetKind::key: {
                ++keys;
                press(t.code, mods_of(b.mod));
                release(t.code);
                const Log log = take();
                EXPECT_TRUE(contains(log, line))
                    << "key " << SDL_GetKeyName(t.code) << " gave " << testing::PrintToString(log);
                break;
            }
            case keyconfig::TargetKind::mouse: {
                if (t.code == keyconfig::MWHEEL_UP || t.code == keyconfig::MWHEEL_DOWN) {
                    ++wheel_steps;
                    wheel(t.code == keyconfig::MWHEEL_UP ? 1 : -1, mods_of(b.mod));
                    const Log log = take();
                    EXPECT_TRUE(contains(log, line)) << testing::PrintToString(log);
                    break;
                }
                ++buttons;
                mouse(SDL_MOUSEBUTTONDOWN, t.code, mods_of(b.mod));
                const Log log = take();
                if (action == "fire" || action == "bayonet") {
                    EXPECT_EQ(log, Log{line});
                } else {
                    EXPECT_TRUE(contains(log, line)) << testing::PrintToString(log);
                }
                if (action == "move_forward") {
                    EXPECT_EQ(gs->goingforward, 1);
                }
                // The button's release ends what its press held.
                mouse(SDL_MOUSEBUTTONUP, t.code);
                const Log up = take();
                if (action == "move_forward") {
                    EXPECT_EQ(gs->goingforward, 0);
                } else {
                    EXPECT_EQ(up, Log{"weapons::release_lob_charge"});
                }
                break;
            }
            case keyconfig::TargetKind::pad_buttons: {
                ++pad_buttons;
                tbtest::VirtualPad& pad = attach_pad();
                take();
                const auto set = [&](int button, bool down) {
                    if (button == keyconfig::PAD_TRIGGER_LEFT || button == keyconfig::PAD_TRIGGER_RIGHT)
                        pad.axis(button == keyconfig::PAD_TRIGGER_LEFT ? SDL_CONTROLLER_AXIS_TRIGGERLEFT
                                                                       : SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                                 down ? 32767 : -32768);
                    else
                        pad.button(button, down);
                    process();
                };
                set(t.code, true);
                if (t.code2 >= 0) set(t.code2, true);
                now_ += 200;
                g.timer2_tick();
                set(t.code, false);
                if (t.code2 >= 0) set(t.code2, false);
                process();
                const Log log = take();
                EXPECT_TRUE(contains(log, line)) << testing::PrintToString(log);
                // Nothing is left held by the buttons let go.
                EXPECT_FALSE(g.fire_held);
                EXPECT_EQ(SDL_GetModState() & KMOD_SHIFT, 0);
                break;
            }
            case keyconfig::TargetKind::pad_axis:
                ++axes;
                EXPECT_EQ(keyconfig::pad_axis(action), t.code);  // read by the primary tick (tested above)
                break;
        }
    }
    EXPECT_GT(keys, 0);
    EXPECT_GT(buttons, 0);
    EXPECT_GT(wheel_steps, 0);
    EXPECT_GT(pad_buttons, 0);
    EXPECT_GT(axes, 0);
}

}  // namespace
