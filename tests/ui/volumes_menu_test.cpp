// The volumes menu: its 31 rows and their lines, the sliders' steps and bounds, the headers that take
// no change, the block it writes at the end of "volumes.txt" (the player's own lines kept), the values
// read back from the file at every opening, the rules reloaded after each change, a failed write, the
// first-letter jump, the way back, and a drawing that keeps the cursor's row in the window. Key presses
// go through the media layer's real queue; speech is recorded; the file is real, in the test's folder;
// the volume rules are the real ones.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/volume_overrides.h"
#include "ui/game_menu.h"
#include "ui/menu_draw.h"
#include "ui/volumes_menu.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;

// Presses keys in the volumes menu and compares the spoken lines, the cues and the exact bytes of
// "volumes.txt". A typical test writes the file, opens the menu, which reads the values from it,
// then presses keys and reads the file back through bytes(). Saves go through file_writer, so the
// helpers flush it before they touch the file or return. The loaded volume rules outlive the
// fixture and are therefore loaded again around each test.
const std::string START = "// === Tarrowby volume menu (managed \xE2\x80\x94 adjust these in-game under Volumes) ===\n";
// Both markers carry their own line end, so START + END is the empty block that remains when every
// slider is at 100.
const std::string END = "// === end volume menu ===\n";

// The last of the 31 rows, counted from 0, so one Down from here wraps to row 0.
constexpr int MUSIC_ROW = 30;

class VolumesMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        i18n::detail::reset();
        volumes_menu::detail::reset();
        game_menu::detail::reset();
        use_pack();
        // Comes after UiTest::SetUp so that the rules are read for this test's folder, which has
        // no "volumes.txt" yet.
        volume_overrides::load_volume_overrides();
    }
    void TearDown() override {
        volumes_menu::detail::reset();
        game_menu::detail::reset();
        UiTest::TearDown();
        volume_overrides::load_volume_overrides();  // the rules of no file: none
    }

    static void use_pack() {
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg", "pack/Menu/Error.ogg"};
    }

    fs::path file() const { return folder_.path() / "volumes.txt"; }
    void write(const std::string& bytes) const {
        // A save still queued could otherwise land after these bytes and replace them.
        file_writer::flush_all();
        folder_.write("volumes.txt", bytes);
    }
    // No value means that the file does not exist, which the tests tell apart from an empty file.
    std::optional<std::string> bytes() const {
        file_writer::flush_all();
        if (!fs::exists(file())) return std::nullopt;
        return tbtest::read_file(file());
    }

    // The opening cue stays in the record, so a test that counts cues must clear it or allow for
    // it. Without `back`, Escape leads to play.
    std::vector<std::string> open(const std::optional<std::string>& back = std::nullopt) {
        const auto lines = said(uitest::console_of([&] { volumes_menu::open_menu(back); }));
        return lines;
    }
    // One key press through the queue; the console while it was handled.
    std::string press_console(SDL_Keycode k, const std::string& typed = "") {
        key(k, typed);
        return uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) volumes_menu::handle_keydown(menu_draw::read_key_press(e));
            // The save written, and told on this thread as the game's next frame would tell it.
            file_writer::flush_all();
            // Both calls belong inside the capture: the message of a failed save is printed by
            // then and so is part of the text returned.
            file_writer::deliver();
        });
    }
    // Keeps the spoken lines only; a test that looks for a save's error message needs
    // press_console().
    std::vector<std::string> press(SDL_Keycode k, const std::string& typed = "") {
        return said(press_console(k, typed));
    }
    // Moves the cursor from the first slider to `row` with Down presses; forgets the cues.
    void go_to(int row) {
        while (volumes_menu::detail::cursor() != row) press(SDLK_DOWN);
        manager_.played.clear();
    }
};

// Every row's line, as Down walks them from the first slider.
const char* const ROW_LINES[31] = {
    "Threats.",
    "Zombie growls, 100 percent.",
    "Zombie attacks, 100 percent.",
    "Zombie deaths, 100 percent.",
    "Hit impacts on enemies, 100 percent.",
    "Behemoth boss, 100 percent.",
    "Survivors and guards.",
    "Civilian voices, 100 percent.",
    "Guard combat callouts, 100 percent.",
    "Guard chatter, 100 percent.",
    "Tired breathing, 100 percent.",
    "Your weapons.",
    "Gunfire, 100 percent.",
    "Weapon handling, 100 percent.",
    "Other players' gunfire, 100 percent.",
    "You.",
    "Footsteps, 100 percent.",
    "Your pain and death, 100 percent.",
    "Chat and social cues, 100 percent.",
    "Quick-voice callouts, 100 percent.",
    "The world.",
    "Environment ambience, 100 percent.",
    "Safe-zone alarms, 100 percent.",
    "Item pickups, 100 percent.",
    "Bumping obstacles, 100 percent.",
    "Truck engine, 100 percent.",
    "Navigation and interface.",
    "Direction cues, 100 percent.",
    "Radar and tracker, 100 percent.",
    "Menu and interface, 100 percent.",
    "Music, 100 percent.",
};

TEST_F(VolumesMenuTest, OpensOnZombieGrowlsAndUpAndDownWalkEveryRowWrapping) {
    EXPECT_EQ(open(), (std::vector<std::string>{
                          "Volumes. Up and down to browse, left and right to adjust, Escape to close.",
                          "Zombie growls, 100 percent."}));
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Menu.ogg"});
    EXPECT_TRUE(volumes_menu::is_active());
    ASSERT_EQ(volumes_menu::detail::row_count(), 31);
    // The menu opens on row 1, the first slider, so one Up reaches the header at row 0 and a
    // second wraps to row 30.
    EXPECT_EQ(press(SDLK_UP), std::vector<std::string>{"Threats."});
    EXPECT_EQ(press(SDLK_UP), std::vector<std::string>{"Music, 100 percent."});
    EXPECT_EQ(volumes_menu::detail::cursor(), MUSIC_ROW);
    // Starts on the last row, so the first Down wraps to row 0 and the 31st ends on Music again.
    for (int i = 0; i < 31; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(press(SDLK_DOWN), std::vector<std::string>{ROW_LINES[i]});
        EXPECT_EQ(volumes_menu::detail::cursor(), i);
    }
    // One cue for the opening, then 33 for the moves: two Up and 31 Down. Headers sound like any
    // other row.
    EXPECT_EQ(cues().size(), 1u + 33u);
    EXPECT_EQ(cues().back(), "pack/Menu/Select.ogg");
    EXPECT_FALSE(bytes()) << "moving writes nothing";
}

// Each slider's fragments, in its order, as one step up writes them into the block.
TEST_F(VolumesMenuTest, EachSliderWritesItsOwnFragmentsInOrder) {
    struct Case {
        int row;
        std::vector<std::string> fragments;
    };
    // One entry for each of the 25 sliders; the rows left out (0, 6, 11, 15, 20 and 26) are
    // headers. The order of the fragments matters, because the block is compared byte for byte.
    const std::vector<Case> cases = {
        {1, {"growl"}},
        {2, {"attack"}},
        {3, {"fall"}},
        {4, {"bullet", "sniper", "shell", "arrow", "explosive", "burst", "vulcan", "knife", "axe", "sword", "machete",
             "hammer", "chainsaw"}},
        {5, {"behemoth"}},
        {7, {"civilians/"}},
        {8, {"guard/"}},
        {9, {"guards/"}},
        {10, {"breathing/"}},
        {12, {"fire", "silenced"}},
        {13, {"reloading", "reloaded", "draw", "empty", "unload", "silencer"}},
        {14, {"firem", "burstm", "silencedm", "suppressedm", "bfirem", "tailm"}},
        {16, {"steps/"}},
        {17, {"player/hurt", "player/death", "player/blood"}},
        {18, {"chatopen", "chatsend", "chatcancel", "cwhisper", "fwhisper", "player/channel"}},
        {19, {"voices/"}},
        {21, {"ambience/"}},
        {22, {"alarm"}},
        {23, {"get/", "items/"}},
        {24, {"obstacles/"}},
        {25, {"truck/"}},
        {27, {"nav/"}},
        {28, {"radar/"}},
        {29, {"menu/"}},
        {30, {"music/"}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        go_to(c.row);
        EXPECT_EQ(press(SDLK_RIGHT), std::vector<std::string>{"110 percent."});
        std::string block = START;
        // A slider gives the same value to all its fragments: row 4 writes thirteen lines, each
        // ending in "= 110".
        for (const auto& f : c.fragments) block += f + " = 110\n";
        EXPECT_EQ(bytes(), block + END);
        // Takes the slider's lines out again, so the next row starts from an empty block. At 100
        // nothing is written for a slider, but the two markers stay.
        EXPECT_EQ(press(SDLK_RETURN), std::vector<std::string>{"Reset to 100 percent."});
        EXPECT_EQ(bytes(), START + END);
    }
    EXPECT_TRUE(cues().empty()) << "a change plays no cue";
}

TEST_F(VolumesMenuTest, SlidersStepWithinTheirBoundsAndHeadersTakeNoChange) {
    struct Case {
        const char* name;
        std::string file;  // before opening
        int ups;           // Up presses from Zombie growls
        SDL_Keycode key;
        std::vector<std::string> spoken;
        std::optional<std::string> after;  // the file afterwards; none: not written
    };
    // One Up from Zombie growls is the "Threats." header, two wrap to Music. In the two cases at a
    // bound the rule starts outside the block, so finding it inside afterwards proves that the
    // file was saved although the value did not move.
    const Case cases[] = {
        {"one step down", "", 0, SDLK_LEFT, {"90 percent."}, START + "growl = 90\n" + END},
        {"one step up", "", 0, SDLK_RIGHT, {"110 percent."}, START + "growl = 110\n" + END},
        {"Right at 200 stays and still saves", "growl = 200\n", 0, SDLK_RIGHT, {"200 percent."},
         START + "growl = 200\n" + END},
        {"Left at 0 stays and still saves", "growl = 0\n", 0, SDLK_LEFT, {"0 percent."}, START + "growl = 0\n" + END},
        {"Enter resets", "growl = 30\n", 0, SDLK_RETURN, {"Reset to 100 percent."}, START + END},
        {"keypad Enter resets", "growl = 30\n", 0, SDLK_KP_ENTER, {"Reset to 100 percent."}, START + END},
        {"Music from the wrap", "", 2, SDLK_LEFT, {"90 percent."}, START + "music/ = 90\n" + END},
        {"Left on a header", "growl = 30\n", 1, SDLK_LEFT, {}, std::nullopt},
        {"Right on a header", "growl = 30\n", 1, SDLK_RIGHT, {}, std::nullopt},
        {"Enter on a header", "growl = 30\n", 1, SDLK_RETURN, {}, std::nullopt},
        {"another key on a slider", "growl = 30\n", 0, SDLK_TAB, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu must be closed and the old file gone before the new one is written, since the
        // values are taken at the opening.
        volumes_menu::detail::reset();
        fs::remove(file());
        if (!c.file.empty()) write(c.file);
        open();
        for (int i = 0; i < c.ups; ++i) press(SDLK_UP);
        manager_.played.clear();
        EXPECT_EQ(press(c.key), c.spoken);
        EXPECT_TRUE(cues().empty());
        // Each case without `after` starts from a file with content, so bytes() has a value to
        // compare; it must still be the player's line, with no block added.
        if (c.after)
            EXPECT_EQ(bytes(), *c.after);
        else
            EXPECT_EQ(bytes(), c.file) << "the file is untouched";
    }
}

TEST_F(VolumesMenuTest, ValuesAreReadFromTheFileAtEveryOpening) {
    struct Case {
        const char* name;
        std::string file;
        int ups;  // Up presses from Zombie growls to the row read
        std::string line;
    };
    // Values go to the nearest ten, and a half goes to the even step: 45 is 4.5 steps and becomes
    // 40, 55 is 5.5 and becomes 60. The fragment must equal the slider's own, apart from capitals
    // and the direction of slashes. One of a slider's fragments is enough to set it, as "silenced"
    // does for Gunfire.
    const Case cases[] = {
        {"no file", "", 0, "Zombie growls, 100 percent."},
        {"a fragment in capitals, the half to the even step", "Growl = 45\n", 0, "Zombie growls, 40 percent."},
        {"the other half up to the even step", "growl = 55\n", 0, "Zombie growls, 60 percent."},
        {"15 goes to 20", "growl=15\n", 0, "Zombie growls, 20 percent."},
        {"25 goes to 20", "growl=25\n", 0, "Zombie growls, 20 percent."},
        {"the last rule wins", "growl = 30\ngrowl = 70\n", 0, "Zombie growls, 70 percent."},
        {"a fragment that holds a slider's is not read", "zombies/growl = 30\n", 0, "Zombie growls, 100 percent."},
        {"a fragment inside a slider's is not read", "grow = 30\n", 0, "Zombie growls, 100 percent."},
        {"1000 percent reads as 200", "menu/ = 1000\n", 3, "Menu and interface, 200 percent."},
        {"a comment is no rule", "// growl = 30\n", 0, "Zombie growls, 100 percent."},
        {"backslashes are slashes", "Music\\ = 50\r\n", 2, "Music, 50 percent."},
        {"either fragment of a slider", "silenced = 20\n", -11, "Gunfire, 20 percent."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        volumes_menu::detail::reset();
        fs::remove(file());
        if (!c.file.empty()) write(c.file);
        std::vector<std::string> lines = open();
        for (int i = 0; i < c.ups; ++i) lines = press(SDLK_UP);
        // A negative count means Down: -11 goes from row 1 to row 12, Gunfire. Only one of the two
        // loops runs in any case.
        for (int i = 0; i > c.ups; --i) lines = press(SDLK_DOWN);
        ASSERT_FALSE(lines.empty());
        // Opening speaks the title and then the row, a move speaks the row alone; the last line is
        // the row in both.
        EXPECT_EQ(lines.back(), c.line);
    }
    // Read afresh: a change made to the file while the menu is closed is heard at the next opening.
    volumes_menu::close_menu();
    // No reset() here: closing and opening again must be enough to pick up the new value.
    write("growl = 150\n");
    EXPECT_EQ(open().back(), "Zombie growls, 150 percent.");
}

TEST_F(VolumesMenuTest, TheBlockGoesLastAndThePlayersOwnLinesStay) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        SDL_Keycode key;  // on Zombie growls
        std::string after;
    };
    // One key press rewrites the whole file: lines that belong to no slider first, in their order,
    // then a fresh block with every slider that is not at 100. The start value follows the reading
    // rules, so "Growl = 45" is read as 40 and one Left writes 30. "zombies/growl" is the player's
    // own rule, which leaves the slider at 100 and the line in place.
    const Case cases[] = {
        {"no file: the block alone", std::nullopt, SDLK_RIGHT, START + "growl = 110\n" + END},
        {"Enter takes one slider out of the block", START + "growl = 110\nfire = 30\nsilenced = 30\n" + END, SDLK_RETURN,
         START + "fire = 30\nsilenced = 30\n" + END},
        {"the player's lines in order, blank lines at their end dropped, CR LF read",
         "// my rules\r\n\r\nmusic/boss = 20\r\n  \r\nzombies/growl = 30\r\n\r\n\r\n", SDLK_RIGHT,
         "// my rules\n\nmusic/boss = 20\n  \nzombies/growl = 30\n" + START + "growl = 110\n" + END},
        {"a slider's rule outside the block moves into it", "a = 5\nGrowl = 45\nb = 7\n", SDLK_LEFT,
         "a = 5\nb = 7\n" + START + "growl = 30\n" + END},
        {"the old block is replaced and lines after it stay before the new one",
         "a = 5\n" + START + "growl = 70\nfire = 30\nsilenced = 30\n" + END + "b = 7\n", SDLK_RIGHT,
         "a = 5\nb = 7\n" + START + "growl = 80\nfire = 30\nsilenced = 30\n" + END},
        {"markers written with blanks around them", "  " + START.substr(0, START.size() - 1) + "  \ngrowl = 70\n" + END,
         SDLK_RIGHT, START + "growl = 80\n" + END},
        {"a start marker without its end keeps the lines after it", "x = 1\n" + START + "mine = 5\ngrowl = 70\n",
         SDLK_RIGHT, "x = 1\nmine = 5\n" + START + "growl = 80\n" + END},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        volumes_menu::detail::reset();
        fs::remove(file());
        // Without `before` the file is absent, not empty.
        if (c.before) write(*c.before);
        open();
        press(c.key);
        EXPECT_EQ(bytes(), c.after);
    }
}

TEST_F(VolumesMenuTest, EachChangeReloadsTheRules) {
    // This path matches both the player's "zombies/growl" and the slider's "growl", so the two
    // rules compete and the later one decides.
    const std::string growl = (folder_.path() / "sounds" / "Zombies" / "Growl3.ogg").string();
    const std::string select = (folder_.path() / "sounds" / "Menu" / "Select.ogg").string();
    // A player's rule for a path the block also matches: the block, written after it, wins.
    write("zombies/growl = 30\n");
    volume_overrides::load_volume_overrides();
    EXPECT_EQ(volume_overrides::volume_percent(growl), 30.0);
    ASSERT_TRUE(volume_overrides::add_rule("menu/ = 50"));  // as "/vol-" adds one for the run
    EXPECT_EQ(volume_overrides::volume_percent(select), 50.0);

    open();
    press(SDLK_RIGHT);
    // The slider started at 100, not 30, because it does not read the player's longer fragment.
    EXPECT_EQ(volume_overrides::volume_percent(growl), 110.0);
    EXPECT_EQ(volume_overrides::volume_percent(select), 100.0) << "the rule added for the run is gone";
    press(SDLK_RETURN);
    // Enter removes "growl" from the block, so the player's 30 is the only match left and applies
    // again.
    EXPECT_EQ(volume_overrides::volume_percent(growl), 30.0) << "at 100 the slider takes nothing back";
}

TEST_F(VolumesMenuTest, AFailedWriteIsReportedAndTheValueStaysInMemory) {
    // The program folder is gone: the file cannot be written.
    const fs::path gone = folder_.path() / "gone";
    config::init(gone.string());
    use_pack();
    volume_overrides::load_volume_overrides();
    // A rule held in memory only. The menu takes its values from the file, so the slider still
    // opens at 100, and the rule serves as a marker: a reload would drop it.
    ASSERT_TRUE(volume_overrides::add_rule("growl = 50"));
    open();
    const std::string out = press_console(SDLK_RIGHT);
    EXPECT_NE(out.find("[Volumes] save failed: [Errno 2] No such file or directory: '" + (gone / "volumes.txt").string() +
                       "'\n"),
              std::string::npos)
        << out;
    // The new value is spoken even though the save failed.
    EXPECT_EQ(said(out), std::vector<std::string>{"110 percent."});
    EXPECT_EQ(volume_overrides::volume_percent((gone / "sounds/Zombies/Growl1.ogg").string()), 50.0)
        << "the rules are not reloaded";
    // The failed save must not create the missing folder.
    EXPECT_FALSE(fs::exists(gone));
    // Leaving the row and coming back makes the menu speak its value again, which shows that it
    // kept 110.
    EXPECT_EQ(press(SDLK_UP), std::vector<std::string>{"Threats."});
    EXPECT_EQ(press(SDLK_DOWN), std::vector<std::string>{"Zombie growls, 110 percent."});

    // A file that is there but cannot be read is not overwritten.
    config::init(folder_.path().string());
    use_pack();
    // A folder under the file's name exists but cannot be read as a file.
    fs::create_directory(file());
    // Forgets the 110 kept from the failed save, so the second half starts from a fresh opening.
    volumes_menu::detail::reset();
    open();
    const std::string unreadable = press_console(SDLK_RIGHT);
    EXPECT_NE(unreadable.find("[Volumes] save failed: "), std::string::npos) << unreadable;
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(VolumesMenuTest, FirstLetterJumpsByTheRowsLines) {
    open();
    // From row 1 the letter finds rows 10, 20 and 25, then wraps to 0 and comes back to 10.
    // Headers are found as well as sliders.
    const char* const t_rows[] = {"Tired breathing, 100 percent.", "The world.", "Truck engine, 100 percent.",
                                  "Threats.", "Tired breathing, 100 percent."};
    for (const char* line : t_rows) EXPECT_EQ(press(SDLK_t, "t"), std::vector<std::string>{line});
    // The typed text is a capital here and a small letter in the next press; both match.
    EXPECT_EQ(press(SDLK_m, "M"), std::vector<std::string>{"Menu and interface, 100 percent."});
    EXPECT_EQ(press(SDLK_m, "m"), std::vector<std::string>{"Music, 100 percent."});
    // The only row with its letter, already under the cursor: silent.
    go_to(28);
    EXPECT_TRUE(press(SDLK_r, "r").empty());
    EXPECT_FALSE(bytes()) << "a letter changes nothing";
}

TEST_F(VolumesMenuTest, EscapeReturnsToTheSettingsMenuOrToPlay) {
    open(std::string("menu"));
    // open() leaves its cue in the record; without this the list below would begin with it.
    manager_.played.clear();
    const auto lines = press(SDLK_ESCAPE);
    EXPECT_FALSE(volumes_menu::is_active());
    EXPECT_TRUE(game_menu::is_active());
    EXPECT_EQ(game_menu::detail::cursor(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Settings. Up and Down to move, Left and Right to change, Escape to close.");
    EXPECT_EQ(cues(), (std::vector<std::string>{"pack/Menu/Back.ogg", "pack/Menu/Menu.ogg"}));

    game_menu::detail::reset();
    open();
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), std::vector<std::string>{"Closed."});
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Back.ogg"});
    EXPECT_FALSE(game_menu::is_active());
    // Closing a menu that is already closed must not say "Closed." a second time.
    EXPECT_TRUE(said(uitest::console_of([] { volumes_menu::close_menu(); })).empty()) << "closed: nothing";
}

// The game window is 600 pixels high; the 31 rows at 24 pixels from y 20 would end at 764, so the
// rows drawn follow the cursor and the highlighted row is always inside the window.
TEST_F(VolumesMenuTest, TheDrawingKeepsTheCursorsRowInTheWindow) {
    // Opens the face once just to learn whether a font exists; without one no row could be drawn
    // and the test is skipped.
    TTF_Font* probe = menu_draw::open_face(20);
    if (!probe) GTEST_SKIP() << "no font to draw with";
    TTF_CloseFont(probe);
    SDL_Surface* screen =
        SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    auto pixel = [&](int x, int y) { return static_cast<Uint32*>(screen->pixels)[y * screen->w + x]; };
    auto count_selected = [&] {
        // Antialiased text: the selected colour, or close to it, where the glyphs are solid.
        int n = 0;
        for (int y = 0; y < screen->h; ++y)
            for (int x = 0; x < screen->w; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(pixel(x, y), screen->format, &r, &g, &b);
                // Adds one for each pixel in a band of light yellow; the margins let in the
                // softened edges of the glyphs.
                n += r > 230 && g > 230 && b > 90 && b < 150;
            }
        return n;
    };
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    volumes_menu::draw(screen);
    EXPECT_EQ(pixel(2, 2), SDL_MapRGB(screen->format, 255, 255, 255)) << "closed: nothing drawn";
    open();
    // Without scrolling, row 30 would start at y = 20 + 30 * 24 = 740, below the window's 600. Row
    // 16 comes last, reached by wrapping through row 0, so the drawing has to follow the cursor
    // back up as well.
    for (int row : {1, MUSIC_ROW, 16}) {
        SCOPED_TRACE(row);
        go_to(row);
        volumes_menu::draw(screen);
        EXPECT_EQ(pixel(2, 2), SDL_MapRGB(screen->format, 10, 12, 16));
        // A highlighted row outside the window would leave no such pixels at all; asking for more
        // than 20 also rules out a few stray ones.
        EXPECT_GT(count_selected(), 20) << "the cursor's row is drawn highlighted";
    }
    SDL_FreeSurface(screen);
}

}  // namespace
