#pragma once
// What the game object's units share, and what its tests reach: the wiring as data. Nobody outside
// the game object and its tests includes this header.
//
// - The ticks as lists of named steps (`GameStep`): the start-up, the primary tick, the secondary
//   tick and the world pump each iterate one list; a new step is one row.
// - The windows that take input as one table (`MenuWindow`), in the order they are offered a key:
//   the routing, the drawing and the menu-open test all read it.
// - The few calls a test of the game object needs to watch and cannot reach otherwise (speech, the
//   clock, the sticks, the program's own modules that the routing calls). The extension modules are
//   called by name (`weapons::handle_fire`); tests put fake tables for them into the test registry.
#include <SDL.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game.h"

// ---- Limits and shared types --------------------------------------------------------------------

// `cycletype` in play, and while the inventory browser is open.
inline constexpr int CYCLE_PLAY = 0;
inline constexpr int CYCLE_INVENTORY = 22;

// The banner's key lines, printed as play begins: what the default bindings (the bindings file as it is
// first written) and the fixed keys (a click, Escape) do.
inline constexpr std::string_view KEY_SUMMARY[] = {
    "Keys   : RMB=fwd  S=back  A/D=strafe  Shift+A/D=+-45  Shift+S=180",
    "         Ctrl+A/D=+-90  Shift+W=walk/run  Space=radar mute  L=walk lock  F1/2/3=sneak/walk/run",
    "         Arrow keys=wall radar (Shift=long)  E/Q=ring radar  Shift+E=long ring",
    "         V=zone  W=navigation  Z=ammo  X=health  N/Shift+N=zombies ahead/behind",
    "         [/]=message history  Click=capture mouse  Esc=settings menu",
    "         LMB=fire (hold=auto)  R=reload  I=inventory  Tab=cycle screen reader",
    "         1-9/0/-/`=weapon class (press again to cycle)",
};

// A chord member's single action waits this long for the chord's other button.
inline constexpr game_clock::Millis PAD_CHORD_GRACE_MS = 90;
// A `pad_pending` entry for a button its chord has used: the button does nothing more until it is
// released, so letting go of a chord's buttons one after the other fires no single action.
inline constexpr game_clock::Millis PAD_CHORD_SPENT = -1;
// The longest time between two forward presses that starts a sprint.
inline constexpr game_clock::Millis SPRINT_DBLCLICK_MS = 350;
// The automatic pickup's reach: 1.2 tiles, squared.
inline constexpr double PICKUP_RANGE_SQ = 1.44;

// ---- Steps ---------------------------------------------------------------------------------------

// When a run of consecutive steps with the same gate may run. The gate is judged once, as the run
// begins, so a step inside a run cannot close the run for the steps after it (just as a block of
// calls under one `if`).
enum class StepGate {
    ALWAYS,
    ONLINE,         // with a session
    LIVE,           // not closing after a lost connection (offline: always)
    PLAY,           // live, alive, and in play with no window open as the tick noted them
                    // ("Game::note_open_menus", "Game::settle_inputs")
    WORLD,          // live, alive, and in play as the tick noted it
    IN_PLAY,        // `cycletype` 0
    ALIVE_IN_PLAY,  // `cycletype` 0 and alive
};

// One step: the call's owner and name ("hordevox::process_hordevox", "Game::update_zones"), its gate,
// its own condition (none: always) and the call.
struct GameStep {
    std::string name;
    StepGate gate = StepGate::ALWAYS;
    std::function<bool(const Game&)> when;
    std::function<void(Game&)> run;
};
using GameSteps = std::vector<GameStep>;

// ---- The windows that take input -----------------------------------------------------------------

// What a mouse button or a controller's Fire does while a window is open.
enum class WindowTakes {
    EVERYTHING,  // the window swallows it
    FIRE,        // Fire goes to the window's own Fire (if it has one); anything else does nothing
    NOTHING,     // play goes on as if the window were closed
};

// One window. Keys are offered to the open windows in the table's order; the windows that take the
// global keys too are offered the key first, and drawn last (on top).
struct MenuWindow {
    std::string name;
    std::function<bool()> is_open;
    std::function<void(const SDL_Event&)> keydown;
    std::function<void()> fire;  // the Fire action inside it; empty: it has none
    std::function<void(SDL_Surface*)> draw;
    bool takes_global_keys = false;
    bool settings = false;      // the settings menu: may ask to quit; closing it gives the pointer back
    WindowTakes mouse = WindowTakes::NOTHING;
    WindowTakes pad_fire = WindowTakes::NOTHING;
    bool swallows_wheel = false;
};
using MenuTable = std::vector<MenuWindow>;

// ---- Calls into the program's own modules that tests watch ---------------------------------------

// The routing's and the action map's calls into the program's own modules: the controls menu's
// capture, the settings menu's requests, the chat entries, the inventory browser, quick voice, the
// controller, focus changes and the action targets that are not extension modules.
struct InputLinks {
    using Fn = std::function<void()>;
    using SessionFn = std::function<void(GameSession*)>;

    // controls_menu::is_capturing (it waits for a new binding), controls_menu::capture_event,
    // game_menu::take_quit_request, game_menu::open_menu.
    std::function<bool()> controls_capturing;
    std::function<void(const SDL_Event&)> controls_capture_event;
    std::function<bool()> settings_take_quit_request;
    Fn open_settings_menu;

    // The in-game chat editor and the chat entries: chat_input::is_active, handle_keydown, open_chat,
    // cue; chat_win32::prompt_chat, chat_tk::prompt_chat; commands::handle_local_command.
    std::function<bool()> chat_editor_active;
    std::function<void(const SDL_Event&, GameSession*)> chat_editor_keydown;
    Fn open_chat_editor;
    std::function<void(const std::string& name)> chat_cue;
    using Prompt = std::function<std::optional<std::string>(const std::function<void()>& pump)>;
    Prompt prompt_chat_win32;
    Prompt prompt_chat_tk;
    std::function<bool(const std::string& text, Game& game)> handle_local_command;

    // The inventory browser: menu_inventory::open_inventory_menu, close_inventory_menu, handle_keydown.
    Fn open_inventory;
    std::function<void(const std::string& sound_path)> close_inventory;
    std::function<void(SDL_Keycode key, bool shift, const std::string& sound_path)> inventory_keydown;

    // Quick voice: voiceprompt::is_armed, toggle, fire.
    std::function<bool()> quick_voice_armed;
    SessionFn quick_voice_toggle;
    std::function<bool(const std::string& action, GameSession*)> quick_voice_fire;

    // The controller: gamepad::handle_event, reset, stop_rumble.
    std::function<bool(const SDL_Event&)> pad_event;
    std::function<bool()> pad_reset;
    Fn pad_stop_rumble;

    // Focus changes: blackbox::bc, blackbox::snapshot, ambient::stop_all_ambient.
    std::function<void(std::string_view event)> breadcrumb;
    std::function<void(std::string_view reason)> snapshot;
    Fn stop_all_ambient;

    // Action targets: tracker::cancel_auto_walk; speech::review_*; inventory::announce_weapon_status;
    // tracker::follow_next ... toggle_auto_walk (track_ping is tracker::ping); the voice system's
    // set_talking.
    std::function<bool()> cancel_auto_walk;
    Fn review_previous_message, review_next_message, review_first_message, review_last_message;
    Fn review_previous_chat, review_next_chat;
    Fn announce_weapon_status;
    SessionFn follow_next, follow_prev, track_ping, toggle_loop, announce_location, toggle_auto_walk;
    std::function<void(bool on)> set_talking;

    static InputLinks real();
};

// The key actions' calls whose effects tests watch: the voice system, the menus they open and the
// input box.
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
    static ServiceLinks real();
};

// The game object's wiring. `real()` is the program's; a test starts from it (or from its own) and
// replaces rows or calls.
struct GameLinks {
    // The media clock, milliseconds (game_clock::media_clock).
    game_clock::Clock ticks;
    // speech::sayit: the text as given (callers localise it).
    std::function<void(const std::string& text, bool interrupt, bool add_to_history)> sayit;
    // The controller's sticks, read by the primary tick: keyconfig::pad_axis, gamepad::axis_value,
    // gamepad::pressed.
    std::function<std::optional<int>(std::string_view action)> pad_axis;
    std::function<double(std::optional<int> axis)> axis_value;
    std::function<std::set<int>()> pad_pressed;

    GameSteps startup;    // the construction's parts, in order
    GameSteps primary;    // one primary tick
    GameSteps secondary;  // one secondary tick
    GameSteps pump;       // one call of the world pump
    MenuTable menus;      // the windows that take input, in the order a key is offered to them

    InputLinks input;
    ServiceLinks services;

    static GameLinks real();
    static GameSteps real_startup();
    static GameSteps real_primary();
    static GameSteps real_secondary();
    static GameSteps real_pump();
    static MenuTable real_menus();
};
