#pragma once
// What every menu shares, its drawing being only one part: the key press as a menu receives it (with
// the text it typed) and the keys that mean Fire or a first letter, the cursor's wrapping and
// first-letter jump, the cue sounds it plays, the way its lines are spoken, the end of a closing (which
// opens the settings menu again for a menu opened from it), and the scrolled drawing of rows. The list
// menus' key handling is `list_menu`.
//
// A menu is one module with its state in module variables: an open flag, a cursor (from 0) into its
// rows, the rows, and for the menus opened from the settings menu a return target. Each offers
// `is_active`, `open_menu`, `close_menu`, `handle_keydown` and `draw`; the main loop hands it a key
// press only while it is open. Main thread only.
#include <SDL.h>
#include <SDL_ttf.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace menu_draw {

// The face every menu asks for (the default face stands in when it is not installed).
inline constexpr const char* MENU_FACE = "consolas";

// ---- Key presses ----

// One key press as a window that takes input sees it: the key code, the text it typed ("" when none;
// the game's routing pairs a press with SDL's text event, and gives Enter "\r" and Escape "\x1b") and
// the modifier state read from the keyboard as the press is handed over.
struct KeyPress {
    SDL_Keycode key = SDLK_UNKNOWN;
    std::string unicode;
    Uint16 mod = KMOD_NONE;
};

// The text a key press typed, for the SDL_KEYDOWN event just taken from the queue: SDL sends it as the
// SDL_TEXTINPUT event that follows the press, which is taken from the queue with it; "" when the next
// event is not one.
std::string take_typed_text();

// The key press of an SDL_KEYDOWN event, for a screen that reads the event queue itself: the typed
// text is `take_typed_text`'s; the modifiers are the event's, as they were held at the press.
KeyPress read_key_press(const SDL_Event& keydown);

// True when the press resolves to the "fire" action under its modifiers: the menus with a Fire
// action take it before any other key.
bool is_fire_key(const KeyPress& press);

// True when the press types exactly one character, a letter or a digit of any script, and neither
// Ctrl nor Alt is held (Shift may be).
bool is_first_letter_key(const KeyPress& press);

// True when `text` is exactly one printable character: any character outside the Unicode categories
// Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, or the plain space.
bool is_printable_char(std::string_view text);

// The index of the next label after `current` (wrapping past the end to the start) whose first
// significant character equals `ch` ignoring case; `current` when none does. Leading blanks and the
// symbols . - * > [ ] ( ) { } are not significant. A `current` outside the rows counts as 0.
int first_letter_index(const std::vector<std::string>& labels, int current, std::optional<std::string_view> ch);

// The cursor moved by `delta` rows, wrapping at both ends; 0 without rows.
int wrap_index(int current, int delta, int count);

// The rows to draw: start..end (half-open) and how many rows fit (at least 1). The cursor sits in the
// middle of the drawn rows; the first and last screenfuls are pinned to the ends.
struct Window {
    int start;
    int end;
    int rows;
    bool operator==(const Window&) const = default;
};
Window visible_window(int index, int total, int top_y, int bottom_y, int row_h);

// ---- Cues ----

enum class Cue { Menu, Select, Enter, Back, Error };
// The cue's file name in the sound pack's "Menu" folder ("Menu.ogg" ...).
std::string cue_file(Cue cue);
// Plays the cue centred at the menu volume; a missing file plays nothing.
void play_cue(Cue cue);

// ---- Speech (never into the message history) ----

// An opening line, or a confirmation followed by the row: interrupts whatever is being said.
void say_opening(const std::string& text);
// The row line after an opening line: queued behind it.
void say_queued(const std::string& text);
// A row after a move, or the answer to a change: interrupts.
void say_row(const std::string& text);

// The end of a menu's closing: the `Back` cue, then the settings menu again for the return target
// "menu", else `closed` ("Closed." under the menu's own key) spoken.
void finish_closing(const std::optional<std::string>& return_to, const std::string& closed);

// ---- Drawing ----

// The installed face "consolas" at `points`, else the default face at that size; nullptr when no
// face can be opened. The face holds its own reference on the text library (`fonts::open_kept_face`),
// so it may be kept for the run.
TTF_Font* open_face(int points);
// Draws one line of text antialiased with its top-left corner at (x, y); nothing for empty text.
void draw_text(SDL_Surface* surface, TTF_Font* font, const std::string& text, int x, int y, SDL_Color colour);

// How a row menu over the game view looks.
struct OverlayStyle {
    SDL_Color background{0, 0, 0, 225};  // its alpha (225 or 230) is the veil's
    int title_y = 26;
    int first_row_y = 80;
    int row_h = 30;
    SDL_Color plain{185, 195, 185, 255};
};
// The dark green panel of the world's menus (beacons, nest), rows from y 80, 26 pixels apart.
inline constexpr OverlayStyle WORLD_MENU_STYLE{{8, 14, 8, 230}, 26, 80, 26};
inline constexpr SDL_Color TITLE_COLOUR{235, 235, 120, 255};
inline constexpr SDL_Color SELECTED_COLOUR{255, 255, 120, 255};
inline constexpr SDL_Color HINT_COLOUR{140, 140, 140, 255};

// Draws a row menu over the frame: the veil, the English title, the visible rows (the cursor's row
// prefixed "> " in the selected colour, the others prefixed three blanks) and the one-line key hint.
void draw_overlay(SDL_Surface* surface, const std::string& title, const std::vector<std::string>& rows, int cursor,
                  const std::string& hint, const OverlayStyle& style = {});

}  // namespace menu_draw
