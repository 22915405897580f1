/*
 * Turns a snapshot of a safe zone into rows of spoken text and lets the player read them, vote,
 * hire a truck or play the radio. `build_rows` must run before a row is read: it replaces all rows
 * and the transport state, after which `open_built` starts at the top or `refresh_menu` fits the
 * old cursor to the new rows. Up and down choose a row, left and right one of its facets, and
 * Enter acts according to the row's title. Votes, hires and radio switches are left as pending
 * values in the game state. The radio is independent of the menu: `update_radio` keeps it going
 * after the menu has closed.
 */
#include "ui/safezone_menu.h"

#include <iterator>
#include <string_view>

#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "systems/speech.h"
#include "systems/world_random.h"
#include "ui/menu_draw.h"
#include "utils/math.h"

namespace safezone_menu {
namespace {

using menu_draw::Cue;

// The row titles that decide what Enter does (English, never localised).
constexpr std::string_view TITLE_TRANSPORT = "Transport";
// `enter_on_row` compares row titles with these constants, so the rows have to be built from the
// same ones.
constexpr std::string_view TITLE_VOTE = "Vote";
constexpr std::string_view TITLE_RADIO = "Radio";

// The fuel a truck's fare is paid in.
constexpr const char* FUEL_ITEM = "Diesel fuel";

// Drawing.
constexpr SDL_Color PANEL{8, 14, 8, 230};
constexpr SDL_Color SUBTITLE_COLOUR{180, 220, 255, 255};
constexpr int ROW_H = 28;
constexpr int ROWS_Y = 80;
// Lower than the ordinary rows' 80, to leave room for the subtitle at 56.
constexpr int DESTS_Y = 92;
constexpr int SUBTITLE_X = 40;
constexpr int SUBTITLE_Y = 56;
constexpr int SUBTITLE_POINTS = 20;

// ---- Module state --------------------------------------------------------------------------------

struct Row {
    std::string title;
    // The texts that left and right step through. Each row needs at least one, since
    // `current_facet` reads without checking.
    std::vector<std::string> facets;
    std::vector<int> options;  // the Vote row: the option number of each facet, 0 for the intro
};

bool active_ = false;
std::vector<Row> rows_;
// The row and, below, the facet within it. `f_` goes back to 0 on a change of row.
int i_ = 0;
int f_ = 0;
std::string zone_name_ = SafezoneSnapshot{}.name;
bool transport_mode_ = false;
// Filled only when a truck can be hired at once; otherwise empty, whatever the snapshot offered.
std::vector<SafezoneDestination> t_dests_;
int t_i_ = 0;
// True when no truck is pending and the player holds the fare, as found at the last build.
bool t_ready_ = false;
int t_cost_ = 1;
// Kept apart from its row because it is spoken again when hiring is not possible and on the way
// back from the destinations.
std::string transport_line_;
// The destination the first Enter asked about. Held by name, not position, so a refresh that
// reorders the list cannot turn the confirmation into one for another place.
std::optional<std::string> confirm_dest_;
// Not touched by opening or closing the menu.
bool radio_on_ = false;
// 0 while no clip has been started since the radio was switched on.
sound::ChannelId radio_ch_ = 0;
// The stem of the last clip started, which `next_clip` leaves out of its next draw.
std::string radio_last_;

// ---- The rows ------------------------------------------------------------------------------------

long long ll(int v) { return v; }

// Rounds to whole minutes, with halves going to the even number: 90 seconds is 1.5 and gives 2,
// while 150 seconds is 2.5 and also gives 2. 30 seconds is 0.5, rounds to 0 and becomes "less than
// a minute".
std::string minutes_text(double seconds) {
    const long long m = math::round_half_even_int(seconds / 60.0);
    if (m < 1) return i18n::t("safezone.time_less_than_minute", "less than a minute");
    if (m == 1) return i18n::t("safezone.time_one_minute", "{m} minute", {{"m", m}});
    return i18n::t("safezone.time_n_minutes", "{m} minutes", {{"m", m}});
}

std::string guards_sentence(const SafezoneSnapshot& s) {
    const std::string guards = s.deployed_guards == 1 ? i18n::t("safezone.word_guard", "guard")
                                               : i18n::t("safezone.word_guards", "guards");
    std::string out = i18n::t("safezone.guards_active_reserve", "{deployed} active {guards} with {reserve} in reserve.",
                              {{"deployed", ll(s.deployed_guards)}, {"guards", guards}, {"reserve", ll(s.reserve_guards)}});
    const std::size_t c = s.cooldown_secs.size();
    if (c == 1) {
        out += "  " + i18n::t("safezone.guards_one_waiting", "1 guard is waiting to respawn, in {time}.",
                              {{"time", minutes_text(s.cooldown_secs[0])}});
    } else if (c >= 2) {
        // Counts all the waiting guards but gives times for the first two entries alone. They are
        // taken in the snapshot's order; nothing is sorted here.
        out += "  " + i18n::t("safezone.guards_n_waiting",
                              "{n} guards are waiting to respawn, the next 2 in {time1} and {time2}.",
                              {{"n", static_cast<long long>(c)},
                               {"time1", minutes_text(s.cooldown_secs[0])},
                               {"time2", minutes_text(s.cooldown_secs[1])}});
    }
    return out;
}

std::string crate_word(int count) {
    return count == 1 ? i18n::t("safezone.word_crate", "crate") : i18n::t("safezone.word_crates", "crates");
}

// The singular or plural is chosen separately for the two counts: with 1 waiting and 5 in total it
// reads "1 crate awaiting processing" and "5 total crates". A waiting count of 0 has a wording of
// its own, without a number.
std::string crates_sentence(const SafezoneSnapshot& s) {
    const std::string awaiting =
        s.crates == 0 ? i18n::t("safezone.crates_none_awaiting", "No crates awaiting processing")
                      : i18n::t("safezone.crates_n_awaiting", "{crates} {crate_word} awaiting processing",
                                {{"crates", ll(s.crates)}, {"crate_word", crate_word(s.crates)}});
    return i18n::t("safezone.crates_summary",
                   "{awaiting}.  {total} total {crate_word} have been brought back to this location.",
                   {{"awaiting", awaiting}, {"total", ll(s.total_crates)}, {"crate_word", crate_word(s.total_crates)}});
}

// The transport line; sets the ready state and the destinations when a truck can be hired now.
std::string transport_sentence(const SafezoneTransport& t) {
    // Comes before the fuel check, so a truck already on its way is reported whether or not the
    // player could pay. This return and the next leave `t_ready_` false, as `build_rows` set it.
    if (t.pending)
        return i18n::t("safezone.transport_pending",
                       "Transport.  A truck is already preparing to leave for {dest}.  Please wait until it has "
                       "departed.",
                       {{"dest", t.pending_dest}});
    // Holding exactly the fare is enough: with a cost of 2, an amount of 2 passes and 1 does not.
    if (inventory::count_item(FUEL_ITEM) < t.cost)
        return i18n::t("safezone.transport_no_fuel",
                       "Transport.  Hiring a truck costs {cost} diesel fuel, which you don't have.  Bring some back "
                       "to ride.",
                       {{"cost", ll(t.cost)}});
    t_ready_ = true;
    t_dests_ = t.dests;
    return i18n::t("safezone.transport_ready",
                   "Transport.  You are near {origin}, {odist} tiles away.  A ride costs {cost} diesel fuel.  Press "
                   "Enter to choose a destination.",
                   {{"origin", t.origin}, {"odist", ll(t.origin_dist)}, {"cost", ll(t.cost)}});
}

// Joins the option's text, its tally and what Enter would do. An option "Walls" with 1 vote that
// is not the player's own gives "Walls  1 vote.  Press Enter to vote for this."
std::string option_facet(const std::string& text, int votes, bool mine) {
    const std::string word =
        votes == 1 ? i18n::t("safezone.word_vote", "vote") : i18n::t("safezone.word_votes", "votes");
    return text + "  " + std::to_string(votes) + " " + word + ".  " +
           (mine ? i18n::t("safezone.vote_your_current", "Your current vote.")
                 : i18n::t("safezone.vote_press_enter", "Press Enter to vote for this."));
}

// Replaces everything that depends on the snapshot but leaves the cursor, the sub-menu flag and
// the confirmation to the caller. The Transport row is optional, so the rows after it have no
// fixed number: Vote is row 4 without it and row 5 with it. That is why Enter goes by title.
void build_rows(const SafezoneSnapshot& s) {
    zone_name_ = s.name;
    // `transport_sentence` sets the destinations and the ready flag only on success, so the values
    // of the previous snapshot have to be cleared first.
    t_dests_.clear();
    t_ready_ = false;
    t_cost_ = 1;
    transport_line_.clear();
    rows_.clear();

    const std::string home_word = s.home_count == 1
                                      ? i18n::t("safezone.home_word_singular", "player currently considers")
                                      : i18n::t("safezone.home_word_plural", "players currently consider");
    rows_.push_back({s.name + " Safe Zone",
                     {i18n::t("safezone.zone_home_count", "{zone} Safe zone.  {home} {home_word} this home.",
                              {{"zone", s.name}, {"home", ll(s.home_count)}, {"home_word", home_word}})},
                     {}});
    rows_.push_back({"Condition",
                     {i18n::t("safezone.condition",
                              "Condition, {health} of {maxhealth}.  Reaching zero destroys this Safe zone along with "
                              "any advancements it had earned.  Depositing food can repair this damage.",
                              {{"health", ll(s.health)}, {"maxhealth", ll(s.max_health)}})},
                     {}});
    rows_.push_back({"Guards", {guards_sentence(s)}, {}});
    rows_.push_back({"Crates", {crates_sentence(s)}, {}});
    // Without a transport offer there is no such row, and the transport fields keep the cleared
    // values from above.
    if (s.transport && s.transport->available) {
        transport_line_ = transport_sentence(*s.transport);
        t_cost_ = s.transport->cost;
        rows_.push_back({std::string(TITLE_TRANSPORT), {transport_line_}, {}});
    }

    // `facets` and `options` grow in step, so that an index into one fits the other. The intro
    // takes place 0 with option 0, which is not a vote.
    Row vote{std::string(TITLE_VOTE),
             {i18n::t("safezone.vote_intro",
                      "Vote on what the next pending crate is used for.  Select with arrows and Enter to vote.  Two "
                      "thirds majority with at least 10 votes decides winner, one vote per character.  If you can "
                      "get here, you get a vote.")},
             {0}};
    if (!s.vote_option_a.empty()) {
        vote.facets.push_back(option_facet(s.vote_option_a, s.votes_a, s.my_vote == 1));
        vote.options.push_back(1);
    }
    // The option number is stored rather than worked out from the position: if only the second
    // option has text, it is facet 1 but still votes for 2.
    if (!s.vote_option_b.empty()) {
        vote.facets.push_back(option_facet(s.vote_option_b, s.votes_b, s.my_vote == 2));
        vote.options.push_back(2);
    }
    rows_.push_back(std::move(vote));

    Row weapons{"Unlocked weapons", {}, {}};
    if (s.weapons.empty()) {
        weapons.facets.push_back(i18n::t("safezone.weapons_none", "No weapons unlocked here."));
    } else {
        const long long n = static_cast<long long>(s.weapons.size());
        const std::string word =
            n == 1 ? i18n::t("safezone.word_weapon", "weapon") : i18n::t("safezone.word_weapons", "weapons");
        weapons.facets.push_back(i18n::t("safezone.weapons_summary",
                                         "{n} {weapon_word} unlocked.  Use right and left arrow to browse.",
                                         {{"n", n}, {"weapon_word", word}}));
        // The summary stays in front as facet 0, so 3 weapons make 4 facets.
        for (const SafezoneWeapon& w : s.weapons)
            weapons.facets.push_back(i18n::t("safezone.weapon_entry", "{name}, {count} turned in.",
                                             {{"name", w.name}, {"count", ll(w.turned_in)}}));
    }
    rows_.push_back(std::move(weapons));

    rows_.push_back({"Food",
                     {i18n::t("safezone.food_summary",
                              "{food} food stocked.  {total_food} total food has been brought back to this location.",
                              {{"food", ll(s.food)}, {"total_food", ll(s.total_food)}})},
                     {}});

    Row bonuses{"Bonuses", {}, {}};
    // The empty case still adds one sentence, which keeps the row readable.
    if (s.bonuses.empty()) {
        bonuses.facets.push_back(
            i18n::t("safezone.bonuses_none", "No bonuses are currently active at this Safe zone."));
    } else {
        const long long n = static_cast<long long>(s.bonuses.size());
        const std::string word =
            n == 1 ? i18n::t("safezone.word_bonus", "bonus") : i18n::t("safezone.word_bonuses", "bonuses");
        bonuses.facets.push_back(i18n::t("safezone.bonuses_summary",
                                         "{n} {bonus_word} active.  Use right and left arrow to browse.",
                                         {{"n", n}, {"bonus_word", word}}));
        for (const std::string& b : s.bonuses) bonuses.facets.push_back(b);
    }
    rows_.push_back(std::move(bonuses));

    // Read at build time. The radio may have been playing since an earlier visit to the menu, so
    // both wordings can occur at an opening.
    const std::string radio_state = radio_on_ ? i18n::t("safezone.radio_switch_off", "Press Enter to switch it off.")
                                              : i18n::t("safezone.radio_tune_in", "Press Enter to tune in.");
    rows_.push_back({std::string(TITLE_RADIO),
                     {i18n::t("safezone.radio_item",
                              "Take a turn at the radio.  You never know what news may come in.  It keeps playing as "
                              "you go about the safe zone, and switches off when you leave.  {radio_state}",
                              {{"radio_state", radio_state}})},
                     {}});
}

// Needs built rows and both cursors in range. The reference points into `rows_`, so it does not
// survive the next `build_rows`.
const std::string& current_facet() { return rows_[static_cast<std::size_t>(i_)].facets[static_cast<std::size_t>(f_)]; }

// The ready flag alone is not enough: the offer may list no destinations, and the sub-menu opens
// by reading the first.
bool can_hire() { return t_ready_ && !t_dests_.empty(); }

std::string destination_line(int i) {
    const SafezoneDestination& d = t_dests_[static_cast<std::size_t>(i)];
    return i18n::t("safezone.transport_dest", "{name}, {dist} tiles away.", {{"name", d.name}, {"dist", ll(d.dist)}});
}

// ---- The radio -----------------------------------------------------------------------------------

void next_clip() {
    // Draws at random among the clips other than the last one, so that a clip is not heard twice
    // in a row. With three files and one just played, the draw is between two.
    std::vector<std::string> choices;
    for (const char* stem : detail::RADIO_FILES)
        if (stem != radio_last_) choices.emplace_back(stem);
    // Reached when leaving out the last clip leaves nothing, as with a single file; repeating it
    // is then better than silence.
    if (choices.empty())
        for (const char* stem : detail::RADIO_FILES) choices.emplace_back(stem);
    const std::string stem =
        choices[static_cast<std::size_t>(world_random::uniform(0, static_cast<int>(choices.size()) - 1))];
    const std::string path = sound::find_sound(sound_names::join(config::SOUND_PATH, "Ambience/" + stem + ".ogg"));
    if (path.empty()) return;  // tried again on the next tick
    // Set only once the file was found, so a missing clip does not count as played and the one
    // before it stays excluded.
    radio_last_ = stem;
    // The broadcast is not placed in the world.
    radio_ch_ = sound::play_at({.file = path, .pan = sound::MIXER_CENTRE});
}

// Does nothing when already on, so the request and the announcement are not repeated.
void radio_switch_on() {
    if (radio_on_) return;
    radio_on_ = true;
    gs->radio_pending = "on";
    menu_draw::say_row(i18n::t("safezone.radio_listening", "Listening to the radio."));
    next_clip();
}

// Speaks nothing itself, because its two callers give different reasons: the player's own key, or
// leaving the zone.
void radio_switch_off() {
    if (!radio_on_) return;
    radio_on_ = false;
    gs->radio_pending = "off";
    // 0 stands for no channel, as when no clip could be found since switching on.
    if (radio_ch_ != 0) sound::get_sound_manager().stop(radio_ch_);
    radio_ch_ = 0;
}

// ---- Opening and keys ----------------------------------------------------------------------------

void open_built() {
    i_ = 0;
    f_ = 0;
    transport_mode_ = false;
    confirm_dest_.reset();
    active_ = true;
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(
        i18n::t("safezone.menu_hint", "Up and down to read, left and right for more, Escape to close."));
    menu_draw::say_queued(current_facet());
}

void go_to_row(int row) {
    i_ = row;
    // Facet counts differ between rows: facet 3 of the weapons would be out of range in the Food
    // row, which has one.
    f_ = 0;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(current_facet());
}

// Opens the list of destinations, or repeats the transport line when no truck can be hired, since
// that line says why.
void enter_transport() {
    if (!can_hire()) {
        menu_draw::say_row(transport_line_);
        return;
    }
    transport_mode_ = true;
    t_i_ = 0;
    confirm_dest_.reset();
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(i18n::t("safezone.transport_submenu_hint",
                                   "Choose a destination.  Up and down to browse, Enter to hire, Escape to go back."));
    // Destination 0 exists, as `can_hire` has ruled out an empty list.
    menu_draw::say_queued(destination_line(0));
}

void enter_on_row() {
    const Row& row = rows_[static_cast<std::size_t>(i_)];
    // The titles are fixed English, so these comparisons hold in whatever language the facets are
    // spoken. Enter on a row with another title does nothing.
    if (row.title == TITLE_TRANSPORT) {
        enter_transport();
    } else if (row.title == TITLE_RADIO) {
        if (radio_on_) {
            menu_draw::say_row(i18n::t("safezone.radio_off", "Radio off."));
            radio_switch_off();
        } else {
            radio_switch_on();
        }
    } else if (row.title == TITLE_VOTE) {
        // `f_` indexes `options` directly, which works for this row because its two vectors have
        // equal length; other rows leave `options` empty.
        const int option = row.options[static_cast<std::size_t>(f_)];
        if (option == 0) {
            menu_draw::say_row(
                i18n::t("safezone.vote_how_to", "Use left and right to hear the two choices, then Enter to vote."));
        } else {
            // Left in the game state as 1 or 2. The menu stays open, and its tallies change when a
            // new snapshot is built.
            gs->vote_pending = option;
            menu_draw::play_cue(Cue::Enter);
        }
    }
}

void keydown_rows(const menu_draw::KeyPress& press) {
    const SDL_Keycode k = press.key;
    const int count = static_cast<int>(rows_.size());
    if (k == SDLK_ESCAPE) {
        close_menu();
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        enter_on_row();
    } else if (k == SDLK_UP || k == SDLK_DOWN) {
        go_to_row(menu_draw::wrap_index(i_, k == SDLK_UP ? -1 : 1, count));
    } else if (menu_draw::is_first_letter_key(press)) {
        // The search goes by the English titles, not by the spoken facets, so the letters stay the
        // same in every language.
        std::vector<std::string> titles;
        for (const Row& r : rows_) titles.push_back(r.title);
        const int to = menu_draw::first_letter_index(titles, i_, press.unicode);
        if (to != i_) go_to_row(to);
    } else if (k == SDLK_LEFT || k == SDLK_RIGHT) {
        const int facets = static_cast<int>(rows_[static_cast<std::size_t>(i_)].facets.size());
        // With a single facet there is nowhere to go, and the key stays silent instead of
        // repeating the text.
        if (facets <= 1) return;
        f_ = menu_draw::wrap_index(f_, k == SDLK_LEFT ? -1 : 1, facets);
        menu_draw::say_row(current_facet());
    }
}

void go_to_destination(int i) {
    // Moving away withdraws the question, so coming back to the same destination asks again.
    confirm_dest_.reset();
    t_i_ = i;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(destination_line(i));
}

void keydown_transport(const menu_draw::KeyPress& press) {
    const SDL_Keycode k = press.key;
    const int count = static_cast<int>(t_dests_.size());
    // Leaves the sub-menu, not the whole menu. Handled before the check for an empty list, so that
    // the way back is always open.
    if (k == SDLK_ESCAPE) {
        transport_mode_ = false;
        confirm_dest_.reset();
        menu_draw::play_cue(Cue::Back);
        menu_draw::say_row(transport_line_);
        return;
    }
    if (count == 0) return;
    if (k == SDLK_UP || k == SDLK_DOWN) {
        go_to_destination(menu_draw::wrap_index(t_i_, k == SDLK_UP ? -1 : 1, count));
    } else if (menu_draw::is_first_letter_key(press)) {
        std::vector<std::string> names;
        for (const SafezoneDestination& d : t_dests_) names.push_back(d.name);
        const int to = menu_draw::first_letter_index(names, t_i_, press.unicode);
        if (to != t_i_) go_to_destination(to);
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        const std::string& name = t_dests_[static_cast<std::size_t>(t_i_)].name;
        // An empty `confirm_dest_` is unequal to every name, so the first Enter asks and the
        // second, on the same name, hires.
        if (confirm_dest_ != name) {
            confirm_dest_ = name;
            // The fare spoken is the snapshot's own.
            menu_draw::say_row(i18n::t("safezone.transport_confirm",
                                       "Hire a truck to {name} for {cost} diesel fuel?  Press Enter again to confirm.",
                                       {{"name", name}, {"cost", ll(t_cost_)}}));
            return;
        }
        // `name` refers into `t_dests_`, not to the confirmation, so it is still valid on the next
        // line.
        confirm_dest_.reset();
        gs->transport_hire_pending = name;
        menu_draw::play_cue(Cue::Enter);
        // Last, once the request is stored; closing leaves the destinations and the radio alone.
        close_menu();
    }
}

}  // namespace

bool is_active() { return active_; }

void open_menu(const SafezoneSnapshot& snapshot) {
    build_rows(snapshot);
    open_built();
}

// Puts a new snapshot under an open menu without losing the player's place, or opens the menu if
// it is closed.
void refresh_menu(const SafezoneSnapshot& snapshot) {
    if (!active_) {
        open_menu(snapshot);
        return;
    }
    build_rows(snapshot);
    const int count = static_cast<int>(rows_.size());
    // The new rows may be fewer, as when the Transport row has gone: with 9 rows an `i_` of 9
    // becomes 8.
    if (i_ >= count) i_ = count - 1;
    if (i_ < 0) i_ = 0;
    const int facets = static_cast<int>(rows_[static_cast<std::size_t>(i_)].facets.size());
    // Done after the row is settled, since the limit is that row's own facet count. Facet 4 of a
    // row that now has 2 becomes 1.
    if (f_ >= facets) f_ = facets - 1;
    if (f_ < 0) f_ = 0;
    if (transport_mode_) {
        // The fuel may have been spent or a truck may have become pending since; the sub-menu then
        // has no destinations to show and is left.
        if (!can_hire()) {
            transport_mode_ = false;
            confirm_dest_.reset();
        } else if (t_i_ >= static_cast<int>(t_dests_.size())) {
            // The list is not empty here, so the result is at least 0. A confirmation still
            // pending is for a name, and Enter on a different one asks anew.
            t_i_ = static_cast<int>(t_dests_.size()) - 1;
        }
    }
    menu_draw::say_row(current_facet());
}

// Silent when already closed. A playing radio goes on; `update_radio` decides when it ends.
void close_menu() {
    if (!active_) return;
    transport_mode_ = false;
    confirm_dest_.reset();
    active_ = false;
    menu_draw::play_cue(Cue::Back);
    menu_draw::say_row(i18n::t("safezone.closed", "Closed."));
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!active_) return;
    if (transport_mode_) keydown_transport(press);
    else keydown_rows(press);
}

// Needs regular calls whether or not the menu is open, since it both notices that the player has
// left and starts the next clip.
void update_radio() {
    if (!radio_on_) return;
    // The radio lasts as long as the player's current zone is among the safe zones. Tested before
    // the clip, so that leaving cuts it short.
    if (!gs->safe_zone_names.contains(gs->myzone2)) {
        radio_switch_off();
        speech::sayit(i18n::t("safezone.radio_fade_out", "The broadcast fades out as you leave the safe zone."), true,
                      true);
        return;
    }
    // Once the clip has ended, the next one starts on this call.
    if (sound::get_sound_manager().is_playing(radio_ch_)) return;
    next_clip();
}

void draw(SDL_Surface* screen) {
    if (!active_ || !screen) return;
    menu_draw::OverlayStyle style;
    style.background = PANEL;
    style.title_y = 26;
    style.row_h = ROW_H;
    const std::string title = zone_name_ + " - Safe zone";
    if (!transport_mode_) {
        std::vector<std::string> titles;
        for (const Row& r : rows_) titles.push_back(r.title);
        style.first_row_y = ROWS_Y;
        menu_draw::draw_overlay(screen, title, titles, i_, "Up/Down: read    Left/Right: more    Escape: close",
                                style);
        return;
    }
    std::vector<std::string> dests;
    for (const SafezoneDestination& d : t_dests_) {
        std::string line = d.name + "  (" + std::to_string(d.dist) + " tiles)";
        // Compared by name, as in `keydown_transport`, so the mark stands at the destination that
        // a second Enter would hire.
        if (confirm_dest_ == d.name) line += "   - press Enter again to confirm";
        dests.push_back(std::move(line));
    }
    style.first_row_y = DESTS_Y;
    menu_draw::draw_overlay(screen, title, dests, t_i_, "Up/Down: choose    Enter: hire    Escape: back", style);
    // Opened the first time the sub-menu is drawn and then kept.
    static TTF_Font* font = menu_draw::open_face(SUBTITLE_POINTS);
    menu_draw::draw_text(screen, font, "Transport - choose a destination", SUBTITLE_X, SUBTITLE_Y, SUBTITLE_COLOUR);
}

namespace detail {
std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const Row& r : rows_) out.push_back(r.title);
    return out;
}
std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    for (const Row& r : rows_) out.push_back(r.facets);
    return out;
}
int row() { return i_; }
int facet() { return f_; }
bool in_transport() { return transport_mode_; }
int destination() { return t_i_; }
// Empty unless a truck could be hired at the last build.
std::vector<std::pair<std::string, int>> destinations() {
    std::vector<std::pair<std::string, int>> out;
    for (const SafezoneDestination& d : t_dests_) out.emplace_back(d.name, d.dist);
    return out;
}
bool radio_on() { return radio_on_; }
std::string radio_last() { return radio_last_; }
// Clears the module's own state only: unlike `radio_switch_off` it stops no channel and leaves the
// game state's pending values alone.
void reset() {
    active_ = false;
    rows_.clear();
    i_ = f_ = 0;
    zone_name_ = SafezoneSnapshot{}.name;
    transport_mode_ = false;
    t_dests_.clear();
    t_i_ = 0;
    t_ready_ = false;
    t_cost_ = 1;
    transport_line_.clear();
    confirm_dest_.reset();
    radio_on_ = false;
    radio_ch_ = 0;
    radio_last_.clear();
}
}  // namespace detail

const Api& api() {
    // Has no entry for opening: `refresh_menu` opens a closed menu, so callers need not know which
    // case they are in.
    static const Api table{.refresh_menu = refresh_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw,
                           .update_radio = update_radio};
    return table;
}

}  // namespace safezone_menu
