#include "systems/speech.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

#include "config.h"
#include "systems/sound/sound.h"
#include "platform/sapi.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "support/saved_files.h"
#include "support/time_and_chance.h"
#include "systems/usersettings.h"

namespace {

namespace fs = std::filesystem;

using tbtest::lines_of;

std::size_t count_of(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches count: "aa" is found twice in
    // "aaa".
    for (auto p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
    return n;
}

// Waits (up to a generous deadline) for something another thread does.
template <class Pred>
bool eventually(Pred pred) {
    return tbtest::wait_until(pred, tbtest::WAIT_BOUND, std::chrono::milliseconds(2));
}

// Standard output sent to a file while it lives, readable at any time: the SAPI worker prints from
// its own thread, so a test waits for its lines to arrive.
class StdoutCapture {
public:
    explicit StdoutCapture(fs::path file) : file_(std::move(file)) {
        // Text still in the stdio buffer belongs to the old output. Without this flush it would be
        // written to the file after the switch.
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~StdoutCapture() {
        // Flushed before descriptor 1 is put back, so that text printed during the capture ends up
        // in the file and not on the restored output.
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }
    // Reads the file as it is now. Output that still sits in the stdio buffer is not in it yet.
    std::string text() const { return tbtest::read_file(file_); }
    // True as soon as the text has appeared at least this many times. A test that needs an exact
    // number has to count again afterwards.
    bool await(const std::string& needle, std::size_t times) const {
        return eventually([&] { return count_of(text(), needle) >= times; });
    }

private:
    fs::path file_;
    int saved_;
};

// Each test: a fresh speech unit in a program folder of its own, SAPI recorded to a file, NVDA's
// installation folders inside the test folder, and a clock the test moves.
class SpeechTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // Makes the test folder the program folder, which is where the chat log, the settings file
        // and the first NVDA search places are.
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, sapi_log().c_str(), 1);
        ::unsetenv(platform::sapi::RECORD_VOICES_ENV);
        ::unsetenv(platform::sapi::RECORD_FAIL_ENV);
        ::setenv("PROGRAMFILES", (dir_.path() / "pf").c_str(), 1);
        ::setenv("PROGRAMFILES(X86)", (dir_.path() / "pf86").c_str(), 1);
        ::setenv("FAKE_NVDA_LOG", (dir_.path() / "nvda.log").c_str(), 1);
        ::setenv("FAKE_NVDA_RUNNING", (dir_.path() / "nvda.running").c_str(), 1);
        // Reset only after the paths above are set, so that the new unit does its first look-ups
        // in the test folder.
        speech::detail::reset_unit();
        // The switch saves the settings file as the program connects it.
        speech::connect_settings_save([](std::source_location where) { usersettings::save({}, where); });
        tbtest::SteppedClock::install(registry_);
        now_ = 1000.0;
    }
    void TearDown() override {
        // The save hook is taken out while the test folder still exists. The folder goes later,
        // when the fixture's members are destroyed.
        speech::connect_settings_save(nullptr);
        speech::detail::reset_unit();
        StateTest::TearDown();
    }

    // Asks the unit each time and keeps no reference, so a test that resets or restarts the unit
    // goes on with the current manager.
    speech::ScreenReaderManager& mgr() { return speech::get_speech_manager(); }

    fs::path sapi_log() const { return dir_.path() / "sapi.log"; }
    std::vector<std::string> sapi_lines() const { return lines_of(tbtest::read_file(sapi_log())); }
    // What SAPI was asked to speak: lines ("speak ...") and single characters ("char ...").
    std::vector<std::string> sapi_speaks() const {
        // Leaves out the "create", "rate" and "volume" lines, which tests of the texts alone do
        // not want to depend on.
        std::vector<std::string> out;
        for (auto& l : sapi_lines())
            if (l.starts_with("speak ") || l.starts_with("char ")) out.push_back(l);
        return out;
    }
    // Waits until SAPI has been asked to speak `n` texts in all.
    void await_sapi_speaks(std::size_t n) {
        // Counts over the whole log and is satisfied by more than n. On a timeout it leaves only
        // this helper, so the comparison after it still runs and shows what was recorded.
        ASSERT_TRUE(eventually([&] { return sapi_speaks().size() >= n; })) << "SAPI spoke " << sapi_speaks().size();
    }
    std::vector<std::string> nvda_calls() const {
        // Without the time stamps: "test", "cancel", "speak <text>".
        std::vector<std::string> out;
        for (auto& l : lines_of(tbtest::read_file(dir_.path() / "nvda.log"))) {
            // The raw line is "speak <stamp> <text>". The stamp starts at index 6, so the next
            // space ends it: in "speak 123 hi" that space is at 9 and the text is taken from 10.
            // Spaces inside the text are kept.
            if (l.starts_with("speak ")) out.push_back("speak " + l.substr(l.find(' ', 6) + 1));
            else out.push_back(l.substr(0, l.find(' ')));
        }
        return out;
    }
    fs::path plant_nvda(const fs::path& folder, const char* name = "nvdaControllerClient64.dll") {
        const fs::path target = dir_.path() / folder / name;
        fs::create_directories(target.parent_path());
        fs::copy_file(TB_FAKE_NVDA, target, fs::copy_options::overwrite_existing);
        return target;
    }
    void set_nvda_running(bool running) {
        if (running)
            dir_.write("nvda.running", "");
        else
            fs::remove(dir_.path() / "nvda.running");
    }
    // Catches what is printed before f returns. What the SAPI worker prints later from its own
    // thread may miss it; tests of those lines use StdoutCapture.
    template <class F>
    std::string console_of(F f) {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    tbtest::TempDir dir_;
    // Refers to a static that outlives the test, which is why SetUp puts it back to 1000.
    double& now_ = tbtest::SteppedClock::monotonic_s;  // the clock, stepped by the test
};

// ---- The manager ----

TEST_F(SpeechTest, SpeakEchoesFirstAndKeepsTheNewestFiftyLines) {
    const std::string out = console_of([&] {
        mgr().speak("");
        for (int i = 1; i <= 51; ++i) mgr().speak("line " + std::to_string(i));
        // The third argument keeps the text out of the history. It is still echoed and spoken: 51
        // lines and this one make the 52 counted below.
        mgr().speak("not kept", true, false);
    });
    EXPECT_EQ(count_of(out, "[SAY] "), 52u) << "an empty text prints nothing";
    EXPECT_EQ(out.substr(0, 13), "[SAY] line 1\n");
    ASSERT_EQ(mgr().message_history.size(), 50u);
    EXPECT_EQ(mgr().message_history.front(), "line 51");
    EXPECT_EQ(mgr().message_history.back(), "line 2");
    EXPECT_EQ(mgr().last_message, "line 51");
    EXPECT_TRUE(mgr().chat_history.empty());
    EXPECT_EQ(speech::get_last_speech(), "line 51");
    await_sapi_speaks(52);
}

TEST_F(SpeechTest, ChatLinesEnterTheChatHistoryAndTheLog) {
    mgr().speak("Ann: hi", true, true, true);
    // Kept out of the message history but marked as chat: the two histories are filled
    // independently of each other.
    mgr().speak("Bob: yo", true, false, true);
    EXPECT_EQ(mgr().chat_history, (std::deque<std::string>{"Bob: yo", "Ann: hi"}));
    EXPECT_EQ(mgr().message_history, (std::deque<std::string>{"Ann: hi"}));
    const auto log = lines_of(tbtest::read_file(dir_.path() / "Chatlog.txt"));
    // An empty line and the header of the run come before the two chat lines.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(\[\d\d:\d\d:\d\d\] Ann: hi)"))) << log[2];
    EXPECT_TRUE(std::regex_match(log[3], std::regex(R"(\[\d\d:\d\d:\d\d\] Bob: yo)"))) << log[3];
    for (int i = 0; i < 55; ++i) speech::note_chat("c" + std::to_string(i));
    EXPECT_EQ(mgr().chat_history.size(), 50u);
    EXPECT_EQ(mgr().chat_history.front(), "c54");
}

TEST_F(SpeechTest, SapiGetsFlagsThreeWhenInterruptingAndOneOtherwise) {
    speech::set_sapi_volume(40);
    speech::sayit("first", true);
    speech::sayit("it's second", false);
    await_sapi_speaks(2);
    // In SAPI's flags 1 means speak without waiting and 2 means drop what is pending, so an
    // interrupting text has 3 and a queued one 1. The object is created once, but rate and volume
    // are set again before each text, so a change takes effect with the next one. A text
    // containing an apostrophe is logged in double quotes.
    EXPECT_EQ(sapi_lines(), (std::vector<std::string>{"create", "rate 4", "volume 40", "speak 3 'first'", "rate 4",
                                                      "volume 40", "speak 1 \"it's second\""}));
}

TEST_F(SpeechTest, SapiWithoutVoicesSaysSoForEveryText) {
    ::setenv(platform::sapi::RECORD_VOICES_ENV, "0", 1);
    StdoutCapture out(dir_.path() / "stdout.txt");
    speech::sayit("a");
    speech::sayit("b");
    EXPECT_TRUE(out.await("[SPEECH] No voices available\n", 2)) << out.text();
    // Without voices the work ends right after creating the object: no rate, volume or speak line
    // follows, and the second text creates a new object.
    EXPECT_EQ(sapi_lines(), (std::vector<std::string>{"create", "create"})) << "the object is dropped each time";
}

// No daemon can be reached: one console line says so, and the texts after it make no new attempt
// each (they wait for the next, about a second later, which says nothing more); the voice's voices
// stay listed.
TEST_F(SpeechTest, WithoutASpeechDaemonOneLineSaysSoAndTheNextTextsDoNotTryAgain) {
    ::unsetenv(platform::sapi::RECORD_ENV);
    // Copied into a string, because the pointer from getenv may not survive the setenv that
    // follows. An empty copy stands for "was not set" when the value is restored.
    const std::string saved = std::getenv("SPEECHD_ADDRESS") ? std::getenv("SPEECHD_ADDRESS") : "";
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + (dir_.path() / "no-daemon.sock").string()).c_str(), 1);
    {
        StdoutCapture out(dir_.path() / "stdout.txt");
        speech::sayit("nobody hears this");
        // The first attempt has to have failed before the next texts are sent; otherwise they
        // would not be testing the quiet period after it.
        EXPECT_TRUE(out.await("[SPEECH] speech-dispatcher is not available (", 1)) << out.text();
        speech::sayit("nor this");
        speech::sayit("nor that", false);
        // That no second line comes can only be shown by giving the worker time to print one. 300
        // ms stays well inside the pause of about a second before the next attempt.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(count_of(out.text(), "[SPEECH] speech-dispatcher"), 1u) << out.text();
        EXPECT_EQ(count_of(out.text(), "[SPEECH] No voices available"), 0u) << out.text();
    }
    if (saved.empty()) ::unsetenv("SPEECHD_ADDRESS");
    else ::setenv("SPEECHD_ADDRESS", saved.c_str(), 1);
}

TEST_F(SpeechTest, SapiErrorsDropTheVoiceExceptThePassedOverOne) {
    struct Case {
        const char* hresult;
        std::size_t creates;
        std::size_t error_lines;
    };
    // The first error is passed over: one object serves both texts and nothing is printed. The
    // second drops the voice each time, so two texts give two creations and two error lines.
    const Case cases[] = {{"-2147201018", 1, 0}, {"-2147467259", 2, 2}};
    for (const auto& c : cases) {
        // A new unit and an empty log for each case, so that the counts below belong to this case
        // alone.
        speech::detail::reset_unit();
        fs::remove(sapi_log());
        ::setenv(platform::sapi::RECORD_FAIL_ENV, c.hresult, 1);
        const std::string error = std::string("[SPEECH ERROR] (") + c.hresult + ", 'Exception occurred.', None, None)\n";
        StdoutCapture out(dir_.path() / "stdout.txt");
        speech::sayit("a");
        speech::sayit("b");
        // A text that fails is still logged as asked for, so both texts appear here even though
        // neither was spoken successfully.
        await_sapi_speaks(2);
        if (c.error_lines) {
            EXPECT_TRUE(out.await(error, c.error_lines)) << out.text();
        }
        const auto lines = sapi_lines();
        EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "create")), c.creates) << c.hresult;
        // The wait above accepts more lines than expected, and with zero expected there is no wait
        // at all. This compares the exact number.
        EXPECT_EQ(count_of(out.text(), error), c.error_lines) << c.hresult << "\n" << out.text();
    }
}

TEST_F(SpeechTest, JawsIsMissingSoEveryTextFallsBackToSapiKeepingItsInterrupt) {
    ASSERT_TRUE(speech::set_screen_reader("JAWS"));
    const std::string out = console_of([&] {
        speech::sayit("j1", true);
        speech::sayit("j2", false);
    });
    const std::string line =
        "[JAWS] Speech error: (-2147221005, 'Invalid class string', None, None), falling back to SAPI\n";
    // The failure is printed for both texts, unlike the missing NVDA library, whose fallback line
    // comes once.
    EXPECT_EQ(out, "[SAY] j1\n" + line + "[SAY] j2\n" + line);
    await_sapi_speaks(2);
    // The JAWS fallback passes the caller's interrupt on, 3 for the first text and 1 for the
    // second. The NVDA fallback always asks for 3.
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"speak 3 'j1'", "speak 1 'j2'"}));
}

// ---- Outcomes ----

// A line that tells the player what happened is heard whole: the first line after it that would cut it
// off is queued behind it instead, and that ends the hold. So in every mode whose lines reach SAPI.
TEST_F(SpeechTest, AnOutcomeIsQueuedBehindNotCutOffByTheLineAfterIt) {
    using Said = std::pair<std::string, bool>;  // (text, interrupt); "!" before a text: an outcome
    struct Case {
        const char* what;
        const char* mode;
        std::vector<Said> calls;
        std::vector<std::string> speaks;  // what SAPI was asked, in order
    };
    // In the second row "Conflict two." is queued (1) behind the first outcome, and as an outcome
    // it starts a hold of its own. That hold makes "Front lawn" 1 as well and is used up by it, so
    // "Kitchen" is back at 3. In the third row "queued" does not interrupt anyway, so the hold
    // passes it by and is spent on "menu". In the NVDA rows the fallback turns even a
    // non-interrupting text into an interrupting one, so "menu" uses up the hold and "row" gets 3.
    const std::vector<Case> cases = {
        {"the next screen's opening line waits, the line after it interrupts again", "SAPI",
         {{"!Could not enter.", true}, {"Character select.", true}, {"Play Ann", true}},
         {"speak 3 'Could not enter.'", "speak 1 'Character select.'", "speak 3 'Play Ann'"}},
        {"a further outcome waits too, and holds in its turn", "SAPI",
         {{"!Conflict one.", true}, {"!Conflict two.", true}, {"Front lawn", true}, {"Kitchen", true}},
         {"speak 3 'Conflict one.'", "speak 1 'Conflict two.'", "speak 1 'Front lawn'", "speak 3 'Kitchen'"}},
        {"a queued line in between leaves the hold to the next interrupting one", "SAPI",
         {{"!Saved.", true}, {"queued", false}, {"menu", true}, {"row", true}},
         {"speak 3 'Saved.'", "speak 1 'queued'", "speak 1 'menu'", "speak 3 'row'"}},
        {"a warning of its own cuts nothing off and is not cut off", "SAPI",
         {{"Front lawn", true}, {"!3D audio is unavailable.", false}, {"Kitchen", true}},
         {"speak 3 'Front lawn'", "speak 1 '3D audio is unavailable.'", "speak 1 'Kitchen'"}},
        {"JAWS missing: its SAPI fallback keeps the hold", "JAWS",
         {{"!Failed.", true}, {"menu", true}},
         {"speak 3 'Failed.'", "speak 1 'menu'"}},
        {"NVDA missing: its fallback, which always interrupts, keeps the hold", "NVDA",
         {{"!Failed.", true}, {"menu", false}, {"row", false}},
         {"speak 3 'Failed.'", "speak 1 'menu'", "speak 3 'row'"}},
        {"NVDA without interrupting, missing: the same", "NVDA11",
         {{"!Failed.", true}, {"menu", true}},
         {"speak 3 'Failed.'", "speak 1 'menu'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A hold left by the previous case would queue the first line of this one, so each case
        // starts with a new unit.
        speech::detail::reset_unit();
        fs::remove(sapi_log());
        ASSERT_TRUE(speech::set_screen_reader(c.mode));
        // The output is captured only to keep the echoes off the console; the result is not used.
        console_of([&] {
            for (const auto& [text, interrupt] : c.calls) {
                if (text.starts_with("!"))
                    speech::say_outcome(text.substr(1), interrupt);
                else
                    speech::sayit(text, interrupt);
            }
        });
        await_sapi_speaks(c.speaks.size());
        EXPECT_EQ(sapi_speaks(), c.speaks);
    }
}

TEST_F(SpeechTest, AnOutcomeEntersTheHistoryUnlessAskedNotTo) {
    speech::say_outcome("Language set to English.");
    speech::say_outcome("Saved.", true, false);
    // An empty text is not spoken, and it does not clear the hold that "Saved." has started:
    // "next" is still queued with 1. That is why three texts reach SAPI, not four.
    speech::say_outcome("");  // nothing to hold
    speech::sayit("next");
    EXPECT_EQ(mgr().message_history, (std::deque<std::string>{"next", "Language set to English."}));
    await_sapi_speaks(3);
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"speak 3 'Language set to English.'", "speak 1 'Saved.'",
                                                      "speak 1 'next'"}));
}

TEST_F(SpeechTest, StopSilencesAHeldOutcomeToo) {
    mgr().speak_outcome("Failed.");
    mgr().stop();
    mgr().speak("next");
    await_sapi_speaks(3);
    // Stopping is itself a speak request, an empty text with the interrupting flags, so it counts
    // as one of the three. It also ends the hold, and "next" interrupts again.
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"speak 3 'Failed.'", "speak 3 ''", "speak 3 'next'"}));
}

// With NVDA running, the line after an outcome is spoken without cancelling it first.
TEST_F(SpeechTest, NvdaDoesNotCancelAHeldOutcome) {
    plant_nvda(".");
    set_nvda_running(true);
    speech::set_screen_reader("NVDA");
    console_of([&] {
        speech::say_outcome("Failed.");
        speech::sayit("menu");
        speech::sayit("row");
    });
    // There is one "cancel" for the outcome and one for "row", but none before "menu", which is
    // the line that uses up the hold. NVDA is tested once because the test clock does not move.
    EXPECT_EQ(nvda_calls(), (std::vector<std::string>{"test", "cancel", "speak Failed.", "speak menu", "cancel",
                                                      "speak row"}));
}

// ---- NVDA ----

TEST_F(SpeechTest, NvdaLibraryIsFoundInTheProgramsFoldersButNeverInTheWorkingFolder) {
    struct Case {
        fs::path folder;
        const char* name;
    };
    const Case found[] = {
        {".", "nvdaControllerClient64.dll"},
        {".", "nvdaControllerClient32.dll"},
        {"_internal", "nvdaControllerClient64.dll"},
        {"_internal", "nvdaControllerClient32.dll"},
        {"_internal/systems", "nvdaControllerClient64.dll"},
        {"pf/NVDA", "nvdaControllerClient64.dll"},
        {"pf86/NVDA", "nvdaControllerClient64.dll"},
    };
    set_nvda_running(true);
    for (const auto& c : found) {
        // Makes the unit forget the library found in the previous round, so that it searches
        // again.
        speech::detail::reset_unit();
        const fs::path lib = plant_nvda(c.folder, c.name);
        speech::set_screen_reader("NVDA");
        const std::string out = console_of([&] { speech::sayit("hello", false); });
        EXPECT_EQ(out, "[SAY] hello\n[NVDA] Loaded DLL from: " +
                           (fs::path(config::APP_PATH) / c.folder.lexically_normal() / c.name).lexically_normal().string() +
                           "\n[fake-nvda] hello\n")
            << c.folder << " " << c.name;
        // Removed so that the next round has only its own copy; an earlier folder in the search
        // order would otherwise be found first.
        fs::remove(lib);
    }

    // Planted in the working folder only: not loaded.
    speech::detail::reset_unit();
    plant_nvda("cwd");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(dir_.path() / "cwd");
    speech::set_screen_reader("NVDA");
    const std::string out = console_of([&] {
        speech::sayit("one", false);
        speech::sayit("two", false);
    });
    // Put back before the checks, because the folder is deleted with the fixture and later tests
    // should not be left standing in it.
    fs::current_path(old_cwd);
    // The search is repeated for the second text, hence the second "DLL not found", while the
    // fallback is announced only the first time.
    EXPECT_EQ(out,
              "[SAY] one\n[NVDA] DLL not found\n[NVDA] No DLL loaded, falling back to SAPI\n"
              "[SAY] two\n[NVDA] DLL not found\n");
    await_sapi_speaks(2);
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"speak 3 'one'", "speak 3 'two'"})) << "fallbacks interrupt";
}

TEST_F(SpeechTest, AnNvdaFileThatIsNoLibraryIsReportedOnEveryText) {
    // The file has the right name but cannot be loaded as a library, which separates "found but
    // unusable" from "not found".
    dir_.write("nvdaControllerClient32.dll", "MZ this is a 32-bit Windows library");
    speech::set_screen_reader("NVDA");
    const std::string out = console_of([&] {
        speech::sayit("a", false);
        speech::sayit("b", false);
    });
    EXPECT_EQ(count_of(out, "[NVDA] Error loading DLL: "), 2u) << out;
    EXPECT_EQ(count_of(out, "[NVDA] No DLL loaded, falling back to SAPI\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[NVDA] DLL not found"), 0u) << "the search ends at the first file that exists";
    await_sapi_speaks(2);
    // A text of a single character goes to SAPI as a character, not as a line. The flags are 3
    // although the caller did not interrupt, because the NVDA fallback does.
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"char 3 'a'", "char 3 'b'"}));
}

TEST_F(SpeechTest, InterruptingNvdaCancelsThenWaitsFiftyMillisecondsAfterTheEcho) {
    plant_nvda(".");
    set_nvda_running(true);
    speech::set_screen_reader("NVDA");
    const std::string out = console_of([&] {
        speech::sayit("stop that", true);
        speech::sayit("queued", false);
    });
    const std::string lib = (dir_.path() / "nvdaControllerClient64.dll").string();
    // The echo comes first, before the library is even searched for, so the console shows the text
    // whatever the engine does.
    EXPECT_EQ(out, "[SAY] stop that\n[NVDA] Loaded DLL from: " + lib +
                       "\n[fake-nvda] stop that\n[SAY] queued\n[fake-nvda] queued\n");
    EXPECT_EQ(nvda_calls(), (std::vector<std::string>{"test", "cancel", "speak stop that", "speak queued"}));
    const auto raw = lines_of(tbtest::read_file(dir_.path() / "nvda.log"));
    // Cuts the stamp out of "cancel <ns>", whose number starts at index 7, and out of "speak <ns>
    // <text>", where it runs from index 6 to the next space. The stamps are real time written by
    // the library, since the test clock stands still here.
    const long long cancel_ns = std::stoll(raw[1].substr(7));
    const long long speak_ns = std::stoll(raw[2].substr(6, raw[2].find(' ', 6) - 6));
    EXPECT_GE(speak_ns - cancel_ns, 50'000'000) << "the gap after cancelling";
    EXPECT_TRUE(sapi_lines().empty());
}

TEST_F(SpeechTest, NvdaElevenNeverCancelsButItsSapiFallbackInterrupts) {
    plant_nvda(".");
    set_nvda_running(true);
    speech::set_screen_reader("NVDA11");
    speech::sayit("one", true);
    EXPECT_EQ(nvda_calls(), (std::vector<std::string>{"test", "speak one"}));

    set_nvda_running(false);
    // The earlier answer of "running" holds for five seconds, so the clock has to move before the
    // unit notices that NVDA is gone.
    now_ += 5.0;
    const std::string out = console_of([&] { speech::sayit("two", false); });
    EXPECT_EQ(out, "[SAY] two\n[NVDA] Not running, falling back to SAPI\n");
    await_sapi_speaks(1);
    EXPECT_EQ(sapi_speaks(), std::vector<std::string>{"speak 3 'two'"});
}

TEST_F(SpeechTest, NvdaIsTestedAgainOnlyAfterFiveSeconds) {
    plant_nvda(".");
    speech::set_screen_reader("NVDA");
    struct Step {
        double at;       // seconds after the start
        bool running;    // NVDA's state from this step on
        const char* console;  // what the text prints after its echo
        bool heard_by_nvda;
    };
    // An answer stands until five seconds after the test that gave it, with the limit itself
    // included: at 4.9 the old "not running" holds, at 5.0 NVDA is asked again. A line is printed
    // only when the answer changes, so the test at 16 is silent. Texts at 7.0 and 9.9 still go to
    // NVDA on the answer from 5.0.
    const Step steps[] = {
        {0.0, false, "[NVDA] Loaded DLL from: {lib}\n[NVDA] Not running, falling back to SAPI\n", false},
        {1.0, false, "", false},
        {4.9, true, "", false},          // NVDA has started; the old answer stands
        {5.0, true, "[NVDA] Now running\n", true},
        {7.0, false, "", true},          // NVDA has stopped: texts still go to it, unheard
        {9.9, false, "", true},
        {10.0, false, "[NVDA] Not running, falling back to SAPI\n", false},
        {16.0, false, "", false},        // tested again, still not running: no second line
    };
    const std::string lib = (dir_.path() / "nvdaControllerClient64.dll").string();
    std::size_t sapi_count = 0;
    int n = 0;
    for (const auto& s : steps) {
        // Set from the start each time and not added up, so no rounding gathers and the step at
        // 5.0 is exactly five seconds after the first.
        now_ = 1000.0 + s.at;
        set_nvda_running(s.running);
        const std::string text = "text " + std::to_string(++n);
        const std::string out = console_of([&] { speech::sayit(text, false); });
        std::string expected = s.console;
        if (auto p = expected.find("{lib}"); p != std::string::npos) expected.replace(p, 5, lib);
        if (s.heard_by_nvda) expected += "[fake-nvda] " + text + "\n";
        EXPECT_EQ(out, "[SAY] " + text + "\n" + expected) << "at " << s.at;
        // Counts the texts that fall back to SAPI: those at 0, 1, 4.9, 10 and 16 seconds, five in
        // all.
        if (!s.heard_by_nvda) ++sapi_count;
    }
    const auto calls = nvda_calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "test"), 4) << "tests at 0, 5, 10 and 16 s";
    await_sapi_speaks(sapi_count);
}

TEST_F(SpeechTest, TheInstalledNvdaIsLoadedOnceBeforeAnySpeech) {
    plant_nvda("pf/NVDA");
    set_nvda_running(true);
    const std::string out = console_of([&] {
        // The library has to be in place before this call, which loads it without printing
        // anything. The text after it then finds it loaded.
        speech::init_speech();
        speech::set_screen_reader("NVDA");
        speech::sayit("hi", false);
    });
    EXPECT_EQ(out, "[SAY] hi\n[fake-nvda] hi\n") << "no search, no loading line";
}

TEST_F(SpeechTest, TextsReachNvdaAsUtf16) {
    plant_nvda(".");
    set_nvda_running(true);
    speech::set_screen_reader("NVDA");
    // The clef lies outside the 16-bit range and needs two UTF-16 units, so a conversion that
    // handled one unit per character would damage it.
    speech::sayit("Zoë → 𝄞 ok", false);
    EXPECT_EQ(nvda_calls().back(), "speak Zoë → 𝄞 ok");
}

// ---- The unit's functions ----

TEST_F(SpeechTest, HistoryReviewSpeaksTheEntryAndItsPositionFromTheNewest) {
    for (const char* m : {"a", "b", "c"}) speech::sayit(m);
    struct Step {
        void (*op)();
        const char* spoken;
        int cursor;
    };
    // The cursor is an index with 0 for the newest, and the spoken number is that index plus 1.
    // "Previous" goes towards the newest and "next" towards the oldest. At either end the cursor
    // stays where it is and the entry is read again.
    const Step steps[] = {
        {speech::review_previous_message, "c. 1", 0},  // from -1 to the newest
        {speech::review_previous_message, "c. 1", 0},
        {speech::review_next_message, "b. 2", 1},
        {speech::review_next_message, "a. 3", 2},
        {speech::review_next_message, "a. 3", 2},
        {speech::review_first_message, "c. 1", 0},
        {speech::review_last_message, "a. 3", 2},
        {speech::review_previous_message, "b. 2", 1},
    };
    for (const auto& s : steps) {
        const std::string out = console_of(s.op);
        EXPECT_EQ(out, std::string("[SAY] ") + s.spoken + "\n");
        EXPECT_EQ(mgr().selected_message, s.cursor) << s.spoken;
    }
    EXPECT_EQ(mgr().message_history.size(), 3u) << "reviews enter no history";
    // New lines do not move the cursor: it now names an older entry.
    speech::sayit("d");
    // The cursor was at 1, which named "b". With "d" in front the history is d, c, b, a, so one
    // step on to index 2 reads "b" again, now as number 3.
    EXPECT_EQ(console_of(speech::review_next_message), "[SAY] b. 3\n");
}

TEST_F(SpeechTest, FirstReviewInEitherDirectionReadsTheNewest) {
    for (const char* m : {"old", "new"}) speech::note_chat(m);
    // From -1 a step towards older entries also lands on index 0, so the newest line is not
    // skipped.
    EXPECT_EQ(console_of(speech::review_next_chat), "[SAY] new. 1\n");
    EXPECT_EQ(console_of(speech::review_next_chat), "[SAY] old. 2\n");
    EXPECT_EQ(console_of(speech::review_next_chat), "[SAY] old. 2\n");
    EXPECT_EQ(console_of(speech::review_previous_chat), "[SAY] new. 1\n");
    EXPECT_EQ(mgr().selected_chat_message, 0);
    for (const char* m : {"x", "y"}) speech::sayit(m);
    // The chat and message cursors are separate: the steps through the chat have not moved this
    // one from -1.
    EXPECT_EQ(console_of(speech::review_next_message), "[SAY] y. 1\n");
}

TEST_F(SpeechTest, EmptyHistoriesSaySoAndKeepTheCursor) {
    EXPECT_EQ(console_of(speech::review_previous_message), "[SAY] No message history.\n");
    EXPECT_EQ(console_of(speech::review_last_message), "[SAY] No message history.\n");
    EXPECT_EQ(console_of(speech::review_next_chat), "[SAY] No chat history.\n");
    EXPECT_EQ(mgr().selected_message, -1);
    EXPECT_EQ(mgr().selected_chat_message, -1);
    // The notice itself stays out of the history. If it were entered, the next review would read
    // it back.
    EXPECT_TRUE(mgr().message_history.empty());
}

TEST_F(SpeechTest, AFullHistoryReviewsTheOldestAsFifty) {
    for (int i = 0; i < 60; ++i) speech::sayit("m" + std::to_string(i));
    // Of m0 to m59 the newest fifty are m59 to m10, so the oldest one left is m10 at position 50.
    EXPECT_EQ(console_of(speech::review_last_message), "[SAY] m10. 50\n");
}

TEST_F(SpeechTest, NoteChatIsKeptAndLoggedButNotSpoken) {
    const std::string out = console_of([] {
        speech::note_chat("");
        speech::note_chat("radio: quiet line");
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(mgr().chat_history, std::deque<std::string>{"radio: quiet line"});
    EXPECT_NE(tbtest::read_file(dir_.path() / "Chatlog.txt").find("] radio: quiet line\n"), std::string::npos);
    // Not even a "create" line is there: noting a chat line does not touch the speech engine.
    EXPECT_TRUE(sapi_lines().empty());
}

TEST_F(SpeechTest, TheChatLogGetsOneHeaderPerRun) {
    const std::regex header(R"(Game started at \d\d:\d\d:\d\d on (\d\d)-(\d\d)-(\d{4}))");
    const std::regex entry(R"(\[\d\d:\d\d:\d\d\] (.*))");
    speech::log_chat_line("");
    EXPECT_FALSE(fs::exists(dir_.path() / "Chatlog.txt")) << "a run without chat leaves no file";
    speech::log_chat_line("one");
    speech::log_chat_line("two");
    // Clears the unit's memory that the header has been written, while the file stays. The next
    // line therefore adds a second header to the same file.
    speech::detail::reset_unit();  // the next run
    speech::log_chat_line("three");
    const auto log = lines_of(tbtest::read_file(dir_.path() / "Chatlog.txt"));
    ASSERT_EQ(log.size(), 7u);
    // What each line of the file should be. An empty line comes before both headers, the first
    // included.
    const char* kinds[] = {"", "header", "one", "two", "", "header", "three"};
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::smatch m;
        if (std::string(kinds[i]).empty()) {
            EXPECT_EQ(log[i], "") << i;
        } else if (std::string(kinds[i]) == "header") {
            ASSERT_TRUE(std::regex_match(log[i], m, header)) << log[i];
            EXPECT_GE(std::stoi(m[1]), 1);
            EXPECT_LE(std::stoi(m[1]), 12) << "month first";
        } else {
            ASSERT_TRUE(std::regex_match(log[i], m, entry)) << log[i];
            EXPECT_EQ(m[1], kinds[i]);
        }
    }
}

TEST_F(SpeechTest, AChatLogThatCannotBeWrittenTriesTheHeaderAgain) {
    // A copy, because the next call changes APP_PATH.
    const std::string good = config::APP_PATH;
    config::init((dir_.path() / "missing-folder").string());
    speech::log_chat_line("lost");
    config::init(good);
    speech::log_chat_line("kept");
    const auto log = lines_of(tbtest::read_file(dir_.path() / "Chatlog.txt"));
    // The header counts as written only once it has reached the file. The failed attempt leaves
    // that open, so the next line brings the empty line and the header along; "lost" itself is not
    // written later.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[1].starts_with("Game started at ")) << log[1];
    EXPECT_TRUE(log[2].ends_with("] kept")) << log[2];
}

TEST_F(SpeechTest, TypedCharactersEchoAsTheSettingSays) {
    struct Case {
        int echo_typed;
        const char* mode;
        bool spoken;
    };
    // Setting 0 echoes only in SAPI mode, 1 in each of the modes tried and 2 in none. A number
    // outside these, here 7, behaves like 0.
    const Case cases[] = {
        {0, "SAPI", true},  {0, "NVDA", false}, {0, "NVDA11", false}, {0, "JAWS", false},
        {1, "SAPI", true},  {1, "NVDA", true},  {1, "JAWS", true},    {2, "SAPI", false},
        {2, "JAWS", false}, {7, "SAPI", true},  {7, "NVDA", false},
    };
    for (const auto& c : cases) {
        gs->echo_typed = c.echo_typed;
        speech::set_screen_reader(c.mode);
        const std::string out = console_of([] { speech::say_typed_char("q"); });
        // Only the beginning is compared, since messages about a missing engine may follow the
        // echo.
        EXPECT_EQ(out.starts_with("[SAY] q\n"), c.spoken) << c.echo_typed << " " << c.mode << ": " << out;
    }
    EXPECT_TRUE(mgr().message_history.empty()) << "echoes enter no history";
}

// With the default echo setting and speech mode, every typed character reaches the speech engine as a
// character, which it names (a space and punctuation too), interrupting what was being said.
TEST_F(SpeechTest, TypedCharactersReachTheSpeechEngineAsCharacters) {
    ASSERT_EQ(gs->echo_typed, 0);
    ASSERT_EQ(speech::current_screen_reader(), "SAPI");
    for (const char* ch : {"a", " ", ".", "?", "é", "b"}) speech::say_typed_char(ch);
    await_sapi_speaks(6);
    // "é" takes two bytes but is one character, so it must arrive as "char" and not as a line.
    EXPECT_EQ(sapi_speaks(), (std::vector<std::string>{"char 3 'a'", "char 3 ' '", "char 3 '.'", "char 3 '?'",
                                                      "char 3 'é'", "char 3 'b'"}));
}

TEST_F(SpeechTest, ModesAreSetByNameAndCycled) {
    // Spaces around the name and its case do not matter. An unknown or empty name is refused and
    // leaves the mode as it was.
    EXPECT_TRUE(speech::set_screen_reader("  nvda11 "));
    EXPECT_EQ(speech::current_screen_reader(), "NVDA11");
    EXPECT_EQ(gs->sapi, 2);
    EXPECT_FALSE(speech::set_screen_reader("Orca"));
    EXPECT_FALSE(speech::set_screen_reader(""));
    EXPECT_EQ(speech::current_screen_reader(), "NVDA11");
    // Starting from NVDA11, four steps go once round and end there again. The game state's copy of
    // the index has to follow at each step, as it does when a mode is set by name.
    const char* order[] = {"JAWS", "SAPI", "NVDA", "NVDA11"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(speech::cycle_screen_reader(), order[i]);
        EXPECT_EQ(gs->sapi, mgr().current_mode_index);
    }
}

TEST_F(SpeechTest, SapiVolumeIsHeldWithinFiveToAHundred) {
    struct Case {
        long long in;
        int out;
    };
    // The value is pulled to the nearer bound, not refused: 3 becomes 5 and 250 becomes 100. The
    // call returns what was stored, so a caller can announce the real volume.
    for (const Case c : {Case{3, 5}, Case{5, 5}, Case{60, 60}, Case{100, 100}, Case{250, 100}, Case{-40, 5}}) {
        EXPECT_EQ(speech::set_sapi_volume(c.in), c.out) << c.in;
        EXPECT_EQ(speech::current_sapi_volume(), c.out) << c.in;
    }
}

TEST_F(SpeechTest, ToggleAnnouncesTheNewModeThroughItAndSavesIt) {
    set_nvda_running(true);
    plant_nvda(".");
    struct Step {
        const char* from;
        const char* to;
        const char* spoken;
    };
    // What is spoken is not always the mode's name: NVDA11 is announced as "NVDA, no interrupt"
    // but saved as NVDA11.
    const Step steps[] = {{"JAWS", "SAPI", "SAPI"}, {"SAPI", "NVDA", "NVDA"}, {"NVDA", "NVDA11", "NVDA, no interrupt"}};
    for (const auto& s : steps) {
        speech::set_screen_reader(s.from);
        std::string result;
        const std::string out = console_of([&] { result = speech::toggle_screen_reader(); });
        EXPECT_EQ(result, s.to);
        EXPECT_TRUE(out.starts_with(std::string("[SAY] ") + s.spoken + "\n")) << out;
        const std::string saved = tbtest::read_saved(dir_.path() / "progress.ini");
        // The line breaks on both sides make this match the whole line; without the last one
        // "NVDA" would also be found in "NVDA11".
        EXPECT_NE(saved.find(std::string("\nScreen reader: ") + s.to + "\n"), std::string::npos) << saved;
    }
    EXPECT_EQ(nvda_calls().back(), "speak NVDA, no interrupt") << "heard through the new mode";
    EXPECT_TRUE(mgr().message_history.empty());

    // Without the settings file connected the switch still speaks, and the mode holds for this run only.
    speech::connect_settings_save(nullptr);
    const std::string before = tbtest::read_saved(dir_.path() / "progress.ini");
    EXPECT_TRUE(console_of([] { EXPECT_EQ(speech::toggle_screen_reader(), "JAWS"); }).starts_with("[SAY] JAWS\n"));
    // The last toggle changed the mode to JAWS, but the file still holds what it held before.
    EXPECT_EQ(tbtest::read_saved(dir_.path() / "progress.ini"), before);
}

// A static object, because the functions in the sound table below capture nothing and need a place
// they can reach. It keeps its state between calls, so the test clears it first and makes it
// available again at the end.
tbtest::RecordingSoundManager& recording_sounds() {
    static tbtest::RecordingSoundManager m;
    return m;
}

TEST_F(SpeechTest, ToggleCuesTheNewModeAtTheMenuVolumeWhenTheMixerRuns) {
    // Static because the registry is given its address. Only one cue exists here: any path without
    // "/Menu/NVDA.ogg" gives an empty result, and NVDA11 has no cue for that reason.
    static const sound::Api fake = tbtest::quiet_rest(sound::Api{
        .get_sound_manager = [] () -> sound::SoundManager& { return recording_sounds(); },
        .find_sound = [](const std::string& path) { return path.find("/Menu/NVDA.ogg") != std::string::npos ? path : std::string(); },
        .menu_scale = [] { return 0.7; },
    });
    registry_.add("sound", &fake);
    recording_sounds().played.clear();
    speech::set_screen_reader("SAPI");
    console_of([] { speech::toggle_screen_reader(); });  // to NVDA: its cue exists
    console_of([] { speech::toggle_screen_reader(); });  // to NVDA11: no cue in the pack, nothing plays
    ASSERT_EQ(recording_sounds().played.size(), 1u);
    EXPECT_EQ(recording_sounds().played[0].file, config::SOUND_PATH + "/Menu/NVDA.ogg");
    EXPECT_EQ(recording_sounds().played[0].volume, 0.7);

    recording_sounds().available = false;  // no device: no cue, the switch goes on
    // A result of 0 means that the output starts with this text: the switch is made and announced
    // without a cue.
    EXPECT_EQ(console_of([] { speech::toggle_screen_reader(); }).rfind("[SAY] JAWS", 0), 0u);
    EXPECT_EQ(recording_sounds().played.size(), 1u);
    recording_sounds().available = true;
}

TEST_F(SpeechTest, RateStepsWithinItsBounds) {
    const std::string out = console_of([&] {
        mgr().increase_rate();
        for (int i = 0; i < 10; ++i) mgr().increase_rate();
    });
    EXPECT_EQ(mgr().sapi_rate.load(), 10);
    // The rate starts at 4 and reaches 10 in six steps. The other five of the eleven calls change
    // nothing and say nothing.
    EXPECT_EQ(count_of(out, "[SAY] Rate "), 6u);
    EXPECT_EQ(mgr().message_history.front(), "Rate 10");
    mgr().sapi_rate = -10;
    mgr().decrease_rate();
    EXPECT_EQ(mgr().sapi_rate.load(), -10);
}

TEST_F(SpeechTest, InitSpeechStartsAFreshManager) {
    speech::set_screen_reader("JAWS");
    speech::set_sapi_volume(20);
    speech::sayit("old");
    // The settings and history made above must not carry over: the mode is SAPI again, the volume
    // 100 and the rate 4.
    auto& fresh = speech::init_speech();
    EXPECT_EQ(&fresh, &speech::get_speech_manager());
    EXPECT_EQ(fresh.current_mode(), "SAPI");
    EXPECT_EQ(fresh.sapi_volume.load(), 100);
    EXPECT_EQ(fresh.sapi_rate.load(), 4);
    EXPECT_TRUE(fresh.message_history.empty());
}

TEST(SpeechText, FirstCharactersCountCodePoints) {
    // "hé" is two characters but three bytes, so cutting by bytes would split the "é".
    EXPECT_EQ(speech::detail::first_chars("héllo", 2), "hé");
    EXPECT_EQ(speech::detail::first_chars("ab", 5), "ab");
    // The literal is in two parts because "b" and "c" are hex digits and would otherwise be read
    // as part of the escape. A byte that is not valid UTF-8 counts as one character and is kept as
    // it is.
    EXPECT_EQ(speech::detail::first_chars("a\xFF" "bc", 2), "a\xFF");
    EXPECT_EQ(speech::detail::first_chars("𝄞x", 1), "𝄞");
}

}  // namespace
