/*
 * Runs a spoken list of settings from one table, in which each row pairs a function that builds
 * its line from the live value in `gs` with one that changes that value. Key presses move the
 * cursor or call the current row's change, after which the settings are saved and the line is
 * spoken again, so the player hears the value now in force. Rows without a change function leave a
 * request behind (`gs->menu_open_request` or the quit flag) and close the menu. The open flag, the
 * cursor and the quit flag are file-wide state. Drawing also moves the demo voice on, so the voice
 * depends on `draw` being called each frame.
 */
#include "ui/game_menu.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "systems/haptics.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/usersettings.h"
#include "systems/voiceprompt.h"
#include "ui/game_menu_hrtf.h"
#include "ui/menu_draw.h"
#include "utils/console.h"

namespace game_menu {
namespace {

using menu_draw::Cue;

// An empty `adjust` is how the key handling tells a row that opens something from one that changes
// a value. `text` runs each time the row is spoken and once per drawn frame, so it must have no
// side effects.
struct SettingRow {
    // The label is also the row's identity in the code: renaming one means changing the same
    // string in `arrive`, `standalone_menu` or `handle_keydown`, where `is` compares it.
    const char* label;                       // English; matched by the first-letter jump, never spoken
    std::function<std::string()> text;       // the spoken line with the current value
    std::function<void(int step)> adjust;    // -1 or +1; empty for the menu rows and Quit
};

bool open_ = false;
int cursor_ = 0;
// Outlives the closing of the menu: it is set just before `close_menu` and stays set until
// `take_quit_request` or `reset` clears it.
bool quit_requested_ = false;

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Floored: the result takes the divisor's sign.
int wrap(int v, int n) { return ((v % n) + n) % n; }

std::string on_off(bool on) { return on ? "on" : "off"; }

// A failed save goes to the console and no further: the changed value stays in force in `gs`, and
// the next change or the closing of the menu tries again.
void save() {
    try {
        usersettings::save();
    } catch (const std::exception& e) {
        console::linef("[Menu] settings save failed: %s", e.what());
    }
}

void test_pulse() {
    try {
        haptics::rumble(0.5, 0.4, 160);
    } catch (const std::exception&) {
        // A controller that cannot rumble is no fault of the menu: the pulse is only a courtesy.
    }
}

// The current hearing balance is the beep's pan, so a player who has just changed it hears where
// the new centre lies. The gain is fixed at 1.0, and a clip that is not found means silence, not
// an error.
void calibration_beep() {
    std::string base = config::SOUND_PATH;
    if (!base.empty() && base.back() != '/') base += '/';
    const std::string path = sound::find_sound(base + "Weapons/M40/ScopePing.ogg");
    if (path.empty()) return;
    sound::get_sound_manager().play(path, 1.0, gs->earbalance);
}

// ---- Row operations ----

std::function<std::string()> percent_text(const char* key, const char* source, int GameState::*field) {
    // The lambda keeps the two pointers, not copies of the strings, so callers must pass text that
    // lives as long as the table, as the literals below do. `gs` is read at each call, not when
    // the table is built.
    return [=] { return i18n::t(key, source, {{"pct", static_cast<long long>(gs->*field)}}); };
}
// Stops at the ends instead of wrapping: mouse sensitivity at 300 with a step of +1 gives 310,
// clamped back to 300. A value between steps keeps its offset, so a turn speed of 50 goes to 65.
std::function<void(int)> stepped(int GameState::*field, int by, int lo, int hi) {
    return [=](int step) { gs->*field = clamp(gs->*field + step * by, lo, hi); };
}
std::function<std::string()> switch_text(const char* key, const char* source, bool GameState::*field) {
    return [=] { return i18n::t(key, source, {{"state", on_off(gs->*field)}}); };
}
// These fields are whole numbers, with 1 for on. Other values read as off, and the toggle below
// turns them to 1 first.
std::function<std::string()> category_text(const char* key, const char* source, int GameState::*field) {
    return [=] { return i18n::t(key, source, {{"state", on_off(gs->*field == 1)}}); };
}
// The direction is ignored, so Left, Right and Enter all flip the value. The pulse is sent after
// switching on, not after switching off.
std::function<void(int)> category_toggle(int GameState::*field) {
    return [=](int) {
        gs->*field = gs->*field == 1 ? 0 : 1;
        if (gs->*field == 1) test_pulse();
    };
}

// Less than half a percent counts as centered, so the player never hears "0 percent right" for a
// tiny remainder. Beyond that the sign picks the side: -0.06 is spoken as 6 percent left.
std::string balance_text() {
    const double b = gs->earbalance;
    if (std::fabs(b) < 0.005)
        return i18n::t("gamemenu.balance_centered",
                       "Hearing balance, centered. Left and Right until the beep sounds centered to you.");
    return i18n::t("gamemenu.balance_offset", "Hearing balance, {pct} percent {side}.",
                   {{"pct", static_cast<long long>(std::nearbyint(std::fabs(b) * 100.0))},
                    {"side", std::string(b > 0 ? "right" : "left")}});
}

// The states in stepping order are 0 automatic, 1 on, 2 off. The row wraps round them, so Right
// from off returns to automatic and Left from automatic goes to off.
std::string echo_text() {
    std::string state;
    switch (gs->echo_typed) {
        case 1: state = i18n::t("gamemenu.echo_on", "on"); break;
        case 2: state = i18n::t("gamemenu.echo_off", "off"); break;
        default: state = i18n::t("gamemenu.echo_auto", "automatic, SAPI only"); break;
    }
    return i18n::t("gamemenu.echo_typed", "Echo typed characters, {state}.", {{"state", state}});
}

// Built on the first call and constant from then on, so a reference to a row stays valid for the
// run. The order here is the order on screen and under the arrow keys, and row 0 is where the menu
// opens.
const std::vector<SettingRow>& rows() {
    static const std::vector<SettingRow> ITEMS = {
        {"Beacons menu", [] { return i18n::t("gamemenu.beacons_menu", "Beacons menu. Press Enter to open."); }, {}},
        {"Mute menu", [] { return i18n::t("gamemenu.mutes_menu", "Mute menu. Press Enter to open."); }, {}},
        {"Controls",
         [] { return i18n::t("gamemenu.controls_menu", "Controls. Press Enter to view and change your key bindings."); },
         {}},
        {"Volumes",
         [] {
             return i18n::t("gamemenu.volumes_menu", "Volumes. Press Enter to adjust the volume of each kind of sound.");
         },
         {}},
        {"Mouse sensitivity",
         percent_text("gamemenu.mouse_sensitivity", "Mouse sensitivity, {pct} percent.", &GameState::mousesensitivity),
         stepped(&GameState::mousesensitivity, 10, 10, 300)},
        {"Turn speed",
         [] {
             return i18n::t("gamemenu.turn_speed", "Turn speed, {deg} degrees per second.",
                            {{"deg", static_cast<long long>(gs->turnspeed)}});
         },
         stepped(&GameState::turnspeed, 15, 30, 360)},
        {"Left panning limit",
         [] {
             // Held in hundredths of a percent, below zero for the left side: -7500 is spoken as
             // 75 percent. The change works on the size and puts the sign back, so Right widens
             // this limit too, from -7500 to -8000.
             return i18n::t("gamemenu.left_pan", "Left panning limit, {pct} percent.",
                            {{"pct", static_cast<long long>(std::abs(gs->maxleft) / 100)}});
         },
         [](int step) { gs->maxleft = -clamp(std::abs(gs->maxleft) + step * 500, 0, 10000); }},
        {"Right panning limit",
         [] {
             return i18n::t("gamemenu.right_pan", "Right panning limit, {pct} percent.",
                            {{"pct", static_cast<long long>(std::abs(gs->maxright) / 100)}});
         },
         stepped(&GameState::maxright, 500, 0, 10000)},
        {"Hearing balance", balance_text,
         [](int step) {
             // Rounded to thousandths so that repeated steps of 0.02 do not gather floating-point
             // error and stepping back reaches zero again. The result is then held within half to
             // either side.
             const double sum = std::nearbyint((gs->earbalance + step * 0.02) * 1000.0) / 1000.0;
             gs->earbalance = sum < -0.5 ? -0.5 : (sum > 0.5 ? 0.5 : sum);
             calibration_beep();
         }},
        // The two 3-D audio rows, shared with the character screen's setup (ui/game_menu_hrtf.h).
        {"HRTF 3D audio", hrtf_text, hrtf_adjust},
        {"HRTF profile", hrtf_profile_text, hrtf_profile_adjust},
        {"Lock view to north", switch_text("gamemenu.north_lock", "Lock view to north, {state}.", &GameState::view_north_up),
         [](int) { gs->view_north_up = !gs->view_north_up; }},
        {"Echo typed characters", echo_text, [](int step) { gs->echo_typed = wrap(gs->echo_typed + step, 3); }},
        {"Player voice",
         [] {
             return i18n::t("gamemenu.player_voice", "Player voice, number {n}.",
                            {{"n", static_cast<long long>(gs->myvoice)}});
         },
         [](int step) {
             // Voices are numbered from 1, so the number is shifted to count from 0 for the wrap
             // and shifted back. With 8 voices, Left from voice 1 would give wrap(-1, 8) + 1 = 8.
             gs->myvoice = wrap(gs->myvoice - 1 + step, voiceprompt::VOICE_COUNT) + 1;
             voiceprompt::preview(gs->myvoice);
         }},
        {"Ambient sound volume",
         percent_text("gamemenu.ambient_volume", "Ambient sound volume, {pct} percent.", &GameState::ambientvolume),
         stepped(&GameState::ambientvolume, 5, 0, 100)},
        {"Menu sound volume",
         percent_text("gamemenu.menu_volume", "Menu sound volume, {pct} percent.", &GameState::menuvolume),
         [](int step) {
             gs->menuvolume = clamp(gs->menuvolume + step * 10, 0, 100);
             menu_draw::play_cue(Cue::Menu);
         }},
        {"Rumble", switch_text("gamemenu.rumble", "Rumble, {state}.", &GameState::rumble_enabled),
         [](int) {
             gs->rumble_enabled = !gs->rumble_enabled;
             if (gs->rumble_enabled) test_pulse();
         }},
        {"Rumble intensity",
         percent_text("gamemenu.rumble_intensity", "Rumble intensity, {pct} percent.", &GameState::rumble_intensity),
         [](int step) {
             gs->rumble_intensity = clamp(gs->rumble_intensity + step * 10, 0, 100);
             test_pulse();
         }},
        {"Rumble on weapons", category_text("gamemenu.rumble_weapons", "Rumble on weapons, {state}.",
                                            &GameState::rumble_weapons),
         category_toggle(&GameState::rumble_weapons)},
        {"Rumble on movement", category_text("gamemenu.rumble_movement", "Rumble on movement, {state}.",
                                             &GameState::rumble_movement),
         category_toggle(&GameState::rumble_movement)},
        {"Rumble on feedback", category_text("gamemenu.rumble_feedback", "Rumble on feedback, {state}.",
                                             &GameState::rumble_feedback),
         category_toggle(&GameState::rumble_feedback)},
        {"Slash commands", [] { return i18n::t("gamemenu.slash_menu", "Slash commands. Press Enter to open."); }, {}},
        {"Quit game", [] { return i18n::t("gamemenu.quit", "Quit game. Hold Shift and press Enter to confirm."); }, {}},
    };
    return ITEMS;
}

// Compares the characters, not the pointers. `row` is not checked against the table, so callers
// must pass a valid index.
bool is(int row, std::string_view label) { return std::string_view(rows()[row].label) == label; }

// What every arrival on a row does: the cue, the row, the beep on the balance row, the demo voice
// kept only on the two 3-D audio rows.
void arrive(int row) {
    cursor_ = row;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(rows()[row].text());
    if (is(row, "Hearing balance")) calibration_beep();
    if (!is(row, "HRTF 3D audio") && !is(row, "HRTF profile")) stop_demo();
}

// The stand-alone menus the settings menu opens, by row label.
const char* standalone_menu(int row) {
    // The second name of each pair is what goes out in `gs->menu_open_request`; the first must
    // match a label in `rows`.
    static constexpr std::pair<const char*, const char*> MENUS[] = {
        {"Beacons menu", "beacons"}, {"Mute menu", "mutes"},      {"Controls", "controls"},
        {"Volumes", "volumes"},      {"Slash commands", "slash"},
    };
    for (const auto& [label, name] : MENUS)
        if (is(row, label)) return name;
    // "Quit game" ends up here as well, which is why the caller tests for it after this lookup
    // fails.
    return nullptr;
}

}  // namespace

bool is_active() { return open_; }

void open_menu() {
    if (open_) return;
    open_ = true;
    cursor_ = 0;
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(
        i18n::t("gamemenu.intro", "Settings. Up and Down to move, Left and Right to change, Escape to close."));
    menu_draw::say_queued(rows()[0].text());
}

// The demo voice has to stop here, because `draw` no longer pumps it once the menu is closed and
// the clip would stay where it was. The save runs even when nothing was changed.
void close_menu() {
    if (!open_) return;
    open_ = false;
    stop_demo();
    menu_draw::play_cue(Cue::Back);
    menu_draw::say_opening(i18n::t("gamemenu.closed", "Closed."));
    save();
}

// The checks run in order and a key is used up by the first that matches: Escape, the arrows up
// and down, a letter jump, then Enter and the sideways arrows on the current row.
void handle_keydown(const menu_draw::KeyPress& press) {
    if (!open_) return;
    const int count = static_cast<int>(rows().size());
    const SDL_Keycode k = press.key;
    if (k == SDLK_ESCAPE) {
        close_menu();
        return;
    }
    if (k == SDLK_UP || k == SDLK_DOWN) {
        arrive(menu_draw::wrap_index(cursor_, k == SDLK_UP ? -1 : 1, count));
        return;
    }
    if (menu_draw::is_first_letter_key(press)) {
        std::vector<std::string> labels;
        for (const SettingRow& r : rows()) labels.emplace_back(r.label);
        const int to = menu_draw::first_letter_index(labels, cursor_, press.unicode);
        // When the jump leads back to the same row, nothing is played or spoken.
        if (to != cursor_) arrive(to);
        return;
    }
    const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
    const SettingRow& row = rows()[cursor_];
    // This row has an `adjust`, so Enter must be caught before the general case below, which would
    // step to the next data set instead of confirming the present one.
    if (enter && is(cursor_, "HRTF profile")) {
        save();
        menu_draw::play_cue(Cue::Enter);
        menu_draw::say_row(i18n::t("gamemenu.hrtf_profile_saved", "Saved."));
        return;
    }
    if (enter && !row.adjust) {
        if (const char* menu = standalone_menu(cursor_)) {
            gs->menu_open_request = MenuOpenRequest{menu, std::string("menu")};
            close_menu();
        } else if (is(cursor_, "Quit game")) {
            // Without Shift the menu stays open and repeats the instruction, so a stray Enter
            // cannot end the game.
            if (press.mod & KMOD_SHIFT) {
                quit_requested_ = true;
                close_menu();
            } else {
                menu_draw::play_cue(Cue::Error);
                menu_draw::say_row(i18n::t("gamemenu.quit_confirm_prompt", "Hold Shift and press Enter to confirm."));
            }
        }
        return;
    }
    if ((enter || k == SDLK_LEFT || k == SDLK_RIGHT) && row.adjust) {
        // Enter counts as a step up, the same as Right. The row's text is built again after the
        // change, so the new value is the one spoken.
        row.adjust(k == SDLK_LEFT ? -1 : 1);
        save();
        menu_draw::play_cue(Cue::Enter);
        menu_draw::say_row(row.text());
    }
}

void draw(SDL_Surface* screen) {
    if (!open_ || !screen) return;
    // Comes after the open check, so the voice moves on only while this menu is shown, and before
    // the texts are built.
    pump_demo();
    std::vector<std::string> texts;
    for (const SettingRow& r : rows()) texts.push_back(r.text());
    menu_draw::OverlayStyle style;
    style.background = {8, 8, 16, 225};
    style.title_y = 28;
    style.first_row_y = 86;
    style.row_h = 34;
    style.plain = {200, 200, 200, 255};
    menu_draw::draw_overlay(screen, "Settings", texts, cursor_, "Up/Down: move    Left/Right: change    Escape: close",
                            style);
}

bool take_quit_request() { return std::exchange(quit_requested_, false); }

namespace detail {
int cursor() { return cursor_; }
// Unlike `close_menu`, this plays no cue, speaks nothing and does not save.
void reset() {
    stop_demo();
    open_ = false;
    cursor_ = 0;
    quit_requested_ = false;
}
}  // namespace detail

const Api& api() {
    // `size` and `version` are left out on purpose of the list and take the defaults the struct
    // gives them. Designated initialisers must keep the order in which the fields are declared.
    static const Api table{.take_quit_request = take_quit_request,
                           .open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw};
    return table;
}

}  // namespace game_menu
