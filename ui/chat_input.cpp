#include "ui/chat_input.h"

#include <algorithm>

#include "network/session.h"
#include "systems/commands.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "utils/text.h"

namespace chat_input {

namespace {

constexpr char32_t BLANK = U' ';

using text::code_points;
using text::utf8;

// Every line of the entries interrupts what was being said and stays out of the message history; a
// line that says how the entry ended is heard whole, whatever is said next.
void say(const std::string& text) { speech::sayit(text, true, false); }
void say_outcome(const std::string& text) { speech::say_outcome(text, true, false); }
std::string empty_word() { return i18n::t("chat.editor_empty", "Empty"); }
std::string end_word() { return i18n::t("chat.editor_end", "end"); }
std::string space_word() { return i18n::t("chat.editor_space", "space"); }
void say_cancelled() { say_outcome(i18n::t("chat.cancelled", "Cancelled.")); }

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

// The in-game editor: open or not, and its line.
struct Editor {
    bool active = false;
    LineEditor line;
};
Editor ed;

}  // namespace

// ---- The line ------------------------------------------------------------------------------------

void LineEditor::reset(std::string_view text) {
    buffer_ = code_points(text);
    cursor_ = buffer_.size();
    sel_.reset();
}

void LineEditor::place(std::string_view text, std::size_t cursor, std::optional<Selection> selection) {
    buffer_ = code_points(text);
    cursor_ = std::min(cursor, buffer_.size());
    sel_.reset();
    if (selection && selection->first < selection->second && selection->second <= buffer_.size()) sel_ = selection;
}

std::string LineEditor::line() const { return utf8(buffer_); }

// The character at `pos`: "Empty" for an empty line, "space" for a blank, "end" past the last.
void LineEditor::say_at(std::size_t pos) const {
    if (buffer_.empty()) return say(empty_word());
    if (pos < buffer_.size()) {
        const char32_t c = buffer_[pos];
        return say(c == BLANK ? space_word() : utf8(std::u32string(1, c)));
    }
    say(end_word());
}

// The first character of the word before `pos`, or 0.
std::size_t LineEditor::word_start(std::size_t pos) const {
    if (pos == 0) return 0;
    std::size_t p = pos - 1;
    while (p > 0 && buffer_[p] == BLANK) --p;
    while (p > 0 && buffer_[p - 1] != BLANK) --p;
    return p;
}

// The first character of the word after `pos`, or the line's end.
std::size_t LineEditor::word_end(std::size_t pos) const {
    std::size_t p = pos;
    while (p < buffer_.size() && buffer_[p] != BLANK) ++p;
    while (p < buffer_.size() && buffer_[p] == BLANK) ++p;
    return p;
}

void LineEditor::say_word_at(std::size_t pos) const {
    if (buffer_.empty() || pos >= buffer_.size()) return say(end_word());
    std::u32string word = buffer_.substr(pos, word_end(pos) - pos);
    while (!word.empty() && word.back() == BLANK) word.pop_back();
    while (!word.empty() && word.front() == BLANK) word.erase(0, 1);
    say(word.empty() ? space_word() : utf8(word));
}

void LineEditor::say_line() const { say(buffer_.empty() ? empty_word() : utf8(buffer_)); }

// Moves the cursor to `to`, the selection running from its anchor to the new cursor.
void LineEditor::extend_sel(std::size_t to) {
    std::size_t anchor = cursor_;
    if (sel_) anchor = cursor_ == sel_->first ? sel_->second : sel_->first;
    sel_.reset();
    if (anchor != to) sel_ = Selection{std::min(anchor, to), std::max(anchor, to)};
    cursor_ = to;
}

// Removes the selection and returns it; the cursor goes to where it began.
std::u32string LineEditor::take_selection() {
    if (!sel_) return {};
    const auto [start, end] = *sel_;
    std::u32string removed = buffer_.substr(start, end - start);
    buffer_.erase(start, end - start);
    cursor_ = start;
    sel_.reset();
    return removed;
}

void LineEditor::paste() {
    std::u32string text = read_clipboard();
    if (text.empty()) return;
    std::erase(text, U'\r');
    std::replace(text.begin(), text.end(), U'\n', BLANK);
    take_selection();
    text.resize(std::min(text.size(), MAX_LEN - std::min(MAX_LEN, buffer_.size())));
    if (text.empty()) return;
    buffer_.insert(cursor_, text);
    cursor_ += text.size();
    say(utf8(text));
}

// Removes one character (before the cursor, or at it) and speaks it, then "Empty" when the line
// has become empty.
void LineEditor::delete_char(std::size_t at) {
    const std::u32string removed(1, buffer_[at]);
    buffer_.erase(at, 1);
    say(utf8(removed));
    if (buffer_.empty()) say(empty_word());
}

LineEditor::Outcome LineEditor::cancel() {
    say_cancelled();
    return Outcome::CANCELLED;
}

LineEditor::Outcome LineEditor::key(const menu_draw::KeyPress& press) {
    cursor_ = std::min(cursor_, buffer_.size());
    const SDL_Keycode key = press.key;
    const bool ctrl = (press.mod & KMOD_CTRL) != 0;
    const bool shift = (press.mod & KMOD_SHIFT) != 0;
    const std::size_t len = buffer_.size();

    // The four moves: by character, or by word with Ctrl; Shift selects.
    const auto move = [&](std::size_t to, bool by_word) {
        if (shift) {
            extend_sel(to);
        } else {
            sel_.reset();
            cursor_ = to;
        }
        if (by_word) say_word_at(to);
        else say_at(to);
        return Outcome::EDITING;
    };

    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            // A blank line goes nowhere: the player hears that it was given up.
            return text::strip(utf8(buffer_)).empty() ? cancel() : Outcome::SUBMITTED;
        case SDLK_ESCAPE: return cancel();
        case SDLK_BACKSPACE:
            if (sel_) {
                say(utf8(take_selection()));
            } else if (cursor_ > 0) {
                --cursor_;
                delete_char(cursor_);
            } else if (buffer_.empty()) {
                // At the start of the line Backspace gives up only an empty line: text after the
                // cursor is never thrown away by it.
                return cancel();
            }
            return Outcome::EDITING;
        case SDLK_DELETE:
            if (sel_) say(utf8(take_selection()));
            else if (cursor_ < len) delete_char(cursor_);
            return Outcome::EDITING;
        case SDLK_LEFT: return ctrl ? move(word_start(cursor_), true) : move(cursor_ > 0 ? cursor_ - 1 : 0, false);
        case SDLK_RIGHT: return ctrl ? move(word_end(cursor_), true) : move(std::min(cursor_ + 1, len), false);
        case SDLK_HOME: {
            const std::size_t old = cursor_;
            sel_.reset();
            if (shift && old > 0) sel_ = Selection{0, old};
            cursor_ = 0;
            say_at(0);
            return Outcome::EDITING;
        }
        case SDLK_END: {
            const std::size_t old = cursor_;
            sel_.reset();
            if (shift && old < len) sel_ = Selection{old, len};
            cursor_ = len;
            say(end_word());
            return Outcome::EDITING;
        }
        case SDLK_UP: say_line(); return Outcome::EDITING;
        default: break;
    }
    if (ctrl) {
        switch (key) {
            case SDLK_a:
                sel_.reset();
                if (len > 0) sel_ = Selection{0, len};
                cursor_ = len;
                say_line();
                return Outcome::EDITING;
            case SDLK_c:
                write_clipboard(sel_ ? std::u32string_view(buffer_).substr(sel_->first, sel_->second - sel_->first)
                                     : std::u32string_view(buffer_));
                return Outcome::EDITING;
            case SDLK_x:
                if (sel_) {
                    const std::u32string removed = take_selection();
                    write_clipboard(removed);
                    say(utf8(removed));
                }
                return Outcome::EDITING;
            case SDLK_v: paste(); return Outcome::EDITING;
            default: break;
        }
    }
    // A typed character.
    const std::u32string typed = code_points(press.unicode);
    if (typed.size() != 1 || typed[0] < 32) return Outcome::EDITING;
    take_selection();
    if (buffer_.size() >= MAX_LEN) return Outcome::EDITING;
    buffer_.insert(cursor_, typed);
    ++cursor_;
    speech::say_typed_char(utf8(typed));
    return Outcome::EDITING;
}

// ---- The in-game editor --------------------------------------------------------------------------

bool is_active() { return ed.active; }
std::string line() { return ed.line.line(); }
std::size_t cursor() { return ed.line.cursor(); }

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
    if (!path.empty()) sound::play_centred(path);
}

void send_line(const std::string& line, GameSession* session) {
    if (!session || session->state() != STATE_IN_GAME || !session->conn().is_connected()) {
        say_outcome(i18n::t("chat.not_sent", "Not sent: not connected to the server."));
        return;
    }
    cue("ChatSend");
    session->send_chat(line);
    say_outcome(i18n::t("chat.sent", "Sent."));
}

void handle_keydown(const menu_draw::KeyPress& press, GameSession* session) {
    if (!ed.active) return;
    switch (ed.line.key(press)) {
        case LineEditor::Outcome::EDITING: return;
        case LineEditor::Outcome::CANCELLED: return close_chat(true);
        case LineEditor::Outcome::SUBMITTED: {
            const std::string typed(text::strip(ed.line.line()));
            close_chat();
            if (!commands::handle_local_command_without_game(typed)) send_line(typed, session);
            return;
        }
    }
}

const Api& api() {
    static const Api table{.is_active = is_active,
                           .handle_keydown = handle_keydown,
                           .open_chat = open_chat,
                           .cue = cue,
                           .send_line = send_line};
    return table;
}

}  // namespace chat_input
