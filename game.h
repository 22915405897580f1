#pragma once
// The game object: one instance, created by start-up once the player is in (with the session, or
// none offline). It owns the window, the main loop with its two fixed-step ticks, the world pump,
// the event routing and the action map, the key actions and tick services, and the status panel;
// leaving play ends the process through `shutdown`.
//
// Its units: game.cpp (construction, the loop, the ticks, the pump, shutdown), game_hud.cpp (the
// panel), game_input.cpp (event routing, pointer capture, the controller), game_actions.cpp (the
// action map), game_services.cpp (key actions and tick services).
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_clock.h"
#include "game_state.h"
#include "network/session.h"

namespace sound {
class SoundManager;
}
namespace voice {
class VoiceSystem;
}

// ---- The command line ----------------------------------------------------------------------------

struct CommandLine {
    bool offline = false;  // "--offline" anywhere; wins over an account
    std::string account;   // the argument after the last "--account" that has one; "" for none
    bool operator==(const CommandLine&) const = default;
};
// The arguments after the program's own name.
CommandLine parse_command_line(const std::vector<std::string>& args);

class Game;

// The typed text of the key press being routed ("" for none): the character a physical key typed
// (SDL reports it in its own text event, which the routing pairs with the press), "\r" and "\x1b"
// for Enter and Escape. Windows that take typed text read it while they handle the press.
const std::string& typed_text();
// Sets what `typed_text` answers: the routing does for each key press, and tests do to type.
void set_typed_text(std::string text);

// ---- The game's calls into the other modules -----------------------------------------------------

// The input routing's and the action map's calls: the windows that take input, the chat entries,
// the inventory browser, quick voice, the controller and each action's target. `real()` calls the
// real modules.
struct InputLinks {
    using Fn = std::function<void()>;
    using SessionFn = std::function<void(GameSession*)>;

    // A window that takes key presses while it is open; `handle_fire` is the Fire action inside
    // it (empty: it has none).
    struct Window {
        std::function<bool()> is_active;
        std::function<void(const SDL_Event&)> handle_keydown;
        Fn handle_fire;
    };
    Window input_box, settings_menu, safezone_menu, beacons_menu, mutes_menu, slash_menu, controls_menu,
        volumes_menu, nest_menu;
    std::function<bool()> controls_capturing;  // the controls menu waits for a new binding
    std::function<void(const SDL_Event&)> controls_capture_event;
    std::function<bool()> settings_take_quit_request;
    Fn open_settings_menu;

    // The in-game chat editor and the chat entries.
    std::function<bool()> chat_editor_active;
    std::function<void(const SDL_Event&, GameSession*)> chat_editor_keydown;
    Fn open_chat_editor;
    std::function<void(const std::string& name)> chat_cue;
    using Prompt = std::function<std::optional<std::string>(const std::function<void()>& pump)>;
    Prompt prompt_chat_win32;
    Prompt prompt_chat_tk;
    std::function<bool(const std::string& text, Game& game)> handle_local_command;

    // The inventory browser.
    Fn open_inventory;
    std::function<void(const std::string& sound_path)> close_inventory;
    std::function<void(SDL_Keycode key, bool shift, const std::string& sound_path)> inventory_keydown;

    // Quick voice.
    std::function<bool()> quick_voice_armed;
    SessionFn quick_voice_toggle;
    std::function<bool(const std::string& action, GameSession*)> quick_voice_fire;

    // The controller.
    std::function<bool(const SDL_Event&)> pad_event;
    std::function<bool()> pad_reset;
    Fn pad_stop_rumble;

    // Focus changes.
    std::function<void(std::string_view event)> breadcrumb;
    Fn stop_all_ambient;

    // Action targets.
    std::function<bool()> cancel_auto_walk;
    std::function<void(int degrees)> snap_turn;
    Fn toggle_ring_radar, toggle_long_range_radar;
    Fn review_previous_message, review_next_message, review_first_message, review_last_message;
    Fn review_previous_chat, review_next_chat;
    Fn announce_weapon_status;
    std::function<bool()> can_bayonet;
    SessionFn release_lob_charge, handle_reload, handle_unload;
    Fn cycle_trigger, cycle_mode;
    std::function<void(int direction, GameSession*)> cycle_within_category, cycle_category;
    std::function<bool(int cls, GameSession*)> select_weapon_by_class;
    SessionFn follow_next, follow_prev, track_ping, toggle_loop, announce_location, toggle_auto_walk;
    std::function<void(bool on)> set_talking;
    std::function<void(GameSession*)> request_player_count;

    static InputLinks real();
};

// One function object per call the game makes into another module, grouped by module. `real()`
// calls the real modules; tests replace members to watch the order of a tick or to keep a part out.
struct GameLinks {
    using Fn = std::function<void()>;

    // The media clock, milliseconds.
    game_clock::Clock ticks;

    // Construction, in its order.
    Fn init_renderer;
    std::function<sound::SoundManager*(const std::string& sound_path)> init_sound;
    std::function<void(const std::string& sound_path)> init_ambient;
    Fn init_speech;
    Fn init_player;
    Fn load_settings;
    std::function<bool(const std::string& code)> set_language;
    Fn load_bindings;
    std::function<std::vector<std::string>()> binding_conflicts;
    Fn init_gamepad;

    // Speech: the text as given (callers localise it).
    std::function<void(const std::string& text, bool interrupt, bool add_to_history)> sayit;

    // Bindings and the controller.
    std::function<std::optional<int>(std::string_view action)> pad_axis;
    std::function<double(std::optional<int> axis)> axis_value;
    std::function<std::set<int>()> pad_pressed;

    // Whether one of the menus or the input box is open (the settings, safe-zone, beacons, mutes,
    // slash-command, volumes, controls and nest menus, the input box).
    std::function<bool()> any_menu_open;

    // Movement, radar, stamina, weapons.
    std::function<void(double mouse_dx)> process_turning;
    Fn process_movement;
    Fn update_truck_ride;
    std::function<bool()> auto_walk_step;
    Fn radarstuff;
    Fn stamina_tick;
    std::function<std::pair<double, double>()> stamina_bars;  // (current, maximum)
    std::function<double()> stamina_factor;
    std::function<void(GameSession*)> tick_weapons;
    std::function<void(GameSession*, bool pressed)> handle_fire;
    std::function<void(GameSession*)> handle_bayonet;

    // The world heard in the primary tick (and the world pump).
    Fn process_hordevox;
    Fn process_zombie_player_growls;
    Fn process_fire_sounds;
    Fn process_remote_player_sounds;
    Fn process_crowdvox;
    Fn process_prey_heartbeats;
    Fn process_truck_sounds;
    Fn process_player_breathing;
    Fn process_player_fire;
    Fn update_sweeping_sounds;
    std::function<void(double x, double y, double angle)> tracksounds;
    std::function<void(GameSession*)> voice_pump;
    Fn process_heartbeat;
    std::function<void(GameSession*)> tracker_tick;
    Fn update_radio;
    Fn process_delayed_sounds;
    std::function<std::pair<int, int>(double lx, double ly, double angle, double sx, double sy, double max_distance,
                                      double muffle_factor, bool scoped, double vertical)>
        sound2D_ds;

    // The secondary tick.
    Fn process_ambient_sounds;
    Fn update_ambient_positions;
    std::function<void(const std::string& sound_path)> process_loot_sounds;
    std::function<void(const std::string& sound_path)> update_loot_sound_positions;
    Fn refresh_beacons;
    Fn tick_music;
    std::function<void(std::string_view reason)> snapshot;

    // Shutdown.
    Fn voice_shutdown;
    Fn hrtf_shutdown;

    // Input routing and the action map.
    InputLinks input = InputLinks::real();

    static GameLinks real();
};

// ---- The game object -----------------------------------------------------------------------------

class Game {
public:
    using Millis = game_clock::Millis;

    // At most this many ticks run in one frame; what is owed beyond is forgotten.
    static constexpr int MAX_PRIMARY_TICKS = 5;
    static constexpr int MAX_SECONDARY_TICKS = 3;
    static constexpr int MAX_FPS = 60;
    // Key repeat during play.
    static constexpr Millis KEY_REPEAT_DELAY_MS = 350;
    static constexpr Millis KEY_REPEAT_INTERVAL_MS = 60;
    // After the connection is found lost the game closes this much later, so the line is heard.
    static constexpr Millis CLOSE_AFTER_LOSS_MS = 3500;
    // Controller stick thresholds: the walk stick counts as pushed beyond 0.4; both sticks pushed
    // forward beyond 0.6 (y at most -0.6) sprint.
    static constexpr double WALK_STICK_THRESHOLD = 0.4;
    static constexpr double STICK_SPRINT_THRESHOLD = -0.6;
    // Secondary ticks between two black-box heartbeat lines (10 s).
    static constexpr int BLACKBOX_HEARTBEAT_TICKS = 100;
    // The panel's face and size; the default face stands in when it is not installed.
    static constexpr const char* PANEL_FACE = "consolas";
    static constexpr int PANEL_FONT_POINTS = 13;

    // Opens the window and starts the parts (see game.cpp for the order). Without a session the
    // offline map is loaded.
    explicit Game(std::unique_ptr<GameSession> session, GameLinks links = GameLinks::real());
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Plays until `running` is false, then shuts down; never returns.
    [[noreturn]] void run();
    // One frame of the loop: events, the ticks owed, drawing, the frame limiter.
    void frame();
    // The primary tick (every TICK_MS owed) and the secondary tick (every TICK_MS_SECONDARY).
    void timer2_tick();
    void timer_secondary_tick();
    // The world pump: keeps the world audible while a modal chat entry holds the main thread; the
    // native chat entries call it every 70 ms.
    void pump_while_paused();
    // Stops voice chat and the 3-D back-end, disconnects, quits the media layer and ends the
    // process with status 0.
    [[noreturn]] void shutdown();

    // ---- Parts -----------------------------------------------------------------------------------
    SDL_Window* window = nullptr;
    SDL_Surface* screen = nullptr;  // the window's surface, drawn every frame
    sound::SoundManager* sound_manager = nullptr;
    std::unique_ptr<GameSession> session;  // absent offline

    // ---- The loop --------------------------------------------------------------------------------
    bool running = true;
    game_clock::FrameClock clock;
    Millis last_tick = 0;  // the media clock at the previous frame's tick step
    Millis last_tick_secondary = 0;
    Millis tick_accumulator = 0;  // ms owed to primary ticks
    Millis tick_accumulator_secondary = 0;

    // ---- Input state -----------------------------------------------------------------------------
    bool mouse_captured = false;        // pointer grabbed; relative motion turns the player
    double mouse_dx_accumulator = 0.0;  // pointer motion owed to turning
    bool fire_held = false;

private:
    friend struct GameProbe;      // tests look inside through it
    friend struct InputProbe;     // the input routing's tests
    friend struct ServicesProbe;  // the key actions' and readouts' tests

    GameLinks links;

    // ---- Start-up (game.cpp) ---------------------------------------------------------------------
    void load_default_map();

    // ---- The loop (game.cpp) ---------------------------------------------------------------------
    void enter_play();
    void play_step();    // the primary tick's part in play, alive, with no menu open
    void update_zones(); // within play_step
    void world_step();   // the primary tick's part in play and alive, menus open or not
    void play_world_voices();  // within world_step and the world pump
    void check_connection();
    std::pair<int, int> safe_sound2D_ds(double lx, double ly, double angle, double sx, double sy,
                                        double max_distance = 65.0, double muffle_factor = 0.0, bool scoped = true,
                                        double vertical = 0.0);
    void draw();

    // ---- The status panel (game_hud.cpp) ---------------------------------------------------------
    static TTF_Font* open_panel_font();
    void draw_hud();

    // ---- Input routing (game_input.cpp) ----------------------------------------------------------
    // A chord member's single action waits this long for the chord's other button.
    static constexpr Millis PAD_CHORD_GRACE_MS = 90;
    // A `pad_pending` entry for a button its chord has used: the button does nothing more until it
    // is released, so letting go of a chord's buttons one after the other fires no single action.
    static constexpr Millis PAD_CHORD_SPENT = -1;

    void process_events();
    void handle_keydown(const SDL_Event& e);
    void handle_keyup(const SDL_Event& e);
    void handle_mouse_down(const SDL_Event& e);
    void handle_mouse_up(const SDL_Event& e);
    void handle_mouse_wheel(const SDL_Event& e);
    void handle_pad_event(const SDL_Event& e);
    void focus_lost();
    void focus_gained();
    void capture_mouse();
    void release_mouse();
    void halt_movement();
    void open_chat_entry();
    bool menu_capturing_pad();
    std::set<std::string> resolve_pad_active(const std::set<int>& held);
    void apply_pad_actions(const std::set<std::string>& actions);
    // Quick voice takes the action while armed (or the action that arms it): true. Otherwise a step
    // backward or sideways ends the tracker's auto-walk, and the action goes on: false.
    bool quick_voice_takes(const std::string& action);
    void fire_pad_action(const std::string& action);
    static void post_key(SDL_Keycode key);
    bool route_menu_fire();
    static void sim_shift_on();
    static void sim_shift_off();
    // (x axis, y axis) of the stick that owns `axis`.
    static std::pair<int, int> stick_axes(int axis);
    // The player is in play (`cycletype` 0).
    bool in_play() const;
    bool closing() const { return lost_connection_at != 0; }

    // ---- Action map (game_actions.cpp) -----------------------------------------------------------
    // The longest time between two forward presses that starts a sprint.
    static constexpr Millis SPRINT_DBLCLICK_MS = 350;

    void init_action_map();
    void dispatch_action(const std::string& action);
    void begin_hold(const std::string& action);
    void release_action(const std::string& action);
    void begin_forward();

    // ---- Key actions and tick services (game_services.cpp) ---------------------------------------
    // Player actions, each the operation of one or more action ids.
    void act_walk_lock();
    void toggle_speed();
    void set_radar(int mode);  // 2 .. 9
    void toggle_radar_mute();
    void player_cue(const std::string& name);
    void play_menu_sound(const std::string& name, double volume = 1.0);
    void act_voice_talk();
    void act_voice_monitor();
    void toggle_mute_last_speaker();
    void act_toggle_radio();
    void act_music(double step);
    void act_step_volume(int GameState::*field, int step, const std::string& noun, int upper = 100);
    void act_toggle_rumble();
    void set_favorite(int n);
    void switch_favorite(int n);
    void act_screen_reader();
    void act_burrow();
    void act_who_online();
    void act_interact();
    void open_standalone_menu(const std::string& name);
    // Tick services.
    void service_menu_requests();
    void try_auto_pickup();
    // Beacon tracking and the beacon beep.
    // A base as the beacon keys offer it: a safe zone for a human, a nest for a zombie player.
    struct BaseBeacon {
        std::string name;
        double x = 0.0;
        double y = 0.0;
        std::string detail;  // spoken after the name ("size 4", "condition 80 percent"); "" for none
        int floor = 0;
        bool operator==(const BaseBeacon&) const = default;
    };
    void select_beacon(int slot);
    std::vector<BaseBeacon> base_beacons();  // nearest first
    void select_base_beacon(int n);
    void announce_beacon(bool tracking);
    void tick_beacon_beep();
    void place_beacon();
    // Spoken readouts and compass cues.
    void announce_zone();
    void act_announce_coords();
    void act_announce_health();
    void act_announce_stamina();
    void act_announce_kills();
    void act_announce_pending();
    void act_read_resource();
    void announce_zombie_cone(bool behind = false);
    void act_zombies_behind();
    void announce_navigation();

    // The automatic pickup's reach: 1.2 tiles, squared.
    static constexpr double PICKUP_RANGE_SQ = 1.44;
    // The zombie cone: its reach in tiles, and its bands (fraction of the reach, full angle in
    // degrees), wide up close and narrow far away.
    static constexpr double ZOMBIE_CONE_RANGE = 50.0;
    struct ConeBand {
        double fraction;
        double angle_deg;
    };
    static constexpr ConeBand ZOMBIE_CONE_BANDS[3] = {{1.0 / 3.0, 60.0}, {2.0 / 3.0, 45.0}, {1.0, 30.0}};
    // The compass cue after a north or south cue waits this long (media clock).
    static constexpr Millis COMPASS_SECOND_CUE_MS = 200;

    // The services' calls into modules whose effects tests watch: the voice system, the menus they
    // open, the input box and the view's line-of-sight test. `real()` calls the real modules.
    struct ServiceLinks {
        using ReturnTo = std::optional<std::string>;
        std::function<voice::VoiceSystem&()> voice;
        std::function<void(const ReturnTo&)> open_beacons_menu;
        std::function<void(GameSession*, const ReturnTo&)> open_mutes_menu;
        std::function<void(Game&, const ReturnTo&)> open_slash_menu;
        std::function<void(const ReturnTo&)> open_volumes_menu;
        std::function<void(const ReturnTo&)> open_controls_menu;
        std::function<void(const std::string& prompt, const std::string& default_text,
                           std::function<void(std::optional<std::string>)> on_done)>
            open_input;
        std::function<bool(double px, double py, double tx, double ty)> has_los;
        static ServiceLinks real();
    };
    ServiceLinks services = ServiceLinks::real();

    // ---- State -----------------------------------------------------------------------------------
    TTF_Font* font = nullptr;  // the panel's face; none: the panel has no text
    std::unique_ptr<game_clock::KeyRepeat> key_repeat;
    Millis lost_connection_at = 0;  // media clock when the connection was found lost; 0 = not lost
    bool stick_sprint = false;      // the current sprint was started by the two sticks
    int bb_ticks = 0;               // secondary ticks towards the black-box heartbeat

    bool forward_held = false;
    Millis last_forward_down = 0;  // for the double press that sprints
    bool bayonet_held = false;
    std::set<int> keys_down;
    std::set<std::string> held_actions;
    std::map<int, Millis> pad_pending;  // controller button -> due time (0 = promoted)
    std::set<std::string> pad_active;
    std::map<std::string, std::function<void()>> action_map;
    std::function<void(const std::string&)> on_dispatch;  // sees every dispatched action (tests watch it)
    bool chat_open_pending = false;
    SDL_Keycode chat_open_key = SDLK_UNKNOWN;
    std::map<SDL_Scancode, std::string> key_text;  // what each held physical key typed, for its repeats
    std::vector<std::string> pending_conflicts;  // spoken when play starts
};
