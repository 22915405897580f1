// The slash-command menu: its sorted rows, what Fire runs on each kind of row, the silent close when a
// command asks for another menu, the return to the settings menu, the first-letter jump by the tokens,
// the key bound to fire, and the summaries in the active language. Key presses go through the media
// layer's real queue; the commands are the real ones; the game object is real with its steps recorded,
// and its session (when it has one) a recording fake.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_local.h"
#include "modules.h"
#include "game_state.h"
#include "support/fake_session.h"
#include "support/game_fakes.h"
#include "systems/commands.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/tracker.h"
#include "ui/game_menu.h"
#include "ui/slash_menu.h"
#include "ui_fixture.h"

namespace {

// Opens the slash-command menu on real SDL key events and checks what it says, plays and changes.
// A test opens the menu with open(), moves with go_to(), and runs a row with press() or fire();
// spoken lines come back as return values, while cues gather in manager_ until something clears
// them. The menus, the language and the key bindings live outside the fixture, so SetUp and
// TearDown both put them back. go_to() counts rows from the top, so a test that loops must reset
// the menu before it opens it again.
class SlashMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The program's own tables (the game object reaches its neighbours through them), then fakes
        // of the extension modules.
        modules::register_program_tables(registry_);
        tbtest::FakeModules::install(registry_, calls_);
        // UiTest::SetUp already added this table; adding it again after the two registrations
        // above makes it the last one under "sound".
        registry_.add("sound", &uitest::FakeSoundEngine::table());  // the menus' cues are recorded
        i18n::detail::reset();
        slash_menu::detail::reset();
        game_menu::detail::reset();
        keyconfig::load();
        // The prefix has to match the entries of `present`: the fake engine looks up the whole
        // path and returns it unchanged, so cues() reports "pack/Menu/Menu.ogg" and the like.
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg", "pack/Menu/Error.ogg"};
    }
    void TearDown() override {
        slash_menu::detail::reset();
        game_menu::detail::reset();
        // Dropped here because a member would otherwise live until the fixture's destructor, after
        // UiTest::TearDown has run.
        game_.reset();
        i18n::detail::reset();
        keyconfig::load();
        UiTest::TearDown();
    }

    // Without a session the game holds a null one, which is how the offline tests run. With one,
    // each call is written to sent_ behind the prefix "session.", as in "session.send_chat
    // /channel".
    Game& game(bool with_session = false) {
        std::unique_ptr<GameSession> s;
        if (with_session) {
            auto fake = std::make_unique<tbtest::RecordingSession>(&sent_, "session.");
            s = std::move(fake);
        }
        game_ = std::make_unique<Game>(std::move(s));
        return *game_;
    }

    // `with_session` counts only while no game exists; later calls reuse game_ and ignore it. An
    // empty `back` means Escape leads to play instead of the settings menu. The opening cue is
    // cleared, so a test that wants to see it must call slash_menu::open_menu itself.
    std::vector<std::string> open(const std::optional<std::string>& back = std::string("menu"),
                                  bool with_session = false) {
        // One game object for the whole test: closing one shuts the media layer's events down.
        Game& g = game_ ? *game_ : game(with_session);
        const auto lines = said(uitest::console_of([&] { slash_menu::open_menu(g.session.get(), back); }));
        manager_.played.clear();
        return lines;
    }
    // Drains the whole queue but hands over key presses only; the text event that key() queues
    // behind a press is never passed to the menu by itself.
    std::vector<std::string> press(SDL_Keycode k, const std::string& typed = "") {
        key(k, typed);
        return said(uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) slash_menu::handle_keydown(menu_draw::read_key_press(e));
        }));
    }
    // Moves the cursor to the row of `token` with Down presses; forgets what that said and played.
    void go_to(const std::string& token) {
        const auto tokens = slash_menu::detail::tokens();
        const auto at = std::find(tokens.begin(), tokens.end(), token);
        // A fatal assertion in a helper leaves only the helper: the test would go on with the
        // cursor on the first row.
        ASSERT_NE(at, tokens.end()) << token;
        // One press for each row before the target, so the cursor must stand on row 0: "/loot" is
        // at index 6 and takes six presses.
        for (auto i = tokens.begin(); i != at; ++i) press(SDLK_DOWN);
        manager_.played.clear();
    }
    // Calls the fire handler directly, past the key queue and the bindings;
    // AKeyBoundToFireRunsTheRow covers the way through a key.
    std::vector<std::string> fire() { return said(uitest::console_of([] { slash_menu::handle_fire(); })); }

    std::vector<std::string> calls_, steps_, sent_;
    std::unique_ptr<Game> game_;
};

TEST_F(SlashMenuTest, OpeningSortsTheRowsAndSpeaksTheFirst) {
    Game& g = game();
    const auto lines = said(uitest::console_of([&] { slash_menu::open_menu(g.session.get(), std::string("menu")); }));
    // Plain string order: "/me" comes before "/mute", "/voices" before "/vol-" because i sorts
    // before l, and a token before the longer one it begins.
    EXPECT_EQ(slash_menu::detail::tokens(),
              (std::vector<std::string>{"/alarm", "/beacons", "/channel", "/draw", "/graphics", "/keys", "/loot",
                                        "/me", "/mute", "/mutes", "/no h", "/no me", "/no z", "/ping", "/quiet", "/r",
                                        "/sapi", "/track", "/unmute", "/unquiet", "/voice", "/voices", "/vol-",
                                        "/vol-refresh", "/w", "/yes h", "/yes me", "/yes z", "/zones"}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Slash commands. Up and down to browse, Fire to run, Escape to close.",
                         "/alarm. Hear nest and safe-zone alerts; on or off."}));
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Menu.ogg"});
    // Up on the first row wraps to the last.
    EXPECT_EQ(press(SDLK_UP), std::vector<std::string>{"/zones. Turn spoken zone names on or off."});
}

TEST_F(SlashMenuTest, RowsThatNeedTypingAreRefused) {
    for (const char* token : {"/ping", "/draw", "/zones", "/vol-", "/sapi"}) {
        slash_menu::detail::reset();
        gs->ping_rate = 5;
        open();
        go_to(token);
        EXPECT_EQ(press(SDLK_RETURN), std::vector<std::string>{"Requires extra input. Type this one in the chat box."})
            << token;
        // go_to() cleared the cues of the moves, so an empty list means the refusal itself played
        // nothing.
        EXPECT_TRUE(cues().empty()) << token;
        EXPECT_TRUE(slash_menu::is_active()) << token;
        EXPECT_FALSE(std::filesystem::exists(folder_.path() / "progress.ini")) << token;
    }
}

TEST_F(SlashMenuTest, LootStepsAndTheMenuStaysOnTheRow) {
    gs->lootsize = 1;
    open();
    go_to("/loot");
    const int row = slash_menu::detail::cursor();
    EXPECT_EQ(fire(), std::vector<std::string>{"Loot large."});
    // The size steps from 1 to 2 here; AKeyBoundToFireRunsTheRow shows 3 going round to 1.
    EXPECT_EQ(gs->lootsize, 2);
    EXPECT_TRUE(slash_menu::is_active());
    EXPECT_EQ(slash_menu::detail::cursor(), row);
}

TEST_F(SlashMenuTest, RunnableRowsDoWhatTheirCommandDoes) {
    struct Case {
        const char* token;
        std::function<void()> before;
        std::function<bool()> done;
    };
    // `before` puts each setting at the opposite of what the command leaves, so a row that did
    // nothing would fail `done`. The last two rows change no setting this test reads, so only
    // their spoken answer is checked.
    const Case cases[] = {
        {"/no me", [] { gs->stepsvolume2 = 100; }, [] { return gs->stepsvolume2 == 0; }},
        {"/yes z", [] { gs->stepsvolume3 = 0; }, [] { return gs->stepsvolume3 == 100; }},
        {"/no h", [] { gs->stepsvolume = 100; }, [] { return gs->stepsvolume == 0; }},
        {"/vol-refresh", [] {}, [] { return true; }},
        {"/keys", [] {}, [] { return true; }},
    };
    for (const Case& c : cases) {
        slash_menu::detail::reset();
        c.before();
        open();
        go_to(c.token);
        EXPECT_FALSE(fire().empty()) << c.token;  // every one of these answers
        EXPECT_TRUE(c.done()) << c.token;
        EXPECT_TRUE(slash_menu::is_active()) << c.token;
    }
}

TEST_F(SlashMenuTest, AMenuCommandClosesSilentlyForTheRequestedMenu) {
    for (const char* menu : {"beacons", "mutes"}) {
        slash_menu::detail::reset();
        // Clears the request of the previous round, so that the check below cannot pass on an old
        // one.
        gs->menu_open_request.reset();
        open();
        go_to(std::string("/") + menu);
        EXPECT_TRUE(press(SDLK_KP_ENTER).empty()) << menu;
        EXPECT_TRUE(cues().empty()) << menu;
        EXPECT_FALSE(slash_menu::is_active()) << menu;
        // open() named "menu" as the place to go back to, yet the settings menu must stay closed:
        // the requested menu takes over instead.
        EXPECT_FALSE(game_menu::is_active()) << menu;
        ASSERT_TRUE(gs->menu_open_request) << menu;
        EXPECT_EQ(gs->menu_open_request->menu, menu);
        // The way back is not handed on either; the new menu is asked for without a return target.
        EXPECT_EQ(gs->menu_open_request->return_to, std::nullopt) << menu;
    }
}

TEST_F(SlashMenuTest, ServerCommandsOfflineGoNowhere) {
    open();
    go_to("/channel");
    // With a null session the command has nowhere to go, and the menu neither speaks nor closes.
    EXPECT_TRUE(fire().empty());
    EXPECT_TRUE(cues().empty());
    EXPECT_TRUE(slash_menu::is_active());
}

TEST_F(SlashMenuTest, ServerCommandsGoToTheSession) {
    open(std::string("menu"), true);
    go_to("/channel");
    EXPECT_TRUE(fire().empty());
    EXPECT_EQ(sent_, std::vector<std::string>{"session.send_chat /channel"});
    EXPECT_TRUE(slash_menu::is_active());
}

TEST_F(SlashMenuTest, TypedCommandsReachTheGamesSessionAndWithoutTheGameNone) {
    Game& g = game(true);
    // A name the client does not know is sent for the server to resolve, through the game's session.
    EXPECT_TRUE(commands::handle_local_command("/track Zed", g.session.get()));
    EXPECT_EQ(sent_, std::vector<std::string>{"session.send_track 0 Zed"});
    sent_.clear();
    // Still true, since "/track" is a client command and counts as handled, but with no game there
    // is no session to send through.
    EXPECT_TRUE(commands::handle_local_command_without_game("/track Zed"));
    EXPECT_TRUE(sent_.empty());
    // A line that is no client command is left to the caller.
    EXPECT_FALSE(commands::handle_local_command("/me waves", g.session.get()));
    EXPECT_TRUE(sent_.empty());
    // The fixture does not reset the tracker, so this test clears it before the next one runs.
    tracker::detail::reset();
}

TEST_F(SlashMenuTest, EscapeReturnsToTheSettingsMenuOrToPlay) {
    open();
    go_to("/keys");
    const auto lines = press(SDLK_ESCAPE);
    EXPECT_FALSE(slash_menu::is_active());
    EXPECT_TRUE(game_menu::is_active());
    EXPECT_EQ(game_menu::detail::cursor(), 0);
    // The second line is the settings row under the cursor; only the title's wording is fixed
    // here.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Settings. Up and Down to move, Left and Right to change, Escape to close.");
    EXPECT_EQ(cues(), (std::vector<std::string>{"pack/Menu/Back.ogg", "pack/Menu/Menu.ogg"}));

    game_menu::detail::reset();
    slash_menu::detail::reset();
    open(std::nullopt);
    EXPECT_EQ(press(SDLK_ESCAPE), std::vector<std::string>{"Closed."});
    EXPECT_FALSE(game_menu::is_active());
    EXPECT_EQ(cues(), std::vector<std::string>{"pack/Menu/Back.ogg"});
}

TEST_F(SlashMenuTest, FirstLetterJumpsByTheTokensWithoutTheirSlash) {
    open();
    EXPECT_EQ(press(SDLK_t, "t"), std::vector<std::string>{"/track. Track a player by name; alone, stop tracking."});
    // From "/track" the letter v visits the four v rows in order, then wraps past the end to
    // "/voice" again.
    const char* const v_rows[] = {"/voice", "/voices", "/vol-", "/vol-refresh", "/voice"};
    for (const char* token : v_rows) {
        press(SDLK_v, "v");
        EXPECT_EQ(slash_menu::detail::tokens()[slash_menu::detail::cursor()], token);
    }
}

TEST_F(SlashMenuTest, AKeyBoundToFireRunsTheRow) {
    file_writer::flush_all();  // the bindings written at the start land first
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // load() reads it.
    std::ofstream(folder_.path() / "keyconfig.ini") << "Fire weapon: F\n";
    keyconfig::load();
    gs->lootsize = 3;
    open();
    go_to("/loot");
    EXPECT_EQ(press(SDLK_f, "f"), std::vector<std::string>{"Loot default size."});
    EXPECT_EQ(gs->lootsize, 1);
}

TEST_F(SlashMenuTest, SummariesFollowTheLanguageAtTheNextOpening) {
    std::filesystem::create_directories(folder_.path() / "lang");
    // Only the "/alarm" summary is translated, which is enough because the cursor opens on that
    // row.
    std::ofstream(folder_.path() / "lang" / "de.json")
        << R"({"_meta": {"language": "Deutsch"}, "slashcmd.alarm": "Alarme hören; an oder aus."})";
    open();
    ASSERT_TRUE(i18n::set_language("de"));
    // Closes the menu opened in the first language, so that the next open() builds its lines anew.
    // The token itself stays untranslated.
    slash_menu::detail::reset();
    const auto lines = open();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "/alarm. Alarme hören; an oder aus.");
}

TEST_F(SlashMenuTest, DrawingPaintsOnlyWhileOpen) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    // A white ground makes any painting show up in the one pixel sampled at (5, 5).
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    auto pixel = [&] { return static_cast<Uint32*>(screen->pixels)[5 * screen->w + 5]; };
    const Uint32 white = pixel();
    slash_menu::draw(screen);
    EXPECT_EQ(pixel(), white);
    open();
    slash_menu::draw(screen);
    EXPECT_NE(pixel(), white);
    SDL_FreeSurface(screen);
}

}  // namespace
