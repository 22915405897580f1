#pragma once
// The game object: one instance, created by start-up once the player is in (with the session, or
// none offline). It owns the window, the main loop with its two fixed-step ticks, the world pump,
// the event routing and the action map, the key actions and tick services, and the status panel;
// leaving play ends the process through `shutdown`.
//
// Its units: game.cpp (construction, the loop, the ticks, the pump, shutdown, and the plan: the tick
// steps), game_hud.cpp (the status panel, game_hud.h), game_input.cpp (event routing, pointer
// capture, the controller), game_actions.cpp (the action map), game_services.cpp (key actions and
// tick services, free functions of game_services.h). What they share, the plan as data (the steps, and the windows of game_windows.cpp), is in
// game_local.h. The spoken readouts and
// the beacon keys are plain functions of their own units (systems/readouts.h, systems/beacon_keys.h),
// which the action map binds.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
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
class StatusPanel;
// The plan as data (game_local.h).
struct GamePlan;
struct GameStep;
struct MenuWindow;
enum class StepGate;
enum class WindowTakes;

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

    // Opens the window and starts the parts (the start-up steps, game.cpp). Without a session the
    // offline map is loaded.
    explicit Game(std::unique_ptr<GameSession> session);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Plays until `running` is false, then shuts down; never returns.
    [[noreturn]] void run();
    // One frame of the loop: events, the ticks owed, drawing, the frame limiter.
    void frame();
    // The drawing of a frame alone: draws the view, the panel and the open windows as the state stands
    // and shows the window system the parts that changed (the frame benchmark times it by itself).
    void draw();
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

    // ---- The units' own parts ---------------------------------------------------------------------
    // Nobody outside the game object calls them; the types and limits they share are in game_local.h.
private:
    friend struct GamePlan;    // the plan's steps call the units' own parts

    std::unique_ptr<GamePlan> plan;

    // What the primary tick notes for its later steps, as it goes.
    struct TickNotes {
        bool menu_open = false;  // a window that rests play is open (its row's `rests_play`)
        bool in_play = false;    // in play when the inputs were settled
        bool riding = false;     // on a truck when the inputs were settled
    };
    TickNotes notes;

    // ---- Start-up (game.cpp) ---------------------------------------------------------------------
    void load_default_map();

    // ---- The loop (game.cpp) ---------------------------------------------------------------------
    void enter_play();
    // Runs `steps` in order, each run of steps under one gate only when the gate is open as it begins.
    void run_steps(const std::vector<GameStep>& steps);
    bool gate_open(StepGate gate) const;
    // The steps that are the game object's own, in the order the plan runs them.
    void init_sound();          // opens the sound engine and keeps its manager
    void start_clock();         // both ticks count from now
    void take_key_conflicts();  // the bindings' conflicts, spoken when play starts
    void check_connection();
    void note_open_menus();         // the tick notes whether a window that rests play is open (`rests_play`)
    void apply_held_pad_buttons();  // the controller's held buttons, once their chord wait is over
    void settle_inputs();           // the tick notes play, zeroes a dead player's inputs
    void read_sticks();             // walk lock and the controller's sticks, in play
    void turn_by_pointer();         // the pointer's motion owed turns the player, and is used up
    void update_zones();
    void send_crate_drop();        // the crate drop asked for, once
    void send_pending_requests();  // the radio, vote and transport requests a menu left
    void count_heartbeat();        // every BLACKBOX_HEARTBEAT_TICKS-th secondary tick, the crash log's heartbeat
    bool any_menu_open() const;  // a window whose row rests play (`rests_play`, game_windows.h) is open
    // The window system told the window that what it showed was lost (uncovered, shown again).
    static int SDLCALL note_exposure(void* game, SDL_Event* event);

    // ---- Input routing (game_input.cpp) ----------------------------------------------------------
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
    // Whether an open window answers `takes` for the mouse or the controller's Fire.
    bool window_open_taking(WindowTakes MenuWindow::*what, WindowTakes takes) const;
    std::set<std::string> resolve_pad_active(const std::set<int>& held);
    void apply_pad_actions(const std::set<std::string>& actions);
    // Quick voice takes the action while armed (or the action that arms it): true. Otherwise a step
    // backward or sideways ends the tracker's auto-walk, and the action goes on: false.
    bool quick_voice_takes(const std::string& action);
    void fire_pad_action(const std::string& action);
    bool route_menu_fire();
    // (x axis, y axis) of the stick that owns `axis`.
    static std::pair<int, int> stick_axes(int axis);
    // The player is in play (`cycletype` 0).
    bool in_play() const;
    bool closing() const { return lost_connection_at != 0; }

    // ---- Action map (game_actions.cpp) -----------------------------------------------------------
    void init_action_map();
    void dispatch_action(const std::string& action);
    void begin_hold(const std::string& action);
    void release_action(const std::string& action);
    void begin_forward();

    // ---- State -----------------------------------------------------------------------------------
    std::unique_ptr<StatusPanel> panel;  // game_hud.h
    // The frame as shown: the parts of the window this frame wrote; the whole window to be shown (the
    // first frame, after an exposure, after a veil or a panel line that reached past its band).
    std::vector<SDL_Rect> frame_rects;
    bool show_whole_window = true;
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
    bool chat_open_pending = false;
    SDL_Keycode chat_open_key = SDLK_UNKNOWN;
    std::map<SDL_Scancode, std::string> key_text;  // what each held physical key typed, for its repeats
    std::vector<std::string> pending_conflicts;  // spoken when play starts
};
