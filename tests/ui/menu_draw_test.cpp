// The menus' shared kit: the first-letter jump, wrapping, the scrolled rows, the cues and the lines.
#include "ui/menu_draw.h"

#include <gtest/gtest.h>

#include "config.h"
#include "ui/ui_fixture.h"

namespace {

using menu_draw::KeyPress;
using menu_draw::Window;

// The search starts on the row after the cursor, wraps, and tries the cursor's own row last, so a
// letter only that row matches leaves the cursor still. From row 3, "s" passes rows 4 to 7 and row
// 0 before it reaches row 1.
TEST(FirstLetterIndex, StepsThroughMatchingRowsAndIgnoresWhatCannotMatch) {
    // A label is matched by its first letter or digit: "[x] music" answers to x, not m. "..." and
    // the empty label hold neither, so the search has to step over them.
    const std::vector<std::string> labels{"Play", "Settings", "> Sound", "Speech", "Quit", "...", "[x] music", ""};
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        int current;
        std::optional<std::string_view> ch;
        int expected;
    };
    // Without a match the index comes back as it was given: with no labels, 2 returns 2 although
    // no such row exists, so the result is not proof of a valid row.
    const Case cases[] = {
        {"the next row with the letter", labels, 0, "s", 1},
        {"repeated letter steps on, past a leading '> '", labels, 1, "s", 2},
        {"and on again", labels, 2, "s", 3},
        {"wraps past the end to the start", labels, 3, "s", 1},
        {"upper case typed letter matches", labels, 0, "Q", 4},
        {"symbols and brackets before a word are skipped", labels, 0, "x", 6},
        {"the cursor's own row is tested last", labels, 4, "q", 4},
        {"no label begins with it", labels, 2, "z", 2},
        {"a label of skipped symbols never matches", labels, 0, ".", 0},
        {"two characters", labels, 0, "sp", 0},
        {"empty text", labels, 3, "", 3},
        {"no text at all", labels, 3, std::nullopt, 3},
        {"blanks around one letter are stripped", labels, 0, " q ", 4},
        {"no labels", {}, 2, "s", 2},
        {"a cursor past the end searches from after row 0", labels, 12, "p", 0},
        {"a cursor past the end, another letter", labels, 12, "s", 1},
        {"a negative cursor counts as 0", labels, -1, "s", 1},
        {"a digit", {"1 one", "2 two", "3D audio"}, 0, "3", 2},
        {"a letter of another script, any case", {"Über", "Ärger"}, 0, "ä", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_draw::first_letter_index(c.labels, c.current, c.ch), c.expected) << c.what;
}

TEST(FirstLetterKey, OnlyOneLetterOrDigitWithoutCtrlOrAlt) {
    struct Case {
        const char* what;
        KeyPress press;
        bool expected;
    };
    // The typed text decides, not the key code: "ж" passes with SDLK_UNKNOWN, while SDLK_a fails
    // when its text is "ab".
    const Case cases[] = {
        {"a letter", {SDLK_c, "c", KMOD_NONE}, true},
        {"Shift may be held", {SDLK_c, "C", KMOD_LSHIFT}, true},
        {"a digit", {SDLK_3, "3", KMOD_NONE}, true},
        {"a letter of another script", {SDLK_UNKNOWN, "ж", KMOD_NONE}, true},
        {"Ctrl held", {SDLK_c, "c", KMOD_LCTRL}, false},
        {"Alt held", {SDLK_c, "c", KMOD_RALT}, false},
        {"punctuation", {SDLK_PERIOD, ".", KMOD_NONE}, false},
        {"a blank", {SDLK_SPACE, " ", KMOD_NONE}, false},
        {"no text", {SDLK_UP, "", KMOD_NONE}, false},
        {"two characters", {SDLK_a, "ab", KMOD_NONE}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_draw::is_first_letter_key(c.press), c.expected) << c.what;
}

TEST(WrapIndex, WrapsAtBothEnds) {
    struct Case {
        const char* what;
        int current, delta, count, expected;
    };
    // In C++ -1 % 3 is -1, so a plain remainder would not give the 2 expected for Up on the first
    // row. A count of 0 must be caught before any division and gives 0.
    const Case cases[] = {
        {"Up on the first row goes to the last", 0, -1, 3, 2},
        {"Down on the last row goes to the first", 2, 1, 3, 0},
        {"an ordinary move", 1, 1, 3, 2},
        {"no rows", 0, 1, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_draw::wrap_index(c.current, c.delta, c.count), c.expected) << c.what;
}

TEST(VisibleWindow, CentresTheCursorAndPinsTheEnds) {
    struct Case {
        const char* what;
        int index, total, top_y, bottom_y, row_h;
        Window expected;
    };
    // The expected values are the first row, the row after the last one, and how many rows the
    // area holds. 300 / 30 gives 10 rows; index 15 starts 10 / 2 rows earlier, at 10. Index 29
    // would start at 24 but is held at 30 - 10 = 20, and index 3 would start at -2 but is held at
    // 0. With 4 rows in total the end stops at 4 while the capacity stays 10.
    const Case cases[] = {
        {"the last screenful is pinned to the end", 29, 30, 0, 300, 30, {20, 30, 10}},
        {"the first screenful is pinned to the start", 3, 30, 0, 300, 30, {0, 10, 10}},
        {"the cursor in the middle", 15, 30, 0, 300, 30, {10, 20, 10}},
        {"everything fits", 2, 4, 0, 300, 30, {0, 4, 10}},
        {"an area lower than one row still gives one row", 5, 8, 100, 110, 30, {5, 6, 1}},
        {"an area upside down gives one row", 0, 8, 300, 100, 30, {0, 1, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_draw::visible_window(c.index, c.total, c.top_y, c.bottom_y, c.row_h), c.expected) << c.what;
}

// The tests below need the recorded sounds, the event queue and the message history of the UI
// fixture; those above call plain functions and do without it.
class MenuKitTest : public uitest::UiTest {};

TEST_F(MenuKitTest, CuesPlayCentredAtTheMenuVolumeAndMissingOnesAreSilent) {
    config::SOUND_PATH = "pack/";
    uitest::FakeSoundEngine::present = {"pack/Menu/Select.ogg", "pack/Menu/Menu.ogg"};
    uitest::FakeSoundEngine::menu_scale = 0.4;
    menu_draw::play_cue(menu_draw::Cue::Select);
    menu_draw::play_cue(menu_draw::Cue::Error);  // not in the pack
    menu_draw::play_cue(menu_draw::Cue::Menu);
    // ASSERT, because the lines below index both entries and would read past the end if a cue were
    // lost.
    ASSERT_EQ(manager_.played.size(), 2u);
    EXPECT_EQ(manager_.played[0].file, "pack/Menu/Select.ogg");
    EXPECT_DOUBLE_EQ(manager_.played[0].volume, 0.4);
    EXPECT_DOUBLE_EQ(manager_.played[0].pan, 0.0);
    EXPECT_EQ(manager_.played[1].file, "pack/Menu/Menu.ogg");
}

TEST_F(MenuKitTest, MenuLinesAreSpokenButKeptOutOfTheHistory) {
    const std::string out = uitest::console_of([] {
        menu_draw::say_opening("Settings.");
        menu_draw::say_queued("Music volume 50.");
        menu_draw::say_row("Speech rate.");
    });
    // This check gives the next one its meaning: an empty history proves nothing unless the lines
    // were really spoken.
    EXPECT_EQ(said(out), (std::vector<std::string>{"Settings.", "Music volume 50.", "Speech rate."}));
    EXPECT_TRUE(history().empty());
}

TEST_F(MenuKitTest, ReadKeyPressTakesTheTextThatFollowsThePress) {
    key(SDLK_c, "C", KMOD_LSHIFT);
    // A second press without text waits right behind the first, so reading the first must take its
    // text event and leave this one queued.
    key(SDLK_UP);
    SDL_Event e;
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    const KeyPress c = menu_draw::read_key_press(e);
    EXPECT_EQ(c.key, SDLK_c);
    EXPECT_EQ(c.unicode, "C");
    // Had the text event been left behind, this poll would return it instead of the Up press.
    ASSERT_EQ(SDL_PollEvent(&e), 1);
    EXPECT_EQ(e.type, SDL_KEYDOWN) << "the text event was consumed with its press";
    const KeyPress up = menu_draw::read_key_press(e);
    EXPECT_EQ(up.key, SDLK_UP);
    EXPECT_EQ(up.unicode, "");
}

TEST_F(MenuKitTest, OverlayVeilsTheFrameAndDrawsTheSelectedRow) {
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, 400, 300, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(frame, nullptr);
    SDL_FillRect(frame, nullptr, SDL_MapRGBA(frame->format, 200, 200, 200, 255));
    menu_draw::draw_overlay(frame, "Title", {"One", "Two"}, 1, "hint", {.background = {0, 0, 0, 230}});
    auto pixel = [&](int x, int y) {
        Uint8 r, g, b, a;
        // The index counts pixels, not bytes, which works because a 32-bit SDL surface has no
        // padding at the end of its rows.
        SDL_GetRGBA(static_cast<Uint32*>(frame->pixels)[y * frame->w + x], frame->format, &r, &g, &b, &a);
        return std::array<int, 3>{r, g, b};
    };
    // A corner far from any text: 200 under a veil of alpha 230 is about 200 * 25 / 255.
    EXPECT_NEAR(pixel(399, 150)[0], 20, 2);
    // Somewhere on the selected row's line the selected colour's yellow shows (blue well below red).
    bool yellow = false;
    // The scan covers an area because the exact glyph pixels depend on the font. The veiled grey,
    // about 20, is far too dark to count, and white text fails the limit on blue.
    for (int y = 110; y < 140 && !yellow; ++y)
        for (int x = 40; x < 200 && !yellow; ++x)
            if (const auto p = pixel(x, y); p[0] > 200 && p[1] > 200 && p[2] < 160) yellow = true;
    EXPECT_TRUE(yellow);
    SDL_FreeSurface(frame);
}

}  // namespace
