#pragma once
// Key, mouse, wheel and controller bindings: the registry of bindable actions, the player's bindings
// file "keyconfig.ini" (written from the defaults when missing, healed additively, never reordered),
// and the lookup tables the event routing asks for every input.
//
// Codes are SDL2's: keys are SDL_Keycode values (the keypad's Enter counts as Return), mouse buttons
// are SDL's button numbers (1 left, 2 middle, 3 right, 4 and up the further buttons), controller
// buttons are SDL_GameControllerButton values, with the triggers and the wheel steps as pseudo
// buttons. Modifier states are SDL_Keymod values as SDL_GetModState() reports them.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keyconfig {

// ---- Modifiers: bits of a mask; a binding carries at most one ----
inline constexpr int MOD_NONE = 0;
inline constexpr int MOD_SHIFT = 1;
inline constexpr int MOD_CTRL = 2;
inline constexpr int MOD_ALT = 4;

// ---- Pseudo button numbers ----
// The wheel's steps sit with the mouse buttons; the triggers with the controller buttons (they count
// as pressed past a threshold, decided by the controller input).
inline constexpr int MWHEEL_UP = 1010;
inline constexpr int MWHEEL_DOWN = 1011;
inline constexpr int PAD_TRIGGER_LEFT = 1000;
inline constexpr int PAD_TRIGGER_RIGHT = 1001;

// ---- The action registry ----
enum class Flag {
    none,    // a press action
    mouse,   // lasts while held (the three whose default is a mouse button)
    hold,    // lasts while held
    global,  // carried out before any menu sees the input
};

struct Action {
    std::string id;             // stable id the dispatcher maps to what the action does
    std::string label;          // the file's key, ending in ":"
    std::string default_token;  // empty: unbound by default
    int default_mod = MOD_NONE;
    Flag flag = Flag::none;
};

// The 140 bindable actions, in the order of a new file's lines.
extern const std::vector<Action> ACTIONS;
extern const std::set<std::string> GLOBAL_IDS;
extern const std::set<std::string> HOLD_IDS;  // flagged "hold" or "mouse"
extern const std::set<std::string> SIM_IDS;   // actions that post key presses for the controller

// The controller layout written into a new file and used to fill gaps: (action id, controller name).
struct PadDefault {
    std::string_view action;
    std::string_view name;
};
extern const std::vector<PadDefault> PAD_DEFAULTS;

// The registry row of an action id, or nullptr.
const Action* find_action(std::string_view id);

// ---- Parsed bindings ----
enum class TargetKind { key, mouse, pad_buttons, pad_axis };

struct Target {
    TargetKind kind = TargetKind::key;
    int code = 0;        // key code, button number, first controller button or axis
    int code2 = -1;      // the second button of a chord (code < code2), else -1
    bool operator==(const Target&) const = default;
};

struct Binding {
    std::string_view action;        // an id of ACTIONS
    std::optional<Target> target;   // none: the action is present but unbound
    int mod = MOD_NONE;             // keyboard and mouse targets only
};

// A value of the file (trimmed) parsed by the token grammar; none when it binds nothing.
std::optional<std::pair<Target, int>> parse_value(std::string_view value);

// The file's default location: "keyconfig.ini" in the program folder.
std::string default_path();

// Reads (or writes and heals) the bindings file and replaces every lookup table.
void load(const std::string& path = default_path());
// The bindings of the last load, in the order the tables were built from.
const std::vector<Binding>& bindings();

// ---- Resolution (runs for every event; hash lookups) ----
// The action bound to the key with exactly the held modifiers.
std::optional<std::string_view> resolve(int key, int mod_state);
// The hold actions bound to the key with any modifier.
std::vector<std::string_view> release_actions(int key);
// The action bound to the button (or wheel step) with exactly the held modifiers.
std::optional<std::string_view> resolve_mouse(int button, int mod_state);
// Every action bound to the button with any modifier.
std::vector<std::string_view> mouse_release_actions(int button);
// The stick axis (SDL_GameControllerAxis) bound to the action.
std::optional<int> pad_axis(std::string_view action);
// The actions the held controller buttons make active: held chords first, consuming their buttons,
// then single buttons not consumed and not held back.
std::set<std::string_view> pad_active_actions(const std::set<int>& held, const std::set<int>& hold_back = {});
std::set<int> pad_chord_buttons();
bool pad_chord_satisfied(int button, const std::set<int>& held);
// The conflict sentences of the last load (localised), keyboard first, then mouse and controller.
std::vector<std::string> conflicts();

// ---- The controls menu's operations ----
// The action's default binding as file text ("A+", "MOUSE1", "" when unbound by default).
std::string default_token_for(std::string_view action);
// Tokens from a captured input; none when it cannot be bound (or is a lone modifier key).
std::optional<std::string> token_from_key(int key, int mod_state);
std::optional<std::string> token_from_mouse(int button, int mod_state);
std::string token_from_wheel(int step, int mod_state);
std::optional<std::string> token_from_pad_buttons(const std::vector<int>& buttons);
// The spoken name of a token, fixed English ("Shift plus A", "left mouse button", "unassigned").
std::string token_display(std::string_view token);

struct BindingRow {
    std::string action;  // the action id
    std::string label;   // the registry's label without its colon
    std::string token;   // the line's value, trimmed
};
// One row per binding line of the file, in file order; none when the file cannot be read.
std::vector<BindingRow> menu_rows(const std::string& path = default_path());

// A canonical binding: two tokens bind the same input exactly when these are equal.
struct Canonical {
    Target target;
    int mod = MOD_NONE;
    bool operator==(const Canonical&) const = default;
};
std::optional<Canonical> binding_canonical(std::string_view token);
// Replaces the file's binding lines in order with the rows (action id, token) and hands the file to the
// writer of the player's files (systems/file_writer.h); the bindings of the new lines are in force at
// once, whatever becomes of the write. `then` hears on the main thread how it ended: 0, or a failure
// (said on the console too). A file that cannot be read is left as it is: the rows are in force for
// this run, and `then` hears a failure at once.
void write_menu_rows(const std::vector<std::pair<std::string, std::string>>& rows,
                     const std::string& path = default_path(), std::function<void(int err)> then = {});

// The stick bindings the game object's primary tick reads: the program registers this table and the game
// object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&keyconfig::pad_axis) pad_axis;
    decltype(&keyconfig::default_path) default_path;
    decltype(&keyconfig::load) load;
    decltype(&keyconfig::conflicts) conflicts;
    decltype(&keyconfig::resolve) resolve;
    decltype(&keyconfig::release_actions) release_actions;
    decltype(&keyconfig::resolve_mouse) resolve_mouse;
    decltype(&keyconfig::mouse_release_actions) mouse_release_actions;
    decltype(&keyconfig::pad_active_actions) pad_active_actions;
    decltype(&keyconfig::pad_chord_buttons) pad_chord_buttons;
    decltype(&keyconfig::pad_chord_satisfied) pad_chord_satisfied;
};
const Api& api();

}  // namespace keyconfig
