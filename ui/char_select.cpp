/*
 * Runs the screen where the player picks, creates or deletes a character, as blocking loops that
 * each read the window's events until they return. choose_character repeats a round: check the
 * connection, rebuild the rows from the session, let menu_loop return a row index, and carry out
 * that row's action. The action's screens return to the round when done, and the rebuild is how a
 * new or deleted character reaches the list. A dropped connection is announced by the round alone,
 * so the helpers stay silent about it. Only a character accepted by the session ends the screen
 * with true.
 */
#include "ui/char_select.h"

#include <SDL.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "network/session.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/usersettings.h"
#include "ui/game_menu_hrtf.h"
#include "ui/launch_input.h"
#include "ui/launch_window.h"
#include "ui/menu_draw.h"
#include "utils/text.h"

namespace char_select {

namespace {

using launch_input::Intent;

constexpr int WIDTH = 720;
constexpr int HEIGHT = 380;
constexpr const char* CAPTION = "Tarrowby 2 — Characters";

// A new character's name holds at most this many typed characters.
constexpr std::size_t NAME_MAX_CHARS = 20;

constexpr int HEADING_POINTS = 32, ROW_POINTS = 26, HINT_POINTS = 18;
constexpr int HEADING_X = 24, HEADING_Y = 20;
// Row i is drawn at 84 + 40 * i. The hint follows HINT_GAP below the slot after the last row, so
// its place depends on the number of rows.
constexpr int ROWS_X = 40, ROWS_Y = 84, ROW_STEP = 40, HINT_X = 24, HINT_GAP = 14;
constexpr int ENTRY_HEADING_Y = 30, ENTRY_BUFFER_X = 28, ENTRY_BUFFER_Y = 96, ENTRY_HINT_Y = 150;
constexpr SDL_Color HEADING_COLOUR{235, 235, 120, 255};
constexpr SDL_Color SELECTED_COLOUR{255, 255, 120, 255};
constexpr SDL_Color PLAIN_COLOUR{180, 180, 180, 255};
constexpr SDL_Color HINT_COLOUR{130, 130, 130, 255};
constexpr SDL_Color BUFFER_COLOUR{220, 220, 120, 255};

// One character in the form the menus use, whichever of the session's two lists it was taken from.
struct Record {
    std::string name;
    int slot = 0;
    std::string playstyle;
};

// Each row of the main menu carries its action, because the Create and Delete rows come and go and
// a row's position therefore says nothing about its meaning.
enum class Action { play, create, remove, language, hrtf, quit };

struct Row {
    std::string label;
    Action action;
    std::string name;  // the character a Play row enters with
};

// Prefers the detailed list, where an absent playstyle becomes "human". Both lists may be empty,
// and then so is the result, which the main menu words as having no characters yet.
std::vector<Record> records_of(const GameSession& session) {
    std::vector<Record> out;
    for (const CharacterDetail& d : session.character_details())
        out.push_back({d.name, d.slot, d.playstyle.value_or("human")});
    // With no details, the plain names are used in their order and numbered from 1: the second
    // name gets slot 2. Each of them counts as human.
    if (out.empty()) {
        int slot = 0;
        for (const std::string& name : session.characters()) out.push_back({name, ++slot, "human"});
    }
    return out;
}

// Fills in for empty text, which the default for an absent playstyle does not catch. An empty name
// and style give "?, human"; "Ada" with "zombie" gives "Ada, zombie".
std::string description(const Record& r) {
    return (r.name.empty() ? std::string("?") : r.name) + ", " + (r.playstyle.empty() ? "human" : r.playstyle);
}

void say_row(const std::string& label) { speech::sayit(label, true, false); }

// A menu's answer when the connection to the server dropped while it was open.
constexpr int CONNECTION_GONE = -2;

// Asked afresh at each use, since the connection can drop between a request and the handling of
// its failure.
bool connected(GameSession& session) { return session.conn().is_connected(); }

// The keyboard's intent of a key press, or the controller's intent of its event.
std::optional<Intent> intent_of(const SDL_Event& e, const menu_draw::KeyPress* press) {
    // A key press is settled here and is not passed on to the controller mapping. Keys without an
    // intent, such as letters, give none, which lets menu_loop try them as a first-letter jump.
    if (press) {
        switch (press->key) {
            case SDLK_UP: return Intent::up;
            case SDLK_DOWN: return Intent::down;
            case SDLK_LEFT: return Intent::left;
            case SDLK_RIGHT: return Intent::right;
            case SDLK_RETURN:
            case SDLK_KP_ENTER: return Intent::select;
            case SDLK_ESCAPE: return Intent::back;
            case SDLK_TAB: return Intent::reader;
            default: return std::nullopt;
        }
    }
    return launch_input::nav_intent(e);
}

void draw_menu(SDL_Surface* s, const std::string& heading, const std::vector<std::string>& rows, int index,
               const std::string& hint) {
    menu_draw::draw_text(s, launch_window::face(HEADING_POINTS), heading, HEADING_X, HEADING_Y, HEADING_COLOUR);
    // Declared outside the loop because the hint needs its final value: three rows leave it at 204
    // and put the hint at 218. With no rows the hint stands at 98.
    int y = ROWS_Y;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i, y += ROW_STEP) {
        const bool selected = i == index;
        menu_draw::draw_text(s, launch_window::face(ROW_POINTS),
                             (selected ? "> " : "   ") + rows[static_cast<std::size_t>(i)], ROWS_X, y,
                             selected ? SELECTED_COLOUR : PLAIN_COLOUR);
    }
    menu_draw::draw_text(s, launch_window::face(HINT_POINTS), hint, HINT_X, y + HINT_GAP, HINT_COLOUR);
}

// The intro, one blank, and the first row as one line; a row that already ends a sentence gets no
// second full stop.
std::string opening_line(const std::string& intro, const std::vector<std::string>& rows) {
    if (rows.empty()) return intro;
    const std::string& first = rows.front();
    return intro + " " + first + (first.ends_with(".") ? "" : ".");
}

// A menu of rows: the chosen index, or -1 when the player went back or closed the window. With a
// session, CONNECTION_GONE once its connection has dropped.
int menu_loop(const std::string& heading, const std::vector<std::string>& rows, const std::string& intro,
              const std::string& hint, GameSession* session = nullptr) {
    // Each frame checks the connection, empties the event queue, draws once and then holds the
    // frame rate. The intro and first row are spoken once, before the loop, so later speech comes
    // only from what the player does.
    int index = 0;
    const int count = static_cast<int>(rows.size());
    speech::sayit(opening_line(intro, rows));
    for (;;) {
        // Checked once a frame, before the events, and only when a session was given. The submenus
        // pass none, so they stay open after a drop and the main round notices it when they
        // return.
        if (session && !connected(*session)) return CONNECTION_GONE;
        const Uint32 frame_start = launch_window::begin_frame();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return -1;
            // Repeats from a held key are skipped, so one press moves one row and a held Enter
            // does not run on into the next menu.
            if (launch_window::is_repeat(e)) continue;
            std::optional<menu_draw::KeyPress> press;
            if (e.type == SDL_KEYDOWN) press = menu_draw::read_key_press(e);
            // The pointer is null for anything but a key press, which is how intent_of tells the
            // keyboard from the controller.
            const std::optional<Intent> intent = intent_of(e, press ? &*press : nullptr);
            if (intent) {
                switch (*intent) {
                    case Intent::up:
                    case Intent::down:
                        // With no rows there is nothing to wrap over and no row to read, so the
                        // key is ignored.
                        if (count == 0) break;
                        index = menu_draw::wrap_index(index, *intent == Intent::up ? -1 : 1, count);
                        say_row(rows[static_cast<std::size_t>(index)]);
                        break;
                    case Intent::select:
                        if (count > 0) return index;
                        break;
                    case Intent::back: return -1;
                    case Intent::reader: speech::toggle_screen_reader(); break;
                    case Intent::left:
                    case Intent::right: break;
                }
            } else if (press && menu_draw::is_first_letter_key(*press)) {
                // Reached only when the key had no intent. If the search comes back with the
                // current index, nothing is spoken.
                const int to = menu_draw::first_letter_index(rows, index, press->unicode);
                if (to != index) {
                    index = to;
                    say_row(rows[static_cast<std::size_t>(index)]);
                }
            }
        }
        launch_window::present([&](SDL_Surface* s) { draw_menu(s, heading, rows, index, hint); });
        launch_window::hold_frame_rate(frame_start);
    }
}

// The name entry: the typed name with blanks removed at both ends, or none when the player went back.
std::optional<std::string> name_entry() {
    // Kept as separate strings so that the length limit and Backspace work on whole characters: an
    // "é" of two bytes is one entry and goes in one press.
    std::vector<std::string> buffer;  // one entry per character
    auto joined = [&] {
        std::string s;
        for (const std::string& c : buffer) s += c;
        return s;
    };
    speech::sayit(i18n::t("charselect.name_entry_prompt",
                          "Type a name for your new character, then press Enter. Escape to go back."));
    for (;;) {
        const Uint32 frame_start = launch_window::begin_frame();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return std::nullopt;
            if (launch_window::is_repeat(e)) continue;
            // Only back and reader act here. Any other intent is used up by the continue, so it
            // neither types nor confirms.
            if (const auto intent = launch_input::nav_intent(e)) {
                if (*intent == Intent::back) return std::nullopt;
                if (*intent == Intent::reader) speech::toggle_screen_reader();
                continue;
            }
            if (e.type != SDL_KEYDOWN) continue;
            const menu_draw::KeyPress press = menu_draw::read_key_press(e);
            // The handled keys end in continue or return, which skips the typing step below the
            // switch; only the default case breaks out to reach it.
            switch (press.key) {
                case SDLK_ESCAPE: return std::nullopt;
                case SDLK_TAB: speech::toggle_screen_reader(); continue;
                case SDLK_RETURN:
                case SDLK_KP_ENTER: {
                    // The limit applies before the blanks are removed: 20 typed characters with
                    // two leading blanks give a name of 18. A name made of blanks alone counts as
                    // empty, and the buffer is kept while the player is asked again.
                    const std::string name(text::strip(joined()));
                    if (!name.empty()) return name;
                    speech::sayit(i18n::t("charselect.name_entry_empty", "Please type a name first."));
                    continue;
                }
                case SDLK_BACKSPACE:
                    if (buffer.empty()) {
                        say_row(i18n::t("charselect.name_entry_blank", "blank"));
                    } else {
                        // Copied before pop_back, which destroys the string that back() refers to,
                        // because the spoken line still needs it.
                        const std::string removed = buffer.back();
                        buffer.pop_back();
                        say_row(i18n::t("charselect.name_entry_deleted", "deleted {removed}", {{"removed", removed}}));
                    }
                    continue;
                default: break;
            }
            // At 20 characters a further one is neither stored nor spoken, so what is heard always
            // matches the buffer.
            if (menu_draw::is_printable_char(press.unicode) && buffer.size() < NAME_MAX_CHARS) {
                buffer.push_back(press.unicode);
                speech::say_typed_char(press.unicode);
            }
        }
        launch_window::present([&](SDL_Surface* s) {
            menu_draw::draw_text(s, launch_window::face(HEADING_POINTS), "New character name:", HEADING_X,
                                 ENTRY_HEADING_Y, HEADING_COLOUR);
            menu_draw::draw_text(s, launch_window::face(ROW_POINTS), joined() + "_", ENTRY_BUFFER_X, ENTRY_BUFFER_Y,
                                 BUFFER_COLOUR);
            menu_draw::draw_text(s, launch_window::face(HINT_POINTS), "Type, then Enter    Escape to go back",
                                 HEADING_X, ENTRY_HINT_Y, HINT_COLOUR);
        });
        launch_window::hold_frame_rate(frame_start);
    }
}

// The playstyle for a new character, or none when the player went back.
std::optional<std::string> playstyle_choice(const std::string& name) {
    // Runs parallel to rows: the chosen index picks the id the session is given. Row 1 yields
    // "zombie", so a new or moved row needs the same change here.
    static const char* const IDS[] = {"human", "zombie"};
    const std::vector<std::string> rows{"Human — a survivor.", "Zombie — play on the zombie team."};
    const int chosen = menu_loop(
        i18n::t("charselect.style_heading", "How will {name} play?", {{"name", name}}), rows,
        i18n::t("charselect.style_intro",
                "Choose how {name} will play. This is locked for this character. Up and down, Enter to choose, "
                "Escape to go back.",
                {{"name", name}}),
        i18n::t("charselect.style_hint", "Up/Down    Enter to choose    Escape to go back"));
    // Any negative result means the player left. CONNECTION_GONE cannot occur, since no session is
    // passed to the menu.
    if (chosen < 0) return std::nullopt;
    return IDS[chosen];
}

// Collects the name and the playstyle before it asks the session for anything, so going back from
// either screen leaves nothing to undo. False covers going back, a refusal and a dropped
// connection alike; the caller starts another round in each case.
bool create(GameSession& session) {
    const std::optional<std::string> name = name_entry();
    if (!name) return false;
    const std::optional<std::string> style = playstyle_choice(*name);
    if (!style) return false;
    speech::sayit(
        i18n::t("charselect.creating_char", "Creating {style} character {name}.", {{"style", *style}, {"name", *name}}));
    if (session.select_character_new(*name, *style)) return true;
    // Checked before the error is read, so that a drop is not also reported as a failed creation.
    if (!connected(session)) return false;  // the main round says why
    // When the session has no error to give, both texts are empty and the general message at the
    // end of the chain is spoken.
    const ServerError error = session.create_error().value_or(ServerError{});
    const std::string& code = error.first;
    const std::string detail_lower = text::lower(error.second);
    // A taken name is recognised by its code or by words in the message, compared in lower case:
    // an unknown code with "Name already EXISTS" still counts. Otherwise the server's own message
    // is spoken when there is one.
    if (code == "name_taken" || code == "unique" || detail_lower.find("unique") != std::string::npos ||
        detail_lower.find("exists") != std::string::npos)
        speech::say_outcome(i18n::t("charselect.name_taken",
                                    "The name {name} is already taken. Please choose another.", {{"name", *name}}));
    else if (!error.second.empty())
        speech::say_outcome(error.second);
    else
        speech::say_outcome(
            i18n::t("charselect.create_failed", "Could not create the character. Please try again."));
    return false;
}

// Takes the records of the current round, so its row indexes fit the list the main menu was built
// from. It does not alter that list; the next round reads the session again.
void delete_flow(GameSession& session, const std::vector<Record>& records) {
    std::vector<std::string> rows;
    for (const Record& r : records) rows.push_back(description(r));
    rows.push_back(i18n::t("charselect.delete_cancel", "Cancel"));
    const int chosen = menu_loop(i18n::t("charselect.delete_heading", "Delete a character"), rows,
                                 i18n::t("charselect.delete_intro", "Choose a character to delete. Escape to cancel."),
                                 i18n::t("charselect.delete_hint", "Up/Down    Enter    Escape to cancel"));
    // Cancel sits one past the last record. With three characters, 0 to 2 choose one, 3 is Cancel
    // and -1 means the player went back.
    if (chosen < 0 || chosen >= static_cast<int>(records.size())) return;
    const std::string& name = records[static_cast<std::size_t>(chosen)].name;
    // "No" comes first and is where the cursor starts, so pressing Enter twice by habit keeps the
    // character.
    const int confirm = menu_loop(
        i18n::t("charselect.delete_confirm_heading", "Delete {name}?", {{"name", name}}),
        {i18n::t("charselect.delete_no", "No, keep it"),
         i18n::t("charselect.delete_yes", "Yes, permanently delete {name}", {{"name", name}})},
        i18n::t("charselect.delete_confirm_intro", "Permanently delete {name}? This cannot be undone.",
                {{"name", name}}),
        i18n::t("charselect.delete_confirm_hint", "Up/Down    Enter"));
    // Only row 1 goes on to delete; "No" and going back both end here.
    if (confirm != 1) return;
    if (session.delete_character(name))
        speech::say_outcome(i18n::t("charselect.delete_done", "{name} deleted.", {{"name", name}}));
    else if (connected(session))  // else the main round says why
        speech::say_outcome(i18n::t("charselect.delete_failed", "Could not delete that character."));
}

void language_choice() {
    // English is put first by hand and skipped in the loop below, so it is offered exactly once
    // whether or not the available languages include it.
    std::vector<std::string> codes{"en"};
    std::vector<std::string> others;
    for (const std::string& code : i18n::available_languages())
        if (code != "en") others.push_back(code);
    // Sorted by the language's name as shown, ignoring case, and not by its code.
    std::stable_sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
        return text::lower(i18n::language_name(a)) < text::lower(i18n::language_name(b));
    });
    codes.insert(codes.end(), others.begin(), others.end());
    const std::string active = i18n::current_language();
    std::vector<std::string> rows;
    // Rows are built in the order of codes, so the chosen index can be used on codes directly. The
    // current language is matched by code, not by its displayed name.
    for (const std::string& code : codes) {
        const std::string name = i18n::language_name(code);
        rows.push_back(code == active ? i18n::t("charselect.lang_current_item", "{name}, current", {{"name", name}})
                                      : name);
    }
    const int chosen = menu_loop(
        i18n::t("charselect.lang_heading", "Choose a language"), rows,
        i18n::t("charselect.lang_intro",
                "Language. Up and down to browse, Enter to choose, Escape to go back. Anything not yet translated "
                "stays in English."),
        i18n::t("charselect.lang_hint", "Up/Down    Enter    Escape to go back"));
    if (chosen < 0) return;
    const std::string& code = codes[static_cast<std::size_t>(chosen)];
    // The switch is tried before the choice is stored, so a language that fails to load is never
    // written to the settings. The confirmation is looked up after the switch.
    if (!i18n::set_language(code)) {
        speech::say_outcome(i18n::t("charselect.lang_failed", "Could not load that language file."));
        return;
    }
    gs->language = code;
    usersettings::save();
    speech::say_outcome(
        i18n::t("charselect.lang_set", "Language set to {name}.", {{"name", i18n::language_name(code)}}));
}

// Changes take effect and are saved as they are made, so going back does not undo them. Sound is
// started first because the profile row plays a demonstration voice.
void hrtf_setup() {
    sound::init_sound(config::SOUND_PATH);
    // Holds functions instead of fixed text, so the spoken and drawn label is read again after
    // each change and shows the value now in force.
    struct HrtfRow {
        std::function<std::string()> text;
        std::function<void(int)> adjust;
    };
    const HrtfRow rows[] = {{game_menu::hrtf_text, game_menu::hrtf_adjust},
                            {game_menu::hrtf_profile_text, game_menu::hrtf_profile_adjust}};
    // Must equal the number of entries in rows, as the cursor wraps by it.
    constexpr int COUNT = 2;
    int index = 0;
    speech::sayit(i18n::t("charselect.hrtf_intro",
                          "3D audio setup. Up and down to move, Left and Right to change. The profile row plays a "
                          "voice endlessly circling your head, best judged on headphones. Enter saves your choice; "
                          "Escape also saves and goes back."));
    speech::sayit(rows[0].text(), false, false);
    // Both ways out, going back and closing the window, pass through this, so the demonstration
    // does not play on after the screen is left.
    auto leave = [] {
        game_menu::stop_demo();
        usersettings::save();
    };
    for (;;) {
        const Uint32 frame_start = launch_window::begin_frame();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return leave();
            if (launch_window::is_repeat(e)) continue;
            std::optional<menu_draw::KeyPress> press;
            if (e.type == SDL_KEYDOWN) press = menu_draw::read_key_press(e);
            const std::optional<Intent> intent = intent_of(e, press ? &*press : nullptr);
            // There is no first-letter jump here, so a key without an intent is dropped.
            if (!intent) continue;
            // Bound to the row under the cursor before the switch. The up and down cases change
            // index and so read rows[index] again, since this reference still names the old row.
            const HrtfRow& row = rows[index];
            switch (*intent) {
                case Intent::up:
                case Intent::down:
                    index = menu_draw::wrap_index(index, *intent == Intent::up ? -1 : 1, COUNT);
                    say_row(rows[index].text());
                    break;
                case Intent::left:
                case Intent::right:
                    row.adjust(*intent == Intent::left ? -1 : 1);
                    usersettings::save();
                    say_row(row.text());
                    break;
                case Intent::select:
                    // On the first row Enter steps the value by one, just as Right does. On the
                    // profile row it leaves the value alone, saves, and says so.
                    if (index == 0) {
                        row.adjust(1);
                        usersettings::save();
                        say_row(row.text());
                    } else {
                        usersettings::save();
                        say_row(i18n::t("charselect.hrtf_saved", "Saved."));
                    }
                    break;
                case Intent::back: return leave();
                case Intent::reader: speech::toggle_screen_reader(); break;
            }
        }
        // Called once a frame after the events, so the demonstration advances only while this loop
        // keeps running.
        game_menu::pump_demo();
        launch_window::present([&](SDL_Surface* s) {
            draw_menu(s, "3D audio (HRTF)", {rows[0].text(), rows[1].text()}, index,
                      "Up/Down    Left/Right change    Enter save    Escape back");
        });
        launch_window::hold_frame_rate(frame_start);
    }
}

}  // namespace

// The window and the input are set up before the first round, because each loop below draws to the
// one and reads the other. True means the session accepted a character, whether an existing one or
// one just created; false means the player left or the connection dropped.
bool choose_character(GameSession& session) {
    launch_window::open(WIDTH, HEIGHT, CAPTION);
    launch_input::init();
    // Once the connection has dropped no request can succeed: the player hears so and goes back to where
    // a login can be tried again.
    const auto connection_gone = [] {
        speech::say_outcome(i18n::t("charselect.connection_lost", "Connection to the server was lost."));
        return false;
    };
    for (;;) {
        // Also catches a drop that happened during the last round's action, whose helper returned
        // without a word about it.
        if (!connected(session)) return connection_gone();
        // Copied from the session for one round, so the names stay valid while delete_flow changes
        // the session's own list.
        const std::vector<Record> records = records_of(session);
        std::vector<Row> rows;
        for (const Record& r : records)
            rows.push_back({i18n::t("charselect.play_label", "Play {desc}", {{"desc", description(r)}}), Action::play,
                            r.name});
        // Offered only while a slot is free. With two characters and a free slot, rows 0 and 1
        // play, 2 creates, 3 deletes and 4 to 6 are the fixed ones; with no characters, Create is
        // row 0 and Language is row 1.
        if (session.next_free_slot())
            rows.push_back({i18n::t("charselect.create_label", "Create a new character"), Action::create, {}});
        if (!records.empty())
            rows.push_back({i18n::t("charselect.delete_label", "Delete a character"), Action::remove, {}});
        rows.push_back({i18n::t("charselect.lang_label", "Language"), Action::language, {}});
        rows.push_back({i18n::t("charselect.hrtf_label", "3D audio setup (HRTF)"), Action::hrtf, {}});
        rows.push_back({i18n::t("charselect.quit_label", "Back to the main menu"), Action::quit, {}});

        // The plural ending depends on this: 1 gives "1 character" and 2 gives "2 characters".
        // Zero has its own sentence and does not use the ending.
        const auto count = static_cast<long long>(records.size());
        std::string intro =
            records.empty()
                ? i18n::t("charselect.no_chars", "Character select. You have no characters yet.")
                : i18n::t("charselect.char_count", "Character select. You have {count} character{suffix}.",
                          {{"count", count}, {"suffix", std::string(count == 1 ? "" : "s")}});
        intro += " " + i18n::t("charselect.menu_nav_hint", "Up and down, Enter to choose.");
        // Built from rows in the same order, so the index menu_loop returns also finds the row and
        // its action.
        std::vector<std::string> labels;
        for (const Row& r : rows) labels.push_back(r.label);
        const int chosen = menu_loop(i18n::t("charselect.menu_heading", "Choose a character"), labels, intro,
                                     i18n::t("charselect.menu_hint", "Up/Down    Enter    Escape to go back"),
                                     &session);
        // Must come before the test for negative values: CONNECTION_GONE is -2 and would otherwise
        // leave the screen without the player hearing why.
        if (chosen == CONNECTION_GONE) return connection_gone();
        if (chosen < 0) return false;
        const Row& row = rows[static_cast<std::size_t>(chosen)];
        switch (row.action) {
            case Action::quit: return false;
            case Action::language: language_choice(); break;
            case Action::hrtf: hrtf_setup(); break;
            case Action::play:
                speech::sayit(i18n::t("charselect.entering_world", "Entering the world as {name}.", {{"name", row.name}}));
                // A refusal while still connected is spoken, and the player then gets a freshly
                // built list. After a drop nothing is said here, so the two messages are not both
                // heard.
                if (session.select_character(row.name)) return true;
                if (connected(session))  // else the next round says why
                    speech::say_outcome(
                        i18n::t("charselect.enter_failed", "Could not enter that character. Please try again."));
                break;
            case Action::create:
                // On false the loop goes round again: create has already spoken any refusal, and
                // going back needs no message.
                if (create(session)) return true;
                break;
            case Action::remove: delete_flow(session, records); break;
        }
    }
}

}  // namespace char_select
