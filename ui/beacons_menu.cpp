/*
 * Keeps one menu's state in file-level variables and turns the game state and the beacon store
 * into a list of rows that is spoken, drawn and acted on. Opening the menu or switching view sets
 * the mode and puts the cursor at 0, then build_view refills the list from scratch. Key presses
 * pass through the shared list handler, which gets callbacks for moving, Fire, Enter, closing and
 * switching. A removal takes two Fires: the first stores a question, the second finds it equal and
 * carries it out. After a rebuild that may shorten the list, the cursor must be brought back into
 * range before the current row is read.
 */
#include "ui/beacons_menu.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game_state.h"
#include "systems/beacon_storage.h"
#include "systems/i18n.h"
#include "systems/radar/radar.h"
#include "ui/list_menu.h"
#include "ui/menu_draw.h"
#include "utils/math.h"
#include "utils/text.h"

namespace beacons_menu {
namespace {

using menu_draw::Cue;

// A question waiting for the second Fire: the action ("del" or "unfav") and the beacon's identity.
struct Confirm {
    std::string action;
    beacon_storage::Beacon beacon;
    // Compares the action and the whole beacon, so a Fire on another row or for another action
    // counts as a new question.
    bool operator==(const Confirm&) const = default;
};

bool active_ = false;
int mode_ = DISTANCE;
// An index into list_, meaningful only while list_ has rows; it rests at 0 when there are none.
int index_ = 0;
// A snapshot taken by build_view. The order stays as it was while the player moves, but directions
// and distances are worked out anew each time a row is spoken.
std::vector<Row> list_;
// Used by close_menu alone; tracking a row leaves the menu without looking at it.
std::optional<std::string> return_to_;
std::optional<Confirm> confirm_;

// The overlay's row face, for the empty message drawn where the first row would stand.
constexpr int ROW_POINTS = 20;

// The view names as drawn (the drawing is in English).
constexpr const char* DRAWN_VIEW_NAMES[VIEW_COUNT] = {"Distance", "Alphabetical", "Favorites", "Custom", ""};

// Straight-line distance in tiles, left unrounded so that sorting can tell close rows apart. From
// (10, 20) to a row at (13, 24) it is hypot(3, 4) = 5.
double distance_to(const Row& r) {
    return std::hypot(static_cast<double>(r.x) - gs->mya, static_cast<double>(r.y) - gs->myb);
}

// Asks the store at each call instead of keeping a flag in the row, so a changed favourite shows
// in the next spoken line or drawn frame without a rebuild.
bool favorite(const Row& r) {
    return beacon_storage::is_favorite(r.name, static_cast<double>(r.x), static_cast<double>(r.y));
}

// Leaves out floor, extra and the custom flag, which are no part of a beacon's identity.
beacon_storage::Beacon identity(const Row& r) { return {r.name, r.x, r.y}; }

// The sort is stable: rows at equal distance keep the order they came in, so a map beacon stays
// ahead of a placed one.
void nearest_first(std::vector<Row>& rows) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return distance_to(a) < distance_to(b); });
}

// Fills the Bases view from nests for a zombie player and from bases otherwise. Positions are
// rounded to whole tiles first, so sorting and spoken distances both use the rounded place.
std::vector<Row> base_rows() {
    std::vector<Row> rows;
    if (gs->is_zombie) {
        for (const auto& [id, nest] : gs->nests) {
            Row r;
            r.x = math::round_half_even_int(nest.x);
            r.y = math::round_half_even_int(nest.y);
            r.extra = i18n::t("beacon.nest_size", "size {size}", {{"size", static_cast<long long>(nest.r)}});
            r.floor = nest.floor;
            rows.push_back(std::move(r));
        }
        nearest_first(rows);
        // Numbers are given after sorting, so "Nest 1" is the nearest at the time of the rebuild.
        // The same nest can carry another number the next time the view is built.
        long long i = 0;
        for (Row& r : rows) r.name = i18n::t("beacon.nest_n", "Nest {i}", {{"i", ++i}});
        return rows;
    }
    for (const Base& b : gs->bases) {
        Row r;
        r.name = b.name;
        r.x = math::round_half_even_int(b.x);
        r.y = math::round_half_even_int(b.y);
        // A negative condition gives an empty detail, which has_extra treats as none. A condition
        // of 0 is still spoken, as "condition 0 percent".
        r.extra = b.cond >= 0 ? i18n::t("beacon.zone_condition", "condition {cond} percent",
                                        {{"cond", static_cast<long long>(b.cond)}})
                              : std::string();
        r.floor = b.floor;
        rows.push_back(std::move(r));
    }
    nearest_first(rows);
    return rows;
}

// The map's beacons in map order, then the placed ones in stored order.
std::vector<Row> beacon_rows() {
    std::vector<Row> rows;
    for (const Marker& m : gs->all_markers) rows.push_back(Row{m.name, m.x, m.y, false, std::nullopt, std::nullopt});
    for (const beacon_storage::Beacon& b : beacon_storage::custom_beacons())
        rows.push_back(Row{b.name, b.x, b.y, true, std::nullopt, std::nullopt});
    return rows;
}

// Filters before it sorts, and leaves index_ alone: the caller must set it to 0 or call hold_index
// afterwards.
void build_view() {
    if (mode_ == BASES) {
        list_ = base_rows();
        return;
    }
    std::vector<Row> rows = beacon_rows();
    // Favourites are picked out of the map and placed beacons, so a stored favourite that matches
    // none of them gets no row.
    if (mode_ == FAVORITES) std::erase_if(rows, [](const Row& r) { return !favorite(r); });
    if (mode_ == CUSTOM) std::erase_if(rows, [](const Row& r) { return !r.custom; });
    if (mode_ == ALPHA)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return text::lower(a.name) < text::lower(b.name); });
    else
        nearest_first(rows);
    list_ = std::move(rows);
}

// Keeps the cursor on a row of the rebuilt view: the last row when it is past the end, 0 when empty.
void hold_index() {
    // Deleting the last of four rows leaves index 3 with a count of 3, and the clamp gives 2. Zero
    // is handled apart because std::clamp must not get an upper bound of -1 below its lower bound
    // of 0.
    const int count = static_cast<int>(list_.size());
    index_ = count == 0 ? 0 : std::clamp(index_, 0, count - 1);
}

std::string view_name() {
    switch (mode_) {
        case DISTANCE: return i18n::t("beacon.mode_distance", "Distance");
        case ALPHA: return i18n::t("beacon.mode_alphabetical", "Alphabetical");
        case FAVORITES: return i18n::t("beacon.mode_favorites", "Favorites");
        case CUSTOM: return i18n::t("beacon.mode_custom", "Custom");
        default:
            return gs->is_zombie ? i18n::t("beacon.mode_nests", "Nests") : i18n::t("beacon.mode_safezones", "Safe zones");
    }
}

std::string empty_message() {
    switch (mode_) {
        case FAVORITES: return i18n::t("beacon.empty_favorites", "No favorite beacons.");
        case CUSTOM: return i18n::t("beacon.empty_custom", "No custom beacons.");
        case BASES:
            return gs->is_zombie ? i18n::t("beacon.empty_nests", "No nests.")
                                 : i18n::t("beacon.empty_safezones", "No safe zones.");
        default: return i18n::t("beacon.empty", "No beacons.");
    }
}

// Follows the same cases as empty_message but stays in English like the rest of the drawing; a
// change to one set of cases belongs in both.
std::string drawn_empty_message() {
    switch (mode_) {
        case FAVORITES: return "No favorite beacons.";
        case CUSTOM: return "No custom beacons.";
        case BASES: return gs->is_zombie ? "No nests." : "No safe zones.";
        default: return "No beacons.";
    }
}

// Direction, whole-tile distance and floor word of a row, worked out from where the player stands now.
struct Heading {
    std::string direction;
    long long dist;
    std::string floor;
};

Heading heading_to(const Row& r) {
    // The bearing is cut to its whole part before the direction name is looked up, while the
    // distance below is rounded. An absent floor counts as 0.
    const double bearing = math::gettheda(gs->mya, gs->myb, static_cast<double>(r.x), static_cast<double>(r.y));
    return {radar::get_direction_names(static_cast<int>(math::whole_part(bearing))).first,
            math::round_half_even_int(distance_to(r)),
            math::floor_word(gs->floor, r.floor.value_or(0), i18n::floor_words())};
}

bool has_extra(const Row& r) { return r.extra && !r.extra->empty(); }

// Builds the line from the heading, then adds the suffixes in a fixed order. With an empty floor
// word, a placed favourite reads "Mill, north, 12 tiles, favorite, custom"; the Custom view drops
// the last word, since it holds for every row there.
std::string describe_row(const Row& r) {
    const Heading h = heading_to(r);
    std::string line = i18n::t("beacon.describe", "{name}, {direction}, {dist} tiles{floor}",
                               {{"name", r.name}, {"direction", h.direction}, {"dist", h.dist}, {"floor", h.floor}});
    if (has_extra(r)) line += i18n::t("beacon.describe_extra", ", {extra}", {{"extra", *r.extra}});
    if (favorite(r)) line += i18n::t("beacon.favorite_suffix", ", favorite");
    if (r.custom && mode_ != CUSTOM) line += i18n::t("beacon.custom_suffix", ", custom");
    return line;
}

// Covers the empty list, so callers may use it at any time, provided index_ is in range when there
// are rows.
std::string current_line() {
    if (list_.empty()) return empty_message();
    return describe_row(list_[static_cast<std::size_t>(index_)]);
}

void move_to(int row) {
    index_ = row;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(current_line());
}

// The question is dropped and the cursor zeroed before the rebuild, because both refer to the old
// rows. The view's name is spoken first and the row is queued behind it.
void change_view(int step) {
    confirm_.reset();
    mode_ = menu_draw::wrap_index(mode_, step, VIEW_COUNT);
    index_ = 0;
    build_view();
    menu_draw::play_cue(Cue::Enter);
    menu_draw::say_opening(view_name() + ".");
    menu_draw::say_queued(current_line());
}

// Asks first; true on the second Fire with the same question pending.
bool confirmed(const Confirm& question, const std::string& prompt) {
    // An empty confirm_ differs from every question, so the first Fire asks. A different pending
    // question is replaced, not answered.
    if (confirm_ != question) {
        confirm_ = question;
        menu_draw::say_row(prompt);
        return false;
    }
    // Cleared before the caller acts, so the next removal again needs two presses.
    confirm_.reset();
    return true;
}

// Works as a toggle on the row's place. Choosing a different place while one is tracked replaces
// it directly, without announcing that tracking went off.
void track() {
    if (list_.empty()) return;
    const Row& r = list_[static_cast<std::size_t>(index_)];
    GameState& s = *gs;
    const double x = static_cast<double>(r.x);
    const double y = static_cast<double>(r.y);
    // The same place under another name still counts as the tracked beacon.
    if (s.tracked_beacon && std::get<1>(*s.tracked_beacon) == x && std::get<2>(*s.tracked_beacon) == y) {
        s.tracked_beacon.reset();
        s.markpause = 0;
        menu_draw::say_row(i18n::t("tracker.off", "Tracking off."));
    } else {
        s.tracked_beacon = std::make_tuple(r.name, x, y);
        // Kept beside the tuple, which has room only for the name and the two coordinates.
        s.tracked_beacon_floor = r.floor.value_or(0);
        s.markpause = 0;  // the beep starts a fresh interval
        const Heading h = heading_to(r);
        menu_draw::say_row(i18n::t("beacon.tracking", "Tracking {name}{detail}. Go {direction} {dist} tiles{floor}.",
                                   {{"name", r.name},
                                    {"detail", has_extra(r) ? ", " + *r.extra : std::string()},
                                    {"direction", h.direction},
                                    {"dist", h.dist},
                                    {"floor", h.floor}}));
    }
    // Straight back to play, whatever the return target.
    active_ = false;
    confirm_.reset();
}

}  // namespace

bool is_active() { return active_; }

// Mode and cursor are set before build_view, which reads the mode, and before current_line, which
// reads the cursor. The previous view and position are not remembered.
void open_menu(const std::optional<std::string>& return_to) {
    active_ = true;
    mode_ = DISTANCE;
    index_ = 0;
    return_to_ = return_to;
    confirm_.reset();
    build_view();
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(i18n::t(
        "beacon.menu_intro",
        "Beacons. Up and down to browse, left and right to sort, Enter to track, Escape to close."));
    menu_draw::say_queued(current_line());
}

// The early return keeps a second call from repeating the cue and the closing words.
void close_menu() {
    if (!active_) return;
    active_ = false;
    confirm_.reset();
    menu_draw::finish_closing(return_to_, i18n::t("beacon.closed", "Closed."));
}

// What Fire does depends on the view: Custom deletes the beacon, Favorites removes the mark, and
// the two sorted views toggle it. Bases cannot be marked, so Fire does nothing there.
void handle_fire() {
    if (!active_ || list_.empty() || mode_ == BASES) return;
    // A copy, because build_view below replaces list_ and a reference into it would dangle.
    const Row r = list_[static_cast<std::size_t>(index_)];
    const double x = static_cast<double>(r.x);
    const double y = static_cast<double>(r.y);
    if (mode_ == CUSTOM) {
        if (!confirmed({"del", identity(r)},
                       i18n::t("beacon.confirm_delete", "Delete this beacon? Press Fire again to confirm.")))
            return;
        beacon_storage::remove_custom(r.name, x, y);
        menu_draw::say_row(i18n::t("beacon.deleted", "Deleted."));
        // Store first, then rebuild, then hold the cursor: only in this order does current_line
        // read a valid row, or the empty message after the last one is gone.
        build_view();
        hold_index();
        menu_draw::say_queued(current_line());
        return;
    }
    if (mode_ == FAVORITES || favorite(r)) {
        if (!confirmed({"unfav", identity(r)},
                       i18n::t("beacon.confirm_unfavorite", "Remove from favorites? Press Fire again to confirm.")))
            return;
        beacon_storage::remove_favorite(r.name, x, y);
        menu_draw::say_row(i18n::t("beacon.removed", "Removed."));
        // The Favorites view loses the row; the sorted views keep it where it is.
        if (mode_ == FAVORITES) {
            build_view();
            hold_index();
        }
        menu_draw::say_queued(current_line());
        return;
    }
    // Adding asks no question and needs no rebuild, since the row stays in place and its mark is
    // looked up when needed.
    beacon_storage::add_favorite(r.name, x, y);
    menu_draw::say_row(i18n::t("beacon.favorited", "Favorite."));
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!active_) return;
    // Serves both stepping and jumping. Moving the cursor cancels a pending question, so coming
    // back to the row means being asked again.
    const auto move = [](int row) {
        confirm_.reset();
        move_to(row);
    };
    list_menu::handle_key(press, {.cursor = index_,
                                  .count = static_cast<int>(list_.size()),
                                  .fire = [] { handle_fire(); },
                                  .close = [] { close_menu(); },
                                  .enter = [] { track(); },
                                  .step = move,
                                  .jump = move,
                                  .labels =
                                      [] {
                                          std::vector<std::string> labels;
                                          // Labels are the full spoken lines in row order, so a
                                          // position among them is also an index into list_.
                                          for (const Row& r : list_) labels.push_back(describe_row(r));
                                          return labels;
                                      },
                                  .switch_view = [](int step) { change_view(step); }});
}

void draw(SDL_Surface* screen) {
    if (!active_ || !screen) return;
    // The Bases view is named here because its name depends on the player's side; its entry in
    // DRAWN_VIEW_NAMES is empty.
    const std::string view =
        mode_ == BASES ? (gs->is_zombie ? "Nests" : "Safe zones") : DRAWN_VIEW_NAMES[mode_];
    std::vector<std::string> texts;
    for (const Row& r : list_) texts.push_back(r.name + (favorite(r) ? " *" : ""));
    const menu_draw::OverlayStyle& style = menu_draw::WORLD_MENU_STYLE;
    menu_draw::draw_overlay(screen, "Beacons - " + view, texts, index_,
                            "Up/Down browse  Left/Right sort  Enter track  Fire favorite/delete  Escape close", style);
    if (list_.empty()) {
        // A local static: the face is opened once, when an empty view is first drawn, and not
        // again on each frame.
        static TTF_Font* row_font = menu_draw::open_face(ROW_POINTS);
        constexpr int TEXT_X = 40;
        menu_draw::draw_text(screen, row_font, drawn_empty_message(), TEXT_X, style.first_row_y, style.plain);
    }
}

namespace detail {
int mode() { return mode_; }
int index() { return index_; }
const std::vector<Row>& rows() { return list_; }
std::string describe(const Row& row) { return describe_row(row); }
void reset() {
    active_ = false;
    mode_ = DISTANCE;
    index_ = 0;
    list_.clear();
    return_to_.reset();
    confirm_.reset();
}
}  // namespace detail

// The initialiser leaves out size and version, so they take the defaults declared in Api. Each
// call returns the same table.
const Api& api() {
    static const Api table{.open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .handle_fire = handle_fire,
                           .draw = draw};
    return table;
}

}  // namespace beacons_menu
