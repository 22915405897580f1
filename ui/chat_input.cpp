#include "ui/chat_input.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "network/session.h"
#include "systems/commands.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "utils/text.h"

namespace chat_input {

namespace {

// Positions count characters, so the line is held as code points.
struct Editor {
    bool active = false;
    std::u32string buffer;
    std::size_t cursor = 0;
    std::optional<std::pair<std::size_t, std::size_t>> sel;  // start < end; the cursor at one end
};
Editor ed;

constexpr char32_t BLANK = U' ';

using text::code_points;
using text::utf8;

void say(const std::string& text) { speech::sayit(text, true, false); }
std::string empty_word() { return i18n::t("chat.editor_empty", "Empty"); }

// The character at `pos`: "Empty" for an empty line, "space" for a blank, "end" past the last.
void say_at(std::size_t pos) {
    if (ed.buffer.empty()) return say(empty_word());
    if (pos < ed.buffer.size()) {
        const char32_t c = ed.buffer[pos];
        return say(c == BLANK ? i18n::t("chat.editor_space", "space") : utf8(std::u32string(1, c)));
    }
    say(i18n::t("chat.editor_end", "end"));
}

// The first character of the word before `pos`, or 0.
std::size_t word_start(std::size_t pos) {
    if (pos == 0) return 0;
    std::size_t p = pos - 1;
    while (p > 0 && ed.buffer[p] == BLANK) --p;
    while (p > 0 && ed.buffer[p - 1] != BLANK) --p;
    return p;
}

// The first character of the word after `pos`, or the line's end.
std::size_t word_end(std::size_t pos) {
    std::size_t p = pos;
    while (p < ed.buffer.size() && ed.buffer[p] != BLANK) ++p;
    while (p < ed.buffer.size() && ed.buffer[p] == BLANK) ++p;
    return p;
}

void say_word_at(std::size_t pos) {
    if (ed.buffer.empty() || pos >= ed.buffer.size()) return say(i18n::t("chat.editor_end", "end"));
    std::u32string word = ed.buffer.substr(pos, word_end(pos) - pos);
    while (!word.empty() && word.back() == BLANK) word.pop_back();
    while (!word.empty() && word.front() == BLANK) word.erase(0, 1);
    say(word.empty() ? i18n::t("chat.editor_space", "space") : utf8(word));
}

void say_line() { say(ed.buffer.empty() ? empty_word() : utf8(ed.buffer)); }

// Moves the cursor to `to`, the selection running from its anchor to the new cursor.
void extend_sel(std::size_t to) {
    std::size_t anchor = ed.cursor;
    if (ed.sel) anchor = ed.cursor == ed.sel->first ? ed.sel->second : ed.sel->first;
    ed.sel.reset();
    if (anchor != to) ed.sel = std::pair{std::min(anchor, to), std::max(anchor, to)};
    ed.cursor = to;
}

// Removes the selection and returns it; the cursor goes to where it began.
std::u32string take_selection() {
    if (!ed.sel) return {};
    const auto [start, end] = *ed.sel;
    std::u32string removed = ed.buffer.substr(start, end - start);
    ed.buffer.erase(start, end - start);
    ed.cursor = start;
    ed.sel.reset();
    return removed;
}

// The clipboard is the media layer's (it stands in for the system's Unicode text format).
std::u32string read_clipboard() {
    if (!SDL_HasClipboardText()) return {};
    char* raw = SDL_GetClipboardText();
    if (!raw) return {};
    std::u32string text = code_points(raw);
    SDL_free(raw);
    return text;
}
void write_clipboard(std::u32string_view text) {
    if (!text.empty()) SDL_SetClipboardText(utf8(text).c_str());
}

void paste() {
    std::u32string text = read_clipboard();
    if (text.empty()) return;
    std::erase(text, U'\r');
    std::replace(text.begin(), text.end(), U'\n', BLANK);
    take_selection();
    text.resize(std::min(text.size(), MAX_LEN - std::min(MAX_LEN, ed.buffer.size())));
    if (text.empty()) return;
    ed.buffer.insert(ed.cursor, text);
    ed.cursor += text.size();
    say(utf8(text));
}

// Removes one character (before the cursor, or at it) and speaks it, then "Empty" when the line
// has become empty.
void delete_char(std::size_t at) {
    const std::u32string removed(1, ed.buffer[at]);
    ed.buffer.erase(at, 1);
    say(utf8(removed));
    if (ed.buffer.empty()) say(empty_word());
}

void submit(GameSession* session) {
    const std::string line(text::strip(utf8(ed.buffer)));
    close_chat();
    if (line.empty()) return;
    if (commands::handle_local_command_without_game(line)) return;
    cue("ChatSend");
    if (session) session->send_chat(line);
}

}  // namespace

bool is_active() { return ed.active; }
std::string line() { return utf8(ed.buffer); }
std::size_t cursor() { return ed.cursor; }

void open_chat() {
    if (ed.active) return;
    ed = Editor{};
    ed.active = true;
    cue("ChatOpen");
    say(i18n::t("chat.opened", "Chat."));
}

void close_chat(bool cancelled) {
    ed = Editor{};
    if (cancelled) cue("ChatCancel");
}

void cue(const std::string& name) {
    const std::string path = sound::find_sound("Player/" + name + ".ogg");
    if (!path.empty()) sound::makesound(path, 0.0, 0.0);  // DirectSound units: full volume, centred
}

void handle_keydown(const menu_draw::KeyPress& press, GameSession* session) {
    if (!ed.active) return;
    ed.cursor = std::min(ed.cursor, ed.buffer.size());
    const SDL_Keycode key = press.key;
    const Uint16 mods = press.mod;
    const bool ctrl = (mods & KMOD_CTRL) != 0;
    const bool shift = (mods & KMOD_SHIFT) != 0;
    const std::size_t len = ed.buffer.size();

    // The four moves: by character, or by word with Ctrl; Shift selects.
    const auto move = [&](std::size_t to, bool by_word) {
        if (shift) {
            extend_sel(to);
        } else {
            ed.sel.reset();
            ed.cursor = to;
        }
        if (by_word) say_word_at(to);
        else say_at(to);
    };

    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return submit(session);
        case SDLK_ESCAPE:
            say(i18n::t("chat.cancelled", "Cancelled."));
            return close_chat(true);
        case SDLK_BACKSPACE:
            if (ed.sel) return say(utf8(take_selection()));
            if (ed.cursor > 0) {
                --ed.cursor;
                return delete_char(ed.cursor);
            }
            // At the start of the line Backspace closes only an empty line: text after the
            // cursor is never thrown away by it.
            if (ed.buffer.empty()) close_chat(true);
            return;
        case SDLK_DELETE:
            if (ed.sel) return say(utf8(take_selection()));
            if (ed.cursor < len) delete_char(ed.cursor);
            return;
        case SDLK_LEFT:
            return ctrl ? move(word_start(ed.cursor), true) : move(ed.cursor > 0 ? ed.cursor - 1 : 0, false);
        case SDLK_RIGHT:
            return ctrl ? move(word_end(ed.cursor), true) : move(std::min(ed.cursor + 1, len), false);
        case SDLK_HOME: {
            const std::size_t old = ed.cursor;
            ed.sel.reset();
            if (shift && old > 0) ed.sel = std::pair<std::size_t, std::size_t>{0, old};
            ed.cursor = 0;
            return say_at(0);
        }
        case SDLK_END: {
            const std::size_t old = ed.cursor;
            ed.sel.reset();
            if (shift && old < len) ed.sel = std::pair{old, len};
            ed.cursor = len;
            return say(i18n::t("chat.editor_end", "end"));
        }
        case SDLK_UP: return say_line();
        default: break;
    }
    if (ctrl) {
        switch (key) {
            case SDLK_a:
                ed.sel.reset();
                if (len > 0) ed.sel = std::pair<std::size_t, std::size_t>{0, len};
                ed.cursor = len;
                return say_line();
            case SDLK_c:
                return write_clipboard(ed.sel ? std::u32string_view(ed.buffer).substr(ed.sel->first, ed.sel->second - ed.sel->first)
                                              : std::u32string_view(ed.buffer));
            case SDLK_x:
                if (ed.sel) {
                    const std::u32string removed = take_selection();
                    write_clipboard(removed);
                    say(utf8(removed));
                }
                return;
            case SDLK_v: return paste();
            default: break;
        }
    }
    // A typed character.
    const std::u32string typed = code_points(press.unicode);
    if (typed.size() != 1 || typed[0] < 32) return;
    take_selection();
    if (ed.buffer.size() >= MAX_LEN) return;
    ed.buffer.insert(ed.cursor, typed);
    ++ed.cursor;
    speech::say_typed_char(utf8(typed));
}

const Api& api() {
    static const Api table{.is_active = is_active,
                           .handle_keydown = handle_keydown,
                           .open_chat = open_chat,
                           .cue = cue};
    return table;
}

}  // namespace chat_input
