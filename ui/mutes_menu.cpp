/*
 * Keeps two lists of muted names and one cursor, and speaks the name under it as the player moves.
 * `open_menu` asks the session for the lists and `populate` stores them when they arrive; until
 * then `handle_fire` does nothing and `current_line` says that they are loading. A key press goes
 * to the shared list handler, whose callbacks here move the cursor, switch the view or fire. The
 * first Fire stores a token of kind and name, and a second Fire that yields an equal token calls
 * `unmute`. Views are worked out afresh from the stored lists, so `index_` is a position within
 * the current view alone.
 */
#include "ui/mutes_menu.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game_state.h"
#include "network/session.h"
#include "systems/i18n.h"
#include "ui/list_menu.h"
#include "ui/menu_draw.h"
#include "utils/text.h"

namespace mutes_menu {
namespace {

using menu_draw::Cue;

enum class MuteKind { Text, Voice };

// The four views: each kind of mute as the server sent it (most recent first) and by name.
struct View {
    // Picks the stored list through `list_of`, so the two views of one kind share their names.
    MuteKind kind;
    bool alphabetical;
    const char* key;    // the label spoken on switching to it
    const char* label;
    const char* kind_word;  // the drawn title's words
    const char* sort_word;
};
constexpr std::array<View, 4> MODES{{
    {MuteKind::Text, false, "mutes.text_recent", "Text mutes, recent.", "Text", "recent"},
    {MuteKind::Text, true, "mutes.text_alpha", "Text mutes, alphabetical.", "Text", "alphabetical"},
    {MuteKind::Voice, false, "mutes.voice_recent", "Voice mutes, recent.", "Voice", "recent"},
    {MuteKind::Voice, true, "mutes.voice_alpha", "Voice mutes, alphabetical.", "Voice", "alphabetical"},
}};

// A pending un-mute: the kind and the name the first Fire asked about.
struct Confirm {
    MuteKind kind;
    std::string name;
    // Compares kind and name together, so a player found in both lists needs a separate
    // confirmation for each.
    bool operator==(const Confirm&) const = default;
};

// The drawing: the panel, the first row and the spacing of the names.
constexpr SDL_Color PANEL{14, 8, 8, 230};
constexpr SDL_Color PLAIN{185, 195, 185, 255};
constexpr int TEXT_X = 40;
constexpr int STATUS_Y = 80;
constexpr int ROW_H = 26;
constexpr int ROW_POINTS = 20;

bool active_ = false;
// Not owned. Null means offline: un-muting then changes the local lists and sends nothing.
GameSession* session_ = nullptr;
// Kept from the opening until the close, which hands it to `finish_closing`.
std::optional<std::string> return_to_;
int mode_ = 0;
// Row within `names()`, not within `text_` or `voice_`: an alphabetical view puts the same name at
// a different row.
int index_ = 0;
std::vector<std::string> text_;   // most recent first, as received
std::vector<std::string> voice_;  // likewise
// False from an opening until `populate`. The lists themselves are not cleared meanwhile, so they
// may still hold the names of an earlier opening.
bool loaded_ = false;
std::optional<Confirm> confirm_;

const View& view() { return MODES[static_cast<std::size_t>(mode_)]; }
std::vector<std::string>& list_of(MuteKind kind) { return kind == MuteKind::Text ? text_ : voice_; }

// The names of the current view. The alphabetical views sort a copy, stably: names that differ only in
// letter case keep the server's order.
std::vector<std::string> names() {
    // A copy, since the recent views still need the stored order. For example, "bob", "Anna",
    // "Bob" is heard as "Anna", "bob", "Bob" in the alphabetical view and as received in the
    // recent one.
    std::vector<std::string> out = list_of(view().kind);
    if (view().alphabetical)
        std::stable_sort(out.begin(), out.end(),
                         [](const std::string& a, const std::string& b) { return text::lower(a) < text::lower(b); });
    return out;
}

std::string current_line() {
    // Tested before the lists are looked at, so that names left from an earlier opening are not
    // spoken as current.
    if (!loaded_) return i18n::t("mutes.loading", "Loading mutes.");
    const auto n = names();
    if (n.empty())
        return view().kind == MuteKind::Text ? i18n::t("mutes.no_text_mutes", "No text mutes.")
                                             : i18n::t("mutes.no_voice_mutes", "No voice mutes.");
    // The empty view has returned above, so the upper bound is at least 0, as `std::clamp` needs.
    // With 3 names an `index_` of 5 reads row 2.
    return n[static_cast<std::size_t>(std::clamp(index_, 0, static_cast<int>(n.size()) - 1))];
}

// Sends the un-mute, then removes the name here at once instead of waiting for fresh lists.
// `token` must not refer into `confirm_`, which `handle_fire` empties before the call.
void unmute(const Confirm& token) {
    if (session_) {
        if (token.kind == MuteKind::Text) {
            session_->send_text_mute(token.name, false);
        } else {
            session_->send_voice_mute(token.name, false);
            // Voice mutes are also held in the game state, so the name has to leave that set as
            // well as the list shown here.
            gs->voice_muted.erase(token.name);
        }
    }
    auto& list = list_of(token.kind);
    // Removes each entry equal to the name, duplicates included. The match is by exact letter
    // case, unlike the sort.
    list.erase(std::remove(list.begin(), list.end(), token.name), list.end());
    menu_draw::say_row(i18n::t("mutes.unmuted", "Un-muted."));
    const int count = static_cast<int>(names().size());
    // The row number stays, so the next name moves up under the cursor. After removing the last of
    // 3 names, `index_` 2 becomes 1; an emptied view gives 0.
    index_ = count == 0 ? 0 : std::min(index_, count - 1);
    menu_draw::say_queued(current_line());
}

}  // namespace

bool is_active() { return active_; }

void open_menu(GameSession* session, const std::optional<std::string>& return_to) {
    active_ = true;
    session_ = session;
    return_to_ = return_to;
    mode_ = 0;
    index_ = 0;
    // Blocks Fire until the new lists are in, so a name from an earlier opening cannot be un-muted
    // by mistake.
    loaded_ = false;
    confirm_.reset();
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(i18n::t(
        "mutes.intro",
        "Mute menu. Up and down to browse, left and right to switch lists, Fire to un-mute, Escape to close."));
    if (session_)
        session_->send_mute_list();  // the lines follow when the lists arrive
    else
        menu_draw::say_queued(current_line());  // offline no lists can come: "Loading mutes."
}

void populate(const std::vector<std::string>& text, const std::vector<std::string>& voice) {
    text_ = text;
    voice_ = voice;
    loaded_ = true;
    // Lists that arrive after the menu was closed are kept but not spoken.
    if (!active_) return;
    // A row number from before says nothing about the new lists, so reading starts again at the
    // top.
    index_ = 0;
    menu_draw::say_queued(current_line());
}

void close_menu() {
    if (!active_) return;
    // Cleared before `finish_closing`, which may open another menu. The lists and the session stay
    // as they are.
    active_ = false;
    confirm_.reset();
    menu_draw::finish_closing(return_to_, i18n::t("mutes.closed", "Closed."));
}

void handle_fire() {
    if (!active_ || !loaded_) return;
    const auto n = names();
    if (n.empty()) return;
    // Stored back, not just used for the lookup, so that the cursor and the name asked about
    // agree.
    index_ = std::clamp(index_, 0, static_cast<int>(n.size()) - 1);
    const Confirm token{view().kind, n[static_cast<std::size_t>(index_)]};
    // An empty `confirm_` differs from every token, so the first Fire always ends in the question.
    // The same holds after a Fire on another name, which replaces the pending one.
    if (confirm_ != token) {
        confirm_ = token;
        menu_draw::say_row(i18n::t("mutes.confirm_unmute", "Un-mute {name}? Press Fire again to confirm.",
                                   {{"name", token.name}}));
        return;
    }
    // `token` is a local copy, so it outlives this reset and can be handed on.
    confirm_.reset();
    unmute(token);
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!active_) return;
    // One copy serves the whole key press: the row count, the labels and the rows passed to `jump`
    // all refer to this same order.
    const std::vector<std::string> n = names();
    list_menu::handle_key(press, {.cursor = index_,
                                  .count = static_cast<int>(n.size()),
                                  .fire = [] { handle_fire(); },
                                  .close = [] { close_menu(); },
                                  .enter = [] { menu_draw::say_row(current_line()); },
                                  .step =
                                      [&](int row) {
                                          confirm_.reset();
                                          // In an empty view the cursor stays put and
                                          // `current_line` speaks the empty message instead of a
                                          // name.
                                          if (!n.empty()) index_ = row;
                                          menu_draw::play_cue(Cue::Select);
                                          menu_draw::say_row(current_line());
                                      },
                                  .jump =
                                      [&](int row) {
                                          confirm_.reset();
                                          index_ = row;
                                          menu_draw::play_cue(Cue::Select);
                                          menu_draw::say_row(n[static_cast<std::size_t>(row)]);
                                      },
                                  .labels = [&] { return n; },
                                  .switch_view =
                                      [](int step) {
                                          // The same row in another view is a different name, or a
                                          // different kind of mute, so a pending question does not
                                          // carry over.
                                          confirm_.reset();
                                          mode_ = menu_draw::wrap_index(mode_, step, static_cast<int>(MODES.size()));
                                          index_ = 0;
                                          menu_draw::play_cue(Cue::Enter);
                                          // `view()` is read after `mode_` has changed, so this is
                                          // the new view's label, followed by its first row.
                                          menu_draw::say_row(i18n::t(view().key, view().label));
                                          menu_draw::say_queued(current_line());
                                      }});
}

void draw(SDL_Surface* screen) {
    if (!active_ || !screen) return;
    const auto n = names();
    // While the status line shows ("Loading..." or the empty view's message), the names stand below it
    // rather than over it: the lists of an earlier opening are drawn while the fresh ones are awaited.
    std::string status;
    if (!loaded_) status = "Loading...";
    else if (n.empty()) status = view().kind == MuteKind::Text ? "No text mutes." : "No voice mutes.";
    menu_draw::OverlayStyle style;
    style.background = PANEL;
    style.title_y = 26;
    // The status line takes the first row's place: the names start at 80 without it and at 80 + 26
    // = 106 with it.
    style.first_row_y = status.empty() ? STATUS_Y : STATUS_Y + ROW_H;
    style.row_h = ROW_H;
    style.plain = PLAIN;
    menu_draw::draw_overlay(screen, std::string("Muted - ") + view().kind_word + " (" + view().sort_word + ")", n,
                            index_, "Up/Down browse  Left/Right switch list  Fire un-mute  Escape close", style);
    if (!status.empty()) {
        // Opened the first time a status line is drawn and kept for later frames.
        static TTF_Font* font = menu_draw::open_face(ROW_POINTS);
        menu_draw::draw_text(screen, font, status, TEXT_X, STATUS_Y, PLAIN);
    }
}

namespace detail {
int view() { return mode_; }
int cursor() { return index_; }
// Works on the state alone: unlike `close_menu` it plays and says nothing and opens no other menu.
void reset() {
    active_ = false;
    session_ = nullptr;
    return_to_.reset();
    mode_ = 0;
    index_ = 0;
    text_.clear();
    voice_.clear();
    loaded_ = false;
    confirm_.reset();
}
}  // namespace detail

const Api& api() {
    // `size` and `version` are not named here and so keep the defaults given in `Api`.
    static const Api table{.open_menu = open_menu, .populate = populate,
                           .is_active = is_active, .handle_keydown = handle_keydown, .handle_fire = handle_fire,
                           .draw = draw};
    return table;
}

}  // namespace mutes_menu
