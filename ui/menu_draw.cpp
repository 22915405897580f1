/*
 * Supplies the steps a menu goes through, from key event to drawn rows. `read_key_press` joins a
 * key with its typed text, the character tests sort the press by Unicode category, and
 * `wrap_index` or `first_letter_index` work out the new cursor without storing it. `draw_overlay`
 * then asks `visible_window` which rows surround that cursor. The only state kept here is the ICU
 * function and the overlay's two faces, each set up at first use and held for the run.
 */
#include "ui/menu_draw.h"

#include <dlfcn.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "config.h"
#include "game_state.h"
#include "systems/keyconfig.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "ui/fonts.h"
#include "ui/game_menu.h"
#include "utils/console.h"
#include "utils/dynamic_library.h"
#include "utils/math.h"
#include "utils/text.h"

namespace menu_draw {

namespace {

// Symbols a label may begin with that the first-letter jump looks past ("> Play", "[x] Music").
constexpr std::string_view SKIPPED_LEADERS = " \t.-*>[](){}";

// ICU's common library and its category call, as this build's ICU names them ("libicuuc.so.72",
// "u_charType_72").
#define TB_NAME_TEXT(name) #name
// The extra step lets the preprocessor expand the argument before `#` quotes it; quoting directly
// would give the text "U_ICU_VERSION_MAJOR_NUM" instead of the number.
#define TB_NAME(name) TB_NAME_TEXT(name)
constexpr const char* ICU_LIBRARY = "libicuuc.so." TB_NAME(U_ICU_VERSION_MAJOR_NUM);
constexpr const char* ICU_CHAR_TYPE = TB_NAME(u_charType);

// The Unicode general category of `c`. ICU is loaded at the first key a menu reads rather than
// linked, so that no start maps it and its data library before the program's first line runs. Without
// it, ASCII's letters, digits, controls and space keep their categories and every other character
// counts as unassigned.
UCharCategory char_category(char32_t c) {
    using CharType = int8_t (*)(UChar32);
    // The initialiser runs once, so a failed load is reported once and the null result keeps the
    // ASCII fallback for the rest of the run.
    static const CharType char_type = [] {
        CharType call = nullptr;
        std::string error;
        if (void* library = dynamic_library::open(ICU_LIBRARY, RTLD_LAZY, error);
            library && !dynamic_library::bind(library, call, ICU_CHAR_TYPE))
            error = std::string(ICU_LIBRARY) + " lacks " + ICU_CHAR_TYPE;
        if (!call) console::linef("[Menu] letter keys read as ASCII only: %s", error.c_str());
        return call;
    }();
    if (char_type) return static_cast<UCharCategory>(char_type(static_cast<UChar32>(c)));
    if (c >= U'a' && c <= U'z') return U_LOWERCASE_LETTER;
    if (c >= U'A' && c <= U'Z') return U_UPPERCASE_LETTER;
    if (c >= U'0' && c <= U'9') return U_DECIMAL_DIGIT_NUMBER;
    if (c < U' ' || c == U'\x7f') return U_CONTROL_CHAR;
    if (c == U' ') return U_SPACE_SEPARATOR;
    // Without ICU, a symbol such as '+' still counts as punctuation, which `is_printable_char`
    // accepts; a character from 0x80 up is refused by both tests that use the category.
    return c < 0x80 ? U_OTHER_PUNCTUATION : U_UNASSIGNED;
}

// The overlay's title face, row face, and where the hint stands above the window's bottom.
constexpr int TITLE_POINTS = 26;
constexpr int ROW_POINTS = 20;
constexpr int TEXT_X = 40;
constexpr int ROWS_BOTTOM_MARGIN = 60;
constexpr int HINT_BOTTOM_MARGIN = 34;

using text::code_points;

// The first code point of valid UTF-8 text as text ("" for empty text).
std::string first_character(std::string_view s) {
    if (s.empty()) return {};
    const auto b0 = static_cast<unsigned char>(s[0]);
    // The lead byte tells the length, tested from the longest form down: 0xC3 gives 2, so an
    // accented Latin letter is taken whole. The `min` below keeps a sequence cut short inside the
    // text.
    const std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    return std::string(s.substr(0, std::min(len, s.size())));
}

}  // namespace

std::string take_typed_text() {
    SDL_Event next;
    // Only looks at the head of the queue, so an event of another type stays there for the
    // screen's own loop to read.
    if (SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 || next.type != SDL_TEXTINPUT)
        return {};
    // The text event just seen is at the head, so it is the first of its type and the one removed.
    SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    return next.text.text;
}

KeyPress read_key_press(const SDL_Event& keydown) {
    KeyPress press;
    press.key = keydown.key.keysym.sym;
    press.mod = keydown.key.keysym.mod;  // as held at the press, not as they are when it is read
    press.unicode = take_typed_text();
    return press;
}

bool is_fire_key(const KeyPress& press) {
    return keyconfig::resolve(press.key, press.mod) == std::optional<std::string_view>("fire");
}

bool is_first_letter_key(const KeyPress& press) {
    if (press.mod & (KMOD_CTRL | KMOD_ALT)) return false;
    const std::u32string cps = code_points(press.unicode);
    // A key that typed nothing has no code points and stops here; Enter's "\r" is a single one but
    // a control character, so the mask below refuses it.
    if (cps.size() != 1) return false;
    const uint32_t mask = U_MASK(char_category(cps[0]));
    // `U_MASK` turns the category into one bit, so a single AND tests it against the whole group
    // of letter and number categories.
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool is_printable_char(std::string_view text) {
    const std::u32string cps = code_points(text);
    if (cps.size() != 1) return false;
    // The plain space has category Zs, which the mask below refuses, so it must be let through
    // first; other Zs characters, such as the no-break space, stay refused.
    if (cps[0] == U' ') return true;
    const UCharCategory category = char_category(cps[0]);
    constexpr uint32_t NOT_PRINTABLE = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK |
                                       U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
    return (U_MASK(category) & NOT_PRINTABLE) == 0;
}

int first_letter_index(const std::vector<std::string>& labels, int current, std::optional<std::string_view> ch) {
    const std::string wanted = text::lower(text::strip(ch.value_or(std::string_view{})));
    if (code_points(wanted).size() != 1 || labels.empty()) return current;
    const int count = static_cast<int>(labels.size());
    const int from = current >= 0 && current < count ? current : 0;
    // Begins one past the cursor and tries the cursor's own row last, so repeating a letter cycles
    // through its matches. With "Beacon", "Map", "Music" and the cursor on 1, "m" gives 2; pressed
    // again it passes 0 and gives 1.
    for (int step = 1; step <= count; ++step) {
        const int i = (from + step) % count;
        std::string_view label = labels[static_cast<std::size_t>(i)];
        const std::size_t first = label.find_first_not_of(SKIPPED_LEADERS);
        if (first == std::string_view::npos) continue;
        if (text::lower(first_character(label.substr(first))) == wanted) return i;
    }
    return current;
}

int wrap_index(int current, int delta, int count) {
    if (count <= 0) return 0;
    // `%` would keep the sign: from row 0 of 5, a step of -1 must give 4, not -1. The wider type
    // keeps the sum from overflowing.
    return static_cast<int>(math::floor_mod(static_cast<long long>(current) + delta, static_cast<long long>(count)));
}

Window visible_window(int index, int total, int top_y, int bottom_y, int row_h) {
    int rows = row_h > 0 ? (bottom_y - top_y) / row_h : 1;
    rows = std::max(rows, 1);
    if (total <= rows) return {0, total, rows};
    // With y from 80 to 540 and rows of 30, 15 fit. Of 40 rows, cursor 20 gives 13..28; cursor 38
    // would start at 31 but is held at 25, giving 25..40. The upper limit cannot be negative,
    // since shorter lists returned above.
    const int start = std::clamp(index - rows / 2, 0, total - rows);
    return {start, start + rows, rows};
}

std::string cue_file(Cue cue) {
    switch (cue) {
        case Cue::Menu: return "Menu.ogg";
        case Cue::Select: return "Select.ogg";
        case Cue::Enter: return "Enter.ogg";
        case Cue::Back: return "Back.ogg";
        case Cue::Error: return "Error.ogg";
    }
    return {};
}

void play_cue(Cue cue) {
    std::string base = config::SOUND_PATH;
    if (!base.empty() && base.back() != '/') base += '/';
    const std::string path = sound::find_sound(base + "Menu/" + cue_file(cue));
    if (path.empty()) return;  // a pack without the cue is silent
    constexpr double CENTRED = 0.0;
    sound::get_sound_manager().play(path, sound::menu_scale(), CENTRED);
}

void say_opening(const std::string& text) { speech::sayit(text, true, false); }
void say_queued(const std::string& text) { speech::sayit(text, false, false); }
void say_row(const std::string& text) { speech::sayit(text, true, false); }

void finish_closing(const std::optional<std::string>& return_to, const std::string& closed) {
    play_cue(Cue::Back);
    if (return_to == "menu")
        game_menu::open_menu();
    else
        say_opening(closed);
}

TTF_Font* open_face(int points) {
    return fonts::open_kept_face(MENU_FACE, points, "[Menu] no menu font");
}

void draw_text(SDL_Surface* surface, TTF_Font* font, const std::string& text, int x, int y, SDL_Color colour) {
    if (!surface || !font || text.empty()) return;
    if (SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, text.c_str(), colour)) {
        SDL_Rect at{x, y, rendered->w, rendered->h};
        SDL_BlitSurface(rendered, nullptr, surface, &at);
        SDL_FreeSurface(rendered);
    }
}

void draw_overlay(SDL_Surface* surface, const std::string& title, const std::vector<std::string>& rows, int cursor,
                  const std::string& hint, const OverlayStyle& style) {
    if (!surface) return;
    // The faces are opened once for the run.
    static TTF_Font* title_font = open_face(TITLE_POINTS);
    // A face that failed to open stays null for the run, and `draw_text` then draws nothing with
    // it.
    static TTF_Font* row_font = open_face(ROW_POINTS);
    if (SDL_Surface* veil = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGBA32)) {
        SDL_FillRect(veil, nullptr,
                     SDL_MapRGBA(veil->format, style.background.r, style.background.g, style.background.b,
                                 style.background.a));
        // `SDL_FillRect` overwrites pixels without blending, so the colour goes onto a separate
        // surface and this blended blit lets the game view show through.
        SDL_SetSurfaceBlendMode(veil, SDL_BLENDMODE_BLEND);
        SDL_BlitSurface(veil, nullptr, surface, nullptr);
        SDL_FreeSurface(veil);
    }
    draw_text(surface, title_font, title, TEXT_X, style.title_y, TITLE_COLOUR);
    const int count = static_cast<int>(rows.size());
    const Window w = visible_window(cursor, count, style.first_row_y, surface->h - ROWS_BOTTOM_MARGIN, style.row_h);
    // `i` is the index in the whole list, so it compares directly with the cursor; the screen
    // position counts from `w.start`.
    for (int i = w.start; i < w.end; ++i) {
        const bool selected = i == cursor;
        draw_text(surface, row_font, (selected ? "> " : "   ") + rows[static_cast<std::size_t>(i)], TEXT_X,
                  style.first_row_y + (i - w.start) * style.row_h, selected ? SELECTED_COLOUR : style.plain);
    }
    draw_text(surface, row_font, hint, TEXT_X, surface->h - HINT_BOTTOM_MARGIN, HINT_COLOUR);
}

}  // namespace menu_draw
