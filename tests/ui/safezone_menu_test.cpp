// The safe-zone menu and its radio: the rows a snapshot gives (defaults, truncated numbers, singular
// and plural words, the guards' waiting times in minutes halves to even), the vote and truck-hire
// requests it leaves for the primary tick, the destination sub-menu with its confirm-twice hire, a
// fresh snapshot while open, and the radio's clips, switching and fade-out. Snapshots are written as the
// server sends them and read into their record by the session's own reader. Key presses go through the
// media layer's real queue; the inventory is the real one; the sound engine is a fake table whose
// manager records what it plays and stops and says which channels still sound.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "network/message.h"
#include "network/safezone_snapshot.h"
#include "support/fake_sound.h"
#include "support/quiet_tables.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/sound_names.h"
#include "support/time_and_chance.h"
#include "ui/safezone_menu.h"
#include "ui_fixture.h"

namespace {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

// Plays every file it is given on a new channel, which sounds until the test ends it.
class RadioManager final : public tbtest::QuietSoundManager {
public:
    // One record for each call of `play`. Tests compare `channel` with the ids in `stopped` to
    // tell which sound was cut off.
    struct Play {
        std::string file;
        double volume, pan;
        sound::ChannelId channel;
    };
    std::vector<Play> played;
    std::vector<sound::ChannelId> stopped;
    std::set<sound::ChannelId> sounding;

    // Ids count from the length of `played`, starting at 1, so they start over whenever a helper
    // or a test clears that list. A test that follows a channel has to take it from a record made
    // after the last clear. The unnamed parameters are dropped; only file, volume and pan are
    // kept.
    sound::ChannelId play(const std::string& f, double volume, double pan, int, bool, bool, double, bool, int) override {
        const sound::ChannelId ch = static_cast<sound::ChannelId>(played.size()) + 1;
        played.push_back({f, volume, pan, ch});
        sounding.insert(ch);
        return ch;
    }
    // Every stop is recorded, even for a channel that no longer sounds, since erasing a missing id
    // from the set does nothing. A test can therefore check both which channel was stopped and how
    // many times.
    void stop(sound::ChannelId ch) override {
        stopped.push_back(ch);
        sounding.erase(ch);
    }
    // A sound ends only when it is stopped or when a test takes it out of `sounding`. No time
    // passes by itself here.
    bool is_playing(sound::ChannelId ch) override { return sounding.contains(ch); }
};

// The table's lambdas capture nothing, so these static members are how they reach the running
// test. They are read at the moment of each call, which lets one table serve all the tests while
// `SetUp` changes the manager and the files behind it.
struct RadioEngine {
    // The paths `find_sound` admits to. Any other path gives an empty string, which is how a test
    // makes a file missing without touching the disk.
    static inline std::set<std::string> present;
    static inline RadioManager* manager = nullptr;
    static inline std::vector<sound::Placement> placements;
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .init_sound = [](const std::string&) -> sound::SoundManager& { return *manager; },
            .get_sound_manager = []() -> sound::SoundManager& { return *manager; },
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .menu_scale = [] { return 0.7; },
            // A placed sound is recorded and played through the test's manager as it is given.
            .play_at = [](const sound::Placement& p) {
                // The whole placement is kept because the manager gets only some of it: `at` is
                // not passed on, and the radio test needs it to see that the broadcast has no
                // position.
                placements.push_back(p);
                // An unset volume counts as 1.0 and an unset pan as 0.0, so those values in
                // `played` do not tell whether the caller set them.
                return manager->play(p.file, p.volume.value_or(1.0), p.pan.value_or(0.0), p.status, p.loop,
                                     p.no_steal, p.pitch, p.mono, 0);
            },
        });
        return t;
    }
};

// The cue paths below are built from this one, so it must stay defined above them: constants in
// one source file are initialised in the order they are written.
const std::string PACK_DIR = "pack/";
const std::string OPEN_CUE = PACK_DIR + "Menu/Menu.ogg", SELECT = PACK_DIR + "Menu/Select.ogg",
                  ENTER = PACK_DIR + "Menu/Enter.ogg", CLOSE_CUE = PACK_DIR + "Menu/Back.ogg";

// The expected texts are written out here rather than asked of the menu, so a changed wording
// there makes these tests fail until both agree.
const std::string VOTE_INTRO =
    "Vote on what the next pending crate is used for.  Select with arrows and Enter to vote.  Two thirds majority "
    "with at least 10 votes decides winner, one vote per character.  If you can get here, you get a vote.";
// This is the radio row as built while the radio is off. Rows built while it is on end with a
// different instruction.
const std::string RADIO_TUNE_IN =
    "Take a turn at the radio.  You never know what news may come in.  It keeps playing as you go about the safe "
    "zone, and switches off when you leave.  Press Enter to tune in.";
const std::string HINT = "Up and down to read, left and right for more, Escape to close.";

// A snapshot with every key, a truck ready to hire (the test gives the player the fuel).
Json full_snapshot() {
    return Json::parse(R"({"type":"safezone_menu","name":"Harbour","homeCount":1,"health":75.9,"maxHealth":100,
        "deployedGuards":1,"reserveGuards":3,"cooldownSecs":[45],"crates":1,"totalCrates":12,
        "transport":{"available":true,"cost":3,"origin":"the quay","originDist":7.8,
                     "dests":[{"name":"Farm","dist":120},{"name":"Mall","dist":80.5},{}]},
        "voteOptionA":"Build walls","voteOptionB":"Hire guards","votesA":1,"votesB":4,"myVote":2,
        "weapons":[{"name":"Axe","turnedIn":3},{"turnedIn":1}],"food":40,"totalFood":250,
        "bonuses":["Faster healing","Cheaper trucks"]})");
}

class SafezoneMenuTest : public uitest::UiTest {
protected:
    // The menu, the sound names and the translations keep their state outside the fixture, so each
    // is reset before a test starts. The base class goes first, and the fake sound table is
    // registered before the menu is used at all.
    void SetUp() override {
        UiTest::SetUp();
        // `radio_` lives for one test only, so the pointer has to be set again each time.
        RadioEngine::manager = &radio_;
        RadioEngine::present = {OPEN_CUE, SELECT, ENTER, CLOSE_CUE};
        for (const char* stem : safezone_menu::detail::RADIO_FILES)
            RadioEngine::present.insert(PACK_DIR + "Ambience/" + stem + ".ogg");
        RadioEngine::placements.clear();
        registry_.add("sound", &RadioEngine::table());
        i18n::detail::reset();
        sound_names::forget();
        safezone_menu::detail::reset();
        config::SOUND_PATH = PACK_DIR;
        // With a fixed seed, random draws from this source repeat from run to run, so a failure in
        // the radio tests can be reproduced.
        tbtest::SeededRandom::install(registry_, 7);
    }
    void TearDown() override {
        safezone_menu::detail::reset();
        sound_names::forget();
        UiTest::TearDown();
    }

    // The record the session reads from a "safezone_menu" message of these members.
    static SafezoneSnapshot read(const Json& data) {
        // The members are turned into text and parsed again, so a test may leave out a key or set
        // it to null and see what the real reader makes of it.
        return network::read_safezone_snapshot(network::Message::from(data.dump()).root());
    }
    // Opening plays a cue, which is forgotten here so that `files()` starts empty for the test.
    // Only `played` is cleared; `stopped`, `sounding` and the recorded placements stay.
    Lines open(const Json& data) {
        const SafezoneSnapshot snapshot = read(data);
        const Lines lines = said(uitest::console_of([&] { safezone_menu::open_menu(snapshot); }));
        radio_.played.clear();
        return lines;
    }
    // Unlike `open`, this leaves `played` alone, so a test can check whether a refresh made a
    // sound.
    Lines refresh(const Json& data) {
        const SafezoneSnapshot snapshot = read(data);
        return said(uitest::console_of([&] { safezone_menu::refresh_menu(snapshot); }));
    }
    // The loop empties the whole queue, so nothing is left over for the next press. Only key-down
    // events reach the menu; any others are taken off and dropped. `typed` is the text the key
    // produces, which the first-letter jumps need.
    Lines press(SDL_Keycode k, const std::string& typed = "") {
        key(k, typed);
        return said(uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) safezone_menu::handle_keydown(menu_draw::read_key_press(e));
        }));
    }
    Lines tick() { return said(uitest::console_of([] { safezone_menu::update_radio(); })); }
    // Down to the row titled `title`; forgets what that said and played.
    void go_to(const std::string& title) {
        // Call this only while the rows are showing: in the destination sub-menu Down moves
        // between destinations, so the row would not change and the loop would not end. Among the
        // rows Down wraps, so a row above the cursor is reached too.
        const auto titles = safezone_menu::detail::titles();
        const auto at = std::find(titles.begin(), titles.end(), title);
        // A failed assertion here returns from this helper only; the calling test carries on.
        ASSERT_NE(at, titles.end()) << title;
        while (safezone_menu::detail::row() != at - titles.begin()) press(SDLK_DOWN);
        radio_.played.clear();
    }
    // Gives the files in the order they were played since the last clear.
    Lines files() const {
        Lines out;
        for (const auto& p : radio_.played) out.push_back(p.file);
        return out;
    }
    static void give_fuel(int amount) { inventory::add_item("Diesel fuel", amount); }

    RadioManager radio_;
};

TEST_F(SafezoneMenuTest, ANameOnlySnapshotGivesNineRowsOfDefaults) {
    // With no transport record there is no Transport row, so Vote is at index 4, Unlocked weapons
    // at 5, Food at 6 and Bonuses at 7. Other tests rely on these indices; a truck on offer moves
    // each of them down by one.
    const Lines lines = open(Json{{"name", "Harbour"}});
    EXPECT_TRUE(safezone_menu::is_active());
    EXPECT_EQ(safezone_menu::detail::titles(),
              (Lines{"Harbour Safe Zone", "Condition", "Guards", "Crates", "Vote", "Unlocked weapons", "Food", "Bonuses",
                     "Radio"}));
    const std::vector<Lines> rows = {
        {"Harbour Safe zone.  0 players currently consider this home."},
        {"Condition, 0 of 0.  Reaching zero destroys this Safe zone along with any advancements it had earned.  "
         "Depositing food can repair this damage."},
        {"0 active guards with 0 in reserve."},
        {"No crates awaiting processing.  0 total crates have been brought back to this location."},
        {VOTE_INTRO},
        {"No weapons unlocked here."},
        {"0 food stocked.  0 total food has been brought back to this location."},
        {"No bonuses are currently active at this Safe zone."},
        {RADIO_TUNE_IN},
    };
    EXPECT_EQ(safezone_menu::detail::rows(), rows);
    // Opening speaks the hint once and then the first facet of the first row.
    EXPECT_EQ(lines, (Lines{HINT, "Harbour Safe zone.  0 players currently consider this home."}));
}

TEST_F(SafezoneMenuTest, AMissingOrEmptyNameIsSafeZone) {
    // A missing key, an empty string and null all fall back to the same name, "Safe zone". The
    // title and the sentence still add their own suffix to it, hence the doubled words.
    for (const Json& data : {Json::object(), Json{{"name", ""}}, Json{{"name", nullptr}}}) {
        open(data);
        EXPECT_EQ(safezone_menu::detail::titles().front(), "Safe zone Safe Zone") << data.dump();
        EXPECT_EQ(safezone_menu::detail::rows().front().front(),
                  "Safe zone Safe zone.  0 players currently consider this home.")
            << data.dump();
    }
}

TEST_F(SafezoneMenuTest, AFullSnapshotGivesTenRowsWithEveryFacet) {
    // 5 fuel covers the fare of 3, which selects the ready form of the Transport line.
    give_fuel(5);
    open(full_snapshot());
    EXPECT_EQ(safezone_menu::detail::titles(),
              (Lines{"Harbour Safe Zone", "Condition", "Guards", "Crates", "Transport", "Vote", "Unlocked weapons",
                     "Food", "Bonuses", "Radio"}));
    // Each inner list is one row and its entries are the facets that Left and Right step through.
    // The 45 seconds of waiting are 0.75 of a minute, spoken as 1. As `myVote` is 2, the second
    // option says it is the current vote instead of offering Enter.
    const std::vector<Lines> rows = {
        {"Harbour Safe zone.  1 player currently considers this home."},
        {"Condition, 75 of 100.  Reaching zero destroys this Safe zone along with any advancements it had earned.  "
         "Depositing food can repair this damage."},
        {"1 active guard with 3 in reserve.  1 guard is waiting to respawn, in 1 minute."},
        {"1 crate awaiting processing.  12 total crates have been brought back to this location."},
        {"Transport.  You are near the quay, 7 tiles away.  A ride costs 3 diesel fuel.  Press Enter to choose a "
         "destination."},
        {VOTE_INTRO, "Build walls  1 vote.  Press Enter to vote for this.", "Hire guards  4 votes.  Your current vote."},
        {"2 weapons unlocked.  Use right and left arrow to browse.", "Axe, 3 turned in.", "?, 1 turned in."},
        {"40 food stocked.  250 total food has been brought back to this location."},
        {"2 bonuses active.  Use right and left arrow to browse.", "Faster healing", "Cheaper trucks"},
        {RADIO_TUNE_IN},
    };
    EXPECT_EQ(safezone_menu::detail::rows(), rows);
    // The fractional distance 80.5 is cut to 80, and the empty destination is kept as "?" at
    // distance 0 rather than left out.
    EXPECT_EQ(safezone_menu::detail::destinations(),
              (std::vector<std::pair<std::string, int>>{{"Farm", 120}, {"Mall", 80}, {"?", 0}}));
}

TEST_F(SafezoneMenuTest, SingularWordsAndOneWeaponAndBonus) {
    // The weapon has no `turnedIn`, which must read as 0.
    open(Json::parse(R"({"name":"Mill","deployedGuards":2,"crates":3,"totalCrates":1,
                         "weapons":[{"name":"Bow"}],"bonuses":["Night vision"]})"));
    const auto rows = safezone_menu::detail::rows();
    EXPECT_EQ(rows[2].front(), "2 active guards with 0 in reserve.");
    EXPECT_EQ(rows[3].front(), "3 crates awaiting processing.  1 total crate have been brought back to this location.");
    EXPECT_EQ(rows[5], (Lines{"1 weapon unlocked.  Use right and left arrow to browse.", "Bow, 0 turned in."}));
    EXPECT_EQ(rows[7], (Lines{"1 bonus active.  Use right and left arrow to browse.", "Night vision"}));
}

TEST_F(SafezoneMenuTest, GuardsWaitingInMinutesHalvesToEven) {
    struct Case {
        std::vector<double> secs;
        std::string sentence;
    };
    // Seconds are divided by 60 and rounded, with halves going to the even minute: 30 gives 0.5
    // and so 0, spoken as "less than a minute"; 90 gives 1.5 and so 2; 150 gives 2.5 and so 2 as
    // well; 210 gives 3.5 and so 4. At most two times are spoken, the first two in the order
    // given: 210 stays ahead of 29.9, although it is longer.
    const Case cases[] = {
        {{}, "0 active guards with 0 in reserve."},
        {{30}, "0 active guards with 0 in reserve.  1 guard is waiting to respawn, in less than a minute."},
        {{89.9}, "0 active guards with 0 in reserve.  1 guard is waiting to respawn, in 1 minute."},
        {{90, 150},
         "0 active guards with 0 in reserve.  2 guards are waiting to respawn, the next 2 in 2 minutes and 2 minutes."},
        {{30, 90, 150},
         "0 active guards with 0 in reserve.  3 guards are waiting to respawn, the next 2 in less than a minute and 2 "
         "minutes."},
        {{210, 29.9},
         "0 active guards with 0 in reserve.  2 guards are waiting to respawn, the next 2 in 4 minutes and less than a "
         "minute."},
    };
    for (const Case& c : cases) {
        Json data{{"name", "Z"}, {"cooldownSecs", c.secs}};
        open(data);
        EXPECT_EQ(safezone_menu::detail::rows()[2].front(), c.sentence) << data.dump();
    }
    // A null list counts as an empty one, so nothing is said about waiting.
    open(Json{{"cooldownSecs", nullptr}});
    EXPECT_EQ(safezone_menu::detail::rows()[2].front(), "0 active guards with 0 in reserve.");
}

TEST_F(SafezoneMenuTest, OnlyTheSecondVoteOptionStoresTwo) {
    // Only option B has a text, so the row has just two facets and the option stands at facet 1.
    // The stored vote must still be 2, the option's own number, and not its place in the row.
    open(Json{{"name", "Z"}, {"voteOptionB", "Hire guards"}, {"votesB", 1}});
    go_to("Vote");
    EXPECT_EQ(safezone_menu::detail::rows()[4], (Lines{VOTE_INTRO, "Hire guards  1 vote.  Press Enter to vote for this."}));
    // On the intro Enter explains; Right reaches the option, whose Enter stores its own number.
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Use left and right to hear the two choices, then Enter to vote."});
    EXPECT_FALSE(gs->vote_pending);
    EXPECT_EQ(press(SDLK_RIGHT), Lines{"Hire guards  1 vote.  Press Enter to vote for this."});
    // Nothing was cleared since `go_to`, so this also shows that Enter on the intro made no sound.
    EXPECT_TRUE(files().empty()) << "Left and Right play no cue";
    EXPECT_TRUE(press(SDLK_KP_ENTER).empty());
    EXPECT_EQ(gs->vote_pending, 2);
    EXPECT_EQ(files(), Lines{ENTER});
    // Right wraps back to the intro; a row of one facet ignores Left and Right.
    EXPECT_EQ(press(SDLK_RIGHT), Lines{VOTE_INTRO});
    press(SDLK_DOWN);
    EXPECT_TRUE(press(SDLK_LEFT).empty());
    EXPECT_EQ(safezone_menu::detail::facet(), 0);
}

TEST_F(SafezoneMenuTest, MovingWrapsAndJumpsByTitle) {
    open(Json{{"name", "Harbour"}});
    // Up from the first row wraps to the last one, and Down from there wraps back.
    EXPECT_EQ(press(SDLK_UP), Lines{RADIO_TUNE_IN});
    EXPECT_EQ(files(), Lines{SELECT});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Harbour Safe zone.  0 players currently consider this home."});
    radio_.played.clear();
    // First letters of the titles: "C" steps through Condition and Crates; "h" lands on the zone row.
    EXPECT_EQ(press(SDLK_c, "c"), Lines{safezone_menu::detail::rows()[1].front()});
    // The search starts below the cursor and ignores case: from Condition at row 1, a capital "C"
    // goes on to Crates at row 3.
    EXPECT_EQ(press(SDLK_c, "C"), Lines{safezone_menu::detail::rows()[3].front()});
    EXPECT_EQ(safezone_menu::detail::row(), 3);
    EXPECT_EQ(press(SDLK_h, "h"), Lines{safezone_menu::detail::rows()[0].front()});
    // The only row with its letter, under the cursor: silent.
    press(SDLK_r, "r");
    radio_.played.clear();
    EXPECT_TRUE(press(SDLK_r, "r").empty());
    EXPECT_TRUE(files().empty());
    // Enter on a plain row does nothing.
    go_to("Food");
    EXPECT_TRUE(press(SDLK_RETURN).empty());
}

TEST_F(SafezoneMenuTest, TheTransportLineHasThreeForms) {
    struct Case {
        const char* name;
        int fuel;
        Json transport;
        std::string line;
        bool ready;
    };
    // A pending truck is reported first, even with 9 fuel in hand. Next the fuel is compared with
    // the fare, where an equal amount is enough (2 for a cost of 2). `ready` tells whether Enter
    // opens the sub-menu, so the last case has the ready line but `ready` false, having no
    // destinations.
    const Case cases[] = {
        {"pending", 9, Json::parse(R"({"available":true,"pending":true,"pendingDest":"Farm","dests":[{"name":"Farm"}]})"),
         "Transport.  A truck is already preparing to leave for Farm.  Please wait until it has departed.", false},
        {"pending without a destination", 9, Json::parse(R"({"available":true,"pending":true,"pendingDest":""})"),
         "Transport.  A truck is already preparing to leave for its destination.  Please wait until it has departed.",
         false},
        {"less fuel than the fare", 1, Json::parse(R"({"available":true,"cost":2,"dests":[{"name":"Farm"}]})"),
         "Transport.  Hiring a truck costs 2 diesel fuel, which you don't have.  Bring some back to ride.", false},
        {"no fuel, the fare of 1 by default", 0, Json::parse(R"({"available":true})"),
         "Transport.  Hiring a truck costs 1 diesel fuel, which you don't have.  Bring some back to ride.", false},
        {"ready, the road by default", 2, Json::parse(R"({"available":true,"cost":2,"dests":[{"name":"Farm"}]})"),
         "Transport.  You are near the nearby road, 0 tiles away.  A ride costs 2 diesel fuel.  Press Enter to choose "
         "a destination.",
         true},
        {"ready but nowhere to go", 1, Json::parse(R"({"available":true})"),
         "Transport.  You are near the nearby road, 0 tiles away.  A ride costs 1 diesel fuel.  Press Enter to choose "
         "a destination.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *gs = GameState{};
        // The state was replaced just above, so fuel from the previous case does not add up.
        if (c.fuel > 0) give_fuel(c.fuel);
        // The menu is not closed between cases. The fifth one ends inside the sub-menu and the
        // sixth expects to be outside it, so opening must also leave a sub-menu that was still
        // showing.
        open(Json{{"name", "Z"}, {"transport", c.transport}});
        ASSERT_EQ(safezone_menu::detail::titles()[4], "Transport");
        EXPECT_EQ(safezone_menu::detail::rows()[4], Lines{c.line});
        go_to("Transport");
        // Without a truck to hire now, Enter reads the line again and opens nothing.
        const Lines heard = press(SDLK_RETURN);
        EXPECT_EQ(safezone_menu::detail::in_transport(), c.ready);
        if (!c.ready) {
            EXPECT_EQ(heard, Lines{c.line});
        }
    }
    // Not available, or no record at all: no Transport row.
    for (const Json& t : {Json{{"available", false}, {"cost", 1}}, Json(nullptr)}) {
        open(Json{{"name", "Z"}, {"transport", t}});
        EXPECT_EQ(safezone_menu::detail::titles().size(), 9u) << t.dump();
    }
}

TEST_F(SafezoneMenuTest, HiringATruckAsksTwiceWithTheSnapshotsFare) {
    give_fuel(5);
    open(full_snapshot());
    go_to("Transport");
    // Entering the sub-menu speaks its instructions and then the first destination, with the same
    // cue as opening the menu.
    EXPECT_EQ(press(SDLK_RETURN),
              (Lines{"Choose a destination.  Up and down to browse, Enter to hire, Escape to go back.",
                     "Farm, 120 tiles away."}));
    EXPECT_EQ(files(), Lines{OPEN_CUE});
    EXPECT_TRUE(safezone_menu::detail::in_transport());
    // The first Enter asks, naming the fare the snapshot gives; moving cancels the question.
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Hire a truck to Farm for 3 diesel fuel?  Press Enter again to confirm."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Mall, 80 tiles away."});
    EXPECT_EQ(press(SDLK_UP), Lines{"Farm, 120 tiles away."});
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Hire a truck to Farm for 3 diesel fuel?  Press Enter again to confirm."});
    // Two Enters with a move between them are two questions, not a question and its confirmation,
    // so nothing is requested yet.
    EXPECT_FALSE(gs->transport_hire_pending);
    // Wrapping and the first-letter jump over the destinations; Left and Right do nothing.
    EXPECT_EQ(press(SDLK_UP), Lines{"?, 0 tiles away."});
    EXPECT_EQ(press(SDLK_m, "m"), Lines{"Mall, 80 tiles away."});
    EXPECT_TRUE(press(SDLK_RIGHT).empty());
    // Escape goes back to the rows with the Transport line.
    radio_.played.clear();
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{safezone_menu::detail::rows()[4].front()});
    EXPECT_EQ(files(), Lines{CLOSE_CUE});
    EXPECT_FALSE(safezone_menu::detail::in_transport());
    EXPECT_TRUE(safezone_menu::is_active());
    // Again, on Mall: two presses hire and close the whole menu.
    press(SDLK_RETURN);
    press(SDLK_DOWN);
    // This press only asks; the next one, on the same destination, confirms.
    press(SDLK_KP_ENTER);
    radio_.played.clear();
    EXPECT_EQ(press(SDLK_KP_ENTER), Lines{"Closed."});
    EXPECT_EQ(gs->transport_hire_pending, "Mall");
    // Confirming plays its own cue first and then the closing cue, because the hire also closes
    // the menu.
    EXPECT_EQ(files(), (Lines{ENTER, CLOSE_CUE}));
    EXPECT_FALSE(safezone_menu::is_active());
    EXPECT_FALSE(safezone_menu::detail::in_transport());
    // Opened again: the question was forgotten; the first Enter asks again.
    open(full_snapshot());
    go_to("Transport");
    press(SDLK_RETURN);
    // The choice starts over as well: the last hire was made on Mall, yet the question is about
    // Farm.
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Hire a truck to Farm for 3 diesel fuel?  Press Enter again to confirm."});
}

TEST_F(SafezoneMenuTest, ARefreshKeepsTheCursorWithinTheNewRows) {
    give_fuel(5);
    open(full_snapshot());
    // On the last row; the fresh snapshot drops Transport, so the cursor holds at the new last row.
    go_to("Radio");
    Json without = full_snapshot();
    without.erase("transport");
    // Ten rows become nine, so the cursor moves from index 9 to 8. A refresh of an open menu
    // speaks only the facet under the cursor, without the hint.
    EXPECT_EQ(refresh(without), Lines{RADIO_TUNE_IN});
    EXPECT_EQ(safezone_menu::detail::row(), 8);
    EXPECT_TRUE(files().empty()) << "a refresh plays no cue";
    // On the third bonus facet; one bonus left holds the facet at the last one.
    go_to("Bonuses");
    press(SDLK_RIGHT);
    press(SDLK_RIGHT);
    Json fewer = without;
    // Two bonuses make three facets with the summary, so the cursor was at facet 2. With one bonus
    // the last facet is 1.
    fewer["bonuses"] = Json::array({"Faster healing"});
    EXPECT_EQ(refresh(fewer), Lines{"Faster healing"});
    EXPECT_EQ(safezone_menu::detail::facet(), 1);
    // The indices stay where they still fit, whatever row now stands there.
    EXPECT_EQ(refresh(full_snapshot()),
              Lines{"40 food stocked.  250 total food has been brought back to this location."});
    // Index 7 was Bonuses among nine rows. With Transport back it is Food, which has a single
    // facet, so the facet drops from 1 to 0.
    EXPECT_EQ(safezone_menu::detail::row(), 7);
    EXPECT_EQ(safezone_menu::detail::facet(), 0);
    EXPECT_TRUE(safezone_menu::is_active());
}

TEST_F(SafezoneMenuTest, ARefreshInTheSubMenu) {
    give_fuel(5);
    open(full_snapshot());
    go_to("Transport");
    press(SDLK_RETURN);
    press(SDLK_UP);  // the last destination
    // Fewer destinations: held at the last one, still choosing.
    Json one = full_snapshot();
    // Up from Farm had wrapped to index 2. With a single destination left, the choice must drop to
    // 0 and not point past the end of the list.
    one["transport"]["dests"] = Json::parse(R"([{"name":"Farm","dist":120}])");
    refresh(one);
    EXPECT_TRUE(safezone_menu::detail::in_transport());
    EXPECT_EQ(safezone_menu::detail::destination(), 0);
    // A truck now pending: back to the rows, the question gone.
    press(SDLK_RETURN);
    Json pending = full_snapshot();
    // No `pendingDest` is given, so the line below speaks of "its destination".
    pending["transport"]["pending"] = true;
    const Lines heard = refresh(pending);
    EXPECT_FALSE(safezone_menu::detail::in_transport());
    EXPECT_EQ(heard, Lines{"Transport.  A truck is already preparing to leave for its destination.  Please wait until "
                           "it has departed."});
    EXPECT_TRUE(safezone_menu::is_active());
}

TEST_F(SafezoneMenuTest, ARefreshOfAClosedMenuOpensIt) {
    // The menu is closed after `SetUp`, so the refresh behaves as an opening, with the hint and
    // the cue.
    const Lines heard = refresh(Json{{"name", "Harbour"}});
    EXPECT_TRUE(safezone_menu::is_active());
    EXPECT_EQ(heard, (Lines{HINT, "Harbour Safe zone.  0 players currently consider this home."}));
    EXPECT_EQ(files(), Lines{OPEN_CUE});
}

TEST_F(SafezoneMenuTest, TheRadioPlaysFromTheMenuAndStopsOnLeavingTheZone) {
    // The radio's ticks compare the current zone with this list, so both must name Harbour for the
    // broadcast to go on.
    gs->safe_zone_names = {"Harbour"};
    gs->myzone2 = "Harbour";
    open(Json{{"name", "Harbour"}});
    go_to("Radio");
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Listening to the radio."});
    EXPECT_EQ(gs->radio_pending, "on");
    // Enter on the radio row plays the clip alone, without a cue of its own.
    ASSERT_EQ(radio_.played.size(), 1u);
    const auto first = radio_.played[0];
    EXPECT_TRUE(first.file.starts_with(PACK_DIR + "Ambience/")) << first.file;
    EXPECT_EQ(first.volume, 1.0);
    EXPECT_EQ(first.pan, 0.0);
    ASSERT_EQ(RadioEngine::placements.size(), 1u);
    EXPECT_FALSE(RadioEngine::placements[0].at) << "the broadcast is not placed in the world";
    // Closing leaves it playing; ticks while it sounds change nothing.
    press(SDLK_ESCAPE);
    EXPECT_TRUE(tick().empty());
    // The clip's channel is still in `sounding`, so the tick starts no other clip. The two records
    // are the clip and the cue from closing the menu.
    EXPECT_EQ(radio_.played.size(), 2u) << "the Back cue only";
    EXPECT_TRUE(radio_.stopped.empty());
    // Leaving the safe zones stops the clip at once and says so into the history.
    gs->myzone2 = "Docks";
    // "Docks" is not among the safe zones, and a single tick is enough to notice it, although the
    // menu is already closed.
    EXPECT_EQ(tick(), Lines{"The broadcast fades out as you leave the safe zone."});
    EXPECT_EQ(radio_.stopped, std::vector<sound::ChannelId>{first.channel});
    EXPECT_EQ(gs->radio_pending, "off");
    EXPECT_FALSE(safezone_menu::detail::radio_on());
    EXPECT_EQ(history().back(), "The broadcast fades out as you leave the safe zone.");
    EXPECT_TRUE(tick().empty()) << "off: nothing more";
}

TEST_F(SafezoneMenuTest, OnAndOffInTheMenuLeavesOff) {
    gs->safe_zone_names = {"Harbour"};
    gs->myzone2 = "Harbour";
    open(Json{{"name", "Harbour"}});
    go_to("Radio");
    press(SDLK_RETURN);
    const sound::ChannelId ch = radio_.played.at(0).channel;
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Radio off."});
    // "off" replaces the "on" left by the first press, so only the last state is left waiting.
    EXPECT_EQ(gs->radio_pending, "off");
    EXPECT_EQ(radio_.stopped, std::vector<sound::ChannelId>{ch});
    EXPECT_TRUE(history().empty()) << "menu lines stay out of the history";
    // The row shows the state at the time the rows were built.
    press(SDLK_RETURN);
    // Switching the radio does not rebuild the rows: it is on again here, but the row still has
    // the text from when the menu was opened. The refresh below builds it anew.
    EXPECT_EQ(safezone_menu::detail::rows().back().front(), RADIO_TUNE_IN);
    refresh(Json{{"name", "Harbour"}});
    EXPECT_TRUE(safezone_menu::detail::rows().back().front().ends_with("Press Enter to switch it off."));
}

TEST_F(SafezoneMenuTest, TheSameClipNeverPlaysTwiceInARow) {
    gs->safe_zone_names = {"Harbour"};
    gs->myzone2 = "Harbour";
    open(Json{{"name", "Harbour"}});
    go_to("Radio");
    press(SDLK_RETURN);
    std::set<std::string> heard;
    for (int i = 0; i < 300; ++i) {
        // Emptying the set makes `is_playing` false for the old clip, so the tick that follows has
        // to start a new one.
        radio_.sounding.clear();  // the clip ended
        tick();
        // Now and then the radio is switched off and on again: the first clip is still a new one.
        if (i % 50 == 49) {
            // The first press switches off and the second switches on, which starts one more clip.
            // This happens six times, so with the clip from before the loop there are 1 + 300 + 6
            // = 307 clips.
            press(SDLK_RETURN);
            press(SDLK_RETURN);
        }
    }
    const Lines played = files();
    Lines clips;
    // Leaves out any cue, so that the comparison below is between clips that follow each other.
    for (const auto& f : played)
        if (f.starts_with(PACK_DIR + "Ambience/")) clips.push_back(f);
    ASSERT_GT(clips.size(), 300u);
    for (std::size_t i = 1; i < clips.size(); ++i) EXPECT_NE(clips[i], clips[i - 1]) << i;
    for (const auto& c : clips) heard.insert(c);
    EXPECT_EQ(heard.size(), std::size(safezone_menu::detail::RADIO_FILES)) << "every clip comes up";
}

TEST_F(SafezoneMenuTest, AMissingClipIsTriedAgainOnTheNextTick) {
    gs->safe_zone_names = {"Harbour"};
    gs->myzone2 = "Harbour";
    const std::set<std::string> full = RadioEngine::present;
    // The cues stay available and only the clips are missing, so the menu itself works as usual.
    RadioEngine::present = {OPEN_CUE, SELECT, ENTER, CLOSE_CUE};
    open(Json{{"name", "Harbour"}});
    go_to("Radio");
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Listening to the radio."});
    EXPECT_TRUE(radio_.played.empty());
    EXPECT_TRUE(safezone_menu::detail::radio_on());
    // A failed attempt leaves the radio on but records no last clip, so the retry has nothing to
    // avoid.
    EXPECT_EQ(safezone_menu::detail::radio_last(), "");
    RadioEngine::present = full;
    tick();
    ASSERT_EQ(radio_.played.size(), 1u);
    EXPECT_EQ(radio_.played[0].file, PACK_DIR + "Ambience/" + safezone_menu::detail::radio_last() + ".ogg");
}

TEST_F(SafezoneMenuTest, DrawingPaintsTheGreenPanelOnlyWhileOpen) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    // Reads the pixel at column 5, row 5 as one 32-bit value, which the surface's format allows.
    auto corner = [&] {
        Uint8 r, g, b;
        SDL_GetRGB(static_cast<Uint32*>(screen->pixels)[5 * screen->w + 5], screen->format, &r, &g, &b);
        return std::vector<int>{r, g, b};
    };
    auto white = [&] { SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255)); };
    // The panel (8, 14, 8) at alpha 230 over white.
    auto is_panel = [&] {
        // Alpha 230 leaves 25/255 of the white, about 25. Red and blue come to 8 * 230 / 255 + 25,
        // about 32, and green to 14 * 230 / 255 + 25, about 38. The margin of 2 allows for
        // rounding in the blend.
        const auto c = corner();
        return std::abs(c[0] - 32) <= 2 && std::abs(c[1] - 38) <= 2 && std::abs(c[2] - 32) <= 2;
    };
    white();
    // Drawing a closed menu must leave the surface untouched, so the corner stays white.
    safezone_menu::draw(screen);
    EXPECT_EQ(corner(), (std::vector<int>{255, 255, 255}));
    give_fuel(5);
    open(full_snapshot());
    safezone_menu::draw(screen);
    EXPECT_TRUE(is_panel()) << corner()[0] << "," << corner()[1] << "," << corner()[2];
    // The destination sub-menu is drawn on the same panel.
    go_to("Transport");
    press(SDLK_RETURN);
    ASSERT_TRUE(safezone_menu::detail::in_transport());
    // The surface must be white again first: a second panel blended over the first would come out
    // near 10 instead of 32 and fail the check.
    white();
    safezone_menu::draw(screen);
    EXPECT_TRUE(is_panel());
    SDL_FreeSurface(screen);
}

}  // namespace
