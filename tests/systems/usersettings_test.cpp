/*
 * Checks how game settings travel between the text file progress.ini and memory. Loading turns
 * 'Label: value' lines into fields of the state behind gs, or into the mode and volume held by the
 * speech code; saving writes the whole list of rows back. State and speech are separate, so a test
 * that imitates a fresh start has to reset both. A failed write is reported by file_writer from
 * its own thread, not to the caller of save.
 */
#include "systems/usersettings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "config.h"
#include "platform/sapi.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/saved_files.h"
#include "systems/file_writer.h"
#include "systems/speech.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;

// The file as a save writes it from the start values.
const std::string DEFAULT_FILE =
    "// Tarrowby 2 settings - changed from the in-game menu (Escape).\n"
    "// 'Label: value' per line; lines without a colon are comments.\n"
    "\n"
    "Mouse sensitivity: 100\n"
    "Turn speed: 135\n"
    "Left panning limit: -1500\n"
    "Right panning limit: 1500\n"
    "Hearing balance: 0\n"
    "Lock view to north: off\n"
    "Graphics contrast: 0\n"
    "Loot size: 1\n"
    "Favorite weapon 1: \n"
    "Favorite weapon 2: \n"
    "Echo typed characters: 0\n"
    "Language: en\n"
    "Radio mode: 0\n"
    "Player voice: 1\n"
    "Music volume: 0.2\n"
    "HRTF 3D audio: off\n"
    "HRTF profile: \n"
    "Tracker ping rate: 5\n"
    "Speak zones: 1\n"
    "Voice chatter: 1\n"
    "Player footstep volume: 100\n"
    "Own footstep volume: 100\n"
    "Zombie footstep volume: 100\n"
    "Zombie attack volume: 100\n"
    "Ambient sound volume: 10\n"
    "Menu sound volume: 70\n"
    "Rumble: on\n"
    "Rumble intensity: 70\n"
    "Rumble on weapons: 1\n"
    "Rumble on movement: 1\n"
    "Rumble on feedback: 1\n"
    "Screen reader: SAPI\n"
    "SAPI volume: 100\n";

class SettingsTest : public tbtest::StateTest {
protected:
    // config::init makes load() and save() without a path use the temporary folder. Speech is
    // reset because its mode and volume live outside the game state and would carry over from the
    // test before.
    void SetUp() override {
        StateTest::SetUp();
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        speech::detail::reset_unit();
    }
    void TearDown() override {
        speech::detail::reset_unit();
        StateTest::TearDown();
    }
    fs::path ini() const { return dir_.path() / "progress.ini"; }
    // Does not reset the state: a caller that expects start values assigns state_ first.
    std::string load_text(const std::string& content) {
        dir_.write("progress.ini", content);
        usersettings::load();
        return content;
    }

    tbtest::TempDir dir_;
};

TEST_F(SettingsTest, NoFileKeepsEveryValueAndTheFirstSaveWritesIt) {
    usersettings::load();
    EXPECT_EQ(gs->turnspeed, 135);
    EXPECT_FALSE(fs::exists(ini())) << "load never writes";
    usersettings::save();
    EXPECT_EQ(tbtest::read_saved(ini()), DEFAULT_FILE);
}

TEST_F(SettingsTest, LinesAreReadLeniently) {
    // The field is a function because it has to be read after the load; giving text back lets one
    // table hold numbers, switches and strings.
    struct Case {
        const char* line;
        std::function<std::string()> field;
        std::string expected;
    };
    // Each helper keeps a pointer to a member and applies it to gs only when called. Fractions
    // pass through repr, which shows a whole value as 1.0, unlike the 1 that a save writes.
    const auto i = [](int GameState::*m) { return [m] { return std::to_string(gs->*m); }; };
    const auto d = [](double GameState::*m) { return [m] { return text::repr(gs->*m); }; };
    const auto b = [](bool GameState::*m) { return [m] { return std::string(gs->*m ? "on" : "off"); }; };
    const auto s = [](std::string GameState::*m) { return [m] { return gs->*m; }; };
    // Numbers are held to the range of their row: a turn speed of 1000 becomes 360, and 10 becomes
    // 30. Integer rows round a half to the even neighbour, so 150.5 gives 150 and 151.5 gives 152.
    // Infinity splits the two kinds: integer rows refuse it and keep the start value, also when
    // 1e400 overflows to it, while fraction rows take the nearest limit. A switch given an unknown
    // word such as 'enabled' turns off, even if it started on. Only the first colon divides a
    // line, and broken UTF-8 becomes U+FFFD.
    const Case cases[] = {
        {"Turn speed: 200", i(&GameState::turnspeed), "200"},
        {"Turn speed: 1000", i(&GameState::turnspeed), "360"},
        {"Turn speed: 10", i(&GameState::turnspeed), "30"},
        {"Mouse sensitivity: 150.5", i(&GameState::mousesensitivity), "150"},
        {"Mouse sensitivity: 151.5", i(&GameState::mousesensitivity), "152"},
        {"Mouse sensitivity: 1.5e2", i(&GameState::mousesensitivity), "150"},
        {"Mouse sensitivity: 150abc", i(&GameState::mousesensitivity), "100"},
        {"Mouse sensitivity: 1_50", i(&GameState::mousesensitivity), "150"},
        {"Mouse sensitivity: 0x96", i(&GameState::mousesensitivity), "100"},
        {"Mouse sensitivity: 1__50", i(&GameState::mousesensitivity), "100"},
        {"Mouse sensitivity:", i(&GameState::mousesensitivity), "100"},
        {"Turn speed: fast", i(&GameState::turnspeed), "135"},
        {"Turn speed: inf", i(&GameState::turnspeed), "135"},
        {"Turn speed: -Infinity", i(&GameState::turnspeed), "135"},
        {"Turn speed: nan", i(&GameState::turnspeed), "135"},
        {"Turn speed: 1e400", i(&GameState::turnspeed), "135"},
        {"Turn speed: 1e300", i(&GameState::turnspeed), "360"},
        {"  turn SPEED  : 200", i(&GameState::turnspeed), "200"},
        {"Turn speed : +.5e3", i(&GameState::turnspeed), "360"},
        {"Left panning limit: -20000", i(&GameState::maxleft), "-10000"},
        {"Left panning limit: -2.5", i(&GameState::maxleft), "-2"},
        {"Hearing balance: 0.7", d(&GameState::earbalance), "0.5"},
        {"Hearing balance: -0.125", d(&GameState::earbalance), "-0.125"},
        {"Hearing balance: inf", d(&GameState::earbalance), "0.5"},
        {"Hearing balance: -Infinity", d(&GameState::earbalance), "-0.5"},
        {"Music volume: 1e400", d(&GameState::musicvolume), "1.0"},
        {"Hearing balance: nan", d(&GameState::earbalance), "0.0"},
        {"Hearing balance: 1.", d(&GameState::earbalance), "0.5"},
        {"Music volume: 1e-1", d(&GameState::musicvolume), "0.1"},
        {"Music volume: -3", d(&GameState::musicvolume), "0.0"},
        {"Music volume: .", d(&GameState::musicvolume), "0.2"},
        {"Rumble: YES", b(&GameState::rumble_enabled), "on"},
        {"Rumble: enabled", b(&GameState::rumble_enabled), "off"},
        {"Rumble:", b(&GameState::rumble_enabled), "off"},
        {"Lock view to north:  True ", b(&GameState::view_north_up), "on"},
        {"Lock view to north: 1", b(&GameState::view_north_up), "on"},
        {"Lock view to north: on", b(&GameState::view_north_up), "on"},
        {"HRTF 3D audio: 2", b(&GameState::hrtf_enabled), "off"},
        {"Language: PT", s(&GameState::language), "PT"},
        {"Favorite weapon 1:   AK-47  ", s(&GameState::fav_weapon1), "AK-47"},
        {"HRTF profile: set: two", s(&GameState::hrtf_profile), "set: two"},
        {"Favorite weapon 2: bad\xFF" "byte", s(&GameState::fav_weapon2), "bad\xEF\xBF\xBD" "byte"},
        {"Favorite weapon 2: cut\xE2\x82", s(&GameState::fav_weapon2), "cut\xEF\xBF\xBD"},
        {"Player voice: 0", i(&GameState::myvoice), "1"},
        {"Echo typed characters: 2", i(&GameState::echo_typed), "2"},
        {"Unknown label: 5", i(&GameState::turnspeed), "135"},
        {"Turn speed 200", i(&GameState::turnspeed), "135"},
        {"// Turn speed: 200", i(&GameState::turnspeed), "135"},
    };
    for (const auto& c : cases) {
        // Without a fresh state a refused value would show what an earlier row left: 'Turn speed:
        // fast' could find 30 instead of 135.
        state_ = GameState{};
        load_text(std::string(c.line) + "\n");
        EXPECT_EQ(c.field(), c.expected) << c.line;
    }
}

TEST_F(SettingsTest, LineEndsTheLaterLineAndTheByteOrderMark) {
    // Mixes a lone CR, CRLF and LF as line ends. Turn speed comes twice, and the later 120
    // replaces 100.
    load_text("Turn speed: 100\rMouse sensitivity: 50\r\nTurn speed: 120\nLoot size: 3");
    EXPECT_EQ(gs->turnspeed, 120);
    EXPECT_EQ(gs->mousesensitivity, 50);
    EXPECT_EQ(gs->lootsize, 3) << "no final line end";
    state_ = GameState{};
    load_text("\xEF\xBB\xBFTurn speed: 100\nLoot size: 2\n");
    EXPECT_EQ(gs->turnspeed, 135) << "the mark is part of the first label";
    EXPECT_EQ(gs->lootsize, 2);
}

TEST_F(SettingsTest, SpeechLinesGoToTheSpeechManager) {
    struct Case {
        const char* text;
        const char* mode;
        int volume;
    };
    // Modes match in any case and without outer spaces, but read back in the manager's own
    // spelling; the unknown Orca leaves SAPI. A volume of 2 is raised to 5, and halves go to the
    // even neighbour: 50.5 gives 50, 51.5 gives 52.
    const Case cases[] = {
        {"Screen reader: nvda11\nSAPI volume: 2\n", "NVDA11", 5},
        {"Screen reader:  JAWS \nSAPI volume: 50.5\n", "JAWS", 50},
        {"Screen reader: Orca\nSAPI volume: 51.5\n", "SAPI", 52},
        {"SAPI volume: loud\n", "SAPI", 100},
        {"SAPI volume: inf\n", "SAPI", 100},
        {"SAPI volume: 1e9\n", "SAPI", 100},
    };
    for (const auto& c : cases) {
        // Puts the manager back to SAPI at 100, which resetting state_ does not do; the fourth row
        // would otherwise start from the 52 of the third.
        speech::init_speech();
        state_ = GameState{};
        load_text(c.text);
        EXPECT_EQ(speech::current_screen_reader(), c.mode) << c.text;
        EXPECT_EQ(speech::current_sapi_volume(), c.volume) << c.text;
        EXPECT_EQ(gs->sapi, speech::get_speech_manager().current_mode_index) << c.text;
    }
}

TEST_F(SettingsTest, SaveWritesEveryRowFormatted) {
    gs->musicvolume = 1.0;
    gs->earbalance = -0.125;
    gs->view_north_up = true;
    gs->rumble_enabled = false;
    gs->fav_weapon1 = "Shotgun";
    gs->language = "pt";
    gs->turnspeed = 200;
    speech::set_screen_reader("NVDA11");
    speech::set_sapi_volume(35);
    // Makes the save meet an existing file, which it has to replace as a whole, not extend.
    dir_.write("progress.ini", "// my own note\nOld label: 1\n");
    usersettings::save();
    std::string expected = DEFAULT_FILE;
    // The expected text is the default file with nine rows exchanged, so the order and the
    // untouched rows are checked too. The colon in 'Rumble: on' keeps it apart from 'Rumble on
    // weapons'.
    for (auto [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Music volume: 0.2", "Music volume: 1"},
             {"Hearing balance: 0\n", "Hearing balance: -0.125\n"},
             {"Lock view to north: off", "Lock view to north: on"},
             {"Rumble: on", "Rumble: off"},
             {"Favorite weapon 1: \n", "Favorite weapon 1: Shotgun\n"},
             {"Language: en", "Language: pt"},
             {"Turn speed: 135", "Turn speed: 200"},
             {"Screen reader: SAPI", "Screen reader: NVDA11"},
             {"SAPI volume: 100", "SAPI volume: 35"}}) {
        const auto p = expected.find(from);
        ASSERT_NE(p, std::string::npos) << from;
        expected.replace(p, std::string(from).size(), to);
    }
    EXPECT_EQ(tbtest::read_saved(ini()), expected) << "hand-added lines are not kept";
}

TEST_F(SettingsTest, FractionsAreWrittenWithAtMostThreeDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    // Trailing zeros and a bare point are dropped, so 1.0 becomes 1. Saving does not apply the
    // limits of loading: -0.0001 lies below the lowest music volume, yet it is only rounded, and
    // its sign stays in '-0'.
    const Case cases[] = {{0.2, "0.2"},   {1.0, "1"},     {0.0, "0"},       {0.25, "0.25"},
                          {0.1235, "0.123"}, {-0.0001, "-0"}, {0.30000000000000004, "0.3"}};
    for (const auto& c : cases) {
        gs->musicvolume = c.value;
        usersettings::save();
        // The line ends on both sides make the match cover the whole row; without the last one,
        // 0.2 would also be found in 0.25.
        EXPECT_NE(tbtest::read_saved(ini()).find(std::string("\nMusic volume: ") + c.text + "\n"), std::string::npos)
            << c.value;
    }
}

TEST_F(SettingsTest, SpeechModeAndVolumeSurviveASaveAndALoad) {
    speech::set_screen_reader("JAWS");
    speech::set_sapi_volume(40);
    gs->turnspeed = 250;
    gs->language = "pt";
    usersettings::save();
    speech::init_speech();  // start-up replaces the manager: SAPI, 100
    state_ = GameState{};
    // Proves that the restart wiped the mode; otherwise the checks below could pass on the old
    // manager even if load did nothing.
    ASSERT_EQ(speech::current_screen_reader(), "SAPI");
    usersettings::load();
    EXPECT_EQ(speech::current_screen_reader(), "JAWS");
    EXPECT_EQ(speech::current_sapi_volume(), 40);
    EXPECT_EQ(gs->sapi, 3);
    EXPECT_EQ(gs->turnspeed, 250);
    EXPECT_EQ(gs->language, "pt");
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndChangesNothing) {
    const std::string path = (dir_.path() / "no-such-folder" / "progress.ini").string();
    ::testing::internal::CaptureStdout();
    // The parent folder does not exist and save does not create it. The flush has to come before
    // the captured text is taken, or the message might still be missing from it.
    usersettings::save(path);
    file_writer::flush_all();  // the writer's thread says it
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[settings] could not write " + path + ": [Errno 2] No such file or directory: '" + path + "'\n");
    EXPECT_EQ(gs->turnspeed, 135);
}

TEST_F(SettingsTest, ASaveThatFailsLeavesTheOldFileWhole) {
    const std::string path = (dir_.path() / "progress.ini").string();
    gs->turnspeed = 250;
    usersettings::save(path);
    const std::string saved = tbtest::read_saved(path);
    ASSERT_NE(saved.find("Turn speed: 250\n"), std::string::npos) << saved;
    gs->turnspeed = 300;
    // 250 and 300 have the same number of digits, so both files are equally long and a limit of
    // half that length stops the second write partway.
    const int status = tbtest::run_with_file_size_limit(
        saved.size() / 2, [](const std::string& p) {
            // The flush belongs inside the limited call, so that the write is finished while the
            // limit holds.
            usersettings::save(p);
            file_writer::flush_all();
        }, path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tbtest::read_saved(path), saved) << "cut short, the next start would use the defaults";
    // Lists the whole folder, so a partly written helper file left behind by the failed save would
    // fail the test.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"progress.ini"});
}

TEST_F(SettingsTest, AnotherPathCanBeNamed) {
    const std::string path = (dir_.path() / "other.ini").string();
    gs->lootsize = 3;
    usersettings::save(path);
    EXPECT_FALSE(fs::exists(ini()));
    // Loot size starts at 1, so the 3 below can only come from other.ini.
    state_ = GameState{};
    usersettings::load(path);
    EXPECT_EQ(gs->lootsize, 3);
}

}  // namespace
