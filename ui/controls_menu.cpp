#include "ui/controls_menu.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/speech.h"
#include "ui/menu_draw.h"

namespace controls_menu {
namespace {

using menu_draw::Cue;

// The last row's label, in English wherever it is shown.
constexpr const char* SAVE_LABEL = "Save and apply";
// A trigger counts as pressed from this far pulled, and as let go again only back at the lower value,
// so a trigger resting half-way neither binds nor flickers (0 released .. 32767 fully pulled).
constexpr int CAP_TRIGGER_ON = 20000;
constexpr int CAP_TRIGGER_OFF = 12000;

// The drawing: the whole window, no title.
constexpr int FACE_POINTS = 18;
constexpr int DRAWN_ROWS = 26;
constexpr int ROWS_ABOVE_CURSOR = 12;  // the cursor stays this many rows from the top while it can
constexpr int ROW_X = 20;
constexpr int FIRST_ROW_Y = 16;
constexpr int ROW_H = 22;
constexpr SDL_Color BACKGROUND{10, 12, 16, 255};
constexpr SDL_Color CURSOR_COLOUR{255, 255, 120, 255};
constexpr SDL_Color PLAIN_COLOUR{210, 210, 210, 255};

bool open_ = false;
bool capturing_ = false;
bool confirm_leave_ = false;  // Escape with unsaved edits asked; lasts one key press
int cursor_ = 0;
std::optional<std::string> return_to_;
std::vector<keyconfig::BindingRow> rows_;  // the working copy
std::vector<std::string> saved_tokens_;    // each row's token as last read or written
std::set<int> held_;                       // controller buttons and triggers down during the capture

int row_count() { return static_cast<int>(rows_.size()) + 1; }
bool is_save_row(int i) { return i == static_cast<int>(rows_.size()); }

// The first other row, in row order, of another action bound to the same input as row i.
std::optional<int> conflict_of(int i) {
    const auto mine = keyconfig::binding_canonical(rows_[i].token);
    if (!mine) return std::nullopt;
    for (int j = 0; j < static_cast<int>(rows_.size()); ++j) {
        if (j == i || rows_[j].action == rows_[i].action) continue;
        if (keyconfig::binding_canonical(rows_[j].token) == mine) return j;
    }
    return std::nullopt;
}

bool any_conflict() {
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i)
        if (conflict_of(i)) return true;
    return false;
}

bool has_unsaved_edits() {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].token != saved_tokens_[i]) return true;
    return false;
}

std::string row_line(int i) {
    if (is_save_row(i))
        return i18n::t("controls.save_row", "{save_label}. Press Enter to write your changes to the keyconfig file.",
                       {{"save_label", std::string(SAVE_LABEL)}});
    const keyconfig::BindingRow& row = rows_[i];
    std::string line = i18n::t("controls.binding_row", "{label}: {key}.",
                               {{"label", row.label}, {"key", keyconfig::token_display(row.token)}});
    if (const auto other = conflict_of(i))
        line += " " + i18n::t("controls.conflict_suffix", "Conflicts with {other}.", {{"other", rows_[*other].label}});
    return line;
}

void move_to(int row) {
    cursor_ = row;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(row_line(row));
}

void end_capture() {
    capturing_ = false;
    held_.clear();
}

void apply_token(const std::string& token) {
    end_capture();
    keyconfig::BindingRow& row = rows_[cursor_];
    row.token = token;
    menu_draw::play_cue(Cue::Select);
    std::string line =
        i18n::t("controls.key_set", "{label} set to {key}.", {{"label", row.label}, {"key", keyconfig::token_display(token)}});
    if (const auto other = conflict_of(cursor_))
        line += " " + i18n::t("controls.key_conflict", "Also bound to {other}; only the first will work.",
                              {{"other", rows_[*other].label}});
    menu_draw::say_row(line);
}

void cancel_capture(const std::string& message) {
    end_capture();
    menu_draw::play_cue(Cue::Back);
    menu_draw::say_opening(message);
    menu_draw::say_queued(row_line(cursor_));
}

// The held buttons let go: their token binds, or the input is refused.
void release_held() {
    if (held_.empty()) return;
    const auto token = keyconfig::token_from_pad_buttons(std::vector<int>(held_.begin(), held_.end()));
    held_.clear();
    if (token)
        apply_token(*token);
    else
        cancel_capture(
            i18n::t("controls.bad_controller_input", "That controller input can't be bound here."));
}

// The bindings are in force at once; the file is written off the main thread, and the player hears how
// that ended once it has (a frame or so later): a save that failed is never announced as saved.
void save() {
    const bool conflicts = any_conflict();
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(rows_.size());
    for (const keyconfig::BindingRow& row : rows_) pairs.emplace_back(row.action, row.token);
    for (std::size_t i = 0; i < rows_.size(); ++i) saved_tokens_[i] = rows_[i].token;
    // The outcome is heard whole, as the menu's lines are kept out of the message history.
    keyconfig::write_menu_rows(pairs, keyconfig::default_path(), [conflicts](int err) {
        if (err) {
            menu_draw::play_cue(Cue::Error);
            speech::say_outcome(i18n::t("controls.save_failed",
                                        "Could not save the keyconfig file. Your changes work until you close the game."),
                                true, false);
            return;
        }
        menu_draw::play_cue(Cue::Menu);
        speech::say_outcome(conflicts ? i18n::t("controls.saved_with_conflicts",
                                                "Saved. There are key conflicts, and only the first function will work.")
                                      : i18n::t("controls.saved_ok", "Controls saved and applied."),
                            true, false);
    });
}

}  // namespace

bool is_active() { return open_; }
bool is_capturing() { return open_ && capturing_; }

void open_menu(const std::optional<std::string>& return_to) {
    keyconfig::load();
    rows_ = keyconfig::menu_rows();
    saved_tokens_.clear();
    for (const keyconfig::BindingRow& row : rows_) saved_tokens_.push_back(row.token);
    open_ = true;
    capturing_ = false;
    confirm_leave_ = false;
    held_.clear();
    return_to_ = return_to;
    cursor_ = 0;
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(i18n::t("controls.intro",
                                   "Controls. Up and down to browse, Enter to change a key, Delete to clear it, Escape "
                                   "to leave. The last item saves your changes."));
    menu_draw::say_queued(row_line(0));
}

void close_menu() {
    if (!open_) return;
    open_ = false;
    end_capture();
    confirm_leave_ = false;
    rows_.clear();
    saved_tokens_.clear();
    menu_draw::finish_closing(return_to_, i18n::t("controls.closed", "Closed."));
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!open_ || capturing_) return;
    const SDL_Keycode k = press.key;
    if (confirm_leave_) {
        confirm_leave_ = false;
        if (k == SDLK_ESCAPE) {
            close_menu();
        } else {
            menu_draw::say_opening(i18n::t("controls.still_editing", "Still editing."));
            menu_draw::say_queued(row_line(cursor_));
        }
        return;
    }
    if (k == SDLK_ESCAPE) {
        if (has_unsaved_edits()) {
            confirm_leave_ = true;
            menu_draw::play_cue(Cue::Error);
            menu_draw::say_row(i18n::t("controls.unsaved_changes",
                                       "You have unsaved changes. Press Escape again to discard them, or any other "
                                       "key to keep editing."));
        } else {
            close_menu();
        }
        return;
    }
    if (k == SDLK_UP || k == SDLK_DOWN) {
        move_to(menu_draw::wrap_index(cursor_, k == SDLK_UP ? -1 : 1, row_count()));
        return;
    }
    if (menu_draw::is_first_letter_key(press)) {
        std::vector<std::string> lines;
        for (int i = 0; i < row_count(); ++i) lines.push_back(row_line(i));
        const int to = menu_draw::first_letter_index(lines, cursor_, press.unicode);
        if (to != cursor_) move_to(to);
        return;
    }
    const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
    if (is_save_row(cursor_)) {
        if (enter) save();
        return;
    }
    keyconfig::BindingRow& row = rows_[cursor_];
    if (k == SDLK_DELETE || k == SDLK_BACKSPACE) {
        row.token.clear();
        menu_draw::play_cue(Cue::Select);
        menu_draw::say_row(i18n::t("controls.key_cleared", "{label} cleared. Unassigned.", {{"label", row.label}}));
        return;
    }
    if (enter) {
        capturing_ = true;
        held_.clear();
        menu_draw::play_cue(Cue::Select);
        menu_draw::say_row(i18n::t("controls.capture_prompt", "Press a key or combination for {label}. Escape to cancel.",
                                   {{"label", row.label}}));
    }
}

void capture_event(const SDL_Event& event) {
    if (!is_capturing()) return;
    // A key carries the modifiers held at its press; a mouse button or the wheel carries none, so
    // theirs are SDL's state.
    const int mods = event.type == SDL_KEYDOWN ? int(event.key.keysym.mod) : int(SDL_GetModState());
    switch (event.type) {
        case SDL_KEYDOWN: {
            const SDL_Keycode k = event.key.keysym.sym;
            if (k == SDLK_ESCAPE) {
                cancel_capture(i18n::t("controls.capture_cancelled", "Cancelled."));
                return;
            }
            // A modifier alone, or a key without a name in the file, keeps the capture waiting.
            if (const auto token = keyconfig::token_from_key(k, mods)) apply_token(*token);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (const auto token = keyconfig::token_from_mouse(event.button.button, mods)) apply_token(*token);
            return;
        case SDL_MOUSEWHEEL: {
            // Read as the game reads the wheel in play, so a flipped wheel binds the step it will give.
            const int y = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            apply_token(keyconfig::token_from_wheel(y, mods));
            return;
        }
        case SDL_CONTROLLERBUTTONDOWN: held_.insert(event.cbutton.button); return;
        case SDL_CONTROLLERBUTTONUP: release_held(); return;
        case SDL_CONTROLLERAXISMOTION: {
            int trigger = -1;
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) trigger = keyconfig::PAD_TRIGGER_LEFT;
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) trigger = keyconfig::PAD_TRIGGER_RIGHT;
            if (trigger < 0) return;  // the sticks bind nothing here
            if (event.caxis.value >= CAP_TRIGGER_ON) held_.insert(trigger);
            else if (event.caxis.value <= CAP_TRIGGER_OFF && held_.contains(trigger)) release_held();
            return;
        }
        default: return;  // releases, motion, hot-plugging
    }
}

void draw(SDL_Surface* screen) {
    if (!open_ || !screen) return;
    // Opened once for the run; a face that cannot be opened leaves the frame as it is.
    static TTF_Font* face = menu_draw::open_face(FACE_POINTS);
    if (!face) return;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));
    const int count = row_count();
    const int lo = std::max(0, std::min(cursor_ - ROWS_ABOVE_CURSOR, count - DRAWN_ROWS));
    const int hi = std::min(count, lo + DRAWN_ROWS);
    for (int i = lo; i < hi; ++i) {
        const std::string text =
            is_save_row(i) ? "   [ " + std::string(SAVE_LABEL) + " ]"
                           : "   " + rows_[i].label + ": " + keyconfig::token_display(rows_[i].token);
        menu_draw::draw_text(screen, face, text, ROW_X, FIRST_ROW_Y + (i - lo) * ROW_H,
                             i == cursor_ ? CURSOR_COLOUR : PLAIN_COLOUR);
    }
}

namespace detail {
int cursor() { return cursor_; }
void reset() {
    open_ = false;
    capturing_ = false;
    confirm_leave_ = false;
    cursor_ = 0;
    return_to_.reset();
    rows_.clear();
    saved_tokens_.clear();
    held_.clear();
}
}  // namespace detail

const Api& api() {
    static const Api table{.is_capturing = is_capturing,
                           .capture_event = capture_event,
                           .open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw};
    return table;
}

}  // namespace controls_menu
