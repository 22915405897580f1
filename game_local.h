#pragma once
// What the game object's units share, and what its tests reach: the plan as data. Nobody outside
// the game object and its tests includes this header.
//
// - The ticks as lists of named steps (`GameStep`): the start-up, the primary tick, the secondary
//   tick and the world pump each iterate one list; a new step is one row.
// - The windows that take input as one table (`MenuWindow`), in the order they are offered a key:
//   the routing, the drawing and the menu-open test all read it.
// - The program's own modules that the game object's tests watch, reached through their tables in the
//   registry (`neighbour::`), so that a test fakes every neighbour one way: a table in its registry.
#include <SDL.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game.h"
#include "game_clock.h"
#include "game_services.h"
#include "game_windows.h"
#include "inventory/inventory.h"
#include "platform/window_image.h"
#include "registry.h"
#include "entities/fire_sounds.h"
#include "entities/player_sounds.h"
#include "entities/prey_sounds.h"
#include "entities/truck_ride.h"
#include "entities/truck_sounds.h"
#include "systems/ambient.h"
#include "systems/beacon_keys.h"
#include "systems/blackbox.h"
#include "systems/commands.h"
#include "systems/gamepad.h"
#include "systems/health_sounds.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/renderer.h"
#include "systems/speech.h"
#include "systems/tracker.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "systems/voiceprompt.h"
#include "ui/beacons_menu.h"
#include "ui/chat_input.h"
#include "ui/chat_tk.h"
#include "ui/chat_win32.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui/inputbox.h"
#include "ui/menu_draw.h"
#include "ui/menu_inventory.h"
#include "ui/mutes_menu.h"
#include "ui/nest_menu.h"
#include "ui/safezone_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"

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
// its own condition (none: always) and the call. Steps are made only through the macros below, which
// write the name from the call itself, so that a name cannot drift from what the step runs.
struct GameStep {
    std::string name;
    StepGate gate = StepGate::ALWAYS;
    std::function<bool(const Game&)> when;
    std::function<void(Game&)> run;
};
using GameSteps = std::vector<GameStep>;
// Runs `steps` in order on `g`: each run of consecutive steps under one gate only when `open(gate)`
// holds as the run begins, each step only when its own condition holds as it comes up.
void run_steps(const GameSteps& steps, Game& g, const std::function<bool(StepGate)>& open);

// A step calling `fn` of a program module's table (`neighbour::module().fn(...)`), named
// "module::fn". The arguments may use `g`, the game.
#define GAME_MODULE_STEP(gate, when, module, fn, ...) \
    GameStep { #module "::" #fn, gate, when, [](Game & g) { (void)g; neighbour::module().fn(__VA_ARGS__); } }
// A step calling `fn` by its owner's name (`owner::fn(...)`), named "owner::fn": an extension module
// through its bridge (its table in the registry), or a unit of the game object's own (game_services).
#define GAME_CALL_STEP(gate, when, module, fn, ...) \
    GameStep { #module "::" #fn, gate, when, [](Game & g) { (void)g; module::fn(__VA_ARGS__); } }
// A step calling the session's `fn` (`g.session->fn()`), named "GameSession::fn".
#define GAME_SESSION_STEP(gate, when, fn) \
    GameStep { "GameSession::" #fn, gate, when, [](Game & g) { g.session->fn(); } }
// A step calling the game object's own `method()`, named "Game::method".
#define GAME_OWN_STEP(gate, when, method) \
    GameStep { "Game::" #method, gate, when, [](Game & g) { g.method(); } }

// ---- The neighbours ------------------------------------------------------------------------------

// The program's own modules the game object calls, each called only through its table in the
// registry, by owner and name (`neighbour::tracker().ping(session)`): the program registers the real
// tables (modules.cpp), a test puts logging fakes in its registry (tests/support/game_fakes.h). The
// extension modules are called by name (`weapons::handle_fire`), through their bridges, which call
// their tables in the registry: faked the same way. (The ground floor's rules, `math` and `text`, and
// the game's own clock arithmetic are plain calls.)
namespace neighbour {
template <class Api>
const Api& of(std::string_view module) {
    return registry::table<Api>(module);
}
inline const ::speech::Api& speech() { return of<::speech::Api>("speech"); }
inline const ::inventory::Api& inventory() { return of<::inventory::Api>("inventory"); }
inline const ::gamepad::Api& gamepad() { return of<::gamepad::Api>("gamepad"); }
inline const ::keyconfig::Api& keyconfig() { return of<::keyconfig::Api>("keyconfig"); }
inline const ::blackbox::Api& blackbox() { return of<::blackbox::Api>("blackbox"); }
inline const ::ambient::Api& ambient() { return of<::ambient::Api>("ambient"); }
inline const ::tracker::Api& tracker() { return of<::tracker::Api>("tracker"); }
inline const ::voice::Api& voice() { return of<::voice::Api>("voice"); }
inline const ::voiceprompt::Api& voiceprompt() { return of<::voiceprompt::Api>("voiceprompt"); }
inline const ::commands::Api& commands() { return of<::commands::Api>("commands"); }
inline const ::chat_input::Api& chat_input() { return of<::chat_input::Api>("chat_input"); }
inline const ::chat_win32::Api& chat_win32() { return of<::chat_win32::Api>("chat_win32"); }
inline const ::chat_tk::Api& chat_tk() { return of<::chat_tk::Api>("chat_tk"); }
inline const ::menu_inventory::Api& menu_inventory() { return of<::menu_inventory::Api>("menu_inventory"); }
inline const ::game_menu::Api& game_menu() { return of<::game_menu::Api>("game_menu"); }
inline const ::controls_menu::Api& controls_menu() { return of<::controls_menu::Api>("controls_menu"); }
inline const ::beacons_menu::Api& beacons_menu() { return of<::beacons_menu::Api>("beacons_menu"); }
inline const ::mutes_menu::Api& mutes_menu() { return of<::mutes_menu::Api>("mutes_menu"); }
inline const ::nest_menu::Api& nest_menu() { return of<::nest_menu::Api>("nest_menu"); }
inline const ::safezone_menu::Api& safezone_menu() { return of<::safezone_menu::Api>("safezone_menu"); }
inline const ::slash_menu::Api& slash_menu() { return of<::slash_menu::Api>("slash_menu"); }
inline const ::volumes_menu::Api& volumes_menu() { return of<::volumes_menu::Api>("volumes_menu"); }
inline const ::inputbox::Api& inputbox() { return of<::inputbox::Api>("inputbox"); }
inline const ::i18n::Api& i18n() { return of<::i18n::Api>("i18n"); }
inline const ::map::Api& map() { return of<::map::Api>("map"); }
inline const ::hrtf::Api& hrtf() { return of<::hrtf::Api>("hrtf"); }
inline const ::renderer::Api& renderer() { return of<::renderer::Api>("renderer"); }
inline const ::platform::window_image::Api& window_image() {
    return of<::platform::window_image::Api>("window_image");
}
inline const ::usersettings::Api& usersettings() { return of<::usersettings::Api>("usersettings"); }
inline const ::music::Api& music() { return of<::music::Api>("music"); }
inline const ::health_sounds::Api& health_sounds() { return of<::health_sounds::Api>("health_sounds"); }
inline const ::beacon_keys::Api& beacon_keys() { return of<::beacon_keys::Api>("beacon_keys"); }
inline const ::truck_ride::Api& truck_ride() { return of<::truck_ride::Api>("truck_ride"); }
inline const ::fire_sounds::Api& fire_sounds() { return of<::fire_sounds::Api>("fire_sounds"); }
inline const ::player_sounds::Api& player_sounds() { return of<::player_sounds::Api>("player_sounds"); }
inline const ::prey_sounds::Api& prey_sounds() { return of<::prey_sounds::Api>("prey_sounds"); }
inline const ::truck_sounds::Api& truck_sounds() { return of<::truck_sounds::Api>("truck_sounds"); }
// The game object's own key actions (game_services.h), which the action map and the routing run.
inline const ::game_services::Api& game_services() { return of<::game_services::Api>("game_services"); }

// speech::sayit with the game's own arguments (the text as given: callers localise it).
inline void say(const std::string& text, bool interrupt, bool add_to_history) {
    speech().sayit(text, interrupt, add_to_history, false);
}
// i18n::t: the text of `key` in the player's language, `fallback` when the catalogue has none.
inline std::string t(std::string_view key, std::string_view fallback, const text::Params& params = {}) {
    return i18n().t(key, fallback, params);
}
// The media clock (the one clock's, `world_clock::media_ms`).
inline game_clock::Millis now() { return world_clock::media_ms(); }
}  // namespace neighbour

// ---- The plan ------------------------------------------------------------------------------------

// What the game object runs, as data: its ticks' steps and its windows. `real()` is the program's;
// a test changes none of it, but fakes the modules the steps and the windows call.
struct GamePlan {
    GameSteps startup;    // the construction's parts, in order
    GameSteps primary;    // one primary tick
    GameSteps secondary;  // one secondary tick
    GameSteps pump;       // one call of the world pump
    MenuTable menus;      // the windows that take input, in the order a key is offered to them

    static GamePlan real();
    static GameSteps real_startup();
    static GameSteps real_primary();
    static GameSteps real_secondary();
    static GameSteps real_pump();
    static MenuTable real_menus();
};
