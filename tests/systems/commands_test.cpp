// The client's slash commands: recognising a line, every command's spoken answer and the value it leaves
// in the game state and in the settings file, the lines sent on as chat, and the catalogue. Speech is
// real (recorded, read from its "[SAY]" echo); the settings file, the bindings and the volume rules are
// real files in the test's folder; the weapons are a fake table that logs its calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/fixtures.h"
#include "support/game_fakes.h"
#include "systems/commands.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/speech.h"
#include "systems/tracker.h"
#include "systems/volume_overrides.h"

namespace {

struct Said {
    std::string text;
    bool interrupt;
    bool history;
};

// Fixture for the command tests. A line goes in through run() or said(), and the results are read
// back from three places: the captured "[SAY]" echo, the game state behind gs, and the settings
// file through saved(). The units reset here keep their state outside the fixture, so they are put
// back both before and after each test.
class CommandsTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        speech::detail::reset_unit();
        i18n::detail::reset();
        // The fake table appends the weapons' calls to calls_, which the tests compare as text,
        // such as "weapons::equip_weapon 3".
        tbtest::FakeModules::install(registry_, calls_);
        // /draw equips through the weapons as the program connects them (here the fake table).
        commands::connect_weapons(&weapons::equip_weapon);
        tracker::detail::reset();
        volume_overrides::load_volume_overrides();
    }
    // The same resets as in SetUp, with the base class last because it was set up first. The
    // weapons are disconnected so that no pointer stays connected after the test. Loading the
    // volume rules again drops those that a command added for the run.
    void TearDown() override {
        commands::connect_weapons(nullptr);
        tracker::detail::reset();
        i18n::detail::reset();
        speech::detail::reset_unit();
        volume_overrides::load_volume_overrides();
        HeadlessTest::TearDown();
    }

    // Runs one line without the game object; the lines spoken meanwhile.
    std::vector<std::string> run(const std::string& line, bool expect_taken = true) {
        ::testing::internal::CaptureStdout();
        // The return value tells whether the line was taken as a command. False means that the
        // line goes on as chat.
        const bool taken = commands::handle_local_command_without_game(line);
        std::istringstream out(::testing::internal::GetCapturedStdout());
        // Checked after the capture has ended, so that a failure message reaches the real output
        // instead of the captured text. It is an EXPECT, so the spoken lines are still returned to
        // the caller.
        EXPECT_EQ(taken, expect_taken) << line;
        std::vector<std::string> lines;
        // "[SAY] " is six characters long, so substr(6) leaves the bare sentence. Other output is
        // passed over and the spoken order is kept.
        for (std::string l; std::getline(out, l);)
            if (l.starts_with("[SAY] ")) lines.push_back(l.substr(6));
        return lines;
    }
    // Joins the spoken lines with " | ", so a command that speaks twice gives "a | b" and fails a
    // comparison with one sentence. Silence gives an empty string. The line must be taken as a
    // command, since run() is called with its default.
    std::string said(const std::string& line) {
        const auto lines = run(line);
        std::string all;
        for (const auto& l : lines) all += (all.empty() ? "" : " | ") + l;
        return all;
    }

    // The value of a line of the settings file, or none when the file or the line is missing.
    std::optional<std::string> saved(const std::string& label) const {
        // Saves are written by the writer's own thread. Without this wait the file could still be
        // missing or hold the former value.
        file_writer::flush_all();
        std::ifstream in(folder_.path() / "progress.ini");
        // The label must start the line and be followed by ": ". For "Loot size: 2" the label has
        // 9 characters, so the value starts at position 11 and "2" is returned. The first matching
        // line counts. A missing file leaves the stream unreadable, the loop never runs and the
        // result is none.
        for (std::string l; std::getline(in, l);)
            if (l.starts_with(label + ": ")) return l.substr(label.size() + 2);
        return std::nullopt;
    }
    // Tells whether the file exists, not whether it changed. It therefore says something about one
    // command only if the file was absent before that command ran.
    bool settings_written() const {
        file_writer::flush_all();
        return std::filesystem::exists(folder_.path() / "progress.ini");
    }

    void write(const std::string& name, const std::string& content) {
        // A save still waiting could otherwise be written later, over the content the test puts
        // here.
        file_writer::flush_all();
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before the next command reads it. The stream creates no folders: a name such as
        // "lang/de.json" needs its folder first.
        std::ofstream(folder_.path() / name) << content;
    }

    std::vector<std::string> calls_;
};

// ---- Recognising a command ----

TEST_F(CommandsTest, LinesThatAreNoClientCommandGoOnAsChat) {
    // Near misses of real commands: a name with more characters attached ("/pingx", "/ping7"), a
    // command that needs an argument standing alone ("/sapi", "/draw"), an argument where none is
    // taken ("/beacons now"), and two blanks inside a fixed phrase ("/no  me"). The rest are plain
    // talk, a lone slash, or slash words that are not handled here.
    const char* const CHAT[] = {
        "hello there",   "/pingx",        "/ping7",    "/sapi",       "/draw",        "/no  me",
        "/channel 4",    "/me waves",     "/w Bob hi", "/mute Bob",   "/unknown",     "ping 5",
        "/beacons now",  "/keys please",  "/",         "/no me too",  "/trackbob",    "/voicex 3",
    };
    for (const char* line : CHAT) {
        const auto lines = run(line, false);
        EXPECT_TRUE(lines.empty()) << line;
    }
    // Checked once after the loop: a save or a weapon call by one of the lines would still show
    // here.
    EXPECT_FALSE(settings_written());
    EXPECT_TRUE(calls_.empty());
}

TEST_F(CommandsTest, BlanksLetterCaseAndADoubledSlashAreForgiven) {
    struct Case {
        const char* line;
        int rate;
        const char* answer;
    };
    // The rates differ from row to row, so a value left by the row before cannot pass. "+9" and
    // "04" are read as numbers: the answer and the file hold 9 and 4, not the text as typed.
    const Case cases[] = {
        {"  /PING 7  ", 7, "Ping rate 7."},
        {"//ping 3", 3, "Ping rate 3."},
        {"\t/Ping\t+9", 9, "Ping rate 9."},
        {"/ping   04 ", 4, "Ping rate 4."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(said(c.line), c.answer) << c.line;
        EXPECT_EQ(gs->ping_rate, c.rate) << c.line;
        EXPECT_EQ(saved("Tracker ping rate"), std::to_string(c.rate)) << c.line;
    }
    // Set directly, so that the answer must come from the game state and not from the last number
    // typed.
    gs->ping_rate = 6;
    EXPECT_EQ(said("//ping"), "Ping rate 6. Say ping 1, slow, through 10, rapid.");
}

// ---- Settings changed by commands ----

TEST_F(CommandsTest, SettingCommandsAnswerAndSaveOrRefuseAndKeep) {
    // One row is one command against one setting. The pointer to member lets a single loop set and
    // check different fields of the game state.
    struct Case {
        const char* line;
        const char* answer;
        int GameState::*field;
        int before;
        int after;          // the value in gs afterwards
        const char* label;  // the settings file's line
        bool saves;
    };
    using G = GameState;
    // Rows with the same line differ in the value before it. "/loot" alone steps 1 to 2, 2 to 3
    // and 3 back to 1. "/ping" and "/graphics" refuse a number out of range, whereas "/voice"
    // moves it to the nearest end: 99 becomes 59, -3 becomes 1, and a number too long for an
    // integer becomes 59. A stored contrast of 7 is spoken as off but left as it is. "/yes h" sets
    // 100 whatever the volume was, here 60.
    const Case cases[] = {
        {"/ping 0", "Ping rate must be 1 through 10.", &G::ping_rate, 5, 5, "Tracker ping rate", false},
        {"/ping 11", "Ping rate must be 1 through 10.", &G::ping_rate, 5, 5, "Tracker ping rate", false},
        {"/ping fast", "Ping rate must be 1 through 10.", &G::ping_rate, 5, 5, "Tracker ping rate", false},
        {"/ping 10", "Ping rate 10.", &G::ping_rate, 5, 10, "Tracker ping rate", true},
        {"/graphics", "Graphics inverted colors. Say graphics 0 through 3.", &G::tilecontrast, 1, 1,
         "Graphics contrast", false},
        {"/graphics", "Graphics off. Say graphics 0 through 3.", &G::tilecontrast, 7, 7, "Graphics contrast", false},
        {"/graphics 3", "Graphics inverted high contrast.", &G::tilecontrast, 0, 3, "Graphics contrast", true},
        {"/graphics 0", "Graphics off, default colors.", &G::tilecontrast, 2, 0, "Graphics contrast", true},
        {"/graphics 4", "Graphics must be 0, 1, 2, or 3.", &G::tilecontrast, 2, 2, "Graphics contrast", false},
        {"/graphics two", "Graphics must be 0, 1, 2, or 3.", &G::tilecontrast, 2, 2, "Graphics contrast", false},
        {"/loot", "Loot large.", &G::lootsize, 1, 2, "Loot size", true},
        {"/loot", "Loot extra large squares.", &G::lootsize, 2, 3, "Loot size", true},
        {"/loot", "Loot default size.", &G::lootsize, 3, 1, "Loot size", true},
        {"/loot 2", "Loot large.", &G::lootsize, 3, 2, "Loot size", true},
        {"/loot 4", "Loot size must be 1, 2, or 3.", &G::lootsize, 3, 3, "Loot size", false},
        {"/zones", "Say, zones on, or zones off.", &G::speakzones, 1, 1, "Speak zones", false},
        {"/zones maybe", "Say, zones on, or zones off.", &G::speakzones, 1, 1, "Speak zones", false},
        {"/zones OFF", "Zones hidden.", &G::speakzones, 1, 0, "Speak zones", true},
        {"/zones on", "Zones spoken.", &G::speakzones, 0, 1, "Speak zones", true},
        {"/voices off", "Voice chatter off.", &G::playvoices, 1, 0, "Voice chatter", true},
        {"/voices On", "Voice chatter on.", &G::playvoices, 0, 1, "Voice chatter", true},
        {"/voices", "Say, voices on, or voices off.", &G::playvoices, 0, 0, "Voice chatter", false},
        {"/voice", "Your quick voice is number 4. Say, slash voice, and a number from 1 to 59.", &G::myvoice, 4, 4,
         "Player voice", false},
        {"/voice 99", "Voice 59.", &G::myvoice, 4, 59, "Player voice", true},
        {"/voice 0", "Voice 1.", &G::myvoice, 4, 1, "Player voice", true},
        {"/voice -3", "Voice 1.", &G::myvoice, 4, 1, "Player voice", true},
        {"/voice 99999999999999999999999", "Voice 59.", &G::myvoice, 4, 59, "Player voice", true},
        {"/voice 12", "Voice 12.", &G::myvoice, 4, 12, "Player voice", true},
        {"/voice x", "Voice must be a number from 1 to 59.", &G::myvoice, 4, 4, "Player voice", false},
        {"/NO ME", "Your footsteps off.", &G::stepsvolume2, 100, 0, "Own footstep volume", true},
        {"/yes me", "Your footsteps on.", &G::stepsvolume2, 0, 100, "Own footstep volume", true},
        {"/no h", "Other footsteps off.", &G::stepsvolume, 60, 0, "Player footstep volume", true},
        {"/yes h", "Other footsteps on.", &G::stepsvolume, 60, 100, "Player footstep volume", true},
        {"/no z", "Zombie footsteps off.", &G::stepsvolume3, 150, 0, "Zombie footstep volume", true},
        {"/Yes Z", "Zombie footsteps on.", &G::stepsvolume3, 0, 100, "Zombie footstep volume", true},
    };
    for (const Case& c : cases) {
        // The wait comes before the removal, because a save still pending from the last row could
        // bring the file back. With the file gone, settings_written() speaks for this row alone.
        file_writer::flush_all();
        std::filesystem::remove(folder_.path() / "progress.ini");
        gs->*c.field = c.before;
        EXPECT_EQ(said(c.line), c.answer) << c.line;
        EXPECT_EQ(gs->*c.field, c.after) << c.line;
        // A refusal or a mere question must not create the file. A change must store the value
        // that the game state now holds.
        if (c.saves)
            EXPECT_EQ(saved(c.label), std::to_string(c.after)) << c.line;
        else
            EXPECT_FALSE(settings_written()) << c.line;
    }
}

TEST_F(CommandsTest, AnswersStayOutOfTheMessageHistory) {
    // The lines cover a refusal, a changed number, a step, a question and a reload. Each must be
    // taken as a command, or run() reports it.
    for (const char* line : {"/ping 0", "/ping 4", "/loot", "/zones", "/vol-refresh"}) run(line);
    EXPECT_TRUE(speech::get_speech_manager().message_history.empty());
}

TEST_F(CommandsTest, SapiVolumeIsHeldWithinItsRangeAndSaved) {
    struct Case {
        const char* line;
        const char* answer;
        int volume;
    };
    const Case cases[] = {
        {"/sapi 200", "SAPI volume 100.", 100},
        {"/sapi 1", "SAPI volume 5.", 5},
        {"/sapi 42", "SAPI volume 42.", 42},
        {"/SAPI -7", "SAPI volume 5.", 5},
    };
    // The volume must agree in three places: the answer, the speech unit and the settings file.
    // All three show the value after it was held to 5 through 100, so 200 is saved as 100.
    for (const Case& c : cases) {
        EXPECT_EQ(said(c.line), c.answer) << c.line;
        EXPECT_EQ(speech::current_sapi_volume(), c.volume) << c.line;
        EXPECT_EQ(saved("SAPI volume"), std::to_string(c.volume)) << c.line;
    }
    // Text that is no number is refused, not moved to an end of the range. The 5 expected below is
    // what the last row, "/SAPI -7", left behind.
    EXPECT_EQ(said("/sapi loud"), "SAPI volume must be a number from 5 to 100.");
    EXPECT_EQ(speech::current_sapi_volume(), 5);
}

TEST_F(CommandsTest, LanguageListsSwitchesAndRefusesAMissingCatalogue) {
    // The folder must exist before write(), which would otherwise fail without a word.
    std::filesystem::create_directories(folder_.path() / "lang");
    write("lang/de.json", R"({"_meta": {"language": "Deutsch"}, "command.language_set": "Sprache: {name}."})");
    EXPECT_EQ(said("/lang"), "Language English. Say language then a code. Available: de, Deutsch, en, English.");
    EXPECT_EQ(said("/language xx"), "No language file for xx. Say language for the list.");
    EXPECT_EQ(i18n::current_language(), "en");
    // This has to stand before the successful switch, which saves the language.
    EXPECT_FALSE(settings_written());
    // The answer comes already in the new language.
    EXPECT_EQ(said("/language DE"), "Sprache: Deutsch.");
    EXPECT_EQ(i18n::current_language(), "de");
    EXPECT_EQ(gs->language, "de");
    EXPECT_EQ(saved("Language"), "de");
}

// ---- Reloads ----

TEST_F(CommandsTest, VolumeRulesReloadAndAddForTheRun) {
    struct Case {
        const char* file;  // nullptr: no file
        const char* answer;
    };
    // The comment line in the last file is not counted: three lines give 2 rules. A missing file
    // is no error and gives 0, and a single rule is spoken in the singular.
    const Case cases[] = {
        {nullptr, "Sound volumes reloaded. 0 rules."},
        {"growl=30\n", "Sound volumes reloaded. 1 rule."},
        {"growl=30\nstep=50\n# a comment\n", "Sound volumes reloaded. 2 rules."},
    };
    for (const Case& c : cases) {
        // Removed first, so that a row with no file does not find the file of another row.
        std::filesystem::remove(folder_.path() / "volumes.txt");
        if (c.file) write("volumes.txt", c.file);
        EXPECT_EQ(said("/vol-refresh"), c.answer) << (c.file ? c.file : "no file");
    }

    // The last row left a growl rule of 30, which could also apply to the growl sound below.
    // Removing the file and reloading starts again without rules.
    std::filesystem::remove(folder_.path() / "volumes.txt");
    said("/vol-refresh");
    const std::string growl = (folder_.path() / "sounds" / "Zombie" / "Growl1.ogg").string();
    // The match is the folder "Zombie" in the path, compared without regard to case. The answer
    // drops the fraction and says 45, where rounding would give 46, but the rule itself keeps
    // 45.7.
    EXPECT_EQ(said("/vol-Zombie=45.7"), "Volume rule set. zombie to 45 percent.");
    EXPECT_DOUBLE_EQ(volume_overrides::volume_percent(growl), 45.7);
    // Not written to the file: a reload forgets it.
    said("/vol-refresh");
    EXPECT_DOUBLE_EQ(volume_overrides::volume_percent(growl), 100.0);

    // Malformed rules are still taken as commands and answered with the format, so a slip in
    // typing is not sent as chat.
    for (const char* bad : {"/vol-growl", "/vol-refresh now", "/vol-=30", "/VOL-"})
        EXPECT_EQ(said(bad), "Format is, slash vol dash, a match, equals, a percent.") << bad;
}

TEST_F(CommandsTest, KeysReloadSpeaksEveryConflictQueuedForReview) {
    // Two actions on one key, twice over: two conflict sentences at least. The load heals the rest.
    write("keyconfig.ini", "Reload: J\nSet speed to walk: J\nSet speed to run: K\nToggle walk lock: K\n");
    const auto lines = run("/keys");
    // Asked after the command, since it is the reload that finds the conflicts. The order of this
    // list is the order in which they must be spoken.
    const auto conflicts = keyconfig::conflicts();
    ASSERT_GE(conflicts.size(), 2u);
    // Stops the test here, because front() of an empty list is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Keys reloaded from keyconfig.");
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    EXPECT_EQ(rest, conflicts);
    // The conflicts are kept for review, newest first; the confirmation is not.
    const auto& history = speech::get_speech_manager().message_history;
    // Read from the back, the history gives the conflicts in the order they were spoken. Full
    // equality also proves that no other line was stored.
    EXPECT_EQ(std::vector<std::string>(history.rbegin(), history.rend()), conflicts);
}

// ---- Menus, weapons and the tracker ----

TEST_F(CommandsTest, MenuCommandsAskForTheirMenuAndSayNothing) {
    for (const char* menu : {"beacons", "mutes"}) {
        // Cleared for each menu, so that the request of the menu before cannot pass for this one.
        gs->menu_open_request.reset();
        EXPECT_TRUE(run(std::string("/") + menu).empty());
        ASSERT_TRUE(gs->menu_open_request) << menu;
        EXPECT_EQ(gs->menu_open_request->menu, menu);
        EXPECT_EQ(gs->menu_open_request->return_to, std::nullopt) << menu;
    }
}

TEST_F(CommandsTest, DrawEquipsACarriedItemByNameOrSaysItIsNotCarried) {
    // Slots are counted from 1, and items tells how many are filled. The Pistol in slot 4
    // therefore does not count as carried.
    gs->items = 3;
    gs->item[1] = "Bandage";
    gs->item[2] = "";
    gs->item[3] = "  Shotgun ";
    gs->item[4] = "Pistol";  // past the filled slots
    struct Case {
        const char* line;
        const char* answer;  // "" when the weapons speak for themselves
        const char* call;    // the weapons' call, "" for none
    };
    // Blanks around the name are ignored both in the line and in the slot, so "  Shotgun " is
    // found as slot 3. The refusal repeats the name in the letters the player typed.
    const Case cases[] = {
        {"/draw shotgun", "", "weapons::equip_weapon 3"},
        {"/DRAW   SHOTGUN  ", "", "weapons::equip_weapon 3"},
        {"/draw bandage", "", "weapons::equip_weapon 1"},
        {"/draw Pistol", "You aren't carrying a Pistol.", ""},
        {"/draw Rocket Launcher", "You aren't carrying a Rocket Launcher.", ""},
    };
    for (const Case& c : cases) {
        // The log grows from call to call, so it is emptied before each row to hold this command's
        // calls alone.
        calls_.clear();
        EXPECT_EQ(said(c.line), c.answer) << c.line;
        EXPECT_EQ(calls_, std::string(c.call).empty() ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.call})
            << c.line;
    }
}

TEST_F(CommandsTest, FindItemSlotComparesTrimmedNamesIgnoringCase) {
    gs->items = 4;
    gs->item[1] = " ";
    gs->item[2] = "Med Kit";
    gs->item[4] = "med kit";
    struct Case {
        const char* name;
        int slot;
    };
    // Of two equal names the lower slot wins: "MED KIT" gives 2, not 4. A blank name finds nothing
    // although slot 1 is blank too, and a part of a name such as "Med" is no match. 0 can stand
    // for "not found" because slots start at 1.
    const Case cases[] = {{"MED KIT", 2}, {" med kit ", 2}, {"", 0}, {" ", 0}, {"Med", 0}};
    for (const Case& c : cases) EXPECT_EQ(commands::detail::find_item_slot(c.name), c.slot) << c.name;
    gs->items = 999;  // never read past the slots
    EXPECT_EQ(commands::detail::find_item_slot("nothing"), 0);
}

TEST_F(CommandsTest, TrackPicksAPlayerByNameAndAloneStops) {
    // A reference, so the changes below reach the game state itself. The index 7 is the id the
    // tracker must select; 0 afterwards means that nobody is tracked.
    MpPlayer& ann = gs->mp_players[7];
    ann.name = "Ann";
    ann.x = 10;
    ann.y = 10;
    EXPECT_FALSE(run("/track ANN").empty());
    EXPECT_EQ(tracker::detail::selected_id(), 7);
    EXPECT_FALSE(run("/track").empty());
    EXPECT_EQ(tracker::detail::selected_id(), 0);
}

// ---- The catalogue ----

TEST_F(CommandsTest, TheCatalogueFollowsTheActiveLanguage) {
    const auto english = commands::localized_slash_commands();
    // An ASSERT, because the fixed index 22 below needs a list of at least 23 rows. A command
    // added to the catalogue changes this count and may move that index.
    ASSERT_EQ(english.size(), 29u);
    EXPECT_EQ(english.front().token, "/alarm");
    EXPECT_EQ(english.front().summary, "Hear nest and safe-zone alerts; on or off.");
    EXPECT_TRUE(english.front().needs_argument);
    EXPECT_EQ(english[22].token, "/vol-refresh");
    EXPECT_FALSE(english[22].needs_argument);

    std::filesystem::create_directories(folder_.path() / "lang");
    // The catalogue translates "/loot" and leaves out "/keys", which must then fall back to its
    // English text.
    write("lang/de.json", R"({"_meta": {"language": "Deutsch"}, "slashcmd.loot": "Beutegröße wechseln."})");
    ASSERT_TRUE(i18n::set_language("de"));
    // The rows are fetched again after the switch, because the summaries in the earlier list were
    // made in English.
    for (const auto& row : commands::localized_slash_commands()) {
        if (row.token == "/loot") {
            EXPECT_EQ(row.summary, "Beutegröße wechseln.");
        } else if (row.token == "/keys") {
            EXPECT_EQ(row.summary, "Reload your key bindings from keyconfig.");
        }
    }
}

}  // namespace
