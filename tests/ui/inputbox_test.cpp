// The input box: opening, typing, accepting, cancelling and drawing.
#include <gmock/gmock.h>

#include <optional>

#include "tests/ui/text_entry_fixture.h"
#include "ui/inputbox.h"

namespace tbtest {
namespace {

using Lines = std::vector<std::string>;

// Each test drives the box through its own functions and checks three records of one action: the
// lines spoken, the sound cues played and the results handed to the callback. open() and press()
// run a single call inside spoken() and return its lines, so an empty list means the action was
// silent. The box lives outside the fixture, so one left open would carry over into the next test;
// TearDown closes it.
class InputBoxTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        // With echo on, silence after a keystroke shows that the character was refused.
        state_.echo_typed = 1;
    }
    void TearDown() override {
        // Close a box a test left open, without calling its callback twice.
        if (inputbox::is_active()) spoken([] { inputbox::handle_keydown(key(SDLK_ESCAPE)); });
        TextEntryTest::TearDown();
    }

    // Opens the box; every result it calls back with is recorded.
    Lines open(const std::string& prompt, const std::string& def, int max_len = inputbox::DEFAULT_MAX_LEN) {
        return spoken([&] {
            inputbox::open_input(prompt, def, [this](std::optional<std::string> r) { results_.push_back(r); }, max_len);
        });
    }
    // Tests that type pass SDLK_UNKNOWN with the text, so what is inserted comes from the text and
    // not from the key code.
    Lines press(SDL_Keycode sym, const std::string& typed = "") {
        const menu_draw::KeyPress e = key(sym, KMOD_NONE, typed);
        return spoken([&] { inputbox::handle_keydown(e); });
    }

    // One entry per callback: nullopt for a cancelled box, an empty string for an accepted empty
    // text.
    std::vector<std::optional<std::string>> results_;
};

TEST_F(InputBoxTest, OpeningCuesAndSpeaksThePromptThenTheDefault) {
    EXPECT_EQ(open("Name this beacon:", "12, 34"),
              (Lines{"Name this beacon: Type a name, or press Enter to accept. Escape to cancel.", "12, 34"}));
    EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Menu/Menu.ogg"});
    EXPECT_EQ(CueRecorder::played[0].volume, 0.7) << "at the menu volume";
    EXPECT_TRUE(inputbox::is_active());
}

TEST_F(InputBoxTest, EnterGivesTheTrimmedTextAfterClosing) {
    struct Case {
        const char* what;
        std::string def;
        std::vector<std::pair<SDL_Keycode, std::string>> keys;  // before Enter
        std::string result;
    } cases[] = {
        {"at once: the default, trimmed", "  Gate  ", {}, "Gate"},
        {"everything deleted: empty", "ab", {{SDLK_BACKSPACE, ""}, {SDLK_BACKSPACE, ""}}, ""},
        {"typed after the default", "Well", {{SDLK_UNKNOWN, " "}, {SDLK_UNKNOWN, "ü"}}, "Well ü"},
        {"arrows, Home and End change nothing", "x", {{SDLK_LEFT, ""}, {SDLK_HOME, ""}, {SDLK_END, ""}}, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is shared by all cases, so the size check below must start from zero.
        results_.clear();
        open("Name:", c.def);
        for (const auto& [k, typed] : c.keys) press(k, typed);
        // Drops the opening cue, so only the one for Enter is left to compare.
        CueRecorder::played.clear();
        EXPECT_EQ(press(SDLK_RETURN), Lines{});
        EXPECT_FALSE(inputbox::is_active());
        // Stops here if the callback did not run, since results_[0] would not exist; a size of 2
        // would mean it ran twice.
        ASSERT_EQ(results_.size(), 1u);
        EXPECT_EQ(results_[0], c.result);
        EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Menu/Enter.ogg"});
    }
}

TEST_F(InputBoxTest, EscapeCuesSpeaksAndCallsBackWithNothing) {
    open("Name:", "Gate");
    CueRecorder::played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Cancelled."});
    EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Menu/Back.ogg"});
    ASSERT_EQ(results_.size(), 1u);
    // Not the default "Gate" and not an empty string, so a caller can tell cancelling from
    // accepting nothing.
    EXPECT_EQ(results_[0], std::nullopt);
}

TEST_F(InputBoxTest, BackspaceSpeaksWhatItDeleted) {
    open("Name:", "a é");
    // One press removes a whole character, although é takes more than one byte in UTF-8.
    EXPECT_EQ(press(SDLK_BACKSPACE), Lines{"é deleted"});
    EXPECT_EQ(press(SDLK_BACKSPACE), Lines{"space deleted"});
    EXPECT_EQ(press(SDLK_BACKSPACE), Lines{"a deleted"});
    EXPECT_EQ(press(SDLK_BACKSPACE), Lines{}) << "nothing left to delete";
    EXPECT_EQ(inputbox::text(), "");
}

TEST_F(InputBoxTest, TheLongestTextStopsTypingButNotALongerDefault) {
    open("Name:", "");
    for (int i = 0; i < inputbox::DEFAULT_MAX_LEN; ++i) press(SDLK_UNKNOWN, "w");
    EXPECT_EQ(press(SDLK_UNKNOWN, "w"), Lines{}) << "the 65th character is neither appended nor echoed";
    EXPECT_EQ(inputbox::text(), std::string(64, 'w'));

    // Six characters against a limit of 3: the limit blocks typing but does not cut the default.
    open("Name:", "abcdef", 3);
    EXPECT_EQ(inputbox::text(), "abcdef") << "a longer default is kept whole";
    EXPECT_EQ(press(SDLK_UNKNOWN, "g"), Lines{});
    EXPECT_EQ(inputbox::text(), "abcdef");
}

TEST_F(InputBoxTest, OpeningOverAnOpenBoxReplacesItAndACallbackMayReopen) {
    int first_calls = 0;
    // Opened without open(), so that its callback is counted apart from results_.
    inputbox::open_input("First:", "", [&](std::optional<std::string>) { ++first_calls; });
    open("Second:", "two");
    press(SDLK_RETURN);
    EXPECT_EQ(first_calls, 0);
    EXPECT_EQ(results_, (std::vector<std::optional<std::string>>{"two"}));

    bool reopened = false;
    inputbox::open_input("Again:", "", [&](std::optional<std::string>) {
        reopened = true;
        // This box stays open until TearDown, when the locals of this test are gone; having no
        // callback, it cannot touch them.
        inputbox::open_input("Inner:", "", nullptr);
    });
    press(SDLK_RETURN);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(inputbox::is_active()) << "the callback ran after the box had closed";
}

TEST_F(InputBoxTest, KeysAreIgnoredWhileClosedAndDrawingCoversTheWindow) {
    press(SDLK_UNKNOWN, "x");
    EXPECT_EQ(inputbox::text(), "");

    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 900, 600, 32, SDL_PIXELFORMAT_XRGB8888);
    ASSERT_NE(screen, nullptr);
    // White makes any drawing by the closed box visible and gives the panel something bright to
    // dim.
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    inputbox::draw(screen);  // closed: nothing
    const auto pixel = [&](int x, int y) {
        Uint8 r, g, b;
        // pitch counts bytes per row and the array holds 4-byte pixels: 3600 / 4 = 900 per row.
        SDL_GetRGB(static_cast<Uint32*>(screen->pixels)[y * (screen->pitch / 4) + x], screen->format, &r, &g, &b);
        return std::array<int, 3>{r, g, b};
    };
    EXPECT_EQ(pixel(899, 599), (std::array<int, 3>{255, 255, 255}));

    open("Name this beacon:", "Gate");
    inputbox::draw(screen);
    // A dark panel over the whole window, the picture beneath still faintly there.
    const auto corner = pixel(899, 599);
    // Over white, an opaque black panel would give 0 and fail the lower bound; black at 90% would
    // leave about 25 and pass.
    for (int c : corner) {
        EXPECT_GT(c, 16);
        EXPECT_LT(c, 50);
    }
    SDL_FreeSurface(screen);
}

}  // namespace
}  // namespace tbtest
