// The settings menu: every adjustable row's step, bounds and wrap with its spoken line and the value in
// the settings file, the menu rows and their requests, the confirmed quit, the first-letter jump, the
// cues and the opening and closing. Key presses go through the media layer's real queue; speech is
// recorded; the settings file is real, in the test's folder.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "ui/game_menu.h"
#include "ui_fixture.h"

namespace {

// Drives the menu by key presses and reads back what it said, played and saved. The menu's state
// outlives a single test, so it is reset before and after each one. The language is reset too,
// because the expected lines are English.
class GameMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        i18n::detail::reset();
        game_menu::detail::reset();
        SDL_SetModState(KMOD_NONE);
        // The cue paths are built from this prefix, so the files listed as present below must
        // carry it as well.
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg",  "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg",  "pack/Menu/Error.ogg",
                                            "pack/Weapons/M40/ScopePing.ogg"};
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        game_menu::detail::reset();
        UiTest::TearDown();
    }

    // One key press through the queue to the menu; what was spoken meanwhile.
    std::vector<std::string> press(SDL_Keycode k, const std::string& typed = "", SDL_Keymod mod = KMOD_NONE) {
        // The modifier is put both in SDL's global state and in the event itself, so the two agree
        // while the menu handles the key. It is cleared again afterwards so that it cannot leak
        // into the next press.
        SDL_SetModState(mod);
        key(k, typed, static_cast<Uint16>(mod));
        // The queue is drained completely, but the menu gets the key-down events alone; whatever
        // else was queued is dropped. Speech is recovered from the console output captured while
        // this runs.
        const std::string out = uitest::console_of([&] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) game_menu::handle_keydown(menu_draw::read_key_press(e));
        });
        SDL_SetModState(KMOD_NONE);
        return said(out);
    }
    std::vector<std::string> open() {
        return said(uitest::console_of([] { game_menu::open_menu(); }));
    }
    // Opens the menu and moves the cursor down to `row`; forgets what that said and played.
    void open_at(int row) {
        // Needs a closed menu: opening puts the cursor on row 0, so the number of Down presses
        // equals the row. Were the menu already open, opening would do nothing and the count would
        // start from the old cursor.
        open();
        for (int i = 0; i < row; ++i) press(SDLK_DOWN);
        manager_.played.clear();
    }

    // The settings file once the writer has written what was saved so far.
    bool settings_written() const {
        // Saving is handed to a writer that may still have work pending, so it is flushed before
        // looking for the file.
        file_writer::flush_all();
        return std::filesystem::exists(folder_.path() / "progress.ini");
    }
    void remove_settings() const {
        // Flushed first, or a write still pending could bring the file back after its removal.
        file_writer::flush_all();
        std::filesystem::remove(folder_.path() / "progress.ini");
    }
    // The value on the first line that starts with the label, a colon and a space, or nothing when
    // the file or the line is missing. For "Turn speed: 150" the label has 10 characters, so the
    // value starts at 12. The colon in the match keeps "Rumble" from finding "Rumble intensity".
    std::optional<std::string> saved(const std::string& label) const {
        file_writer::flush_all();
        std::ifstream in(folder_.path() / "progress.ini");
        for (std::string l; std::getline(in, l);)
            if (l.starts_with(label + ": ")) return l.substr(label.size() + 2);
        return std::nullopt;
    }
};

TEST_F(GameMenuTest, OpeningSpeaksTheIntroThenTheFirstRowAndASecondOpeningDoesNothing) {
    EXPECT_EQ(open(), (std::vector<std::string>{
                          "Settings. Up and Down to move, Left and Right to change, Escape to close.",
                          "Beacons menu. Press Enter to open."}));
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Menu.ogg"});
    EXPECT_TRUE(game_menu::is_active());
    // Moves off the first row, so that a second opening which started over would show as a cursor
    // of 0 instead of 1.
    press(SDLK_DOWN);
    manager_.played.clear();
    EXPECT_TRUE(open().empty());
    EXPECT_TRUE(cues().empty());
    EXPECT_EQ(game_menu::detail::cursor(), 1);
}

TEST_F(GameMenuTest, UpAndDownWrapAndSpeakTheRow) {
    open();
    EXPECT_EQ(press(SDLK_UP), std::vector<std::string>{"Quit game. Hold Shift and press Enter to confirm."});
    // The rows are numbered 0 to 22, so Up from the first lands on 22 and Down from there returns
    // to 0.
    EXPECT_EQ(game_menu::detail::cursor(), 22);
    EXPECT_EQ(press(SDLK_DOWN), std::vector<std::string>{"Beacons menu. Press Enter to open."});
    EXPECT_EQ(game_menu::detail::cursor(), 0);
    EXPECT_EQ(cues(), (std::vector<std::string>{"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Select.ogg"}));
}

TEST_F(GameMenuTest, EachRowStepsWithinItsRangeSpeaksAndSaves) {
    struct Case {
        const char* name;
        int row;
        SDL_Keycode key;
        // Sets the field to its starting value before the menu is opened.
        std::function<void()> before;
        std::string expected_value;  // the field afterwards, as the settings file writes it
        const char* label;           // the settings file's line
        const char* spoken;
    };
    // Numeric rows step and then clamp: turn speed goes 135 to 150 by 15, right pan 9800 + 500
    // stops at 10000, and balance -0.49 - 0.02 stops at -0.5. Voice wraps between 1 and 59, and
    // echo cycles 0, 1, 2, 0. On/off rows flip in either direction. Enter steps as Right does in
    // the rows tried with it. Left pan is stored as negative hundredths of a percent and spoken
    // without the fraction, so -2050 is heard as 20.
    const Case cases[] = {
        {"sensitivity at its top", 4, SDLK_RIGHT, [] { gs->mousesensitivity = 300; }, "300", "Mouse sensitivity",
         "Mouse sensitivity, 300 percent."},
        {"sensitivity down", 4, SDLK_LEFT, [] { gs->mousesensitivity = 100; }, "90", "Mouse sensitivity",
         "Mouse sensitivity, 90 percent."},
        {"turn speed by Enter", 5, SDLK_RETURN, [] { gs->turnspeed = 135; }, "150", "Turn speed", "Turn speed, 150 degrees per second."},
        {"turn speed at its floor", 5, SDLK_LEFT, [] { gs->turnspeed = 30; }, "30", "Turn speed", "Turn speed, 30 degrees per second."},
        {"left pan at 0", 6, SDLK_LEFT, [] { gs->maxleft = 0; }, "0",
         "Left panning limit", "Left panning limit, 0 percent."},
        {"left pan wider", 6, SDLK_RIGHT, [] { gs->maxleft = -1500; },
         "-2000", "Left panning limit", "Left panning limit, 20 percent."},
        {"left pan rounded down", 6, SDLK_RIGHT, [] { gs->maxleft = -1550; }, "-2050", "Left panning limit", "Left panning limit, 20 percent."},
        {"right pan at its top", 7, SDLK_RIGHT, [] { gs->maxright = 9800; }, "10000", "Right panning limit",
         "Right panning limit, 100 percent."},
        {"balance right", 8, SDLK_RIGHT, [] { gs->earbalance = 0.0; }, "0.02", "Hearing balance",
         "Hearing balance, 2 percent right."},
        {"balance left", 8, SDLK_LEFT, [] { gs->earbalance = 0.1; }, "0.08", "Hearing balance",
         "Hearing balance, 8 percent right."},
        {"balance at its end", 8, SDLK_LEFT, [] { gs->earbalance = -0.49; }, "-0.5", "Hearing balance",
         "Hearing balance, 50 percent left."},
        {"3-D audio on", 9, SDLK_RIGHT, [] { gs->hrtf_enabled = false; }, "on", "HRTF 3D audio",
         "HRTF 3D audio, on, but unavailable. Classic stereo panning."},
        {"3-D audio off by Enter", 9, SDLK_RETURN, [] { gs->hrtf_enabled = true; }, "off", "HRTF 3D audio",
         "HRTF 3D audio, off. Classic stereo panning."},
        {"a profile step with 3-D audio off keeps the profile", 10, SDLK_LEFT,
         [] { gs->hrtf_enabled = false, gs->hrtf_profile = "Kemar"; }, "Kemar", "HRTF profile",
         "HRTF profile: HRTF is off. Left and Right preview the circling sound in classic stereo."},
        {"north lock on", 11, SDLK_LEFT, [] { gs->view_north_up = false; }, "on", "Lock view to north",
         "Lock view to north, on."},
        {"echo left from automatic", 12, SDLK_LEFT, [] { gs->echo_typed = 0; }, "2", "Echo typed characters", "Echo typed characters, off."},
        {"echo right from off", 12, SDLK_RIGHT, [] { gs->echo_typed = 2; }, "0", "Echo typed characters",
         "Echo typed characters, automatic, SAPI only."},
        {"echo right from automatic", 12, SDLK_RETURN, [] { gs->echo_typed = 0; }, "1", "Echo typed characters", "Echo typed characters, on."},
        {"voice past the last", 13, SDLK_RIGHT, [] { gs->myvoice = 59; },
         "1", "Player voice", "Player voice, number 1."},
        {"voice before the first", 13, SDLK_LEFT, [] { gs->myvoice = 1; }, "59", "Player voice", "Player voice, number 59."},
        {"ambience", 14, SDLK_RIGHT, [] { gs->ambientvolume = 98; }, "100", "Ambient sound volume",
         "Ambient sound volume, 100 percent."},
        {"menu volume", 15, SDLK_LEFT, [] { gs->menuvolume = 5; },
         "0", "Menu sound volume", "Menu sound volume, 0 percent."},
        {"rumble off", 16, SDLK_RIGHT, [] { gs->rumble_enabled = true; }, "off", "Rumble", "Rumble, off."},
        {"intensity", 17, SDLK_RIGHT, [] { gs->rumble_intensity = 70; }, "80", "Rumble intensity",
         "Rumble intensity, 80 percent."},
        {"weapons rumble off", 18, SDLK_LEFT, [] { gs->rumble_weapons = 1; }, "0", "Rumble on weapons", "Rumble on weapons, off."},
        {"movement rumble on", 19, SDLK_RETURN, [] { gs->rumble_movement = 0; }, "1", "Rumble on movement", "Rumble on movement, on."},
        {"feedback rumble off", 20, SDLK_RIGHT, [] { gs->rumble_feedback = 1; }, "0", "Rumble on feedback", "Rumble on feedback, off."},
    };
    for (const Case& c : cases) {
        // Closes the menu left open by the case before, which open_at depends on.
        game_menu::detail::reset();
        // With the old file gone, the value found below must have been saved by this case's key
        // press.
        remove_settings();
        c.before();
        open_at(c.row);
        EXPECT_EQ(press(c.key), std::vector<std::string>{c.spoken}) << c.name;
        const auto on_disk = saved(c.label);
        ASSERT_TRUE(on_disk) << c.name;
        EXPECT_EQ(*on_disk, c.expected_value) << c.name;
        ASSERT_FALSE(cues().empty()) << c.name;
        // The last cue is checked rather than the whole list, because some rows play a sound of
        // their own first, such as the beep of Hearing balance.
        EXPECT_EQ(cues().back(), "pack/Menu/Enter.ogg") << c.name;
    }
}

TEST_F(GameMenuTest, HearingBalanceBeepsAtTheBalanceAndStopsAtItsEnd) {
    gs->earbalance = 0.0;
    // Starts one row above Hearing balance, so that the arrival itself can be observed.
    open_at(7);
    press(SDLK_DOWN);  // arriving on the row beeps at the current balance
    // The move plays a cue of its own first, so the beep is the second sound.
    ASSERT_EQ(manager_.played.size(), 2u);
    EXPECT_EQ(manager_.played[1].file, "pack/Weapons/M40/ScopePing.ogg");
    EXPECT_DOUBLE_EQ(manager_.played[1].pan, 0.0);
    // 25 steps of 0.02 go from the center to the right end, 0.5.
    for (int i = 0; i < 25; ++i) press(SDLK_RIGHT);
    EXPECT_DOUBLE_EQ(gs->earbalance, 0.5);
    manager_.played.clear();
    // A step at the end leaves the value alone but is still spoken, beeped and confirmed, so the
    // player hears that the key was taken.
    EXPECT_EQ(press(SDLK_RIGHT), std::vector<std::string>{"Hearing balance, 50 percent right."});
    EXPECT_DOUBLE_EQ(gs->earbalance, 0.5);
    ASSERT_EQ(manager_.played.size(), 2u);
    EXPECT_EQ(manager_.played[0].file, "pack/Weapons/M40/ScopePing.ogg");
    EXPECT_DOUBLE_EQ(manager_.played[0].volume, 1.0);
    // The beep is panned by the balance itself, 0.5 here.
    EXPECT_DOUBLE_EQ(manager_.played[0].pan, 0.5);
    EXPECT_EQ(manager_.played[1].file, "pack/Menu/Enter.ogg");

    // 0.004 is 0.4 percent, which rounds to 0 and is spoken as centered. The field is set
    // directly, so the cursor leaves the row and comes back to have it spoken.
    gs->earbalance = 0.004;
    press(SDLK_UP);
    EXPECT_EQ(press(SDLK_DOWN),
              std::vector<std::string>{
                  "Hearing balance, centered. Left and Right until the beep sounds centered to you."});
}

TEST_F(GameMenuTest, MenuVolumePlaysTheMenuCueThenEnter) {
    // Opening and moving also play cues; open_at drops them, so the list below comes from the step
    // alone.
    open_at(15);
    press(SDLK_RIGHT);
    EXPECT_EQ(cues(), (std::vector<std::string>{"pack/Menu/Menu.ogg", "pack/Menu/Enter.ogg"}));
}

TEST_F(GameMenuTest, MenuRowsAskForTheirMenuAndClose) {
    struct Case {
        int row;
        const char* menu;
    };
    // The row each menu sits on, and the name its request carries.
    const Case cases[] = {{0, "beacons"}, {1, "mutes"}, {2, "controls"}, {3, "volumes"}, {21, "slash"}};
    for (const Case& c : cases) {
        game_menu::detail::reset();
        // Cleared so that the request of the previous case cannot satisfy this one.
        gs->menu_open_request.reset();
        remove_settings();
        open_at(c.row);
        EXPECT_TRUE(press(SDLK_LEFT).empty()) << c.menu;  // Left and Right change nothing here
        // The keypad's Enter works like the main one. The menu closes itself and leaves a request
        // behind in the game state, rather than opening the other menu on top.
        EXPECT_EQ(press(SDLK_KP_ENTER), std::vector<std::string>{"Closed."}) << c.menu;
        EXPECT_FALSE(game_menu::is_active()) << c.menu;
        ASSERT_TRUE(gs->menu_open_request) << c.menu;
        EXPECT_EQ(gs->menu_open_request->menu, c.menu);
        // Tells the requested menu where to go back to when it is done.
        EXPECT_EQ(gs->menu_open_request->return_to, std::optional<std::string>("menu"));
        // A single cue for both presses: Left was silent, and closing played the sound of going
        // back.
        EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Back.ogg"}) << c.menu;
        EXPECT_TRUE(settings_written()) << c.menu;
        // Closing to reach another menu must not be taken for quitting.
        EXPECT_FALSE(game_menu::take_quit_request());
    }
    // Reopened, the menu starts again at its first row.
    EXPECT_EQ(open().back(), "Beacons menu. Press Enter to open.");
}

TEST_F(GameMenuTest, QuitNeedsShiftAndIsReportedOnce) {
    open_at(22);
    // Enter alone is refused: the menu stays open, repeats how to confirm and plays the error cue.
    EXPECT_EQ(press(SDLK_RETURN), std::vector<std::string>{"Hold Shift and press Enter to confirm."});
    EXPECT_TRUE(game_menu::is_active());
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Error.ogg"});
    EXPECT_FALSE(game_menu::take_quit_request());

    manager_.played.clear();
    EXPECT_EQ(press(SDLK_RETURN, "", KMOD_LSHIFT), std::vector<std::string>{"Closed."});
    EXPECT_FALSE(game_menu::is_active());
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Back.ogg"});
    EXPECT_TRUE(settings_written());
    // Taking the request clears it, so the second call reports nothing and one confirmation cannot
    // quit twice.
    EXPECT_TRUE(game_menu::take_quit_request());
    EXPECT_FALSE(game_menu::take_quit_request());
}

TEST_F(GameMenuTest, FirstLetterJumpsByTheEnglishLabels) {
    open();
    EXPECT_EQ(press(SDLK_q, "q"), std::vector<std::string>{"Quit game. Hold Shift and press Enter to confirm."});
    // The search starts after the cursor and wraps. From row 22 the first R is "Right panning
    // limit" at 7, then come the five Rumble rows, 16 to 20, and then 7 again.
    const int r_rows[] = {7, 16, 17, 18, 19, 20, 7};
    for (int row : r_rows) {
        // A capital typed with Shift finds the same rows as a small letter would.
        press(SDLK_r, "R", KMOD_LSHIFT);
        EXPECT_EQ(game_menu::detail::cursor(), row);
    }
    // Only one row begins with the letter and the cursor is on it: nothing is heard.
    press(SDLK_q, "q");
    // The press before this one moved the cursor from 7 to 22 and was heard; its cue is dropped so
    // that the repeat can be shown to be silent.
    manager_.played.clear();
    EXPECT_TRUE(press(SDLK_q, "q").empty());
    EXPECT_TRUE(cues().empty());
    // Ctrl with a letter is no jump.
    press(SDLK_m, "m", KMOD_LCTRL);
    // Rows such as "Mouse sensitivity" begin with M, so a jump would have moved the cursor off 22.
    EXPECT_EQ(game_menu::detail::cursor(), 22);
}

TEST_F(GameMenuTest, EscapeClosesWithItsCueAndSaves) {
    open_at(3);
    EXPECT_EQ(press(SDLK_ESCAPE), std::vector<std::string>{"Closed."});
    EXPECT_FALSE(game_menu::is_active());
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Back.ogg"});
    EXPECT_TRUE(settings_written());
    // Closing by Escape asks for no other menu, unlike Enter on a menu row.
    EXPECT_FALSE(gs->menu_open_request);
}

TEST_F(GameMenuTest, TheThreeDAudioRowsSwitchItAndStartTheDemoVoiceWhichOnlyTheyKeep) {
    // Added to the cue files from the set-up, since the demo can start only when its clips are
    // present.
    uitest::FakeSoundEngine::present.insert({"News1.ogg", "News2.ogg", "News3.ogg"});
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    const auto& previews = uitest::FakeSoundEngine::previews;
    gs->hrtf_enabled = false;
    open_at(9);
    press(SDLK_RIGHT);
    EXPECT_TRUE(gs->hrtf_enabled);
    EXPECT_EQ(uitest::FakeSoundEngine::toggles, 1) << "applied at once";
    gs->hrtf_enabled = false;  // the engine here cannot start: the profile row speaks of 3-D audio off

    EXPECT_EQ(press(SDLK_DOWN), std::vector<std::string>{
                                    "HRTF profile: HRTF is off. Left and Right preview the circling sound in classic stereo."});
    // Drawing is what drives the demo, so a frame is drawn after each step to see whether the
    // voice is running.
    game_menu::draw(screen);
    EXPECT_TRUE(previews.empty()) << "no demo before a step";
    press(SDLK_RIGHT);
    game_menu::draw(screen);  // each frame moves the voice on
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].file.substr(0, 4), "News");
    // On this row Enter confirms and saves instead of stepping as it does on others.
    EXPECT_EQ(press(SDLK_RETURN), std::vector<std::string>{"Saved."});
    EXPECT_EQ(cues().back(), "pack/Menu/Enter.ogg");
    EXPECT_EQ(saved("HRTF profile"), "");

    press(SDLK_UP);  // HRTF 3D audio keeps the voice
    game_menu::draw(screen);
    // The frame drawn one row up added a preview, so the demo was still running.
    EXPECT_EQ(previews.size(), 2u);
    press(SDLK_UP);  // Hearing balance stops it
    game_menu::draw(screen);
    // The count stays at 2 although a frame was drawn, so leaving the two 3-D audio rows ended the
    // demo.
    EXPECT_EQ(previews.size(), 2u);

    press(SDLK_ESCAPE);
    // Escape closed the menu, so this opens it again from the first row.
    open_at(10);
    press(SDLK_LEFT);
    game_menu::draw(screen);
    EXPECT_EQ(previews.size(), 3u);
    press(SDLK_ESCAPE);  // closing stops it
    EXPECT_FALSE(game_menu::is_active());
    open();
    // Drawn with the menu open again: had closing merely paused the voice, this frame would add a
    // fourth preview.
    game_menu::draw(screen);
    EXPECT_EQ(previews.size(), 3u);
    SDL_FreeSurface(screen);
}

TEST_F(GameMenuTest, DrawingPaintsOnlyWhileOpen) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    // A white ground makes painting by the menu show up as a changed pixel.
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    // Samples the point 5, 5. Indexing by width works because rows of 32-bit pixels have no
    // padding.
    auto pixel = [&] { return static_cast<Uint32*>(screen->pixels)[5 * screen->w + 5]; };
    const Uint32 white = pixel();
    game_menu::draw(screen);
    // With the menu closed, drawing leaves the surface untouched at that point, so the game's
    // picture shows through.
    EXPECT_EQ(pixel(), white);
    open();
    game_menu::draw(screen);
    EXPECT_NE(pixel(), white);
    SDL_FreeSurface(screen);
}

}  // namespace
