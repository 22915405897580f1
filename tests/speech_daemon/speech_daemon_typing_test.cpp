// Typing into the real program's chat entry, heard through the speech daemon the program starts in a
// session of the test's own: each typed character is echoed, with the default echo setting and speech
// mode, as a character, which the daemon names (a space or a full stop too), not as a line of text
// (a lone space or full stop spoken as a line is silence).
#include <algorithm>

#include "private_speechd.h"

namespace {

using namespace speechd_test;
using tbtest::VirtualDisplay;

// The chat entry's opening line, spoken once it takes the keys.
const std::string CHAT_PROMPT = "Chat. Type your message. Enter to send, Escape to cancel.";

TEST(SpeechDaemonTyping, EachCharacterTypedIntoTheChatEntryReachesTheDaemonAsACharacter) {
    if (!have_daemon())
        GTEST_SKIP() << "speech-dispatcher and speech-dispatcher-espeak-ng are not installed (scripts/install-deps.sh)";
    if (!have_display_tools()) GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tbtest::ProgramFolder folder;
    PrivateSpeechd speechd(folder.path());
    speechd.open_gate();
    VirtualDisplay display(folder.path());
    ASSERT_FALSE(display.name().empty()) << "the virtual display did not start";

    // Typed one key at a time: a letter, a space, a full stop, a letter.
    const std::vector<std::string> typed = {"a", " ", ".", "b"};
    const std::vector<std::string> as_sent = {"a", "space", ".", "b"};
    std::string failed;  // the first step that did not happen
    const tbtest::RunResult r = play(folder, display, &speechd, {}, [&](const Beside& b) {
        const std::string found = display.xdotool("search --name '^Tarrowby 2$'");
        const std::string window = found.substr(0, found.find('\n'));
        if (!b.window || window.empty()) {
            failed = "the program's window never came up";
            return;
        }
        if (!b.await([&] { return speechd.spoken().size() >= 1; })) {
            failed = "the program's first line never reached the daemon";
            return;
        }
        std::string chat;  // the entry's window
        const auto chat_open = [&] {
            const std::string found_chat = display.xdotool("search --name '^Tarrowby 2 .* Chat$'");
            chat = found_chat.substr(0, found_chat.find('\n'));
            return !chat.empty();
        };
        // The entry takes the keys once it speaks its prompt: the game window no longer has them.
        const auto entry_has_keys = [&] { return display.xdotool("getwindowfocus") != window + "\n"; };
        const auto prompt_reached = [&] {
            const auto s = speechd.spoken();
            return std::find(s.begin(), s.end(), CHAT_PROMPT) != s.end();
        };
        display.xdotool("key slash");  // the chat key opens the entry on its release
        if (!b.await(chat_open, tbtest::WAIT_BOUND, std::chrono::milliseconds(200)) || !b.await(prompt_reached) ||
            !b.await(entry_has_keys, tbtest::WAIT_BOUND, std::chrono::milliseconds(200))) {
            failed = "the chat entry did not open";
            return;
        }
        // One key at a time, each once the one before has reached the daemon: a purging text (as each
        // echo is) replaces those still waiting for it, as a key typed cuts off the echo before it. Each
        // goes to the entry, as the player's keys do (a display without a window manager keeps no
        // focus for it).
        const auto into_entry = [&](const std::string& keys) {
            display.xdotool("windowfocus --sync " + chat);
            display.xdotool(keys);
        };
        for (std::size_t i = 0; i < typed.size(); ++i) {
            into_entry("type '" + typed[i] + "'");
            if (!b.await([&] { return speechd.characters().size() >= i + 1; })) {
                failed = "the character " + ::testing::PrintToString(typed[i]) + " never reached the daemon as one";
                break;  // the entry is still given up, so the program ends as a player ends it
            }
        }
        into_entry("key Escape");
        const auto cancelled = [&] {
            const auto s = speechd.spoken();
            return std::find(s.begin(), s.end(), "Cancelled.") != s.end();
        };
        if (!b.await(cancelled) && failed.empty()) failed = "the entry's cancelling was never heard";
    });
    std::string seen = "the daemons received:\n";
    for (const std::string& line : speechd.received()) seen += "  " + line + "\n";
    seen += "the program said:\n" + r.out + r.err;
    ASSERT_FALSE(r.timed_out) << seen;
    EXPECT_EQ(failed, "") << seen;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(speechd.characters(), as_sent) << seen;
    // Echoed as the player typed them, and none of them sent as a line of text (a line that is a lone
    // full stop goes as "..", the protocol's escape).
    const std::vector<std::string> lines = said(r.out);
    std::vector<std::string> as_lines;
    for (const std::string& ch : typed) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), ch), lines.end()) << ::testing::PrintToString(ch) << " not echoed";
        const std::vector<std::string> texts = speechd.spoken();
        if (std::find(texts.begin(), texts.end(), ch == "." ? ".." : ch) != texts.end()) as_lines.push_back(ch);
    }
    EXPECT_EQ(as_lines, std::vector<std::string>{}) << "sent as lines of text\n" << seen;
}

}  // namespace
