// The controls menu: its rows and their spoken lines with conflicts, movement and the first-letter
// jump, the capture of every kind of input, cancelling and clearing, saving to the real bindings file
// in the test's program folder, the leave confirmation and the drawing. Events go through the media
// layer's real queue and reach the menu as the game's routing hands them over; speech is recorded.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <tuple>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "support/saved_files.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string CONTROLS_INTRO =
    "Controls. Up and down to browse, Enter to change a key, Delete to clear it, Escape to leave. The last item "
    "saves your changes.";
const std::string SAVE_ROW = "Save and apply. Press Enter to write your changes to the keyconfig file.";
const std::string MENU_CUE = "pack/Menu/Menu.ogg";
const std::string SELECT_CUE = "pack/Menu/Select.ogg";
const std::string BACK_CUE = "pack/Menu/Back.ogg";
const std::string ERROR_CUE = "pack/Menu/Error.ogg";

// A test queues SDL events with the helpers below, then route drains the queue and returns what
// was spoken; cues are read from manager_.played and saved lines from keyconfig.ini in the test's
// own folder. Nothing queued reaches the menu until route runs, so several events can be lined up
// and handled in one go. Row numbers come from keyconfig::menu_rows, in whose order the menu shows
// its rows.
class ControlsMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        i18n::detail::reset();
        // Both menus keep their state outside the fixture, and so does SDL's modifier state, so
        // all three are put back before and after a test. The settings menu counts because closing
        // the controls menu can open it.
        controls_menu::detail::reset();
        game_menu::detail::reset();
        SDL_SetModState(KMOD_NONE);
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg", "pack/Menu/Error.ogg"};
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        controls_menu::detail::reset();
        game_menu::detail::reset();
        UiTest::TearDown();
    }

    fs::path file() const { return folder_.path() / "keyconfig.ini"; }

    // Hands the queued events to the menu as the game's routing does (every event to the capture
    // while it waits, else key presses to the menu), with `mod` as the keyboard's modifier state.
    Lines route(SDL_Keymod mod = KMOD_NONE) {
        // Mouse and wheel events have no field for modifiers, so the keyboard's state is where a
        // held Shift, Ctrl or Alt has to be found for them.
        SDL_SetModState(mod);
        const std::string out = uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                // Asked anew for every event: an Enter that starts a capture sends the next queued
                // event to it, and once the capture ends the rest go back to the menu, where
                // anything but a key press is dropped.
                if (controls_menu::is_capturing()) controls_menu::capture_event(e);
                else if (e.type == SDL_KEYDOWN) controls_menu::handle_keydown(menu_draw::read_key_press(e));
            }
            // A save written, and its outcome told on this thread as the game's next frame tells it.
            file_writer::flush_all();
            // Delivered while the console is still being recorded, so "Controls saved and
            // applied." belongs to the lines of the key that saved.
            file_writer::deliver();
        });
        SDL_SetModState(KMOD_NONE);
        return said(out);
    }
    Lines press(SDL_Keycode k, const std::string& typed = "", SDL_Keymod mod = KMOD_NONE) {
        key(k, typed, static_cast<Uint16>(mod));
        return route(mod);
    }
    Lines open(const std::optional<std::string>& return_to = std::nullopt) {
        return said(uitest::console_of([&] {
            controls_menu::open_menu(return_to);
            // Tests read the file right after opening, so the writer's queue has to be empty by
            // then.
            file_writer::flush_all();  // the file as opening completed it
        }));
    }
    // Opens the menu and moves down to `row`; forgets the cues played on the way.
    void open_at(int row, const std::optional<std::string>& return_to = std::nullopt) {
        open(return_to);
        // Opening puts the cursor on row 0, so this many Downs reach `row`. Loops over cases reset
        // the menu before they call this.
        for (int i = 0; i < row; ++i) press(SDLK_DOWN);
        manager_.played.clear();
    }
    // The row of the `nth` binding line of the action with this label, as the file holds it now.
    int row_of(const std::string& label, int nth = 0) const {
        const auto rows = keyconfig::menu_rows(file().string());
        // nth counts down on label matches alone, as && skips the decrement for other rows: with
        // nth 1 the first match makes it 0 and the second is returned.
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (rows[i].label == label && nth-- == 0) return i;
        // ADD_FAILURE marks the test failed but lets it run on, so a row number still has to be
        // returned.
        ADD_FAILURE() << "no row " << label;
        return 0;
    }
    // The save row is no line of the file, hence the one on top; row_count() - 1 is its cursor
    // position.
    int row_count() const { return static_cast<int>(keyconfig::menu_rows(file().string()).size()) + 1; }
    // The first binding line of a label in the file, whole.
    std::optional<std::string> line_of(const std::string& label) const {
        std::istringstream in(tbtest::read_saved(file()));
        // The colon is part of the match, so a label that begins another label does not pick up
        // that one's line.
        for (std::string l; std::getline(in, l);)
            if (l.starts_with(label + ":")) return l;
        return std::nullopt;
    }

    // Queues the event without routing it, as the helpers after it do. The event is zeroed first,
    // so fields a helper does not set are 0.
    static void mouse_button(Uint8 button, Uint32 type = SDL_MOUSEBUTTONDOWN) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
    // Positive y is up. SDL_MOUSEWHEEL_FLIPPED says the reported sign is reversed, so -1 with it
    // stands for up.
    static void wheel(Sint32 y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = direction;
        push(e);
    }
    static void pad_release(Uint8 button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = button;
        e.cbutton.state = SDL_RELEASED;
        push(e);
    }
    static void key_release(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.keysym.sym = k;
        e.key.state = SDL_RELEASED;
        push(e);
    }
};

// ---- Opening, rows and their lines ----

TEST_F(ControlsMenuTest, OpeningWritesTheDefaultFileAndSpeaksTheIntroThenTheFirstRow) {
    // The folder starts without the file, so the one found after opening was written by opening.
    ASSERT_FALSE(fs::exists(file()));
    EXPECT_EQ(open(), (Lines{CONTROLS_INTRO, "Fire weapon: left mouse button."}));
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(cues(), Lines{MENU_CUE});
    EXPECT_TRUE(controls_menu::is_active());
    EXPECT_FALSE(controls_menu::is_capturing());
    EXPECT_EQ(controls_menu::detail::cursor(), 0);
}

TEST_F(ControlsMenuTest, RowLinesNameTheBindingAndTheRowItConflictsWith) {
    // Two lines of one action on one key are no conflict; two actions on one input are, both ways.
    // U is bound to nothing by default, so the defaults the file is completed with stay out of it.
    folder_.write("keyconfig.ini",
                  "Side step left: A\n"
                  "Side step left: A\n"
                  "Fire weapon: U+\n"
                  "Reload: U+\n"
                  "Move forward: [A][B]\n"
                  "Announce health:\n"
                  "Bayonet stab: NOTAKEY\n"
                  "Silence radars: U\n");
    // Opened once before the count: opening adds the default lines the file lacks, and the save
    // row's number depends on them.
    open();
    struct Case {
        const char* what;
        int row;
        std::string line;
    };
    const int last = row_count() - 1;
    // A conflict needs two different actions on the same input with the same modifier: "U+" on
    // rows 2 and 3 is one, while the bare "U" on row 7 is not. A token that cannot be read is
    // spoken as written, and an empty one as unassigned.
    const Case cases[] = {
        {"one action twice, first", 0, "Side step left: A."},
        {"one action twice, second", 1, "Side step left: A."},
        {"conflict names the later row", 2, "Fire weapon: Shift plus U. Conflicts with Reload."},
        {"conflict names the earlier row", 3, "Reload: Shift plus U. Conflicts with Fire weapon."},
        {"controller chord", 4, "Move forward: controller A plus B."},
        {"unassigned", 5, "Announce health: unassigned."},
        {"unreadable token never conflicts", 6, "Bayonet stab: NOTAKEY."},
        {"another modifier is another input", 7, "Silence radars: U."},
        {"the save row", last, SAVE_ROW},
    };
    for (const Case& c : cases) {
        controls_menu::detail::reset();
        open_at(c.row);
        // open_at throws away what it heard, so the row is left and entered again to hear its
        // line. From row 0, Up wraps to the save row and Down comes back.
        press(SDLK_UP);
        EXPECT_EQ(press(SDLK_DOWN), Lines{c.line}) << c.what;
    }
}

TEST_F(ControlsMenuTest, AFileThatCannotBeReadLeavesOnlyTheSaveRow) {
    fs::create_directory(file());  // a folder where the file should be: nothing to read, nothing written
    EXPECT_EQ(open(), (Lines{CONTROLS_INTRO, SAVE_ROW}));
    EXPECT_EQ(press(SDLK_DOWN), Lines{SAVE_ROW});
    EXPECT_TRUE(press(SDLK_DELETE).empty());
}

// ---- Moving ----

TEST_F(ControlsMenuTest, UpAndDownWrapOverTheSaveRow) {
    open();
    const int last = row_count() - 1;
    EXPECT_EQ(press(SDLK_UP), Lines{SAVE_ROW});
    EXPECT_EQ(controls_menu::detail::cursor(), last);
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Fire weapon: left mouse button."});
    EXPECT_EQ(controls_menu::detail::cursor(), 0);
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Bayonet stab: Shift plus left mouse button."});
    EXPECT_EQ(cues(), (Lines{MENU_CUE, SELECT_CUE, SELECT_CUE, SELECT_CUE}));
}

TEST_F(ControlsMenuTest, FirstLettersJumpByTheSpokenLines) {
    struct Case {
        const char* what;
        SDL_Keycode key;
        const char* typed;
        SDL_Keymod mod;
        int from;
        std::optional<int> to;  // none: stays, silent
    };
    open();
    const int move_forward = row_of("Move forward");
    const int side_step = row_of("Side step left");
    const int save = row_count() - 1;
    // The search goes on from the cursor: from Move forward, "s" finds Side step left, and from
    // the row above the save row it finds "Save and apply". The letter is compared with the start
    // of the spoken line, without regard to case.
    const Case cases[] = {
        {"next row with the letter", SDLK_m, "m", KMOD_NONE, 0, move_forward},
        {"from there on", SDLK_s, "s", KMOD_NONE, move_forward, side_step},
        {"upper case matches", SDLK_m, "M", KMOD_LSHIFT, 0, move_forward},
        {"the save row by its line", SDLK_s, "s", KMOD_NONE, save - 1, save},
        {"Ctrl with a letter is no jump", SDLK_m, "m", KMOD_LCTRL, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        controls_menu::detail::reset();
        open_at(c.from);
        const Lines heard = press(c.key, c.typed, c.mod);
        const int to = c.to.value_or(c.from);
        EXPECT_EQ(controls_menu::detail::cursor(), to) << c.what;
        EXPECT_EQ(heard.empty(), !c.to) << c.what;
        EXPECT_EQ(cues(), c.to ? Lines{SELECT_CUE} : Lines{}) << c.what;
    }
    // A digit no row begins with: nothing is heard.
    controls_menu::detail::reset();
    open_at(save);
    EXPECT_TRUE(press(SDLK_9, "9").empty());
    EXPECT_EQ(controls_menu::detail::cursor(), save);
}

// ---- Capturing ----

TEST_F(ControlsMenuTest, EachKindOfInputBindsTheRowOnceCaptured) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::function<void()>, SDL_Keymod>> events;  // each batch routed with its modifiers
        std::string spoken;  // after "Fire weapon set to "
        std::string token;   // the file's line after a save
    };
    // A key event carries the modifiers held as it went down, as SDL stamps them.
    const auto keys = [](SDL_Keycode k) { return [k] { key(k, "", static_cast<Uint16>(SDL_GetModState())); }; };
    // Enter opens the safe-zone menu by default; the right trigger fires, the same action.
    const std::string ENTER_TAKEN = "Enter. Also bound to Open menu in Safe zone; only the first will work.";
    // A key, mouse button or wheel token ends in + for Shift, - for Ctrl or = for Alt and holds
    // one of them, so Shift goes before Ctrl and Ctrl before Alt. Controller tokens use a fixed
    // order, not that of pressing: B then A gives "[A][B]", LT then RB gives "[RB][LT]". Triggers
    // count as pulled at 20000 and as let go at 12000, so 12001 still holds. Letting go of one
    // part can be enough to bind: in the last case LT is released while RB stays down.
    const Case cases[] = {
        {"Shift alone waits, then Shift with A",
         {{keys(SDLK_LSHIFT), KMOD_LSHIFT}, {keys(SDLK_a), KMOD_LSHIFT}},
         "Shift plus A. Also bound to Rotate 45 degrees left; only the first will work.", "A+"},
        {"Ctrl", {{keys(SDLK_z), KMOD_LCTRL}}, "Ctrl plus Z.", "Z-"},
        {"Alt", {{keys(SDLK_z), KMOD_RALT}}, "Alt plus Z.", "Z="},
        {"Shift wins over Ctrl", {{keys(SDLK_z), static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_LCTRL)}}, "Shift plus Z.",
         "Z+"},
        {"Ctrl wins over Alt", {{keys(SDLK_z), static_cast<SDL_Keymod>(KMOD_LCTRL | KMOD_LALT)}}, "Ctrl plus Z.", "Z-"},
        {"a named key; Caps Lock and releases wait",
         {{keys(SDLK_CAPSLOCK), KMOD_NONE}, {[] { key_release(SDLK_CAPSLOCK); }, KMOD_NONE}, {keys(SDLK_HOME), KMOD_NONE}},
         "Home.", "HOME"},
        {"the keypad's Enter is Enter", {{keys(SDLK_KP_ENTER), KMOD_NONE}}, ENTER_TAKEN, "ENTER"},
        {"Enter itself", {{keys(SDLK_RETURN), KMOD_NONE}}, ENTER_TAKEN, "ENTER"},
        {"mouse button; an unnamed one waits",
         {{[] { mouse_button(10); }, KMOD_NONE}, {[] { mouse_button(SDL_BUTTON_MIDDLE); }, KMOD_NONE}},
         "middle mouse button.", "MOUSE3"},
        {"mouse button with Alt", {{[] { mouse_button(SDL_BUTTON_RIGHT); }, KMOD_LALT}}, "Alt plus right mouse button.",
         "MOUSE2="},
        {"wheel up", {{[] { wheel(1); }, KMOD_NONE}}, "mouse wheel up.", "MWHEELUP"},
        {"wheel down with Shift", {{[] { wheel(-3); }, KMOD_LSHIFT}}, "Shift plus mouse wheel down.", "MWHEELDOWN+"},
        {"a flipped wheel counts as the game reads it", {{[] { wheel(-1, SDL_MOUSEWHEEL_FLIPPED); }, KMOD_NONE}},
         "mouse wheel up.", "MWHEELUP"},
        {"controller button on its release",
         {{[] { pad_button(SDL_CONTROLLER_BUTTON_Y); }, KMOD_NONE}, {[] { pad_release(SDL_CONTROLLER_BUTTON_Y); }, KMOD_NONE}},
         "controller Y. Also bound to Toggle fire mode; only the first will work.", "[Y]"},
        {"a release of a button held before the capture is nothing",
         {{[] { pad_release(SDL_CONTROLLER_BUTTON_A); }, KMOD_NONE},
          {[] { pad_button(SDL_CONTROLLER_BUTTON_X); }, KMOD_NONE},
          {[] { pad_release(SDL_CONTROLLER_BUTTON_X); }, KMOD_NONE}},
         "controller X. Also bound to Reload; only the first will work.", "[X]"},
        {"two buttons together make a chord",
         {{[] { pad_button(SDL_CONTROLLER_BUTTON_B); }, KMOD_NONE},
          {[] { pad_button(SDL_CONTROLLER_BUTTON_A); }, KMOD_NONE},
          {[] { pad_release(SDL_CONTROLLER_BUTTON_B); }, KMOD_NONE},
          {[] { pad_release(SDL_CONTROLLER_BUTTON_A); }, KMOD_NONE}},
         "controller A plus B.", "[A][B]"},
        {"a trigger pulled past the threshold and let go",
         {{[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25000); }, KMOD_NONE},
          {[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 10000); }, KMOD_NONE}},
         "controller RT.", "[RT]"},
        {"a trigger exactly at both thresholds",
         {{[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000); }, KMOD_NONE},
          {[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12001); }, KMOD_NONE},
          {[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000); }, KMOD_NONE}},
         "controller LT. Also bound to Push to talk; only the first will work.", "[LT]"},
        {"a trigger with a button",
         {{[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000); }, KMOD_NONE},
          {[] { pad_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER); }, KMOD_NONE},
          {[] { pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0); }, KMOD_NONE}},
         "controller RB plus LT.", "[RB][LT]"},
    };
    for (const Case& c : cases) {
        controls_menu::detail::reset();
        // A case saves its binding at the end, so the file is removed and the next opening writes
        // the defaults again.
        fs::remove(file());
        open_at(0);
        EXPECT_EQ(press(SDLK_RETURN), Lines{"Press a key or combination for Fire weapon. Escape to cancel."}) << c.what;
        EXPECT_TRUE(controls_menu::is_capturing()) << c.what;
        Lines heard;
        for (const auto& [send, mod] : c.events) {
            // Has to come before send(), as the key events take their modifiers from here; route
            // cleared them after the batch before.
            SDL_SetModState(mod);
            send();
            // The lines of all batches are gathered, so one that should wait, such as Shift alone,
            // fails the case if it says anything.
            for (const std::string& l : route(mod)) heard.push_back(l);
        }
        EXPECT_EQ(heard, Lines{"Fire weapon set to " + c.spoken}) << c.what;
        EXPECT_FALSE(controls_menu::is_capturing()) << c.what;
        EXPECT_EQ(cues(), (Lines{SELECT_CUE, SELECT_CUE})) << c.what;
        // The capture left the cursor on row 0, so one Up wraps to the save row for the Enter
        // below.
        EXPECT_EQ(press(SDLK_UP), Lines{SAVE_ROW}) << c.what;
        press(SDLK_RETURN);
        EXPECT_EQ(line_of("Fire weapon"), "Fire weapon: " + c.token) << c.what;
    }
}

TEST_F(ControlsMenuTest, ATriggerPulledHalfWayTheSticksAndReleasesBindNothing) {
    open_at(0);
    press(SDLK_RETURN);
    manager_.played.clear();
    // 15000 is short of the 20000 that counts as a pull, so falling to 10000 afterwards is no
    // release; 19999 is one short.
    pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15000);
    pad_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 10000);
    pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 19999);
    pad_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    pad_axis(SDL_CONTROLLER_AXIS_LEFTX, 32000);
    pad_axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
    pad_release(SDL_CONTROLLER_BUTTON_B);
    mouse_button(SDL_BUTTON_LEFT, SDL_MOUSEBUTTONUP);
    // A keyboard sends this right after the Enter that started the capture, so it must not be
    // taken as the input or end the wait.
    key_release(SDLK_RETURN);
    EXPECT_TRUE(route().empty());
    EXPECT_TRUE(cues().empty());
    EXPECT_TRUE(controls_menu::is_capturing());
    EXPECT_EQ(press(SDLK_ESCAPE), (Lines{"Cancelled.", "Fire weapon: left mouse button."}));
}

TEST_F(ControlsMenuTest, ThreeControllerButtonsAreRefusedAndTheRowKeepsItsBinding) {
    open_at(0);
    press(SDLK_RETURN);
    manager_.played.clear();
    for (Uint8 b : {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X}) pad_button(b);
    // X is never let go, and the refusal comes all the same: the capture does not wait for the
    // last button to be up.
    pad_release(SDL_CONTROLLER_BUTTON_A);
    pad_release(SDL_CONTROLLER_BUTTON_B);
    // After the refusal the row is read again, so the player hears the binding that still holds.
    EXPECT_EQ(route(), (Lines{"That controller input can't be bound here.", "Fire weapon: left mouse button."}));
    EXPECT_FALSE(controls_menu::is_capturing());
    EXPECT_EQ(cues(), Lines{BACK_CUE});
    // Nothing changed: Escape leaves without asking.
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Closed."});
}

TEST_F(ControlsMenuTest, EscapeCancelsTheCaptureAndCanNeverBeBound) {
    open_at(0);
    press(SDLK_RETURN);
    manager_.played.clear();
    // In a capture Escape goes back to the row and the menu stays open. It takes a second Escape
    // to leave, and no question about unsaved changes comes, since nothing was edited.
    EXPECT_EQ(press(SDLK_ESCAPE), (Lines{"Cancelled.", "Fire weapon: left mouse button."}));
    EXPECT_FALSE(controls_menu::is_capturing());
    EXPECT_TRUE(controls_menu::is_active());
    EXPECT_EQ(cues(), Lines{BACK_CUE});
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Closed."});  // the binding is as it was
}

TEST_F(ControlsMenuTest, ACaptureNamesTheRowItNowConflictsWithAndSavingSaysSo) {
    open_at(0);
    const int move_back = row_of("Move backward");
    press(SDLK_RETURN);
    EXPECT_EQ(press(SDLK_s, "s"), Lines{"Fire weapon set to S. Also bound to Move backward; only the first will work."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Bayonet stab: Shift plus left mouse button."});
    EXPECT_EQ(press(SDLK_UP), Lines{"Fire weapon: S. Conflicts with Move backward."});
    Lines heard;
    for (int i = 1; i <= move_back; ++i) heard = press(SDLK_DOWN);
    EXPECT_EQ(heard, Lines{"Move backward: S. Conflicts with Fire weapon."});
    // One press more than the way to row 0, so the last one wraps to the save row: from row 3 it
    // goes 2, 1, 0, save.
    for (int i = 0; i <= move_back; ++i) press(SDLK_UP);  // around to the save row
    EXPECT_EQ(controls_menu::detail::cursor(), row_count() - 1);
    manager_.played.clear();
    // Conflicts are a warning and do not stop the save; the menu also stays open after it.
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Saved. There are key conflicts, and only the first function will work."});
    EXPECT_EQ(cues(), Lines{MENU_CUE});
    EXPECT_TRUE(controls_menu::is_active());
}

// ---- Clearing and saving ----

TEST_F(ControlsMenuTest, DeleteAndBackspaceClearARowAndDoNothingOnTheSaveRow) {
    for (SDL_Keycode k : {SDLK_DELETE, SDLK_BACKSPACE}) {
        controls_menu::detail::reset();
        open_at(0);
        EXPECT_EQ(press(k), Lines{"Fire weapon cleared. Unassigned."});
        EXPECT_EQ(cues(), Lines{SELECT_CUE});
        press(SDLK_DOWN);
        EXPECT_EQ(press(SDLK_UP), Lines{"Fire weapon: unassigned."});
        // Down and Up have come back to row 0, so this Up wraps to the save row, where the
        // clearing keys have nothing to clear.
        press(SDLK_UP);
        manager_.played.clear();
        EXPECT_TRUE(press(k).empty());
        EXPECT_TRUE(cues().empty());
    }
    // Keys a binding row does not use are nothing.
    controls_menu::detail::reset();
    open_at(0);
    EXPECT_TRUE(press(SDLK_LEFT).empty());
    EXPECT_TRUE(press(SDLK_F5).empty());
    EXPECT_FALSE(controls_menu::is_capturing());
}

TEST_F(ControlsMenuTest, SavingWritesTheFileAsTheBindingsModuleWritesItAndTheBindingsWorkAtOnce) {
    open_at(0);
    const std::string before = tbtest::read_saved(file());
    ASSERT_FALSE(before.empty());
    tbtest::TempDir other;
    // A twin of the file in another folder gets the same two edits through keyconfig directly, and
    // the menu's file must match it in full. It takes the text as opening completed it, so both
    // start from the same lines.
    const fs::path expected_file = other.write("keyconfig.ini", before);

    press(SDLK_RETURN);
    press(SDLK_z, "", KMOD_LCTRL);           // Fire weapon: Z-
    press(SDLK_DOWN);
    press(SDLK_DELETE);                      // Bayonet stab: unassigned
    EXPECT_EQ(tbtest::read_saved(file()), before) << "nothing is written before the save row";
    // From row 1 two Ups pass row 0 and wrap to the save row.
    press(SDLK_UP);
    press(SDLK_UP);
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Controls saved and applied."});
    EXPECT_EQ(cues(), Lines{MENU_CUE});

    std::vector<std::pair<std::string, std::string>> pairs;
    for (const keyconfig::BindingRow& r : keyconfig::menu_rows(expected_file.string()))
        pairs.emplace_back(r.action, r.token);
    pairs[0].second = "Z-";
    pairs[1].second = "";
    keyconfig::write_menu_rows(pairs, expected_file.string());
    keyconfig::load(file().string());
    const std::string written = tbtest::read_saved(file());
    EXPECT_EQ(written, tbtest::read_saved(expected_file));
    // The label stays with nothing after its colon. Opening fills in defaults for lines that are
    // missing, so this line is what keeps the binding cleared.
    EXPECT_EQ(line_of("Bayonet stab"), "Bayonet stab:");
    EXPECT_EQ(keyconfig::resolve(SDLK_z, KMOD_LCTRL), std::optional<std::string_view>("fire"));

    // A second save writes the same file; after it Escape leaves at once.
    press(SDLK_RETURN);
    EXPECT_EQ(tbtest::read_saved(file()), written);
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Closed."});

    // The cleared binding stays cleared: the default does not come back.
    controls_menu::detail::reset();
    open_at(0);
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Bayonet stab: unassigned."});
    EXPECT_EQ(line_of("Bayonet stab"), "Bayonet stab:");
}

// ---- Leaving ----

TEST_F(ControlsMenuTest, LeavingWithUnsavedEditsAsksOnceAndAnyOtherKeyKeepsEditing) {
    open_at(0);
    const std::string before = tbtest::read_saved(file());
    press(SDLK_DELETE);
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"You have unsaved changes. Press Escape again to discard them, or any other "
                                        "key to keep editing."});
    EXPECT_EQ(cues(), Lines{ERROR_CUE});
    // The key that answers the question is used up: the row is read again and the cursor does not
    // move.
    EXPECT_EQ(press(SDLK_DOWN), (Lines{"Still editing.", "Fire weapon: unassigned."}));
    EXPECT_EQ(controls_menu::detail::cursor(), 0);
    EXPECT_TRUE(controls_menu::is_active());
    // The question lasts one key: Down now moves.
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Bayonet stab: Shift plus left mouse button."});
    // The earlier answer dropped the question, so this Escape asks again and the next one leaves.
    press(SDLK_ESCAPE);
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Closed."});
    EXPECT_EQ(cues(), Lines{BACK_CUE});
    EXPECT_FALSE(controls_menu::is_active());
    // Edits stay in the menu until the save row is used, so discarding them leaves the file as it
    // was.
    EXPECT_EQ(tbtest::read_saved(file()), before);
    EXPECT_TRUE(history().empty());  // menu lines stay out of the message history
    // The next opening reads the file again.
    EXPECT_EQ(open(), (Lines{CONTROLS_INTRO, "Fire weapon: left mouse button."}));
}

TEST_F(ControlsMenuTest, ClosingGoesBackToTheSettingsMenuWhenOpenedFromIt) {
    open_at(0, std::string("menu"));
    EXPECT_EQ(press(SDLK_ESCAPE), (Lines{"Settings. Up and Down to move, Left and Right to change, Escape to close.",
                                         "Beacons menu. Press Enter to open."}));
    EXPECT_FALSE(controls_menu::is_active());
    EXPECT_TRUE(game_menu::is_active());
    // The controls menu's closing cue comes first, then the settings menu's opening cue, so the
    // one has closed before the other opens.
    EXPECT_EQ(cues(), (Lines{BACK_CUE, MENU_CUE}));
}

TEST_F(ControlsMenuTest, CloseMenuEndsACaptureAndDoesNothingWhenClosed) {
    EXPECT_TRUE(uitest::console_of([] { controls_menu::close_menu(); }).empty());
    EXPECT_TRUE(cues().empty());
    open_at(0);
    press(SDLK_RETURN);
    ASSERT_TRUE(controls_menu::is_capturing());
    EXPECT_EQ(said(uitest::console_of([] { controls_menu::close_menu(); })), Lines{"Closed."});
    EXPECT_FALSE(controls_menu::is_capturing());
    // A stray event after closing binds nothing.
    key(SDLK_q);
    // Handed to capture_event directly: route would see no capture and give the key to the menu
    // instead.
    SDL_Event e;
    while (SDL_PollEvent(&e)) controls_menu::capture_event(e);
    EXPECT_FALSE(controls_menu::is_active());
}

// ---- Drawing ----

TEST_F(ControlsMenuTest, DrawingFillsTheWindowAndMarksTheCursorRow) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 640, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(screen, nullptr);
    // A colour the menu does not paint in the corner, so an untouched pixel can be told from a
    // drawn one.
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 1, 2, 3));
    const auto pixel = [&](int x, int y) {
        Uint8 r, g, b;
        // pitch is in bytes, so dividing by 4 gives the pixels from one line to the next.
        SDL_GetRGB(static_cast<Uint32*>(screen->pixels)[y * screen->pitch / 4 + x], screen->format, &r, &g, &b);
        return std::tuple<int, int, int>(r, g, b);
    };
    // How many pixels of the band of rows from y0 (22 high) are in the colour.
    const auto count_in = [&](int y0, std::tuple<int, int, int> colour) {
        int n = 0;
        for (int y = y0; y < y0 + 22; ++y)
            for (int x = 0; x < screen->w; ++x) n += pixel(x, y) == colour;
        return n;
    };
    controls_menu::draw(screen);  // closed: nothing
    EXPECT_EQ(pixel(0, 0), std::make_tuple(1, 2, 3));
    open();
    const int count = row_count();
    ASSERT_GT(count, 40);
    struct Case {
        const char* what;
        int cursor;
        int band;  // where among the 26 drawn rows the cursor's row stands
    };
    // 26 rows are drawn. With the cursor on 1 the first drawn row is 0; on 30 it is 30 - 12 = 18,
    // so the cursor stands at 12; on the save row it is count - 26, which puts the cursor at 25.
    const Case cases[] = {
        {"near the top the rows start at the first", 1, 1},
        {"further down the cursor keeps 12 rows above it", 30, 12},
        {"the save row ends the last screenful", count - 1, 25},
    };
    const std::tuple<int, int, int> cursor{255, 255, 120}, plain{210, 210, 210};
    for (const Case& c : cases) {
        controls_menu::detail::reset();
        open_at(c.cursor);
        controls_menu::draw(screen);
        EXPECT_EQ(pixel(0, 0), std::make_tuple(10, 12, 16)) << c.what;
        for (int band = 0; band < 26; ++band) {
            // Rows are 22 pixels high below a margin of 16; band 25 starts at 566 and ends at 587,
            // inside the 640 of the surface.
            const int y = 16 + band * 22;
            // Both colours are checked in each band, so exactly one row may be marked, and the
            // marked one must not show the plain colour too.
            EXPECT_EQ(count_in(y, cursor) > 0, band == c.band) << c.what << ", band " << band;
            EXPECT_EQ(count_in(y, plain) > 0, band != c.band) << c.what << ", band " << band;
        }
    }
    SDL_FreeSurface(screen);
}

}  // namespace
