/*
 * Turns the player's text file of "Action name: KEY" lines into lookup tables that answer which
 * action a key, mouse button or controller button stands for, and writes that file back when it is
 * absent, incomplete or edited. The fixed registry ACTIONS supplies ids, labels and defaults;
 * lines are matched to it by label and their values parsed by `parse_value`. `load` and
 * `write_menu_rows` both end in `apply_bindings`, which rebuilds `tables_` from `bindings_`. The
 * resolvers read just `tables_`, so they find nothing until a first load has run. Earlier lines
 * win: of several actions on one input the first acts and the rest are reported as a conflict.
 */
#include "systems/keyconfig.h"

#include <SDL.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>
#include <unordered_map>

#include "config.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/text.h"

namespace keyconfig {
namespace {

// The literal form of an Action, so the list below can be constexpr. The label has to end in a
// colon, because `label_index` and `label_without_colon` cut off its last character without
// looking at it.
struct Row {
    const char* id;
    const char* label;
    // The bare key name without a modifier suffix, or "" for an action that starts unbound.
    // `default_token_for` adds the suffix from `mod`: "A" with MOD_SHIFT is written "A+".
    const char* token;
    int mod;
    Flag flag;
};

// The actions written out one by one, in file order.
constexpr Row LISTED_ROWS[] = {
    {"fire", "Fire weapon:", "MOUSE1", MOD_NONE, Flag::mouse},
    {"bayonet", "Bayonet stab:", "MOUSE1", MOD_SHIFT, Flag::mouse},
    {"move_forward", "Move forward:", "MOUSE2", MOD_NONE, Flag::mouse},
    {"screen_reader", "Change screen reader:", "TAB", MOD_NONE, Flag::global},
    {"music_up", "Increase background music volume:", "PGUP", MOD_NONE, Flag::global},
    {"music_down", "Decrease background music volume:", "PGDN", MOD_NONE, Flag::global},
    {"move_back", "Move backward:", "S", MOD_NONE, Flag::hold},
    {"step_left", "Side step left:", "A", MOD_NONE, Flag::hold},
    {"step_right", "Side step right:", "D", MOD_NONE, Flag::hold},
    {"turn_left_45", "Rotate 45 degrees left:", "A", MOD_SHIFT, Flag::none},
    {"turn_right_45", "Rotate 45 degrees right:", "D", MOD_SHIFT, Flag::none},
    {"turn_left_90", "Rotate 90 degrees left:", "A", MOD_CTRL, Flag::none},
    {"turn_right_90", "Rotate 90 degrees right:", "D", MOD_CTRL, Flag::none},
    {"turn_left_15", "Rotate 15 degrees left:", "", MOD_NONE, Flag::none},
    {"turn_right_15", "Rotate 15 degrees right:", "", MOD_NONE, Flag::none},
    {"turn_180", "Rotate to face backwards:", "S", MOD_SHIFT, Flag::none},
    {"rotate_rate_left", "Rotate by rate left:", "", MOD_NONE, Flag::hold},
    {"rotate_rate_right", "Rotate by rate right:", "", MOD_NONE, Flag::hold},
    {"rotate_rate_stick", "Rotate by rate (stick):", "", MOD_NONE, Flag::none},
    {"toggle_speed", "Toggle movement speed:", "W", MOD_SHIFT, Flag::none},
    {"speed_sneak", "Set speed to sneak:", "F1", MOD_NONE, Flag::none},
    {"speed_walk", "Set speed to walk:", "F2", MOD_NONE, Flag::none},
    {"speed_run", "Set speed to run:", "F3", MOD_NONE, Flag::none},
    {"walk_lock", "Toggle walk lock:", "L", MOD_NONE, Flag::none},
    {"radar_fwd", "Forward short range radar:", "UP", MOD_NONE, Flag::none},
    {"radar_right", "Right short range radar:", "RIGHT", MOD_NONE, Flag::none},
    {"radar_back", "Backward short range radar:", "DOWN", MOD_NONE, Flag::none},
    {"radar_left", "Left short range radar:", "LEFT", MOD_NONE, Flag::none},
    {"radar_fwd_long", "Forward long range radar:", "UP", MOD_SHIFT, Flag::none},
    {"radar_right_long", "Right long range radar:", "RIGHT", MOD_SHIFT, Flag::none},
    {"radar_back_long", "Backward long range radar:", "DOWN", MOD_SHIFT, Flag::none},
    {"radar_left_long", "Left long range radar:", "LEFT", MOD_SHIFT, Flag::none},
    {"ring_radar", "Area short range radar:", "E", MOD_NONE, Flag::none},
    {"ring_radar_q", "Area radar alternate:", "Q", MOD_NONE, Flag::none},
    {"long_radar", "Toggle long range radar:", "E", MOD_SHIFT, Flag::none},
    {"radar_mute", "Silence radars:", "SPACE", MOD_NONE, Flag::none},
    {"voice_talk", "Push to talk:", "F", MOD_NONE, Flag::hold},
    {"voice_monitor", "Mic test:", "F", MOD_CTRL, Flag::none},
    {"quick_voice", "Quick voice:", "", MOD_NONE, Flag::none},
    {"mute_speaker", "Mute last speaker:", "M", MOD_NONE, Flag::none},
    {"announce_zone", "Current location:", "V", MOD_NONE, Flag::none},
    {"announce_coords", "Current coordinates:", "V", MOD_SHIFT, Flag::none},
    {"announce_weapon", "Announce ammo:", "Z", MOD_NONE, Flag::none},
    {"announce_health", "Announce health:", "X", MOD_NONE, Flag::none},
    {"announce_stamina", "Announce stamina:", "", MOD_NONE, Flag::none},
    {"announce_nav", "Navigation prompt:", "W", MOD_NONE, Flag::none},
    {"announce_kills", "Announce kills:", "C", MOD_NONE, Flag::none},
    {"announce_pending", "Announce pending:", "C", MOD_SHIFT, Flag::none},
    {"read_resource", "Read carried resource:", "Q", MOD_SHIFT, Flag::none},
    {"zombies_ahead", "Zombies ahead:", "N", MOD_NONE, Flag::none},
    {"zombies_behind", "Zombies behind:", "N", MOD_SHIFT, Flag::none},
    {"burrow", "Burrow or unburrow:", "Y", MOD_NONE, Flag::none},
    {"steps_up", "Increase player footstep volume:", "", MOD_NONE, Flag::none},
    {"steps_down", "Decrease player footstep volume:", "", MOD_NONE, Flag::none},
    {"steps2_up", "Increase your footstep volume:", "H", MOD_NONE, Flag::none},
    {"steps2_down", "Decrease your footstep volume:", "H", MOD_SHIFT, Flag::none},
    {"steps3_up", "Increase zombie footstep volume:", "J", MOD_NONE, Flag::none},
    {"steps3_down", "Decrease zombie footstep volume:", "J", MOD_SHIFT, Flag::none},
    {"attack_up", "Increase zombie attack volume:", "", MOD_NONE, Flag::none},
    {"attack_down", "Decrease zombie attack volume:", "", MOD_NONE, Flag::none},
    {"toggle_rumble", "Toggle rumble:", "", MOD_NONE, Flag::none},
    {"open_beacons_menu", "Open beacons menu:", "", MOD_NONE, Flag::none},
    {"open_mutes_menu", "Open mute menu:", "", MOD_NONE, Flag::none},
    {"place_beacon", "Place beacon:", "", MOD_NONE, Flag::none},
    {"set_fav1", "Set favorite weapon #1:", "", MOD_NONE, Flag::none},
    {"switch_fav1", "Switch to favorite weapon #1:", "", MOD_NONE, Flag::none},
    {"set_fav2", "Set favorite weapon #2:", "", MOD_NONE, Flag::none},
    {"switch_fav2", "Switch to favorite weapon #2:", "", MOD_NONE, Flag::none},
    {"fire_mode", "Toggle fire mode:", "G", MOD_NONE, Flag::none},
    {"weapon_mode", "Toggle weapon mode:", "T", MOD_NONE, Flag::none},
    {"weapon_next_in_cat", "Cycle next within category:", "", MOD_NONE, Flag::none},
    {"weapon_prev_in_cat", "Cycle previous within category:", "", MOD_NONE, Flag::none},
    {"weapon_next_cat", "Cycle next category:", "", MOD_NONE, Flag::none},
    {"weapon_prev_cat", "Cycle previous category:", "", MOD_NONE, Flag::none},
    {"reload", "Reload:", "R", MOD_NONE, Flag::none},
    {"unload", "Unload a weapon:", "R", MOD_SHIFT, Flag::none},
    {"beacon_helper", "Beacon helper:", "B", MOD_NONE, Flag::none},
    {"inventory", "Inventory menu:", "I", MOD_NONE, Flag::none},
    {"track_next", "Follow next player:", "K", MOD_NONE, Flag::none},
    {"track_prev", "Follow previous player:", "K", MOD_SHIFT, Flag::none},
    {"track_ping", "Ping Follow-tracker:", "O", MOD_NONE, Flag::none},
    {"track_loop", "Auto Follow-tracker:", "O", MOD_SHIFT, Flag::none},
    {"track_where", "Tracked player location:", "P", MOD_NONE, Flag::none},
    {"track_walk", "Auto-walk to tracked target:", "P", MOD_SHIFT, Flag::none},
    {"msg_prev", "Prev game message:", "[", MOD_NONE, Flag::none},
    {"msg_next", "Next game message:", "]", MOD_NONE, Flag::none},
    {"msg_first", "First game message:", "[", MOD_SHIFT, Flag::none},
    {"msg_last", "Last game message:", "]", MOD_SHIFT, Flag::none},
    {"chat_prev", "Next online message:", ",", MOD_NONE, Flag::none},
    {"chat_next", "Prev online message:", ".", MOD_NONE, Flag::none},
    {"chat_open", "Online chat:", "/", MOD_NONE, Flag::none},
    {"who_online", "See who is online:", "/", MOD_SHIFT, Flag::none},
    {"radio_toggle", "Toggle radio:", "/", MOD_ALT, Flag::none},
    {"interact", "Open menu in Safe zone:", "ENTER", MOD_NONE, Flag::none},
    {"sim_up", "Simulate up arrow:", "", MOD_NONE, Flag::none},
    {"sim_down", "Simulate down arrow:", "", MOD_NONE, Flag::none},
    {"sim_left", "Simulate left arrow:", "", MOD_NONE, Flag::none},
    {"sim_right", "Simulate right arrow:", "", MOD_NONE, Flag::none},
    {"sim_enter", "Simulate Enter:", "", MOD_NONE, Flag::none},
    {"sim_escape", "Simulate Escape:", "", MOD_NONE, Flag::none},
    {"sim_shift", "Simulate Shift:", "", MOD_NONE, Flag::hold},
    {"walk_stick", "Move and strafe (stick):", "", MOD_NONE, Flag::none},
};

// Weapon classes in class order, each with its default key.
constexpr std::pair<const char*, const char*> CLASS_KEYS[] = {
    {"Field kit", "~"},   {"Melee", "1"},        {"Pistol", "2"},   {"Shotgun", "3"},
    {"Sport Rifle", "4"}, {"SMG", "5"},          {"Assault Rifle", "6"}, {"Archery", "7"},
    {"Combustion", "8"},  {"Sniper Rifle", "9"}, {"Machine gun", "0"},   {"Explosive", "-"},
};
// One beacon-base and one beacon action per nearest-beacon slot (map::MAX_BEACONS). Default keys
// (with Shift) of the first beacon-base and beacon slots; later slots are unbound.
constexpr const char* BEACON_BASE_KEYS[] = {"~", "1", "2"};
// "+" is the name of the key whose code is SDLK_EQUALS. With Shift its binding is written "++",
// which `parse_value` reads back by cutting one "+" as the suffix and looking up the other as the
// key.
constexpr const char* BEACON_KEYS[] = {"3", "4", "5", "6", "7", "8", "9", "0", "-", "+"};

// The order of the rows is the order of lines in a new file and of the indices in `label_index`
// and `id_index`: listed actions, weapon classes, beacon bases, then beacons.
std::vector<Action> build_actions() {
    std::vector<Action> rows;
    for (const Row& r : LISTED_ROWS) rows.push_back({r.id, r.label, r.token, r.mod, r.flag});
    for (const auto& [name, key] : CLASS_KEYS) {
        // Ids are derived from the class name, so renaming a class changes its id: "Field kit"
        // becomes "cls_field_kit" and "SMG" becomes "cls_smg".
        std::string id = "cls_" + text::lower(name);
        std::replace(id.begin(), id.end(), ' ', '_');
        const std::string label = std::string_view(name) == "Field kit" ? "Equip Field kit:"
                                                                         : "Equip " + std::string(name) + " class:";
        rows.push_back({id, label, key, MOD_NONE, Flag::none});
    }
    for (int n = 1; n <= map::MAX_BEACONS; ++n) {
        // Slots past the end of the key array get an empty token and no modifier, and the array is
        // not indexed for them. With three base keys, slot 3 takes index 2 and slot 4 is unbound.
        const bool bound = n <= static_cast<int>(std::size(BEACON_BASE_KEYS));
        rows.push_back({"beacon_base_" + std::to_string(n), "Beacon base " + std::to_string(n) + ":",
                        bound ? BEACON_BASE_KEYS[n - 1] : "", bound ? MOD_SHIFT : MOD_NONE, Flag::none});
    }
    for (int n = 1; n <= map::MAX_BEACONS; ++n) {
        const bool bound = n <= static_cast<int>(std::size(BEACON_KEYS));
        rows.push_back({"beacon_" + std::to_string(n), "Beacon " + std::to_string(n) + ":",
                        bound ? BEACON_KEYS[n - 1] : "", bound ? MOD_SHIFT : MOD_NONE, Flag::none});
    }
    return rows;
}

// Collects the ids whose flag is among `flags`. It takes the rows as a parameter rather than
// reading ACTIONS, and the result is ordered by id, not by registry order.
std::set<std::string> ids_flagged(const std::vector<Action>& rows, std::initializer_list<Flag> flags) {
    std::set<std::string> ids;
    for (const Action& a : rows)
        if (std::find(flags.begin(), flags.end(), a.flag) != flags.end()) ids.insert(a.id);
    return ids;
}

// ---- Token names ----

struct Name {
    // A view, not a copy: the characters must outlive the table. That holds for string literals
    // and for the static arrays used in `named_keys`.
    std::string_view token;
    int code;
};

// Named keyboard keys. The first name of a code is the one the program writes.
const std::vector<Name>& named_keys() {
    // Built on the first call and kept for the run. Both directions use it: `key_or_mouse`
    // searches by name, `target_token` by code.
    static const std::vector<Name> names = [] {
        // Order matters where one code has two names. Keypad multiply is listed as "#*" before
        // "*", so either is read from a file but "#*" is what gets written.
        std::vector<Name> v = {
            {"ENTER", SDLK_RETURN},      {"TAB", SDLK_TAB},          {"SPACE", SDLK_SPACE},
            {"BKSP", SDLK_BACKSPACE},    {"DELETE", SDLK_DELETE},    {"HOME", SDLK_HOME},
            {"END", SDLK_END},           {"PGUP", SDLK_PAGEUP},      {"PGDN", SDLK_PAGEDOWN},
            {"UP", SDLK_UP},             {"DOWN", SDLK_DOWN},        {"LEFT", SDLK_LEFT},
            {"RIGHT", SDLK_RIGHT},       {"SHIFT", SDLK_LSHIFT},     {"~", SDLK_BACKQUOTE},
            {"-", SDLK_MINUS},           {"+", SDLK_EQUALS},         {"/", SDLK_SLASH},
            {",", SDLK_COMMA},           {".", SDLK_PERIOD},         {"\\", SDLK_BACKSLASH},
            {"[", SDLK_LEFTBRACKET},     {"]", SDLK_RIGHTBRACKET},   {";", SDLK_SEMICOLON},
            {"'", SDLK_QUOTE},           {"#*", SDLK_KP_MULTIPLY},   {"*", SDLK_KP_MULTIPLY},
            {"#+", SDLK_KP_PLUS},        {"#-", SDLK_KP_MINUS},      {"#.", SDLK_KP_PERIOD},
            {"#/", SDLK_KP_DIVIDE},
        };
        // Static because the entries of `v` keep views into these strings. With a plain local
        // array the views would dangle as soon as the lambda returned. The same goes for
        // `f_names`.
        static const std::string kp_digits[] = {"#0", "#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9"};
        constexpr SDL_Keycode kp_codes[] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                            SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
        for (int d = 0; d < 10; ++d) v.push_back({kp_digits[d], kp_codes[d]});
        static const std::string f_names[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
        constexpr SDL_Keycode f_codes[] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4,  SDLK_F5,  SDLK_F6,
                                           SDLK_F7, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
        for (int f = 0; f < 12; ++f) v.push_back({f_names[f], f_codes[f]});
        return v;
    }();
    return names;
}

// Mouse tokens; SDL numbers the right button 3 and the middle one 2.
constexpr Name MOUSE_NAMES[] = {
    {"MOUSE1", SDL_BUTTON_LEFT}, {"MOUSE2", SDL_BUTTON_RIGHT}, {"MOUSE3", SDL_BUTTON_MIDDLE},
    {"MOUSE4", 4}, {"MOUSE5", 5}, {"MOUSE6", 6}, {"MOUSE7", 7}, {"MOUSE8", 8}, {"MOUSE9", 9},
    {"MWHEELUP", MWHEEL_UP}, {"MWHEELDOWN", MWHEEL_DOWN},
};

// Controller buttons in SDL GameController numbering, then the trigger pseudo buttons.
constexpr Name PAD_BUTTON_NAMES[] = {
    {"A", SDL_CONTROLLER_BUTTON_A},
    {"B", SDL_CONTROLLER_BUTTON_B},
    {"X", SDL_CONTROLLER_BUTTON_X},
    {"Y", SDL_CONTROLLER_BUTTON_Y},
    {"BACK", SDL_CONTROLLER_BUTTON_BACK},
    {"GUIDE", SDL_CONTROLLER_BUTTON_GUIDE},
    {"START", SDL_CONTROLLER_BUTTON_START},
    {"L3", SDL_CONTROLLER_BUTTON_LEFTSTICK},
    {"R3", SDL_CONTROLLER_BUTTON_RIGHTSTICK},
    {"LB", SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"RB", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"UP", SDL_CONTROLLER_BUTTON_DPAD_UP},
    {"DOWN", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
    {"LEFT", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {"RIGHT", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {"LT", PAD_TRIGGER_LEFT},
    {"RT", PAD_TRIGGER_RIGHT},
};
// Axis names are kept apart from button names since the two SDL numberings overlap: axis LEFTX and
// button A are both 0. The target's kind tells them apart afterwards.
constexpr Name PAD_AXIS_NAMES[] = {
    {"LX", SDL_CONTROLLER_AXIS_LEFTX},
    {"LY", SDL_CONTROLLER_AXIS_LEFTY},
    {"RX", SDL_CONTROLLER_AXIS_RIGHTX},
    {"RY", SDL_CONTROLLER_AXIS_RIGHTY},
};

// The comparison is exact, including case. Controller names therefore pass through `pad_name_key`
// first, while mouse tokens have to be written in capitals.
template <std::size_t N>
std::optional<int> code_of(const Name (&names)[N], std::string_view token) {
    for (const Name& n : names)
        if (n.token == token) return n.code;
    return std::nullopt;
}
// The reverse search. No result means the code has no name that could be written to the file, and
// the capture functions then refuse or drop the input.
template <std::size_t N>
std::optional<std::string_view> name_of(const Name (&names)[N], int code) {
    for (const Name& n : names)
        if (n.code == code) return n.token;
    return std::nullopt;
}

// A keyboard or mouse token, matched whole: letters in either case, everything else exactly.
std::optional<Target> key_or_mouse(std::string_view token) {
    // SDL gives letter and digit keys the code of their ASCII character, lower case for letters,
    // so the code is computed: "d" and "D" both give SDLK_a + 3. Other single characters, such as
    // "+" or "[", fall through to the named keys.
    if (token.size() == 1) {
        const char c = token[0];
        if (c >= 'a' && c <= 'z') return Target{TargetKind::key, SDLK_a + (c - 'a')};
        if (c >= 'A' && c <= 'Z') return Target{TargetKind::key, SDLK_a + (c - 'A')};
        if (c >= '0' && c <= '9') return Target{TargetKind::key, SDLK_0 + (c - '0')};
    }
    for (const Name& n : named_keys())
        if (n.token == token) return Target{TargetKind::key, n.code};
    if (auto b = code_of(MOUSE_NAMES, token)) return Target{TargetKind::mouse, *b};
    return std::nullopt;
}

// The name the program writes for a keyboard or mouse target.
std::string target_token(const Target& t) {
    if (t.kind == TargetKind::mouse) {
        auto n = name_of(MOUSE_NAMES, t.code);
        return n ? std::string(*n) : std::string();
    }
    // The inverse of the arithmetic in `key_or_mouse`: letters come out in upper case, and a digit
    // key's code is already its character.
    if (t.code >= SDLK_a && t.code <= SDLK_z) return std::string(1, static_cast<char>('A' + (t.code - SDLK_a)));
    if (t.code >= SDLK_0 && t.code <= SDLK_9) return std::string(1, static_cast<char>(t.code));
    for (const Name& n : named_keys())
        if (n.code == t.code) return std::string(n.token);
    // An empty result means the key has no token. `token_from_key` uses this as the sign to try
    // the key's SDL name instead.
    return {};
}

// Expects a single modifier. MOD_NONE or a combination yields 0, which `default_token_for` takes
// as no suffix.
char mod_suffix_char(int mod) {
    switch (mod) {
        case MOD_SHIFT: return '+';
        case MOD_CTRL: return '-';
        case MOD_ALT: return '=';
        default: return 0;
    }
}

// The suffix of one held modifier for a captured token: Shift before Ctrl before Alt.
std::string capture_suffix(int mod_state) {
    // KMOD_SHIFT, KMOD_CTRL and KMOD_ALT each cover the left and the right key. The file's grammar
    // has room for one suffix, so with Shift and Ctrl both held the token gets "+" alone.
    if (mod_state & KMOD_SHIFT) return "+";
    if (mod_state & KMOD_CTRL) return "-";
    if (mod_state & KMOD_ALT) return "=";
    return {};
}

// Modifier mask of the media layer's raw state; GUI keys, Num Lock, Caps Lock and Mode are ignored.
int modifier_mask(int mod_state) {
    // Unlike `capture_suffix`, this keeps every held modifier. Shift and Ctrl together give a mask
    // that no parsed value has, so such a press matches no binding.
    int mask = MOD_NONE;
    if (mod_state & KMOD_SHIFT) mask |= MOD_SHIFT;
    if (mod_state & KMOD_CTRL) mask |= MOD_CTRL;
    if (mod_state & KMOD_ALT) mask |= MOD_ALT;
    return mask;
}

// One binding covers both Enter keys.
int normalise_key(int key) { return key == SDLK_KP_ENTER ? SDLK_RETURN : key; }

// The names inside every bracketed group of a value ("[A] x [B]" gives "A", "B").
std::vector<std::string_view> bracket_groups(std::string_view value) {
    std::vector<std::string_view> groups;
    std::size_t i = 0;
    while ((i = value.find('[', i)) != std::string_view::npos) {
        // The search for the end starts after the bracket that opened the group. The returned
        // names are views into `value`, so they live no longer than its text.
        const std::size_t close = value.find(']', i + 1);
        // A bracket that is never closed ends the scan, and the groups found before it are kept:
        // "[A][B" gives just "A".
        if (close == std::string_view::npos) break;
        groups.push_back(value.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    return groups;
}

// A controller name as matched: blanks removed, upper case.
std::string pad_name_key(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '\t') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

// ---- The file ----

constexpr std::string_view HEADER[] = {
    "// Tarrowby 2 key bindings.  One binding per line:  Action name: KEY   (a line without a colon, or "
    "starting with //, is a comment.)",
    "// Add + for Shift, - for Ctrl, = for Alt  (example:  Rotate 45 degrees left:A+).  Bind the SAME action "
    "on several lines to give it multiple keys.",
    "// Keyboard keys: letters, digits, punctuation, F1-F12, numpad #0-#9 #+ #- #. #* #/, and ENTER TAB SPACE "
    "BKSP DELETE HOME END PGUP PGDN UP DOWN LEFT RIGHT SHIFT.  Mouse: MOUSE1-MOUSE9 (1=left, 2=right, "
    "3=middle) and the wheel MWHEELUP / MWHEELDOWN.",
    "// Gamepad buttons (in brackets): [A] [B] [X] [Y] [LB] [RB] [LT] [RT] [L3] [R3] [UP] [DOWN] [LEFT] "
    "[RIGHT] [BACK] [START] [GUIDE].  Two on one line = a chord (both held together), e.g.  Side step "
    "left:[DOWN][LEFT].",
    "",
};
// The phrases of the header's comment lines, in lower case, this version's and earlier ones'.
constexpr std::string_view HEADER_SIGS[] = {"key bindings",  "for shift",     "without a colon", "reorder freely",
                                            "keyboard keys", "mouse buttons", "gamepad buttons"};
// These three markers head the sections that `rewrite_preserving` generates. They start with "//"
// so that `split_command` takes them for comments, and old copies are recognised by exact text: a
// changed wording would leave markers from existing files in place as if the player had written
// them.
constexpr std::string_view ADDED_HEADER = "// --- Added automatically (new features) ---";
constexpr std::string_view PAD_DEFAULTS_HEADER = "// --- Controller defaults (added automatically; edit/remove freely) ---";
constexpr std::string_view UNKNOWN_HEADER = "// --- Unrecognized commands (ignored; from another version) ---";

bool is_blank(std::string_view line) { return text::strip(line).empty(); }

// Lets a rewrite drop the old section markers before it adds fresh ones; otherwise they would pile
// up with each rewrite.
bool is_marker(std::string_view line) {
    const std::string_view t = text::strip(line);
    return t == ADDED_HEADER || t == PAD_DEFAULTS_HEADER || t == UNKNOWN_HEADER;
}

// One of this version's header comment lines, wherever it stands (a copy of the header further down).
bool is_header_line(std::string_view line) {
    const std::string_view t = text::strip(line);
    // HEADER ends with an empty entry, so blank lines must be ruled out first. Without that test a
    // blank line below the header would count as a stray header line, and `take_lines` would
    // rewrite the file on every load that found one.
    return !t.empty() && std::find(std::begin(HEADER), std::end(HEADER), t) != std::end(HEADER);
}

// Looser than `is_header_line`: one phrase is enough, so that an older wording is recognised too.
// A player's comment may contain such a phrase as well, which is why it is applied just to the top
// of the file.
bool has_header_phrase(std::string_view line) {
    const std::string_view t = text::strip(line);
    if (!t.starts_with("//")) return false;
    const std::string low = text::lower(t);
    for (std::string_view sig : HEADER_SIGS)
        if (low.find(sig) != std::string::npos) return true;
    return false;
}

// The comment lines at the top of the file that carry a header phrase: the header of this version or
// an earlier one, which a rewrite replaces. Below them a comment is the player's, whatever it says.
std::size_t leading_header_lines(const std::vector<std::string>& lines) {
    // Stops at the first line without a phrase. The blank line that closes the header is such a
    // line; it is left to the trimming in `rewrite_preserving`.
    std::size_t n = 0;
    while (n < lines.size() && has_header_phrase(lines[n])) ++n;
    return n;
}

// A command line's label (lower case) and value; none for a comment.
struct Command {
    // Stripped of surrounding blanks and lower-cased to match the keys of `label_index`, so the
    // player may write a label in any case.
    std::string label;
    // Keeps its case. Empty for a line such as "Quick voice:", which leaves the action unbound on
    // purpose.
    std::string value;
};
std::optional<Command> split_command(std::string_view line) {
    // Comments are ruled out before the colon is looked for, because the header's own comment
    // lines contain colons.
    if (text::strip(line).starts_with("//")) return std::nullopt;
    // The first colon splits the line; any later one belongs to the value. " Fire Weapon : MOUSE1
    // " gives the label "fire weapon" and the value "MOUSE1".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return Command{text::lower(text::strip(line.substr(0, colon))), std::string(text::strip(line.substr(colon + 1)))};
}

// Registry index by label (lower case, without the colon) and by id.
const std::unordered_map<std::string, std::size_t>& label_index() {
    // Filled once, on first use. It must not be called before ACTIONS has been initialised, or it
    // would stay empty for the whole run.
    static const std::unordered_map<std::string, std::size_t> index = [] {
        std::unordered_map<std::string, std::size_t> m;
        for (std::size_t i = 0; i < ACTIONS.size(); ++i) {
            const std::string& l = ACTIONS[i].label;
            // The last character, the colon, is cut off to match what `split_command` produces.
            // `emplace` keeps the first entry, so if two actions shared a label, the later one
            // could not be reached from the file.
            m.emplace(text::lower(std::string_view(l).substr(0, l.size() - 1)), i);
        }
        return m;
    }();
    return index;
}
const std::unordered_map<std::string_view, std::size_t>& id_index() {
    // The keys are views of the ids inside ACTIONS. That is sound because ACTIONS is const and is
    // not resized after it has been built. As with `label_index`, the first call must come after
    // ACTIONS is ready.
    static const std::unordered_map<std::string_view, std::size_t> index = [] {
        std::unordered_map<std::string_view, std::size_t> m;
        for (std::size_t i = 0; i < ACTIONS.size(); ++i) m.emplace(ACTIONS[i].id, i);
        return m;
    }();
    return index;
}

// The binding line's action, or nullptr for a comment or an unrecognised line.
const Action* binding_action(const std::optional<Command>& cmd) {
    if (!cmd) return nullptr;
    auto it = label_index().find(cmd->label);
    return it == label_index().end() ? nullptr : &ACTIONS[it->second];
}

std::string label_without_colon(const Action& a) { return a.label.substr(0, a.label.size() - 1); }

Binding default_binding(const Action& a) {
    Binding b{a.id, std::nullopt, MOD_NONE};
    // Goes through the written token rather than the registry fields, so a default in memory is
    // exactly what its line in the file would parse to. An action without a default key keeps an
    // empty target.
    if (auto p = parse_value(default_token_for(a.id))) {
        b.target = p->first;
        b.mod = p->second;
    }
    return b;
}

// Builds the binding by parsing the same "[NAME]" text that `pad_default_line` writes. The lookup
// is dereferenced directly, so the action of `pd` must be in the registry.
Binding pad_default_binding(const PadDefault& pd) {
    const Action* a = find_action(pd.action);
    auto p = parse_value("[" + std::string(pd.name) + "]");
    return Binding{a->id, p ? std::optional<Target>(p->first) : std::nullopt, MOD_NONE};
}

std::string pad_default_line(const PadDefault& pd) {
    return find_action(pd.action)->label + "[" + std::string(pd.name) + "]";
}

// A bindings file has a line per binding, a few kilobytes even with every action bound several times
// and commented; a larger file is damaged and is not read (the defaults apply, the file is kept).
constexpr std::size_t MAX_FILE_BYTES = 1u << 20;

// Returns none when the file cannot be read or exceeds the size limit.
std::optional<std::string> read_file(const std::string& path) {
    auto read = files::read_capped(path, {.max_bytes = MAX_FILE_BYTES, .tag = "[keyconfig]"});
    if (!read.bytes) return std::nullopt;
    return text::decode_utf8_replace(*read.bytes);
}

// None means the file could not be read, which is not the same as a file without bindings: callers
// must not treat it as a reason to overwrite what is there.
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    auto content = read_file(path);
    if (!content) return std::nullopt;
    return text::split_lines(*content);
}

// Hands the lines to the writer of the player's files, each ended with a line feed; `then` hears on the
// main thread how the write ended. A failure leaves one console line.
void safe_write(const std::string& path, const std::vector<std::string>& lines,
                std::function<void(int err)> then = {}) {
    std::string out;
    for (const std::string& l : lines) {
        out += l;
        out += '\n';
    }
    // A failed write leaves the old file whole: a file cut short would read as the defaults.
    file_writer::save({.path = path,
                       .bytes = std::move(out),
                       .before = {},
                       .after =
                           [path](int err) {
                               // The path is captured by value so that the message does not depend
                               // on the caller's string still existing when the callback runs. An
                               // `err` of zero means the write succeeded.
                               if (!err) return;
                               console::linef("[keyconfig] could not write %s: %s", path.c_str(),
                                              std::system_category().message(err).c_str());
                           },
                       .then = std::move(then)});
}

// Every action gets a line, unbound ones included ("Rotate 15 degrees left:"), so the player can
// see what may be bound and the next load finds no action missing.
void write_new_file(const std::string& path) {
    std::vector<std::string> lines(std::begin(HEADER), std::end(HEADER));
    for (const Action& a : ACTIONS) lines.push_back(a.label + default_token_for(a.id));
    lines.emplace_back();
    lines.emplace_back(PAD_DEFAULTS_HEADER);
    for (const PadDefault& pd : PAD_DEFAULTS) lines.push_back(pad_default_line(pd));
    safe_write(path, lines);
}

// ---- Lookup tables ----

std::uint64_t slot_key(int code, int mask) {
    // Packs key and modifiers into one number, with the low three bits for the mask, which must
    // therefore stay below 8. The A key (97) without modifiers gives 97 * 8 = 776. The result is
    // 64 bits wide because codes such as SDLK_UP have bit 30 set, and the step through uint32_t
    // keeps a negative code from spreading its sign into the upper half.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(code)) << 3) | static_cast<std::uint64_t>(mask);
}

// Everything the resolvers need, derived from the bindings and replaced as a whole by
// `apply_bindings`. The tables hold views of action ids, so the text of those ids must outlive
// them.
struct Tables {
    // From `slot_key` to the action that wins that key and modifier combination.
    std::unordered_map<std::uint64_t, std::string_view> key_binding;
    // From the key code alone, without modifiers, to the hold and mouse actions that may have been
    // started by it.
    std::unordered_map<int, std::vector<std::string_view>> hold_by_key;
    std::unordered_map<std::uint64_t, std::string_view> mouse_binding;
    std::unordered_map<int, std::vector<std::string_view>> mouse_release;
    std::unordered_map<int, std::string_view> pad_singles;
    // Buttons of a chord in ascending order, as `parse_value` stores them.
    std::vector<std::pair<std::pair<int, int>, std::string_view>> pad_chords;
    // Runs the other way from the other tables, from action to axis, because the caller asks for
    // the axis of a given action.
    std::unordered_map<std::string_view, int> pad_axes;
    std::vector<std::string> conflicts;
};

// Changed by `apply_bindings` alone, and always together with `bindings_`, from which it is
// derived.
Tables tables_;
// The bindings in force, in order: those of the file, then defaults for missing actions, then
// added controller defaults. Unbound actions and losing duplicates are included, which the tables
// leave out.
std::vector<Binding> bindings_;

// Tests the same two flags that make up HOLD_IDS. The id must exist in the registry, since the
// lookup is not checked.
bool lasts_while_held(std::string_view id) {
    const Flag f = find_action(id)->flag;
    return f == Flag::hold || f == Flag::mouse;
}

// Slots grouped in order of first appearance, each with its distinct actions in order.
struct Slot {
    Target target;
    int mod;
    std::vector<std::string_view> actions;
};

// Gives a sentence such as "Key conflict detected. Reload, and, Fire mode." in the language active
// at that moment. The finished text is stored, so after a change of language it stays as it is
// until the bindings are applied again.
std::string conflict_sentence(std::string_view kind_key, std::string_view kind_source, const Slot& slot) {
    std::string actions;
    for (std::size_t i = 0; i < slot.actions.size(); ++i) {
        if (i > 0) actions += ", and, ";
        actions += label_without_colon(*find_action(slot.actions[i]));
    }
    return i18n::t("keyconfig.conflict", "{kind} conflict detected. {actions}.",
                   {{"kind", i18n::t(kind_key, kind_source)}, {"actions", actions}});
}

// Groups the bindings into slots first and fills the tables from the slots afterwards, so that a
// slot's full list of actions is known when its conflict is worded. All of it goes into a local
// Tables that replaces the live one in the last step; an exception on the way leaves the old
// tables in force.
void apply_bindings(const std::vector<Binding>& bindings) {
    Tables t;
    std::vector<Slot> keys, mice, singles, chords;
    auto add = [](std::vector<Slot>& slots, const Target& target, int mod, std::string_view action) {
        for (Slot& s : slots) {
            if (s.target == target && s.mod == mod) {
                // The same action bound twice to one input is not a conflict; it is listed once
                // and so leaves a single action in the slot.
                if (std::find(s.actions.begin(), s.actions.end(), action) == s.actions.end())
                    s.actions.push_back(action);
                return;
            }
        }
        slots.push_back({target, mod, {action}});
    };
    for (const Binding& b : bindings) {
        if (!b.target) continue;
        switch (b.target->kind) {
            case TargetKind::key: add(keys, *b.target, b.mod, b.action); break;
            case TargetKind::mouse: add(mice, *b.target, b.mod, b.action); break;
            case TargetKind::pad_buttons:
                // A negative second code marks a single button. Controller values carry no
                // modifier, so MOD_NONE is passed for all of them and the two comparisons in `add`
                // come down to the buttons.
                add(b.target->code2 < 0 ? singles : chords, *b.target, MOD_NONE, b.action);
                break;
            // The first axis bound to an action is kept. Axes do not pass through the slots, so
            // two actions on one axis are both served and no conflict is reported.
            case TargetKind::pad_axis: t.pad_axes.emplace(b.action, b.target->code); break;
        }
    }
    for (const Slot& s : keys) {
        t.key_binding.emplace(slot_key(s.target.code, s.mod), s.actions[0]);
        // Several slots of one key can add to the same list, since the modifier is not part of
        // this table's key: a hold action on "S" and another on "S+" are both ended by releasing
        // S.
        if (lasts_while_held(s.actions[0])) t.hold_by_key[s.target.code].push_back(s.actions[0]);
        if (s.actions.size() > 1) t.conflicts.push_back(conflict_sentence("keyconfig.kind_key", "Key", s));
    }
    for (const Slot& s : mice) {
        t.mouse_binding.emplace(slot_key(s.target.code, s.mod), s.actions[0]);
        // Added whatever the action's flag is, unlike for keys. With the defaults MOUSE1 holds
        // "fire" and "bayonet", the latter with Shift, and releasing the button returns both.
        t.mouse_release[s.target.code].push_back(s.actions[0]);
        if (s.actions.size() > 1) t.conflicts.push_back(conflict_sentence("keyconfig.kind_mouse", "Mouse", s));
    }
    for (const Slot& s : singles) {
        t.pad_singles.emplace(s.target.code, s.actions[0]);
        if (s.actions.size() > 1)
            t.conflicts.push_back(conflict_sentence("keyconfig.kind_controller", "Controller", s));
    }
    for (const Slot& s : chords) {
        t.pad_chords.push_back({{s.target.code, s.target.code2}, s.actions[0]});
        if (s.actions.size() > 1)
            t.conflicts.push_back(conflict_sentence("keyconfig.kind_controller", "Controller", s));
    }
    tables_ = std::move(t);
}

// Adds the controller layout's bindings whose action has no controller binding yet and whose button
// or axis is still free; returns the file lines of what it added.
std::vector<std::string> gap_fill_pad_defaults(std::vector<Binding>& bindings) {
    // Buttons and axes need separate sets because their numbers overlap: a used axis 0 (LEFTX)
    // must not block button 0 (A).
    std::set<int> used_buttons, used_axes;
    std::set<std::string_view> pad_actions;
    for (const Binding& b : bindings) {
        if (!b.target) continue;
        if (b.target->kind == TargetKind::pad_buttons) {
            used_buttons.insert(b.target->code);
            // Both halves of a chord count as used. A default placed on one of them would also act
            // whenever that button is held without its partner.
            if (b.target->code2 >= 0) used_buttons.insert(b.target->code2);
            pad_actions.insert(b.action);
        } else if (b.target->kind == TargetKind::pad_axis) {
            used_axes.insert(b.target->code);
            pad_actions.insert(b.action);
        }
    }
    std::vector<std::string> added;
    for (const PadDefault& pd : PAD_DEFAULTS) {
        // A player's own choice for the action or for the button rules out the default. If
        // "reload" is bound to [A], its default X is not added, and "sim_enter", whose default is
        // A, is skipped by the test below and stays without a controller binding.
        if (pad_actions.contains(pd.action)) continue;
        const Binding b = pad_default_binding(pd);
        auto& used = b.target->kind == TargetKind::pad_axis ? used_axes : used_buttons;
        if (used.contains(b.target->code)) continue;
        // Recorded at once, so that a later entry of PAD_DEFAULTS for the same button or action is
        // skipped too; the order of that list is its priority.
        used.insert(b.target->code);
        pad_actions.insert(b.action);
        bindings.push_back(b);
        added.push_back(pad_default_line(pd));
    }
    return added;
}

// The bindings that apply when there is no readable file. They match the ones a file from
// `write_new_file` would give, in the same order.
std::vector<Binding> all_defaults() {
    std::vector<Binding> v;
    for (const Action& a : ACTIONS) v.push_back(default_binding(a));
    for (const PadDefault& pd : PAD_DEFAULTS) v.push_back(pad_default_binding(pd));
    return v;
}

void rewrite_preserving(const std::string& path, const std::vector<std::string>& lines,
                        const std::vector<const Action*>& missing, const std::vector<std::string>& pad_added,
                        const std::vector<std::string>& unknown) {
    // Gathers what stays in the player's order: comments, blank lines and commands with a known
    // label. Everything generated or unrecognised is taken out here and put back in its own
    // section below.
    std::vector<std::string> kept;
    const std::size_t header = leading_header_lines(lines);
    for (std::size_t i = header; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // The header and the section markers are written anew further down, so their old copies
        // have to go or they would be doubled.
        if (is_marker(l) || is_header_line(l)) continue;
        const auto cmd = split_command(l);
        // Unrecognised commands are not lost: the caller passes the same lines in `unknown`, and
        // they are moved to the end of the file.
        if (cmd && !binding_action(cmd)) continue;
        kept.push_back(l);
    }
    // Trims blank lines at both ends. The header brings its own closing blank line, so the gap
    // below it does not grow with each rewrite.
    std::size_t first = 0, last = kept.size();
    while (first < last && is_blank(kept[first])) ++first;
    while (last > first && is_blank(kept[last - 1])) --last;

    std::vector<std::string> out(std::begin(HEADER), std::end(HEADER));
    out.insert(out.end(), kept.begin() + static_cast<std::ptrdiff_t>(first),
               kept.begin() + static_cast<std::ptrdiff_t>(last));
    auto separate = [&out] {
        // `out` starts with the header lines, so `back()` has an element to look at. No second
        // blank line is added when the header's empty one comes last.
        if (!is_blank(out.back())) out.emplace_back();
    };
    if (!missing.empty()) {
        separate();
        out.emplace_back(ADDED_HEADER);
        for (const Action* a : missing) out.push_back(a->label + default_token_for(a->id));
    }
    if (!pad_added.empty()) {
        separate();
        out.emplace_back(PAD_DEFAULTS_HEADER);
        out.insert(out.end(), pad_added.begin(), pad_added.end());
    }
    if (!unknown.empty()) {
        // The blank line can go in without a check: each action is either in the kept lines or in
        // the added section, so `out` ends in a line with text here.
        out.emplace_back();
        out.emplace_back(UNKNOWN_HEADER);
        out.insert(out.end(), unknown.begin(), unknown.end());
    }
    safe_write(path, out);
}

// C.UTF-8 for the letter test and upper-casing of key names beyond ASCII; 0 when missing.
locale_t utf8_locale() {
    // Created once and not freed, since it serves the whole run. It is passed to the `_l`
    // functions explicitly, so the program's global locale is left alone.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

// A key name of one letter or digit, in upper case; none otherwise.
std::optional<std::string> single_alnum_upper(std::string_view name) {
    std::size_t i = 0;
    char32_t cp = 0;
    // Decode one code point of valid UTF-8 (the media layer's names are valid UTF-8).
    const auto b0 = name.empty() ? 0u : static_cast<unsigned char>(name[0]);
    // The lead byte tells how many bytes the character takes. A byte from 0x80 to 0xBF can only
    // continue a character, so it gets length 0 and is rejected.
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    // Requires the name to be exactly one character long. "F13" starts with an ASCII byte, so
    // `len` is 1 against a size of 3, and it is refused.
    if (name.empty() || len == 0 || name.size() != len) return std::nullopt;
    // Keeps the payload bits of the lead byte, then adds six bits for each following byte. For "é"
    // (C3 A9), 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
    cp = len == 1 ? b0 : (b0 & (0xFFu >> (len + 1)));
    for (i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(name[i]) & 0x3Fu);
    // ASCII is settled by hand, so it gives the same result whether or not the UTF-8 locale could
    // be created.
    if (cp < 0x80) {
        const char c = static_cast<char>(cp);
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
        return std::nullopt;
    }
    const locale_t loc = utf8_locale();
    // Without the locale, characters beyond ASCII cannot be classified and are refused rather than
    // guessed at.
    if (loc == static_cast<locale_t>(0) || !iswalnum_l(static_cast<wint_t>(cp), loc)) return std::nullopt;
    const auto up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    std::string out;
    // Encodes the upper-case character as UTF-8 again. The branches write all bytes but the last,
    // which has the same form in each case and follows them. "É" (0xC9) gives 0xC0 | 3 = C3, then
    // 0x80 | 0x09 = 89.
    if (up < 0x800) {
        out += static_cast<char>(0xC0 | (up >> 6));
    } else if (up < 0x10000) {
        out += static_cast<char>(0xE0 | (up >> 12));
        out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (up >> 18));
        out += static_cast<char>(0x80 | ((up >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (up & 0x3F));
    return out;
}

// Spoken names of keyboard and mouse tokens; any other token is spoken as written.
constexpr std::pair<std::string_view, std::string_view> SPOKEN_TOKENS[] = {
    {"MOUSE1", "left mouse button"}, {"MOUSE2", "right mouse button"}, {"MOUSE3", "middle mouse button"},
    {"MWHEELUP", "mouse wheel up"},  {"MWHEELDOWN", "mouse wheel down"}, {"TAB", "Tab"},
    {"SPACE", "Space"},              {"ENTER", "Enter"},                {"ESC", "Escape"},
    {"PGUP", "Page Up"},             {"PGDN", "Page Down"},             {"DEL", "Delete"},
    {"INS", "Insert"},               {"HOME", "Home"},                  {"END", "End"},
    {"UP", "up arrow"},              {"DOWN", "down arrow"},            {"LEFT", "left arrow"},
    {"RIGHT", "right arrow"},
};

}  // namespace

// ---- Registry ----

const std::vector<Action> ACTIONS = build_actions();
// Must stay below ACTIONS: namespace-scope objects of one source file are initialised in the order
// of their definitions, and further up this would read a vector not yet built.
const std::set<std::string> GLOBAL_IDS = ids_flagged(ACTIONS, {Flag::global});
const std::set<std::string> HOLD_IDS = ids_flagged(ACTIONS, {Flag::hold, Flag::mouse});
// Written out by hand rather than derived from a flag, so a new "sim_" action in the registry has
// to be added here as well.
const std::set<std::string> SIM_IDS = {"sim_up",    "sim_down",   "sim_left", "sim_right",
                                       "sim_enter", "sim_escape", "sim_shift"};
// Each id must be in the registry and each name must be a known button or axis: the code that uses
// this list dereferences both lookups unchecked. The order decides which entry wins a contested
// button. Buttons and axes are used once each, so the defaults do not conflict among themselves.
const std::vector<PadDefault> PAD_DEFAULTS = {
    {"walk_stick", "LX"},          {"rotate_rate_stick", "RX"}, {"sim_up", "UP"},
    {"sim_down", "DOWN"},          {"sim_left", "LEFT"},        {"sim_right", "RIGHT"},
    {"sim_enter", "A"},            {"sim_escape", "B"},         {"sim_shift", "BACK"},
    {"quick_voice", "START"},      {"fire", "RT"},              {"voice_talk", "LT"},
    {"weapon_next_in_cat", "LB"},  {"weapon_next_cat", "RB"},   {"reload", "X"},
    {"fire_mode", "Y"},            {"toggle_speed", "L3"},
};

const Action* find_action(std::string_view id) {
    // The returned pointer stays valid for the rest of the run, as ACTIONS does not change. An
    // unknown id gives nullptr.
    auto it = id_index().find(id);
    return it == id_index().end() ? nullptr : &ACTIONS[it->second];
}

// ---- Grammar ----

std::optional<std::pair<Target, int>> parse_value(std::string_view value) {
    // At least three characters are needed, so the bracket keys themselves are not mistaken for a
    // controller value: "[" and "[+" go on to the keyboard rules below.
    if (value.size() >= 3 && value.front() == '[' && value.back() == ']') {
        const auto groups = bracket_groups(value);
        // An axis has to stand alone. "[LX][A]" skips this test, then fails in the loop below
        // because LX is not a button name.
        if (groups.size() == 1)
            if (auto axis = code_of(PAD_AXIS_NAMES, pad_name_key(groups[0])))
                return std::pair{Target{TargetKind::pad_axis, *axis}, MOD_NONE};
        // The set sorts the buttons and removes repeats, giving each chord a single form:
        // "[LEFT][DOWN]" equals "[DOWN][LEFT]", and "[A][A]" is the single button A.
        std::set<int> buttons;
        for (std::string_view g : groups) {
            auto b = code_of(PAD_BUTTON_NAMES, pad_name_key(g));
            if (!b) return std::nullopt;
            buttons.insert(*b);
        }
        if (buttons.size() == 1) return std::pair{Target{TargetKind::pad_buttons, *buttons.begin()}, MOD_NONE};
        if (buttons.size() == 2)
            return std::pair{Target{TargetKind::pad_buttons, *buttons.begin(), *buttons.rbegin()}, MOD_NONE};
        // Three or more different buttons are not a binding this grammar knows.
        return std::nullopt;
    }
    // The whole value is tried as a key before any suffix is cut off, because "+", "-" and keypad
    // names such as "#-" end in a suffix character themselves. "#+" is keypad plus, while "#++" is
    // keypad plus with Shift.
    if (auto t = key_or_mouse(value)) return std::pair{*t, MOD_NONE};
    if (value.size() > 1) {
        int mod = MOD_NONE;
        switch (value.back()) {
            case '+': mod = MOD_SHIFT; break;
            case '-': mod = MOD_CTRL; break;
            case '=': mod = MOD_ALT; break;
            default: return std::nullopt;
        }
        // One suffix is removed and the rest must be a complete key name, so a value with two
        // modifiers, such as "A+-", is refused.
        if (auto t = key_or_mouse(value.substr(0, value.size() - 1))) return std::pair{*t, mod};
    }
    return std::nullopt;
}

// ---- Loading ----

namespace {

// The bindings of the file's lines (as read, or as just handed to the writer) replace the tables;
// with `heal`, a file that lacks actions or its header is written again, completed.
void take_lines(const std::string& path, const std::vector<std::string>& lines, bool heal) {
    // Parses the lines, completes them with defaults and puts the result in force before deciding
    // about the file, so the bindings work whatever becomes of the write.
    std::vector<Binding> bindings;
    std::vector<bool> present(ACTIONS.size(), false);
    std::vector<std::string> unknown;
    for (const std::string& line : lines) {
        const auto cmd = split_command(line);
        if (!cmd) continue;
        if (const Action* a = binding_action(cmd)) {
            // A known label with an empty or unreadable value still yields a binding, just without
            // a target, and counts as present. That is how a player unbinds an action: its default
            // does not come back.
            Binding b{a->id, std::nullopt, MOD_NONE};
            if (auto p = parse_value(cmd->value)) {
                b.target = p->first;
                b.mod = p->second;
            }
            bindings.push_back(b);
            // `a` points into ACTIONS, so the difference from its first element is the action's
            // index.
            present[static_cast<std::size_t>(a - ACTIONS.data())] = true;
        } else {
            unknown.push_back(line);
        }
    }
    std::vector<const Action*> missing;
    for (std::size_t i = 0; i < ACTIONS.size(); ++i) {
        if (present[i]) continue;
        // The default goes into the bindings for this run, and the action into `missing` so that a
        // rewrite can add its line to the file.
        missing.push_back(&ACTIONS[i]);
        bindings.push_back(default_binding(ACTIONS[i]));
    }
    // Runs after the file's lines have all been read, so that every controller binding of the
    // player is known before a free button is handed out.
    const std::vector<std::string> pad_added = gap_fill_pad_defaults(bindings);
    bindings_ = std::move(bindings);
    apply_bindings(bindings_);

    // The header must stand at the very top, line for line; any difference, such as an older
    // wording, causes it to be replaced. The size test keeps the loop from reading past a short
    // file.
    bool header_ok = lines.size() >= std::size(HEADER);
    for (std::size_t i = 0; header_ok && i < std::size(HEADER); ++i) header_ok = (lines)[i] == HEADER[i];
    bool stray_header = false;
    for (std::size_t i = std::size(HEADER); i < lines.size() && !stray_header; ++i)
        stray_header = is_header_line((lines)[i]);
    // Unrecognised commands alone do not cause a rewrite; they are just moved when one happens for
    // another reason. With `heal` false nothing is written.
    if (heal && (!missing.empty() || !pad_added.empty() || !header_ok || stray_header))
        rewrite_preserving(path, lines, missing, pad_added, unknown);
}
}  // namespace

std::string default_path() { return config::APP_PATH + "/keyconfig.ini"; }

void load(const std::string& path) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(path, ec) || ec;  // an unanswerable check counts as there
    std::optional<std::vector<std::string>> lines;
    if (exists) lines = read_lines(path);
    if (!lines) {
        // A new file is written just when none is there. One that exists but cannot be read is
        // left alone, although the defaults apply in both cases.
        if (!exists) write_new_file(path);
        bindings_ = all_defaults();
        apply_bindings(bindings_);
        return;
    }
    take_lines(path, *lines, true);
}

// The reference stays usable, but the elements behind it are replaced by the next load or menu
// save, so pointers and iterators into it must not be kept.
const std::vector<Binding>& bindings() { return bindings_; }

// ---- Resolution ----

std::optional<std::string_view> resolve(int key, int mod_state) {
    // The modifiers must match exactly, with no fallback to the plain key: if just "W" is bound,
    // pressing W with Ctrl resolves to nothing.
    auto it = tables_.key_binding.find(slot_key(normalise_key(key), modifier_mask(mod_state)));
    if (it == tables_.key_binding.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string_view> release_actions(int key) {
    // Takes no modifier state on purpose: Shift may have been let go before the key, and an action
    // started with it must still be ended.
    auto it = tables_.hold_by_key.find(normalise_key(key));
    return it == tables_.hold_by_key.end() ? std::vector<std::string_view>{} : it->second;
}

std::optional<std::string_view> resolve_mouse(int button, int mod_state) {
    auto it = tables_.mouse_binding.find(slot_key(button, modifier_mask(mod_state)));
    if (it == tables_.mouse_binding.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string_view> mouse_release_actions(int button) {
    // May name actions that were not started, since every modifier variant of the button is
    // returned.
    auto it = tables_.mouse_release.find(button);
    return it == tables_.mouse_release.end() ? std::vector<std::string_view>{} : it->second;
}

std::optional<int> pad_axis(std::string_view action) {
    auto it = tables_.pad_axes.find(action);
    if (it == tables_.pad_axes.end()) return std::nullopt;
    return it->second;
}

std::set<std::string_view> pad_active_actions(const std::set<int>& held, const std::set<int>& hold_back) {
    // Chords are settled first, and their buttons are then barred from acting singly. With
    // [DOWN][LEFT] bound to "step_left", holding both gives that action without "sim_down" and
    // "sim_left", while a held X still gives its own action.
    std::set<std::string_view> active;
    std::set<int> consumed;
    for (const auto& [pair, action] : tables_.pad_chords) {
        // `consumed` is not consulted here, so two chords that share a button are both active when
        // all their buttons are held.
        if (held.contains(pair.first) && held.contains(pair.second)) {
            active.insert(action);
            consumed.insert(pair.first);
            consumed.insert(pair.second);
        }
    }
    for (int b : held) {
        // `hold_back` silences buttons as singles without affecting chords, so a caller can delay
        // a button that may yet become half of a chord.
        if (consumed.contains(b) || hold_back.contains(b)) continue;
        auto it = tables_.pad_singles.find(b);
        if (it != tables_.pad_singles.end()) active.insert(it->second);
    }
    return active;
}

std::set<int> pad_chord_buttons() {
    // The buttons for which a single press is ambiguous, because a second one may still complete a
    // chord.
    std::set<int> buttons;
    for (const auto& [pair, action] : tables_.pad_chords) {
        buttons.insert(pair.first);
        buttons.insert(pair.second);
    }
    return buttons;
}

bool pad_chord_satisfied(int button, const std::set<int>& held) {
    // `button` itself has to be in `held` too, as one half of the pair. For a button that has just
    // been released, the set from before the release must be passed.
    for (const auto& [pair, action] : tables_.pad_chords)
        if ((pair.first == button || pair.second == button) && held.contains(pair.first) &&
            held.contains(pair.second))
            return true;
    return false;
}

std::vector<std::string> conflicts() { return tables_.conflicts; }

// ---- The controls menu's operations ----

std::string default_token_for(std::string_view action) {
    // Reads the registry name and writes it back from its code, which gives the spelling the
    // program uses everywhere. Unknown and unbound actions both give an empty string, so a line
    // built from it is the bare label.
    const Action* a = find_action(action);
    if (!a || a->default_token.empty()) return {};
    auto t = key_or_mouse(a->default_token);
    if (!t) return {};
    std::string token = target_token(*t);
    if (const char s = mod_suffix_char(a->default_mod)) token += s;
    return token;
}

std::optional<std::string> token_from_key(int key, int mod_state) {
    // A modifier pressed alone is not captured: it arrives before the key it is meant for, and
    // accepting it would end the capture too early.
    switch (key) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT: case SDLK_RALT:
        case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_NUMLOCKCLEAR: case SDLK_CAPSLOCK:
            return std::nullopt;
        default: break;
    }
    // Keypad Enter is turned into Enter here as in `resolve`, so what is captured is what a later
    // press looks up.
    key = normalise_key(key);
    std::string token = target_token(Target{TargetKind::key, key});
    if (token.empty()) {
        // Keys without a token are accepted if SDL's name for them is one letter or digit. Escape
        // has neither a token nor such a name, so it cannot be captured.
        auto name = single_alnum_upper(SDL_GetKeyName(key));
        if (!name) return std::nullopt;
        token = *name;
    }
    return token + capture_suffix(mod_state);
}

std::optional<std::string> token_from_mouse(int button, int mod_state) {
    auto n = name_of(MOUSE_NAMES, button);
    if (!n) return std::nullopt;
    return std::string(*n) + capture_suffix(mod_state);
}

std::string token_from_wheel(int step, int mod_state) {
    // Any step that is not positive counts as down, zero included, so callers should pass real
    // movement.
    return std::string(step > 0 ? "MWHEELUP" : "MWHEELDOWN") + capture_suffix(mod_state);
}

std::optional<std::string> token_from_pad_buttons(const std::vector<int>& buttons) {
    // Buttons without a name are dropped and repeats merge. The set also puts a chord in ascending
    // order, so the order in which the buttons were pressed does not change the token.
    std::set<int> named;
    for (int b : buttons)
        if (name_of(PAD_BUTTON_NAMES, b)) named.insert(b);
    // Two is the most that `parse_value` accepts in one value.
    if (named.empty() || named.size() > 2) return std::nullopt;
    std::string token;
    for (int b : named) token += "[" + std::string(*name_of(PAD_BUTTON_NAMES, b)) + "]";
    return token;
}

std::string token_display(std::string_view token) {
    token = text::strip(token);
    if (token.empty()) return "unassigned";
    if (token.front() == '[' && token.back() == ']') {
        std::string spoken;
        // "[DOWN][LEFT]" is spoken as "controller DOWN plus LEFT". Groups without a name are
        // passed over, and if none is left, the token is returned as written.
        for (std::string_view g : bracket_groups(token)) {
            g = text::strip(g);
            if (g.empty()) continue;
            spoken += spoken.empty() ? "controller " : " plus ";
            spoken += g;
        }
        return spoken.empty() ? std::string(token) : spoken;
    }
    std::string prefix;
    // A single character is a key in itself, so "-" is spoken as it stands. For "MOUSE1+" the
    // suffix becomes "Shift plus " and the rest is looked up, giving "Shift plus left mouse
    // button".
    if (token.size() > 1) {
        switch (token.back()) {
            case '+': prefix = "Shift plus "; break;
            case '-': prefix = "Ctrl plus "; break;
            case '=': prefix = "Alt plus "; break;
            default: break;
        }
        if (!prefix.empty()) token.remove_suffix(1);
    }
    for (const auto& [tok, spoken] : SPOKEN_TOKENS)
        if (tok == token) return prefix + std::string(spoken);
    return prefix + std::string(token);
}

std::vector<BindingRow> menu_rows(const std::string& path) {
    // One row for each recognised line, in file order and with the value as written, so an action
    // with several keys has several rows. `write_menu_rows` relies on this order to match rows to
    // lines.
    std::vector<BindingRow> rows;
    const auto lines = read_lines(path);
    if (!lines) return rows;
    for (const std::string& line : *lines) {
        const auto cmd = split_command(line);
        if (const Action* a = binding_action(cmd)) rows.push_back({a->id, label_without_colon(*a), cmd->value});
    }
    return rows;
}

std::optional<Canonical> binding_canonical(std::string_view token) {
    // Brings different spellings to one comparable form: "a+" and "A+" give the same result, as do
    // the two orders of a chord. Empty and unreadable tokens give none.
    token = text::strip(token);
    if (token.empty()) return std::nullopt;
    auto p = parse_value(token);
    if (!p) return std::nullopt;
    return Canonical{p->first, p->second};
}

void write_menu_rows(const std::vector<std::pair<std::string, std::string>>& rows, const std::string& path,
                     std::function<void(int err)> then) {
    auto lines = read_lines(path);
    if (!lines) {
        // A file that is there but cannot be read is left as it is, and the save said to have failed;
        // the rows are in force for this run all the same.
        console::linef("[keyconfig] could not write %s: could not read %s", path.c_str(), text::repr(path).c_str());
        // Lines made up for this run, in the format `take_lines` parses. They hold no header or
        // comments, so they are passed with `heal` false; a rewrite from them would replace the
        // player's file.
        std::vector<std::string> in_memory;
        for (const auto& [id, token] : rows)
            if (const Action* a = find_action(id)) in_memory.push_back(a->label + token);
        take_lines(path, in_memory, false);
        // In this branch the callback runs before the function returns, not after a write.
        if (then) then(ECANCELED);
        return;
    }
    // Rows are matched to lines by position, not by id, so `rows` must have the order and length
    // that `menu_rows` gave for this file. Surplus rows are ignored, and surplus lines keep their
    // old value.
    std::size_t next = 0;
    for (std::string& line : *lines) {
        if (next >= rows.size()) break;
        // Comments and unrecognised lines use up no row, just as `menu_rows` produced none for
        // them.
        if (!binding_action(split_command(line))) continue;
        // The row is counted even if its id turns out to be unknown, so the rows after it still
        // meet their own lines.
        const auto& [id, token] = rows[next++];
        const Action* a = find_action(id);
        if (!a) continue;  // not an action of the registry: the line stays as it was
        // The strip matters for an empty token: the line becomes "Reload:" without a trailing
        // blank.
        line = std::string(text::rstrip(a->label + " " + token));
    }
    // The bindings come from the lines handed over, not from the file read back: they are in force at
    // once, and stay so for the run when the write fails.
    safe_write(path, *lines, std::move(then));
    // If the lines still lack actions or the header, this hands a second, completed version to the
    // writer. `then` belongs to the first write and hears nothing of this one.
    take_lines(path, *lines, true);
}

const Api& api() {
    // One table for the whole run, so its address can be kept. C++ requires these initialisers to
    // follow the order in which the fields are declared in Api.
    static const Api table{.pad_axis = pad_axis,
                           .default_path = default_path,
                           .load = load,
                           .conflicts = conflicts,
                           .resolve = resolve,
                           .release_actions = release_actions,
                           .resolve_mouse = resolve_mouse,
                           .mouse_release_actions = mouse_release_actions,
                           .pad_active_actions = pad_active_actions,
                           .pad_chord_buttons = pad_chord_buttons,
                           .pad_chord_satisfied = pad_chord_satisfied};
    return table;
}

}  // namespace keyconfig
