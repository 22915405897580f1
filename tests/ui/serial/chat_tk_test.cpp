// The Tk chat entry: a real window on a virtual display, typed into by xdotool as a player types, and
// heard as the in-game editor is.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/virtual_display.h"
#include "ui/chat_tk.h"

namespace tbtest {
namespace {

using Lines = std::vector<std::string>;

class TkEntryTest : public HeadlessTest {
protected:
    // One display for every test: Tk keeps its connection to a display for the whole process, so the
    // display stays up until the process ends, through every repeat of the suite.
    static void SetUpTestSuite() {
        if (display_ || !have_tool("Xvfb") || !have_tool("xdotool")) return;
        suite_dir_ = std::make_unique<TempDir>();
        display_ = std::make_unique<VirtualDisplay>(suite_dir_->path());
    }
    void SetUp() override {
        HeadlessTest::SetUp();
        state_.echo_typed = 2;  // typed characters are not echoed unless a test says so
        if (const char* d = std::getenv("DISPLAY")) saved_display_ = d;
        if (!display_) GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(display_->name().empty()) << "the virtual display did not start";
        setenv("DISPLAY", display_->name().c_str(), 1);
    }
    void TearDown() override {
        if (typist_.joinable()) typist_.join();
        if (saved_display_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", saved_display_.c_str(), 1);
        HeadlessTest::TearDown();
    }

    // Once the entry's window is up and holds the keyboard focus, runs each of `keys` (xdotool
    // commands) in turn.
    void type_when_open(std::vector<std::string> keys) {
        typist_ = std::thread([this, keys] {
            const std::string found = display_->xdotool("search --sync --name '^Tarrowby 2'");
            const std::string window = found.substr(0, found.find('\n'));
            title_ = display_->xdotool("getwindowname " + window);
            tbtest::wait_until([&] { return display_->xdotool("getwindowfocus") == window + "\n"; });
            for (const std::string& k : keys) display_->xdotool(k);
        });
    }

    // Runs the entry (`open`) while the typist types, and gives its result and the lines it spoke.
    template <class F>
    std::pair<std::optional<std::string>, Lines> heard(F open) {
        ::testing::internal::CaptureStdout();
        std::optional<std::string> result;
        try {
            result = open();
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        std::istringstream out(::testing::internal::GetCapturedStdout());
        Lines said;
        for (std::string line; std::getline(out, line);)
            if (line.rfind("[SAY] ", 0) == 0) said.push_back(line.substr(6));
        if (typist_.joinable()) typist_.join();
        return {result, said};
    }

    static inline std::unique_ptr<TempDir> suite_dir_;
    static inline std::unique_ptr<VirtualDisplay> display_;
    std::thread typist_;
    std::string title_;
    std::string saved_display_;
};

TEST_F(TkEntryTest, TypedTextIsReturnedOnEnterWhileTheWorldPumpRuns) {
    std::atomic<int> pumps = 0;
    type_when_open({"type --delay 40 'héllo wörld'", "key Return"});
    const auto start = std::chrono::steady_clock::now();
    const auto line = chat_tk::prompt_chat([&] { ++pumps; });
    const auto open_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    typist_.join();
    EXPECT_EQ(line, "héllo wörld");
    EXPECT_EQ(title_, "Tarrowby 2 \u2014 Chat\n");
    // The world goes on while the entry is open, paced at one pump per interval at most. How many
    // intervals a loaded machine lets pass unpumped is not the entry's to promise: a late pump is
    // skipped, not made up.
    EXPECT_GE(pumps.load(), 3) << "open for " << open_ms << " ms";
    EXPECT_LE(pumps.load(), open_ms / chat_tk::PUMP_INTERVAL_MS + 1) << "open for " << open_ms << " ms";
}

TEST_F(TkEntryTest, AChatLineWrittenAndReviewedByEar) {
    state_.echo_typed = 1;  // "Echo typed characters" on
    type_when_open({"type --delay 40 'hi yo'", "key BackSpace", "key ctrl+Left", "key Up", "key End", "key Return"});
    const auto [line, said] = heard([] { return chat_tk::prompt_chat(nullptr); });
    EXPECT_EQ(line, "hi y");
    EXPECT_EQ(said, (Lines{"Chat. Type your message. Enter to send, Escape to cancel.", "h", "i", " ", "y", "o",
                           "o", "y", "hi y", "end"}));
}

TEST_F(TkEntryTest, EnterAcceptsWhatIsThereEscapeAndABlankLineCancel) {
    struct Case {
        const char* what;
        std::string prefill;
        std::vector<std::string> keys;
        std::optional<std::string> result;
        Lines said;
    } cases[] = {
        {"Enter with nothing typed", "", {"key Return"}, std::nullopt, {"Chat. Say something.", "Cancelled."}},
        {"the prefilled text, the caret at its end", "abc", {"type d", "key KP_Enter"}, "abcd",
         {"Chat. Say something.", "abc"}},
        {"Escape", "never sent", {"key Escape"}, std::nullopt, {"Chat. Say something.", "never sent", "Cancelled."}},
        {"Ctrl+A selects the line, and what is typed then replaces it", "old",
         {"key ctrl+a", "type n", "key Up", "key Return"}, "n", {"Chat. Say something.", "old", "old", "n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        type_when_open(c.keys);
        const auto [line, said] =
            heard([&] { return chat_tk::prompt_chat_with("Chat", "Say something.", c.prefill, nullptr); });
        EXPECT_EQ(line, c.result);
        EXPECT_EQ(said, c.said);
    }
}

TEST_F(TkEntryTest, AFailingPumpLeavesTheEntryUsable) {
    type_when_open({"type --delay 40 ok", "key Return"});
    EXPECT_EQ(chat_tk::prompt_chat([] { throw std::runtime_error("the world failed"); }), "ok");
}

TEST_F(TkEntryTest, WithoutADisplayTheEntryCannotOpen) {
    unsetenv("DISPLAY");
    EXPECT_FALSE(chat_tk::available());
    EXPECT_THROW(chat_tk::prompt_chat(nullptr), std::runtime_error);
    setenv("DISPLAY", display_->name().c_str(), 1);
    EXPECT_TRUE(chat_tk::available());
}

}  // namespace
}  // namespace tbtest
