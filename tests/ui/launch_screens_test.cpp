// The start menu and the account entry, driven through the media layer's real event queue.
#include <gtest/gtest.h>

#include "ui/account_entry.h"
#include "ui/launch_input.h"
#include "ui/start_menu.h"
#include "ui/ui_fixture.h"

namespace {

using launch_input::Intent;

// Tests of the two screens queue their input first and then call the screen, which reads the queue
// until something makes it return. Every such queue must therefore end with a choice, a cancel or
// a closed window. The screen's console output is captured and reduced to the spoken lines, which
// are compared along with the returned value. The controller mapping and the word wrapping are
// tested by direct calls, without a screen.
class LaunchScreensTest : public uitest::UiTest {};

// The introduction already names the selected option, Multiplayer, so the cases list only what is
// spoken after a move.
constexpr const char* MAIN_MENU_INTRO =
    "Tarrowby 2 main menu. Use up and down arrows, then Enter to choose. Multiplayer.";
constexpr const char* PROMPT =
    "Enter the account name you want to play as, then press Enter. Press Escape to go back to the main menu.";

TEST_F(LaunchScreensTest, StartMenuMovesWrapsJumpsAndChooses) {
    struct Case {
        const char* what;
        // Runs before the menu opens and only fills the queue.
        std::function<void()> input;
        std::string result;
        // Tells apart cases with the same result: "exit" by moving to Exit speaks its name, "exit"
        // by Escape speaks nothing.
        std::vector<std::string> spoken_after_intro;
    };
    const std::vector<Case> cases = {
        {"Up on the first option selects Exit", [] { key(SDLK_UP); key(SDLK_RETURN); }, "exit", {"Exit"}},
        {"Down on Exit wraps to Multiplayer",
         [] { key(SDLK_UP); key(SDLK_DOWN); key(SDLK_KP_ENTER); }, "multiplayer", {"Exit", "Multiplayer"}},
        {"C jumps to Check for updates", [] { key(SDLK_c, "c"); key(SDLK_RETURN); }, "update",
         {"Check for updates"}},
        {"a letter no label begins with says nothing", [] { key(SDLK_z, "z"); key(SDLK_RETURN); }, "multiplayer",
         {}},
        {"Ctrl+C is no jump",
         [] {
             // The menu reads the queue only after this lambda has returned, so Ctrl has to stay
             // down until the case is over.
             SDL_SetModState(KMOD_LCTRL);  // the keyboard's state, which the screens read
             key(SDLK_c, "c", KMOD_LCTRL);
             key(SDLK_RETURN);
         },
         "multiplayer", {}},
        {"Escape leaves", [] { key(SDLK_ESCAPE); }, "exit", {}},
        {"closing the window leaves", [] { close_window(); }, "exit", {}},
        {"B on a controller leaves", [] { pad_button(SDL_CONTROLLER_BUTTON_B); }, "exit", {}},
        {"D-pad down and A choose", [] {
             pad_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
             pad_button(SDL_CONTROLLER_BUTTON_A);
         }, "update", {"Check for updates"}},
        {"D-pad left and right do nothing", [] {
             pad_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
             pad_button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
             // Start chooses as A does; getting "multiplayer" shows that left and right did not
             // move the selection.
             pad_button(SDL_CONTROLLER_BUTTON_START);
         }, "multiplayer", {}},
    };
    for (const Case& c : cases) {
        // The history is compared with a single introduction below, so nothing spoken in an
        // earlier case may remain in it.
        speech::detail::reset_unit();
        c.input();
        std::string result;
        const std::string out = uitest::console_of([&] { result = start_menu::show_start_menu(); });
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<std::string> expected{MAIN_MENU_INTRO};
        expected.insert(expected.end(), c.spoken_after_intro.begin(), c.spoken_after_intro.end());
        EXPECT_EQ(said(out), expected) << c.what;
        // Option names are spoken but must not enter the history, even in cases that move the
        // selection.
        EXPECT_EQ(history(), std::vector<std::string>{MAIN_MENU_INTRO}) << c.what << ": only the introduction is kept";
        // Releases the Ctrl that one case holds down; otherwise the cases after it would run with
        // it pressed.
        SDL_SetModState(KMOD_NONE);
    }
}

TEST_F(LaunchScreensTest, StickFiresOncePerPushAndRearmsNearTheCentre) {
    // nav_intent remembers the stick between events, so the steps need a known starting state.
    launch_input::init();
    struct Step {
        const char* what;
        Sint16 value;
        std::optional<Intent> expected;
    };
    // The steps are one sequence and their order matters. Firing needs more than 16000, re-arming
    // less than 8000. After the first push, -12000 is not near enough to the centre, so the second
    // -32768 stays silent; 7999 is, so 16001 fires again. With a single threshold, a stick
    // trembling around it would fire over and over. Crossing to the other side, from -32768 to
    // 20000, needs no stop at the centre.
    const Step steps[] = {
        {"full up fires", -32768, Intent::up},
        {"held up does not fire again", -30000, std::nullopt},
        {"resting between 8000 and 16000 keeps it armed off", -12000, std::nullopt},
        {"pushed again from there does not fire", -32768, std::nullopt},
        {"straight from up to down fires at once", 20000, Intent::down},
        {"back within 8000 re-arms", 7999, std::nullopt},
        {"down again fires", 16001, Intent::down},
        {"exactly 16000 is not past the threshold", -16000, std::nullopt},
    };
    for (const Step& s : steps) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
        e.caxis.value = s.value;
        EXPECT_EQ(launch_input::nav_intent(e), s.expected) << s.what;
    }
    SDL_Event other{};
    other.type = SDL_CONTROLLERAXISMOTION;
    other.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    // A full push, so it is the axis and not the value that makes this event give nothing.
    other.caxis.value = -32768;
    EXPECT_EQ(launch_input::nav_intent(other), std::nullopt) << "other axes give nothing";
    SDL_Event keyboard{};
    keyboard.type = SDL_KEYDOWN;
    keyboard.key.keysym.sym = SDLK_UP;
    EXPECT_EQ(launch_input::nav_intent(keyboard), std::nullopt) << "a keyboard event gives nothing";
}

// Checks the mapping on nav_intent alone. A and Start share one intent, and a button without a
// meaning gives nullopt, so the caller can pass over it.
TEST_F(LaunchScreensTest, ControllerButtonsGiveTheirIntents) {
    struct Case {
        const char* what;
        Uint8 button;
        std::optional<Intent> expected;
    };
    const Case cases[] = {
        {"d-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, Intent::up},
        {"d-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, Intent::down},
        {"d-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, Intent::left},
        {"d-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Intent::right},
        {"A", SDL_CONTROLLER_BUTTON_A, Intent::select},
        {"Start", SDL_CONTROLLER_BUTTON_START, Intent::select},
        {"B", SDL_CONTROLLER_BUTTON_B, Intent::back},
        {"Back/View", SDL_CONTROLLER_BUTTON_BACK, Intent::reader},
        {"X", SDL_CONTROLLER_BUTTON_X, std::nullopt},
        {"a shoulder", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, std::nullopt},
    };
    for (const Case& c : cases) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = c.button;
        EXPECT_EQ(launch_input::nav_intent(e), c.expected) << c.what;
    }
}

TEST_F(LaunchScreensTest, StartMenuDPadMovesByStickToo) {
    pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    // If this moved the selection again, the result would not be "update" and a further option
    // would be spoken.
    pad_axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);  // held: no second move
    key(SDLK_RETURN);
    std::string result;
    const std::string out = uitest::console_of([&] { result = start_menu::show_start_menu(); });
    EXPECT_EQ(result, "update");
    EXPECT_EQ(said(out), (std::vector<std::string>{MAIN_MENU_INTRO, "Check for updates"}));
}

TEST_F(LaunchScreensTest, AccountEntryTypesEditsAndAccepts) {
    struct Case {
        const char* what;
        // Where Enter is refused or ignored, the case goes on to Escape or a further entry,
        // because the prompt would otherwise keep waiting.
        std::function<void()> input;
        // nullopt means the player left without a name.
        std::optional<std::string> result;
        std::vector<std::string> spoken_after_prompt;
    };
    const std::string letters33(33, 'a');
    // Blanks are trimmed on accepting, not while typing: " al ice " echoes all eight characters,
    // yet the result is "al ice". The keypad's Enter chooses in the start menu but not here, so
    // that case needs Escape to finish. What is typed follows the event's text and not its key,
    // which is why the A key carrying a control character adds nothing. Cancelling speaks no
    // closing line.
    const std::vector<Case> cases = {
        {"a name", [] { type("bob"); key(SDLK_RETURN); }, "bob", {"b", "o", "b", "Logging in as bob."}},
        {"blanks around the name are dropped, blanks inside kept",
         [] { type(" al ice "); key(SDLK_RETURN); }, "al ice",
         {" ", "a", "l", " ", "i", "c", "e", " ", "Logging in as al ice."}},
        {"a name of blanks is refused", [] { type("  "); key(SDLK_RETURN); key(SDLK_ESCAPE); }, std::nullopt,
         {" ", " ", "Please type an account name first."}},
        {"Backspace removes and names the character",
         [] { type("ab"); key(SDLK_BACKSPACE); key(SDLK_RETURN); }, "a", {"a", "b", "deleted b", "Logging in as a."}},
        {"Backspace on an empty buffer says blank", [] { key(SDLK_BACKSPACE); key(SDLK_ESCAPE); }, std::nullopt,
         {"blank"}},
        {"the keypad Enter does nothing here", [] { type("x"); key(SDLK_KP_ENTER); key(SDLK_ESCAPE); }, std::nullopt,
         {"x"}},
        {"closing the window cancels", [] { type("x"); close_window(); }, std::nullopt, {"x"}},
        {"B cancels", [] { pad_button(SDL_CONTROLLER_BUTTON_B); }, std::nullopt, {}},
        {"A with an empty name asks for a keyboard",
         [] { pad_button(SDL_CONTROLLER_BUTTON_A); type("z"); pad_button(SDL_CONTROLLER_BUTTON_START); }, "z",
         {"Please type an account name first. A keyboard is needed to type your name.", "z", "Logging in as z."}},
        {"arrows and keys without text do nothing",
         [] { key(SDLK_UP); key(SDLK_LEFT); key(SDLK_F5); type("q"); key(SDLK_RETURN); }, "q",
         {"q", "Logging in as q."}},
        {"a control character is not typed", [] { key(SDLK_a, "\x7f"); type("k"); key(SDLK_RETURN); }, "k",
         {"k", "Logging in as k."}},
    };
    for (const Case& c : cases) {
        speech::detail::reset_unit();
        c.input();
        std::optional<std::string> result;
        const std::string out = uitest::console_of([&] { result = account_entry::prompt_account(); });
        EXPECT_EQ(result, c.result) << c.what;
        std::vector<std::string> expected{PROMPT};
        expected.insert(expected.end(), c.spoken_after_prompt.begin(), c.spoken_after_prompt.end());
        EXPECT_EQ(said(out), expected) << c.what;
    }
}

TEST_F(LaunchScreensTest, AccountEntryKeepsThirtyTwoCharactersAndEchoesOnlyThose) {
    // One more than fits: the last character is dropped, and Enter still accepts the first 32.
    type(std::string(33, 'k'));
    key(SDLK_RETURN);
    std::optional<std::string> result;
    const std::string out = uitest::console_of([&] { result = account_entry::prompt_account(); });
    EXPECT_EQ(result, std::string(32, 'k'));
    // 34 lines in all; an echo of the refused character would make it 35.
    EXPECT_EQ(said(out).size(), 1u + 32u + 1u) << "the prompt, 32 echoes, the login line";
}

TEST_F(LaunchScreensTest, AccountEntryStartsFromTheDefaultAndSpeaksTheErrorFirst) {
    // Editing starts at the end of the default, so one Backspace turns "carol" into "caro".
    key(SDLK_BACKSPACE);
    key(SDLK_RETURN);
    std::optional<std::string> result;
    const std::string out = uitest::console_of(
        [&] { result = account_entry::prompt_account("carol", std::string("That account is banned.")); });
    EXPECT_EQ(result, "caro");
    // The error and the prompt are one spoken line, with the error in front, so the player hears
    // first why the prompt is there.
    EXPECT_EQ(said(out), (std::vector<std::string>{std::string("That account is banned. ") + PROMPT, "deleted l",
                                                   "Logging in as caro."}));
    // The history keeps the prompt and the login line but leaves out the editing echo "deleted l".
    EXPECT_EQ(history(), (std::vector<std::string>{std::string("That account is banned. ") + PROMPT,
                                                   "Logging in as caro."}));
}

// A plain TEST without the fixture, as wrap_words works on text alone and needs neither a window
// nor queued input.
TEST(ErrorWrap, LaysWordsGreedilyAndLeavesLongWordsWhole) {
    std::string twenty;
    // Twenty words of 5 letters and 19 spaces between them: 100 + 19 = 119.
    for (int i = 0; i < 20; ++i) twenty += (i ? " " : "") + std::string("abcde");
    ASSERT_EQ(twenty.size(), 119u);
    const auto lines = account_entry::wrap_words(twenty, 56);
    ASSERT_EQ(lines.size(), 3u);
    // Nine words take 9 * 5 + 8 = 53 characters; a tenth would make 59, over the width of 56. The
    // 20 words so fall into lines of 9, 9 and 2.
    EXPECT_EQ(lines[0], twenty.substr(0, 53)) << "nine words";
    EXPECT_EQ(lines[1], twenty.substr(0, 53));
    EXPECT_EQ(lines[2], "abcde abcde");
    const std::string long_word(60, 'x');
    // Two spaces or a tab separate words just as one space does. The word of 60 is over the width,
    // so it gets a line of its own and is not cut.
    EXPECT_EQ(account_entry::wrap_words("a  " + long_word + "\tb", 56), (std::vector<std::string>{"a", long_word, "b"}));
}

}  // namespace
