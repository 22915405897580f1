/*
 * Offers a list of nests plus a final "Random" entry and sends the id of the chosen one through
 * the session. `open_menu` builds the entries and speaks the first; `handle_keydown` moves the
 * cursor, and Enter sends the choice and closes. The list has at least the "Random" entry while
 * the menu is open, and the lookups by `index_` rely on that. Closing leaves the entries in place
 * until the next opening replaces them.
 */
#include "ui/nest_menu.h"

#include <string>
#include <utility>
#include <vector>

#include "network/session.h"
#include "systems/i18n.h"
#include "ui/menu_draw.h"

namespace nest_menu {
namespace {

bool active_ = false;
// Not owned; must stay valid while the menu is open, because Enter calls through it.
GameSession* session_ = nullptr;
std::vector<Entry> entries_;
int index_ = 0;

// Spoken and drawn for an entry the server gave no label.
constexpr const char* NO_LABEL = "?";

std::string label_of(const Entry& e) { return e.label.value_or(NO_LABEL); }

}  // namespace

bool is_active() { return active_; }

void open_menu(const std::vector<Entry>& offered, GameSession* session) {
    std::vector<Entry> entries = offered;
    // Counted before "Random" is added, so the number spoken is of nests alone: 2 nests make 3
    // entries but are announced as 2.
    const long long nests = static_cast<long long>(entries.size());
    entries.push_back(Entry{RANDOM_ID, std::string("Random")});  // fixed English, never localised
    entries_ = std::move(entries);
    session_ = session;
    index_ = 0;
    active_ = true;
    const std::string word =
        nests == 1 ? i18n::t("nest.word_nest", "nest") : i18n::t("nest.word_nests", "nests");
    menu_draw::say_opening(
        i18n::t("nest.menu_intro", "Nest travel. {n} {nest_word}. Up and down to browse, Enter to travel, Escape to close.",
                {{"n", nests}, {"nest_word", word}}));
    // `front()` is valid even when the server offered no nests: "Random" is then the first entry.
    menu_draw::say_queued(label_of(entries_.front()));
}

void close_menu() {
    if (!active_) return;
    active_ = false;
    menu_draw::say_opening(i18n::t("nest.closed", "Closed."));
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!active_) return;
    const SDL_Keycode k = press.key;
    const int count = static_cast<int>(entries_.size());
    if (k == SDLK_ESCAPE) {
        close_menu();
        return;
    }
    if (k == SDLK_UP || k == SDLK_DOWN) {
        index_ = menu_draw::wrap_index(index_, k == SDLK_UP ? -1 : 1, count);
        menu_draw::say_row(label_of(entries_[static_cast<std::size_t>(index_)]));
        return;
    }
    if (menu_draw::is_first_letter_key(press)) {
        std::vector<std::string> labels;
        // An entry without a label gives an empty string here rather than the "?" that is spoken
        // for it, so the placeholder does not take part in the letter search.
        for (const Entry& e : entries_) labels.push_back(e.label.value_or(""));
        const int to = menu_draw::first_letter_index(labels, index_, press.unicode);
        // An unchanged index means that there is no other entry to go to, and nothing is spoken.
        if (to != index_) {
            index_ = to;
            menu_draw::say_row(label_of(entries_[static_cast<std::size_t>(index_)]));
        }
        return;
    }
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        // "Random" goes out like a nest, with `RANDOM_ID` as its id. Without a session the key
        // still closes the menu.
        if (session_) session_->send_nest_teleport(entries_[static_cast<std::size_t>(index_)].id);
        close_menu();
    }
}

void draw(SDL_Surface* screen) {
    if (!active_ || !screen) return;
    std::vector<std::string> texts;
    for (const Entry& e : entries_) texts.push_back(label_of(e));
    menu_draw::draw_overlay(screen, "Nest travel", texts, index_, "Up/Down browse   Enter travel   Escape close",
                            menu_draw::WORLD_MENU_STYLE);
}

namespace detail {
int index() { return index_; }
const std::vector<Entry>& entries() { return entries_; }
// Silent, and unlike `close_menu` it also drops the entries and the session.
void reset() {
    active_ = false;
    session_ = nullptr;
    entries_.clear();
    index_ = 0;
}
}  // namespace detail

const Api& api() {
    static const Api table{.open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw};
    return table;
}

}  // namespace nest_menu
