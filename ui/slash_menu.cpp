/*
 * Runs a modal list of slash commands whose state lives in the file-level variables below. Opening
 * rebuilds and sorts the rows, then speaks the introduction and the first row. While the menu is
 * open, key presses go through the shared list handler, whose callbacks move the cursor, close the
 * menu or run the current row. A command that needs no argument runs with the session given at
 * opening, and the menu stays open unless that command requests another menu.
 */
#include "ui/slash_menu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game_state.h"
#include "systems/commands.h"
#include "systems/i18n.h"
#include "ui/list_menu.h"
#include "ui/menu_draw.h"
#include "utils/text.h"

namespace slash_menu {
namespace {

using menu_draw::Cue;

bool open_ = false;
// Borrowed, not owned: stored at opening and handed to the command run, so it must stay valid
// while the menu is open.
GameSession* session_ = nullptr;
std::optional<std::string> return_to_ = "menu";
int cursor_ = 0;
std::vector<commands::LocalizedSlashCommand> rows_;

// Sorts without regard to case; tokens equal in lower case keep the order the command list gave
// them. The cursor is an index into this order, so open_menu sets it to 0 before rebuilding.
void build_rows() {
    rows_ = commands::localized_slash_commands();
    std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) {
        return text::lower(a.token) < text::lower(b.token);
    });
}

std::string row_line(int i) {
    return i18n::t("slashmenu.item", "{name}. {summary}", {{"name", rows_[i].token}, {"summary", rows_[i].summary}});
}

// Takes a row already in range: row_line indexes rows_ without a check.
void move_to(int row) {
    cursor_ = row;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(row_line(row));
}

}  // namespace

bool is_active() { return open_; }

void open_menu(GameSession* session, const std::optional<std::string>& return_to) {
    open_ = true;
    session_ = session;
    return_to_ = return_to;
    cursor_ = 0;
    build_rows();
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(
        i18n::t("slashmenu.opened", "Slash commands. Up and down to browse, Fire to run, Escape to close."));
    // Queued behind the introduction, so that the first row does not cut it off. With no rows,
    // only the introduction is said.
    if (!rows_.empty()) menu_draw::say_queued(row_line(0));
}

void close_menu() {
    if (!open_) return;
    open_ = false;
    menu_draw::finish_closing(return_to_, i18n::t("slashmenu.closed", "Closed."));
}

void handle_fire() {
    if (!open_ || rows_.empty()) return;
    // A copy, so the row stays intact even if the command rebuilds or clears rows_ while it runs.
    const commands::LocalizedSlashCommand row = rows_[cursor_];
    if (row.needs_argument) {
        menu_draw::say_row(i18n::t("slashmenu.requires_input", "Requires extra input. Type this one in the chat box."));
        return;
    }
    commands::run_slash_command(row.token, session_);
    // The command asked for another menu: make way for it silently; it opens at the next primary tick.
    if (gs->menu_open_request) open_ = false;
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!open_) return;
    list_menu::handle_key(press, {.cursor = cursor_,
                                  .count = static_cast<int>(rows_.size()),
                                  .fire = [] { handle_fire(); },
                                  .close = [] { close_menu(); },
                                  .enter = [] { handle_fire(); },
                                  .step =
                                      [](int row) {
                                          if (!rows_.empty()) move_to(row);  // no rows: Up and Down say nothing
                                      },
                                  .jump = [](int row) { move_to(row); },
                                  .labels =
                                      [] {
                                          std::vector<std::string> labels;
                                          // The leading slash is dropped so that labels differ in
                                          // their first letter: "/who" gives "who". A token
                                          // without a slash goes in whole.
                                          for (const auto& r : rows_)
                                              labels.push_back(r.token.starts_with("/") ? r.token.substr(1) : r.token);
                                          return labels;
                                      },
                                  .switch_view = [](int) {}});  // one view
}

void draw(SDL_Surface* screen) {
    if (!open_ || !screen) return;
    std::vector<std::string> texts;
    for (const auto& r : rows_) texts.push_back(r.token + (r.needs_argument ? "  (needs input)" : ""));
    menu_draw::OverlayStyle style;
    style.background = {8, 10, 16, 230};
    style.title_y = 26;
    style.first_row_y = 76;
    style.row_h = 24;
    style.plain = {185, 195, 185, 255};
    menu_draw::draw_overlay(screen, "Slash commands", texts, cursor_, "Up/Down browse   Fire/Enter run   Escape close",
                            style);
}

namespace detail {
int cursor() { return cursor_; }
std::vector<std::string> tokens() {
    std::vector<std::string> out;
    for (const auto& r : rows_) out.push_back(r.token);
    return out;
}
// Puts back the values the variables start with, including "menu" as the place to return to, and
// says nothing, unlike close_menu.
void reset() {
    open_ = false;
    session_ = nullptr;
    return_to_ = "menu";
    cursor_ = 0;
    rows_.clear();
}
}  // namespace detail

const Api& api() {
    // Built on the first call and shared afterwards; size and version are not named here, so they
    // keep the defaults from the struct.
    static const Api table{.open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .handle_fire = handle_fire,
                           .draw = draw};
    return table;
}

}  // namespace slash_menu
