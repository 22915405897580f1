/*
 * Asks for an account name in the launcher window, by keyboard or controller, with each step
 * spoken as well as drawn. The prompt holds the name as a list of characters that typing extends
 * and Backspace shortens, and redraws it every frame. Enter or the controller's select passes that
 * list to one shared check, which either gives the trimmed name back or speaks a refusal and
 * leaves the prompt running. Going back or closing the window returns no name.
 */
#include "ui/account_entry.h"

#include <SDL.h>

#include <sstream>

#include "systems/i18n.h"
#include "systems/speech.h"
#include "ui/launch_input.h"
#include "ui/launch_window.h"
#include "ui/menu_draw.h"
#include "utils/text.h"

namespace account_entry {

namespace {

constexpr int WIDTH = 680;
constexpr int HEIGHT = 260;
constexpr const char* CAPTION = "Tarrowby 2 — Account";

constexpr int TEXT_POINTS = 26;
constexpr int ERROR_POINTS = 20;
constexpr int TEXT_X = 20, FIRST_Y = 30, ERROR_LINE_STEP = 26, ERROR_GAP = 10, BUFFER_GAP = 50;
constexpr SDL_Color ERROR_COLOUR{235, 110, 110, 255};
constexpr SDL_Color LABEL_COLOUR{170, 170, 170, 255};
constexpr SDL_Color BUFFER_COLOUR{220, 220, 120, 255};

// The buffer: one entry per character (UTF-8 each).
using Buffer = std::vector<std::string>;

// Turns the characters back into one string, for drawing and for the final name.
std::string joined(const Buffer& buffer) {
    std::string s;
    for (const std::string& c : buffer) s += c;
    return s;
}

// Cuts a string into whole characters so that one Backspace removes one, however many bytes it
// has. The length comes from the lead byte alone, which works only on valid UTF-8, hence the
// decoding first. An é starts with 0xC3 and takes 2 bytes.
Buffer characters_of(const std::string& s) {
    Buffer out;
    const std::string valid = text::decode_utf8_replace(s);
    for (std::size_t i = 0; i < valid.size();) {
        const auto b0 = static_cast<unsigned char>(valid[i]);
        const std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
        out.push_back(valid.substr(i, len));
        i += len;
    }
    return out;
}

// The error lines push the rest down. Without an error the label is at y = 30 and the name at 80;
// two error lines take 30 and 56, then the label moves to 30 + 2 * 26 + 10 = 92 and the name to
// 142.
void draw(SDL_Surface* surface, const std::vector<std::string>& error_lines, const Buffer& buffer) {
    int y = FIRST_Y;
    if (!error_lines.empty()) {
        for (const std::string& line : error_lines) {
            menu_draw::draw_text(surface, launch_window::face(ERROR_POINTS), line, TEXT_X, y, ERROR_COLOUR);
            y += ERROR_LINE_STEP;
        }
        y += ERROR_GAP;
    }
    menu_draw::draw_text(surface, launch_window::face(TEXT_POINTS), "Account name (type, then Enter):", TEXT_X, y,
                         LABEL_COLOUR);
    menu_draw::draw_text(surface, launch_window::face(TEXT_POINTS), joined(buffer) + "_", TEXT_X, y + BUFFER_GAP,
                         BUFFER_COLOUR);
}

// The name in the buffer when it holds one (spoken as accepted); else the refusal is spoken.
std::optional<std::string> accept(const Buffer& buffer, bool from_controller) {
    // Trimmed before the test, so a name made of spaces alone is refused like an empty one.
    const std::string name(text::strip(joined(buffer)));
    if (name.empty()) {
        if (from_controller)
            speech::sayit(i18n::t("account.need_keyboard",
                                  "Please type an account name first. A keyboard is needed to type your name."));
        else
            speech::sayit(i18n::t("account.name_empty", "Please type an account name first."));
        return std::nullopt;
    }
    speech::sayit(i18n::t("account.logging_in", "Logging in as {name}.", {{"name", name}}));
    return name;
}

}  // namespace

// Fills lines greedily and breaks only between words, so a word longer than the width gets a line
// of its own, uncut. At width 10, "no such account" becomes "no such" and "account", since 7 + 1 +
// 7 is over 10. Text without words gives no lines.
std::vector<std::string> wrap_words(const std::string& text, std::size_t width) {
    // Lengths in characters, not bytes.
    auto length = [](const std::string& s) {
        std::size_t n = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx; leaving them out counts each character
        // once.
        for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) {
        if (line.empty()) line = word;
        else if (length(line) + 1 + length(word) <= width) line += " " + word;
        else {
            lines.push_back(line);
            line = word;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// Blocks until a name is accepted or the player leaves; nullopt means leaving. The default name
// starts out in the buffer, so Enter alone accepts it, and an error is spoken ahead of the prompt
// and stays on screen throughout.
std::optional<std::string> prompt_account(const std::string& default_name, const std::optional<std::string>& error) {
    using launch_input::Intent;
    launch_window::open(WIDTH, HEIGHT, CAPTION);
    launch_input::init();
    Buffer buffer = characters_of(default_name);
    const std::vector<std::string> error_lines = error ? wrap_words(*error, ERROR_WRAP) : std::vector<std::string>{};
    const std::string prompt = i18n::t("account.entry_prompt",
                                       "Enter the account name you want to play as, then press Enter. Press "
                                       "Escape to go back to the main menu.");
    speech::sayit(error ? *error + " " + prompt : prompt);
    for (;;) {
        const Uint32 frame_start = launch_window::begin_frame();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return std::nullopt;
            if (launch_window::is_repeat(e)) continue;
            // Navigation is tried before the keyboard, and an event it recognises goes no further,
            // so it can't also type a character.
            if (const auto intent = launch_input::nav_intent(e)) {
                if (*intent == Intent::back) return std::nullopt;
                if (*intent == Intent::reader) speech::toggle_screen_reader();
                // A refused name falls through to the next event with the buffer unchanged.
                if (*intent == Intent::select)
                    if (auto name = accept(buffer, true)) return name;
                continue;
            }
            if (e.type != SDL_KEYDOWN) continue;
            const menu_draw::KeyPress press = menu_draw::read_key_press(e);
            // In these cases `continue` moves on to the next event, while `break` in the default
            // leads to the typing code below. A new command key needs `continue`, or it could also
            // be typed.
            switch (press.key) {
                case SDLK_ESCAPE: return std::nullopt;
                case SDLK_TAB: speech::toggle_screen_reader(); continue;
                case SDLK_RETURN:
                    if (auto name = accept(buffer, false)) return name;
                    continue;
                case SDLK_KP_ENTER: continue;  // only the main Enter accepts here
                case SDLK_BACKSPACE:
                    if (buffer.empty()) {
                        speech::sayit(i18n::t("account.blank", "blank"), true, false);
                    } else {
                        // Copied before the pop, because the spoken message still needs the
                        // character.
                        const std::string removed = buffer.back();
                        buffer.pop_back();
                        speech::sayit(i18n::t("account.deleted_char", "deleted {removed}", {{"removed", removed}}),
                                      true, false);
                    }
                    continue;
                default: break;
            }
            // MAX_LEN counts characters, not bytes. Once the buffer is full, further typing is
            // neither added nor spoken.
            if (menu_draw::is_printable_char(press.unicode) && buffer.size() < MAX_LEN) {
                buffer.push_back(press.unicode);
                speech::say_typed_char(press.unicode);
            }
        }
        launch_window::present([&](SDL_Surface* s) { draw(s, error_lines, buffer); });
        launch_window::hold_frame_rate(frame_start);
    }
}

}  // namespace account_entry
