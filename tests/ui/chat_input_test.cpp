// The in-game chat editor, key by key.
#include <gmock/gmock.h>

#include "support/fake_session.h"
#include "tests/ui/text_entry_fixture.h"
#include "ui/chat_input.h"

namespace tbtest {
namespace {

using Lines = std::vector<std::string>;

// Keys go straight from press to chat_input::handle_keydown, with no event queue between, and what
// the editor says comes back as the lines of that one key. The editor keeps its line and cursor
// outside the fixture, so the tests share one editor.
class ChatEditorTest : public TextEntryTest {
protected:
    void SetUp() override {
        TextEntryTest::SetUp();
        state_.echo_typed = 2;  // typed characters are not echoed unless a test says so
    }
    // Some tests end with the editor still open, and opening it again does nothing, so closing
    // here gives the next test a fresh line. Others have closed it already, so close_chat has to
    // stand a second call.
    void TearDown() override {
        chat_input::close_chat();
        TextEntryTest::TearDown();
    }

    // Opens the editor and types `text` (one key press per character).
    void open_with(const std::u32string& text) {
        // The line spoken on opening is caught and dropped here; its cue stays in
        // CueRecorder::played, which is why tests that check later cues clear the list first.
        spoken([] { chat_input::open_chat(); });
        for (const char32_t c : text) type(c);
    }
    // The character reaches the editor as text alone, with SDLK_UNKNOWN as its key. The encoding
    // covers one to three bytes, that is characters up to U+FFFF.
    void type(char32_t c) {
        std::u32string one(1, c);
        std::string utf8;
        for (char32_t ch : one) {
            if (ch < 0x80) {
                utf8 += static_cast<char>(ch);
            } else if (ch < 0x800) {
                // Five high bits, then the six low ones: for é, 0xE9, the bytes are 0xC0 | 3 =
                // 0xC3 and 0x80 | 0x29 = 0xA9.
                utf8 += static_cast<char>(0xC0 | (ch >> 6));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            } else {
                utf8 += static_cast<char>(0xE0 | (ch >> 12));
                utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (ch & 0x3F));
            }
        }
        press(SDLK_UNKNOWN, KMOD_NONE, utf8);
    }
    Lines press(SDL_Keycode sym, SDL_Keymod mods = KMOD_NONE, const std::string& typed = "") {
        const menu_draw::KeyPress e = key(sym, mods, typed);
        return spoken([&] { chat_input::handle_keydown(e, session_ptr_); });
    }

    RecordingSession session_;
    GameSession* session_ptr_ = &session_;
};

TEST_F(ChatEditorTest, OpeningCuesAndSpeaks) {
    EXPECT_EQ(spoken([] { chat_input::open_chat(); }), Lines{"Chat."});
    EXPECT_TRUE(chat_input::is_active());
    EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Player/ChatOpen.ogg"});
    EXPECT_EQ(CueRecorder::played[0].volume, 0.0);  // DirectSound units: full volume
    EXPECT_EQ(CueRecorder::played[0].pan, 0.0);
    // Opening again while open does nothing.
    EXPECT_TRUE(spoken([] { chat_input::open_chat(); }).empty());
    EXPECT_EQ(CueRecorder::played.size(), 1u);
}

TEST_F(ChatEditorTest, MovingAndSelectingSpeakWhatTheCursorPasses) {
    struct Step {
        SDL_Keycode key;
        SDL_Keymod mods;
        Lines said;
        // After the key, counted in characters and not bytes: "héllo" ends at 5 though it takes
        // six bytes.
        std::size_t cursor;
    };
    // A move speaks what stands at the cursor's new place: Ctrl+Right from 0 in "hello world"
    // skips the blank, lands on 6 and says "world". Removing speaks what went: with "abc",
    // Shift+Home from 2 says just "a", the Backspace after it says "ab" and leaves "c".
    struct Case {
        const char* what;
        std::u32string text;
        std::vector<Step> steps;  // from the end of the typed text
        std::string line;         // the line afterwards
    } cases[] = {
        {"word moves",
         U"hello world",
         {{SDLK_HOME, KMOD_NONE, {"h"}, 0},
          {SDLK_RIGHT, KMOD_CTRL, {"world"}, 6},
          {SDLK_END, KMOD_NONE, {"end"}, 11},
          {SDLK_LEFT, KMOD_CTRL, {"world"}, 6},
          {SDLK_LEFT, KMOD_CTRL, {"hello"}, 0}},
         "hello world"},
        {"the ends", U"ab", {{SDLK_RIGHT, KMOD_NONE, {"end"}, 2}, {SDLK_HOME, KMOD_NONE, {"a"}, 0},
                            {SDLK_LEFT, KMOD_NONE, {"a"}, 0}}, "ab"},
        {"a blank is spoken as space", U"a b", {{SDLK_LEFT, KMOD_NONE, {"b"}, 2}, {SDLK_LEFT, KMOD_NONE, {"space"}, 1}},
         "a b"},
        {"Shift+Left twice, then Backspace removes the selection", U"abc",
         {{SDLK_LEFT, KMOD_SHIFT, {"c"}, 2}, {SDLK_LEFT, KMOD_SHIFT, {"b"}, 1}, {SDLK_BACKSPACE, KMOD_NONE, {"bc"}, 1}},
         "a"},
        {"the last character removed, then Empty", U"x", {{SDLK_BACKSPACE, KMOD_NONE, {"x", "Empty"}, 0}}, ""},
        {"Delete at the cursor and at the end", U"ab",
         {{SDLK_DELETE, KMOD_NONE, {}, 2}, {SDLK_HOME, KMOD_NONE, {"a"}, 0}, {SDLK_DELETE, KMOD_NONE, {"a"}, 0}}, "b"},
        {"Up reads the line", U"héllo", {{SDLK_UP, KMOD_NONE, {"héllo"}, 5}}, "héllo"},
        {"Ctrl+A selects all; Delete removes it", U"abc",
         {{SDLK_a, KMOD_CTRL, {"abc"}, 3}, {SDLK_DELETE, KMOD_NONE, {"abc"}, 0}}, ""},
        {"Shift+Home selects back to the start", U"abc",
         {{SDLK_LEFT, KMOD_NONE, {"c"}, 2}, {SDLK_HOME, KMOD_SHIFT, {"a"}, 0}, {SDLK_BACKSPACE, KMOD_NONE, {"ab"}, 0}},
         "c"},
        {"Backspace at the start keeps the text after the cursor", U"abc",
         {{SDLK_HOME, KMOD_NONE, {"a"}, 0}, {SDLK_BACKSPACE, KMOD_NONE, {}, 0}}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_with(c.text);
        for (const Step& s : c.steps) {
            EXPECT_EQ(press(s.key, s.mods), s.said) << "key " << SDL_GetKeyName(s.key);
            EXPECT_EQ(chat_input::cursor(), s.cursor) << "key " << SDL_GetKeyName(s.key);
        }
        EXPECT_EQ(chat_input::line(), c.line);
        EXPECT_TRUE(chat_input::is_active());
        // Without this the next open_chat would do nothing and its text would be typed on after
        // this case's line.
        chat_input::close_chat();
    }
}

TEST_F(ChatEditorTest, TypingFollowsTheEchoSettingAndStopsAtTheLongestLine) {
    state_.echo_typed = 1;
    open_with(U"");
    EXPECT_EQ(press(SDLK_UNKNOWN, KMOD_NONE, "ж"), Lines{"ж"});
    EXPECT_EQ(press(SDLK_UNKNOWN, KMOD_NONE, "\x01"), Lines{}) << "a control character is not typed";
    EXPECT_EQ(press(SDLK_UNKNOWN, KMOD_NONE, "ab"), Lines{}) << "a press that types two characters";
    // The ж is already in, so counting from 1 adds MAX_LEN - 1 characters and fills the line
    // exactly.
    for (std::size_t i = 1; i < chat_input::MAX_LEN; ++i) type(U'x');
    EXPECT_EQ(chat_input::line().size(), chat_input::MAX_LEN + 1);  // "ж" takes two bytes
    EXPECT_EQ(press(SDLK_UNKNOWN, KMOD_NONE, "y"), Lines{}) << "the 1025th character is neither typed nor echoed";
    EXPECT_EQ(chat_input::cursor(), chat_input::MAX_LEN);
}

// The empty line makes the difference: with text after the cursor, Backspace at 0 leaves the
// editor open, as the table of moves checks.
TEST_F(ChatEditorTest, BackspaceAtTheStartOfAnEmptyLineCancels) {
    open_with(U"");
    CueRecorder::played.clear();
    EXPECT_EQ(press(SDLK_BACKSPACE), Lines{"Cancelled."});
    EXPECT_FALSE(chat_input::is_active());
    EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Player/ChatCancel.ogg"});
}

TEST_F(ChatEditorTest, EscapeSpeaksThenCuesAndDiscardsTheLine) {
    open_with(U"never sent");
    CueRecorder::played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Cancelled."});
    EXPECT_FALSE(chat_input::is_active());
    EXPECT_EQ(chat_input::line(), "");
    EXPECT_EQ(CueRecorder::files(), Lines{"sounds/Player/ChatCancel.ogg"});
    EXPECT_TRUE(session_.lines.empty());
}

TEST_F(ChatEditorTest, TheClipboard) {
    open_with(U"one two");
    // Emptied first, so that text found after Ctrl+X would have come from the editor.
    SDL_SetClipboardText("");
    press(SDLK_x, KMOD_CTRL);
    EXPECT_FALSE(SDL_HasClipboardText()) << "Ctrl+X without a selection does nothing";
    EXPECT_EQ(chat_input::line(), "one two");
    press(SDLK_c, KMOD_CTRL);
    char* copied = SDL_GetClipboardText();
    EXPECT_STREQ(copied, "one two") << "Ctrl+C without a selection copies the whole line";
    SDL_free(copied);

    // Selects from the end, 7, back to the word's start at 4; the blank before it stays, so the
    // cut leaves "one ".
    press(SDLK_LEFT, static_cast<SDL_Keymod>(KMOD_CTRL | KMOD_SHIFT));
    EXPECT_EQ(press(SDLK_x, KMOD_CTRL), Lines{"two"});
    EXPECT_EQ(chat_input::line(), "one ");
    copied = SDL_GetClipboardText();
    EXPECT_STREQ(copied, "two");
    SDL_free(copied);

    // The line break's two characters come out as one space, and the paste goes in at the cursor,
    // 4.
    SDL_SetClipboardText("first\r\nsecond");
    EXPECT_EQ(press(SDLK_v, KMOD_CTRL), Lines{"first second"});
    EXPECT_EQ(chat_input::line(), "one first second");
    chat_input::close_chat();

    // Only what fits is pasted.
    open_with(std::u32string(1020, U'a'));
    // 1020 characters are in and the limit is 1024, so four of the eight fit; the line is then
    // full for the second paste.
    SDL_SetClipboardText("12345678");
    EXPECT_EQ(press(SDLK_v, KMOD_CTRL), Lines{"1234"});
    EXPECT_EQ(chat_input::line(), std::string(1020, 'a') + "1234");
    EXPECT_EQ(press(SDLK_v, KMOD_CTRL), Lines{}) << "nothing fits, nothing is spoken";
}

TEST_F(ChatEditorTest, SubmittingSaysWhetherTheLineWasSent) {
    // IN_GAME is the one state that sends. The others each break one condition: no session object,
    // a session whose connection is down, and a live connection whose session state is not the
    // in-game one.
    enum class Link { IN_GAME, NO_SESSION, DROPPED, NOT_IN_GAME };
    struct Case {
        const char* what;
        std::u32string text;
        Link link;
        Lines said;
        Lines sent;
        Lines cues;
    } cases[] = {
        {"a plain sentence", U"  hello there  ", Link::IN_GAME, {"Sent."}, {"send_chat hello there"},
         {"sounds/Player/ChatSend.ogg"}},
        {"blanks only: given up", U"   ", Link::IN_GAME, {"Cancelled."}, {}, {"sounds/Player/ChatCancel.ogg"}},
        {"offline: not sent", U"hi", Link::NO_SESSION, {"Not sent: not connected to the server."}, {}, {}},
        {"the connection gone: not sent", U"hi", Link::DROPPED, {"Not sent: not connected to the server."}, {}, {}},
        {"before the game has started: not sent", U"hi", Link::NOT_IN_GAME,
         {"Not sent: not connected to the server."}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one session, so its lines, connection, state and pointer are set anew
        // for each; a pointer left null by the offline case would let the next ones pass for the
        // wrong reason.
        session_.lines.clear();
        session_.connection.connected = c.link != Link::DROPPED;
        session_.session_state = c.link == Link::NOT_IN_GAME ? std::string(STATE_CHAR_SELECT) : std::string(STATE_IN_GAME);
        session_ptr_ = c.link == Link::NO_SESSION ? nullptr : &session_;
        open_with(c.text);
        CueRecorder::played.clear();
        EXPECT_EQ(press(SDLK_RETURN), c.said);
        // The editor closes in the unsent cases too; the spoken line is then the sole sign, as no
        // cue plays.
        EXPECT_FALSE(chat_input::is_active());
        EXPECT_EQ(session_.lines, c.sent);
        EXPECT_EQ(CueRecorder::files(), c.cues);
    }
}

}  // namespace
}  // namespace tbtest
