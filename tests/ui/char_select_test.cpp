// The character screen against the scripted server, driven through the media layer's event queue.
#include "ui/char_select.h"

#include <gtest/gtest.h>

#include "network/network_fixture.h"
#include "support/saved_files.h"
#include "ui/ui_fixture.h"

namespace {

using tbtest::ScriptedServer;

// Holds only the fixed part of the main menu's opening line. The screen joins the first row to it
// with a closing full stop, so tests append e.g. " Create a new character."; a row reached later
// by a move is spoken alone and without the stop.
const std::string NONE_INTRO = "Character select. You have no characters yet. Up and down, Enter to choose.";
// `suffix` is the plural ending and is left to the caller: ("1", "") gives "You have 1 character."
// and ("5", "s") gives "You have 5 characters."
std::string count_intro(const std::string& n, const std::string& suffix) {
    return "Character select. You have " + n + " character" + suffix + ". Up and down, Enter to choose.";
}

// Each test scripts a server, queues its whole input, runs the real screen to its end and then
// compares what was spoken. The screen runs on the test's own thread, so nothing can be pressed
// once it has started: the queued input, or the loss of the server, has to be enough to end it.
class CharSelectTest : public uitest::UiTest {
protected:
    // The base set-up comes first, and the tables are in the registry before a session exists to
    // use them. The test weapons are reached through a function rather than owned by the fixture,
    // so they are emptied here to keep one test's entries out of the next.
    void SetUp() override {
        UiTest::SetUp();
        registry_.add("weapons", &nettest::fake_weapons_table());
        registry_.add("stamina", &nettest::fake_stamina_table());  // the game start seeds it
        clock_.install(registry_);
        nettest::test_weapons().clear();
    }
    // Logs in on `server` (whose script starts with the login's answer), then runs the screen with the
    // input queued; what was spoken while the screen ran.
    std::vector<std::string> run_screen(ScriptedServer& server, const std::function<void()>& input) {
        // The caller has already queued the script's steps; the server only has to be running
        // before the login below asks for its address.
        server.start();
        // A new session for each run, so a test that loops over cases logs in afresh each time. It
        // waits through the virtual clock.
        session_ = std::make_unique<network::Session>(network::SessionOptions{.wait = clock_.session_wait()});
        // A failed ASSERT in here leaves only this lambda: run_screen still returns the speech so
        // far, and `result_` keeps its earlier value.
        const std::string console = uitest::console_of([&] {
            ASSERT_TRUE(session_->connect_and_login("alice", server.url()));
            // Queued after the login and before the screen, so the keys are waiting when the
            // screen first looks for input.
            input();
            result_ = char_select::choose_character(*session_);
        });
        return said(console);
    }

    nettest::VirtualClock clock_;
    // Kept in the fixture rather than in run_screen, so a test can still ask for the session's
    // state after the screen has ended.
    std::unique_ptr<network::Session> session_;
    // What the screen returned: true once a character has entered the world, false when the player
    // backed out, the window closed or the connection was lost.
    bool result_ = false;
};

// Only A carries a playstyle. B to E have a slot but no style, and are expected to be read as
// human.
const char* FIVE =
    R"({"type":"auth_ok","characters":["A","B","C","D","E"],"characterDetails":[{"name":"A","slot":1,"playstyle":"zombie"},{"name":"B","slot":2},{"name":"C","slot":3},{"name":"D","slot":4},{"name":"E","slot":5}]})";
const char* ONE = R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1,"playstyle":"human"}]})";
// No "characterDetails" at all, which the screen has to accept as well as an empty list of names.
const char* EMPTY = R"({"type":"auth_ok","characters":[]})";

TEST_F(CharSelectTest, AnEmptyAccountOffersCreationAndEscapeBacksOut) {
    ScriptedServer server;
    server.expect("login").send(EMPTY);
    const auto spoken = run_screen(server, [] {
        // The menu of an empty account has four rows, so the fourth Down wraps back to the first,
        // "Create a new character".
        for (int i = 0; i < 4; ++i) key(SDLK_DOWN);
        key(SDLK_ESCAPE);
    });
    EXPECT_FALSE(result_);
    EXPECT_EQ(spoken, (std::vector<std::string>{NONE_INTRO + " Create a new character.", "Language",
                                                "3D audio setup (HRTF)", "Back to the main menu",
                                                "Create a new character"}));
    // Only the opening line enters the message history; the rows spoken while moving do not.
    EXPECT_EQ(history(), std::vector<std::string>{NONE_INTRO + " Create a new character."});
}

// With five characters the menu has nine rows: five to play, then delete, language, 3D audio and
// back. The ninth Down therefore lands on "Play A" again, which also proves that no create row is
// hidden among them.
TEST_F(CharSelectTest, FiveCharactersListEveryRowButCreate) {
    ScriptedServer server;
    server.expect("login").send(FIVE);
    const auto spoken = run_screen(server, [] {
        for (int i = 0; i < 9; ++i) key(SDLK_DOWN);
        close_window();
    });
    EXPECT_FALSE(result_);
    EXPECT_EQ(spoken, (std::vector<std::string>{count_intro("5", "s") + " Play A, zombie.", "Play B, human",
                                                "Play C, human", "Play D, human", "Play E, human",
                                                "Delete a character", "Language", "3D audio setup (HRTF)",
                                                "Back to the main menu", "Play A, zombie"}));
}

// The names alone are enough to build the play rows, and a missing style counts as human. With two
// characters the create row follows directly after the last play row. The pad's B button backs out
// without a word.
TEST_F(CharSelectTest, NamesWithoutDetailsAreHumansAndCreationIsOffered) {
    ScriptedServer server;
    server.expect("login").send(R"({"type":"auth_ok","characters":["Ann","Bob"]})");
    const auto spoken = run_screen(server, [] {
        key(SDLK_DOWN);
        key(SDLK_DOWN);
        key(SDLK_UP);
        pad_button(SDL_CONTROLLER_BUTTON_B);
    });
    EXPECT_EQ(spoken, (std::vector<std::string>{count_intro("2", "s") + " Play Ann, human.", "Play Bob, human",
                                                "Create a new character", "Play Bob, human"}));
}

TEST_F(CharSelectTest, FirstLetterJumpsOnTheMainMenu) {
    ScriptedServer server;
    server.expect("login").send(ONE);
    const auto spoken = run_screen(server, [] {
        // The second argument is the text the key types, which is what the jump matches against
        // the start of a row: "d" finds "Delete a character" and "3" finds "3D audio setup
        // (HRTF)".
        key(SDLK_d, "d");
        key(SDLK_3, "3");
        key(SDLK_3, "3");  // the only row with it: silent
        key(SDLK_b, "b");
        key(SDLK_RETURN);
    });
    EXPECT_FALSE(result_) << "Back to the main menu";
    EXPECT_EQ(spoken, (std::vector<std::string>{count_intro("1", "") + " Play Ann, human.", "Delete a character",
                                                "3D audio setup (HRTF)", "Back to the main menu"}));
}

// The server refuses the first selection and accepts the second. After the refusal the screen
// stays open and speaks its full opening line again with the cursor on Ann, so a single further
// Enter is a complete retry. That one comes from the keypad, which must count as Enter too.
TEST_F(CharSelectTest, PlayEntersTheWorldOrSaysItCouldNot) {
    ScriptedServer server;
    server.expect("login")
        .send(ONE)
        .expect("select")
        .send(R"({"type":"error","code":"gone","detail":"No such character"})")
        .expect("select")
        .send(R"({"type":"game_start"})");
    const auto spoken = run_screen(server, [] {
        key(SDLK_RETURN);
        key(SDLK_KP_ENTER);
    });
    EXPECT_TRUE(result_);
    EXPECT_EQ(session_->state(), STATE_IN_GAME);
    EXPECT_EQ(spoken, (std::vector<std::string>{count_intro("1", "") + " Play Ann, human.",
                                                "Entering the world as Ann.",
                                                "Could not enter that character. Please try again.",
                                                count_intro("1", "") + " Play Ann, human.",
                                                "Entering the world as Ann."}));
}

// The server gone while the screen is open: the player hears so once, heard whole, and the screen ends
// (false), rather than answering every Enter with "Could not enter that character." for ever.
TEST_F(CharSelectTest, ALostConnectionIsSaidAndEndsTheScreen) {
    // The two cases differ in where the script closes the connection: after it has read the
    // selection but not answered it, or directly after the login while the menu is idle.
    const std::string lost = "Connection to the server was lost.";
    const std::string intro = count_intro("1", "") + " Play Ann, human.";
    struct Case {
        const char* what;
        bool enter;  // Enter on "Play Ann" before the server goes
        // The lines that must come last, in order. The idle case lists only the loss, because the
        // opening line may or may not be spoken before the loss is noticed.
        std::vector<std::string> said_last;
    };
    const std::vector<Case> cases = {
        {"while the player enters the world", true, {intro, "Entering the world as Ann.", lost}},
        {"while the menu waits for a key", false, {lost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one process, so speech is reset to keep one case's lines from being
        // counted in the next.
        speech::detail::reset_unit();
        ScriptedServer server;
        server.expect("login").send(ONE);
        // The selection is awaited but gets no answer, so the connection goes while the screen is
        // still waiting to enter the world.
        if (c.enter) server.expect("select");
        server.close();
        // Nothing queued ends the screen but the loss (the fixture's time limit fails a screen that misses it).
        const auto spoken = run_screen(server, [&] {
            if (c.enter) key(SDLK_RETURN);
        });
        EXPECT_FALSE(result_);
        // Guards the subtraction below: taking more lines than were spoken would step before the
        // start of the vector.
        ASSERT_GE(spoken.size(), c.said_last.size()) << testing::PrintToString(spoken);
        EXPECT_EQ(std::vector<std::string>(spoken.end() - static_cast<std::ptrdiff_t>(c.said_last.size()), spoken.end()),
                  c.said_last);
        // The tail check alone would accept an earlier repeat of the loss, so it is counted over
        // the whole run. The loop after it then allows no line but the opening one and those
        // expected last.
        EXPECT_EQ(std::count(spoken.begin(), spoken.end(), lost), 1) << testing::PrintToString(spoken);
        for (const std::string& line : spoken)
            EXPECT_TRUE(line == intro || std::find(c.said_last.begin(), c.said_last.end(), line) != c.said_last.end())
                << line;
        EXPECT_EQ(history().back(), lost);
        // In the idle case nothing may have been sent on the player's behalf.
        EXPECT_EQ(server.received("select").size(), c.enter ? 1u : 0u);
    }
}

// Walks the whole creation: the create row, a refused empty name, typing, the choice of style, and
// the request whose answer starts the game.
TEST_F(CharSelectTest, CreatingAZombieNamesItChoosesTheStyleAndEntersTheWorld) {
    ScriptedServer server;
    server.expect("login").send(EMPTY).expect("new_character").send(R"({"type":"game_start"})");
    const auto spoken = run_screen(server, [] {
        key(SDLK_RETURN);
        key(SDLK_RETURN);  // an empty name is refused
        // The spaces test two things. Backspace takes away the trailing one, while the leading one
        // is still there at Enter, yet the name is sent and spoken as "Zed".
        type(" Zed ");
        key(SDLK_BACKSPACE);
        key(SDLK_RETURN);
        // Human is the first style, so one Down reaches Zombie.
        key(SDLK_DOWN);
        key(SDLK_RETURN);
    });
    EXPECT_TRUE(result_);
    // Compared as text, so the order of the fields counts as well as their values. The account was
    // empty, and the new character goes into slot 1.
    EXPECT_EQ(server.received("new_character").at(0).dump(),
              R"({"type":"new_character","name":"Zed","slot":1,"playstyle":"zombie"})");
    // Each typed character is echoed, spaces included. A deletion speaks "deleted " and then the
    // character, so removing a space ends in two spaces.
    EXPECT_EQ(spoken,
              (std::vector<std::string>{
                  NONE_INTRO + " Create a new character.",
                  "Type a name for your new character, then press Enter. Escape to go back.",
                  "Please type a name first.", " ", "Z", "e", "d", " ", "deleted  ",
                  "Choose how Zed will play. This is locked for this character. Up and down, Enter to choose, "
                  "Escape to go back. Human — a survivor.",
                  "Zombie — play on the zombie team.", "Creating zombie character Zed."}));
}

TEST_F(CharSelectTest, ANewNameKeepsTwentyCharactersAndEscapeGoesBack) {
    ScriptedServer server;
    server.expect("login").send(EMPTY);
    const auto spoken = run_screen(server, [] {
        key(SDLK_RETURN);
        // One more than the limit: the 21st letter is dropped without an echo, which is why 20
        // echoes are expected and no warning.
        type(std::string(21, 'n'));
        key(SDLK_ESCAPE);  // back to the main menu
        key(SDLK_ESCAPE);
    });
    EXPECT_FALSE(result_);
    ASSERT_EQ(spoken.size(), 1u + 1u + 20u + 1u) << "intro, prompt, 20 echoes, the intro again";
    EXPECT_EQ(spoken.back(), NONE_INTRO + " Create a new character.");
}

// A name counts as taken by the code ("name_taken" or "unique") or by "exists" or "unique" in the
// detail, whatever the case of the letters. Otherwise the server's detail is spoken as sent, and
// only a refusal without one gets the general line.
TEST_F(CharSelectTest, RefusedCreationsAreExplained) {
    struct Case {
        const char* what;
        const char* refusal;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"code name_taken", R"({"type":"error","code":"name_taken","detail":"x"})",
         "The name Bo is already taken. Please choose another."},
        {"code unique", R"({"type":"error","code":"unique","detail":""})",
         "The name Bo is already taken. Please choose another."},
        {"detail says exists", R"({"type":"error","code":"bad","detail":"That name already EXISTS"})",
         "The name Bo is already taken. Please choose another."},
        {"detail says unique", R"({"type":"error","code":"db","detail":"Unique constraint failed"})",
         "The name Bo is already taken. Please choose another."},
        {"any other detail as sent", R"({"type":"error","code":"bad_name","detail":"Names need letters."})",
         "Names need letters."},
        {"neither", R"({"type":"error","code":"bad_name"})", "Could not create the character. Please try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        speech::detail::reset_unit();
        ScriptedServer server;
        server.expect("login").send(EMPTY).expect("new_character").send(c.refusal);
        const auto spoken = run_screen(server, [] {
            key(SDLK_RETURN);
            type("Bo");
            key(SDLK_RETURN);
            // Takes the style the cursor starts on, Human, which is why the line before the
            // refusal names a human character.
            key(SDLK_RETURN);
            key(SDLK_ESCAPE);
        });
        EXPECT_FALSE(result_);
        ASSERT_GE(spoken.size(), 3u);
        // Counted from the end, so the prompts and key echoes before the request do not matter
        // here: the last three lines are the attempt, the explanation and the main menu.
        EXPECT_EQ(spoken[spoken.size() - 3], "Creating human character Bo.");
        EXPECT_EQ(spoken[spoken.size() - 2], c.line);
        EXPECT_EQ(spoken.back(), NONE_INTRO + " Create a new character.") << "back on the main menu";
    }
}

TEST_F(CharSelectTest, DeletionAsksFirstAndListsTheFreshCharacters) {
    ScriptedServer server;
    // The server answers a deletion with another "auth_ok" holding the characters that remain. The
    // screen must take its rows from that answer, so the last opening line counts one character
    // instead of two.
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann","Bob"],"characterDetails":[{"name":"Ann","slot":1},{"name":"Bob","slot":2,"playstyle":"zombie"}]})")
        .expect("delete_character")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1}]})");
    const auto spoken = run_screen(server, [] {
        // Delete, Ann, then keep it: nothing is said and the main menu comes back.
        key(SDLK_d, "d");
        key(SDLK_RETURN);
        key(SDLK_RETURN);
        // "No, keep it" is the first answer, so pressing Enter straight through can't delete
        // anything. Deleting takes a deliberate Down to "Yes" first.
        key(SDLK_RETURN);
        // Delete, Bob, yes.
        key(SDLK_d, "d");
        key(SDLK_RETURN);
        key(SDLK_DOWN);
        key(SDLK_RETURN);
        key(SDLK_DOWN);
        key(SDLK_RETURN);
        key(SDLK_ESCAPE);
    });
    EXPECT_FALSE(result_);
    // Two deletions were begun but only one was confirmed: keeping Ann sends nothing to the
    // server.
    EXPECT_EQ(server.received("delete_character").size(), 1u);
    const std::string main_two = count_intro("2", "s") + " Play Ann, human.";
    const std::string delete_intro = "Choose a character to delete. Escape to cancel. Ann, human.";
    EXPECT_EQ(spoken, (std::vector<std::string>{
                          main_two, "Delete a character", delete_intro,
                          "Permanently delete Ann? This cannot be undone. No, keep it.",
                          main_two, "Delete a character", delete_intro, "Bob, zombie",
                          "Permanently delete Bob? This cannot be undone. No, keep it.",
                          "Yes, permanently delete Bob", "Bob deleted.",
                          count_intro("1", "") + " Play Ann, human."}));
}

// Closing the window inside this submenu leaves only the submenu, whereas on the main menu it ends
// the screen. The Escape queued after it is what ends the run.
TEST_F(CharSelectTest, ClosingTheWindowInTheLanguageChoiceReturnsToTheMainMenu) {
    ScriptedServer server;
    server.expect("login").send(EMPTY);
    const auto spoken = run_screen(server, [] {
        key(SDLK_l, "l");
        key(SDLK_RETURN);
        close_window();
        key(SDLK_ESCAPE);
    });
    EXPECT_FALSE(result_);
    EXPECT_EQ(spoken, (std::vector<std::string>{
                          NONE_INTRO + " Create a new character.", "Language",
                          "Language. Up and down to browse, Enter to choose, Escape to go back. Anything not yet "
                          "translated stays in English. English, current.",
                          NONE_INTRO + " Create a new character."}));
}

TEST_F(CharSelectTest, TheThreeDAudioSetupChangesSavesAndGoesBack) {
    ScriptedServer server;
    server.expect("login").send(EMPTY);
    // Set explicitly, so that the single switch below must turn it on.
    gs->hrtf_enabled = false;
    const auto spoken = run_screen(server, [] {
        key(SDLK_3, "3");
        key(SDLK_RETURN);
        key(SDLK_x, "x");  // no first-letter jump here
        key(SDLK_LEFT);    // Left switches like Right
        key(SDLK_DOWN);
        key(SDLK_RETURN);  // the profile row only saves
        key(SDLK_ESCAPE);
        key(SDLK_ESCAPE);
    });
    EXPECT_FALSE(result_);
    // The choice is kept even though the engine reports 3D audio as unavailable: the row says "on,
    // but unavailable" and the setting still becomes true.
    EXPECT_TRUE(gs->hrtf_enabled);
    // One switch, from Left. The letter key and the Enter on the profile row must not have caused
    // another.
    EXPECT_EQ(uitest::FakeSoundEngine::toggles, 1);
    EXPECT_EQ(spoken, (std::vector<std::string>{
                          NONE_INTRO + " Create a new character.", "3D audio setup (HRTF)",
                          "3D audio setup. Up and down to move, Left and Right to change. The profile row plays a "
                          "voice endlessly circling your head, best judged on headphones. Enter saves your choice; "
                          "Escape also saves and goes back.",
                          "HRTF 3D audio, off. Classic stereo panning.",
                          "HRTF 3D audio, on, but unavailable. Classic stereo panning.",
                          "HRTF profile, unavailable.", "Saved.", NONE_INTRO + " Create a new character."}));
    EXPECT_NE(tbtest::read_saved(folder_.path() / "progress.ini").find("HRTF 3D audio"), std::string::npos)
        << "the change was saved";
    const auto h = history();
    EXPECT_EQ(std::count(h.begin(), h.end(), "Saved."), 0) << "Saved. stays out of the history";
}

TEST_F(CharSelectTest, ChoosingALanguageAppliesAndSavesItOrSaysItCouldNot) {
    // The chosen language is global state, so it is reset here and again at the end, to keep this
    // test and its neighbours from hearing each other's language.
    i18n::detail::reset();
    // Translates a single line, with {name} filled from the catalogue's own "language" entry:
    // hence "Testish is Testish." The untranslated lines stay in English, so the last main menu
    // line is unchanged.
    folder_.write("lang/tt.json", R"({"_meta":{"language":"Testish"},"charselect.lang_set":"Testish is {name}."})");
    // Not valid JSON, yet still offered in the list under its file's code. The failure shows only
    // when it is chosen.
    folder_.write("lang/bb.json", "this is not a catalogue");
    ScriptedServer server;
    server.expect("login").send(EMPTY);
    const auto spoken = run_screen(server, [] {
        key(SDLK_l, "l");
        key(SDLK_RETURN);
        key(SDLK_DOWN);  // "bb" has no name of its own: its code sorts it first
        key(SDLK_RETURN);
        key(SDLK_l, "l");
        key(SDLK_RETURN);
        // The list runs English, bb, Testish and opens on the current language, so Up wraps from
        // English to Testish.
        key(SDLK_UP);
        key(SDLK_RETURN);
        key(SDLK_ESCAPE);
    });
    const std::string lang_intro =
        "Language. Up and down to browse, Enter to choose, Escape to go back. Anything not yet translated stays in "
        "English. English, current.";
    // The second visit still opens on "English, current.", which shows that the failed choice left
    // the language as it was.
    EXPECT_EQ(spoken, (std::vector<std::string>{NONE_INTRO + " Create a new character.", "Language", lang_intro,
                                                "bb", "Could not load that language file.",
                                                NONE_INTRO + " Create a new character.", "Language", lang_intro,
                                                "Testish", "Testish is Testish.",
                                                NONE_INTRO + " Create a new character."}));
    EXPECT_EQ(gs->language, "tt");
    EXPECT_NE(tbtest::read_saved(folder_.path() / "progress.ini").find("tt"), std::string::npos);
    i18n::detail::reset();
}

}  // namespace
