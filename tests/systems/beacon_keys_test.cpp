// The beacon keys, called directly: tracking map beacons by identity and bases by distance, the
// spoken direction and distance, the beep's interval and placing, and placing a beacon of the player's
// own. The sound engine and the radar's direction names are fake tables in the test registry, the
// sound manager and the input box record what they are asked, speech is the test's recorder, and the
// beacon file is a real file in a temporary program folder.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/key_fakes.h"
#include "systems/beacon_keys.h"
#include "systems/beacon_storage.h"

namespace {

using tbtest::FakeSound;

class BeaconKeysTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        beacon_storage::detail::forget_program_store();  // the store of this case's folder
        FakeSound::reset();
        registry_.add("sound", &FakeSound::table());
        registry_.add("radar", &tbtest::compass_radar());
        state_.cycletype = 0;
        // The player at (50, 50); three beacons near.
        state_.mya = state_.myb = 50.0;
        const std::vector<std::tuple<std::string, double, double>> slots = {
            {"Well", 50, 40}, {"Gate", 55, 50}, {"Barn", 30, 80}};
        for (std::size_t i = 0; i < slots.size(); ++i) {
            std::tie(state_.mark[i + 1], state_.ma[i + 1], state_.mb[i + 1]) = slots[i];
        }
        state_.markers = 3;
    }
    void TearDown() override {
        FakeSound::reset();
        beacon_storage::detail::forget_program_store();
        HeadlessTest::TearDown();
    }

    std::vector<std::string> spoken_;
    beacon_keys::Say say_ = [this](const std::string& text, bool, bool history) {
        spoken_.push_back(text + (history ? " |history" : ""));
    };
    tbtest::RecordingSoundManager manager_;
    // The input box: what it was opened with, and its completion.
    std::string input_prompt_, input_default_;
    std::function<void(std::optional<std::string>)> input_done_;
    beacon_keys::OpenInput open_input_ = [this](const std::string& prompt, const std::string& def,
                                                std::function<void(std::optional<std::string>)> done) {
        input_prompt_ = prompt;
        input_default_ = def;
        input_done_ = std::move(done);
    };
};

TEST_F(BeaconKeysTest, SelectingAMapBeaconTracksItByIdentity) {
    state_.markpause = 6;
    beacon_keys::select_beacon(5, say_);
    EXPECT_EQ(state_.markpause, 0);
    EXPECT_FALSE(state_.tracked_beacon.has_value());

    beacon_keys::select_beacon(1, say_);
    ASSERT_TRUE(state_.tracked_beacon.has_value());
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Well"), 50.0, 40.0));
    EXPECT_EQ(state_.selectedmark, 1);
    EXPECT_EQ(state_.tracked_beacon_floor, 0);

    // The slots re-sort: the same place under another name and slot stops tracking...
    state_.mark[2] = "Old well";
    state_.ma[2] = 50;
    state_.mb[2] = 40;
    beacon_keys::select_beacon(2, say_);
    EXPECT_FALSE(state_.tracked_beacon.has_value());
    EXPECT_EQ(state_.selectedmark, 0);
    // ...and selecting again tracks what the slot now holds.
    beacon_keys::select_beacon(3, say_);
    EXPECT_EQ(std::get<0>(*state_.tracked_beacon), "Barn");
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No beacon there.", "Tracking Well, Go North 10 tiles.",
                                                 "Tracking off.", "Tracking Barn, Go South West 36 tiles."}));
}

TEST_F(BeaconKeysTest, AnnouncingTheTrackedBeacon) {
    beacon_keys::announce_beacon(false, say_);
    beacon_keys::select_beacon(2, say_);
    state_.mya = 52.5;  // 2.5 tiles: halves to even
    beacon_keys::announce_beacon(false, say_);
    state_.floor = 1;  // underground: the beacon lies above
    beacon_keys::announce_beacon(false, say_);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"No beacon tracked.", "Tracking Gate, Go East 5 tiles.",
                                                 "Go East 2 tiles.", "Go East 2 tiles Above."}));
}

TEST_F(BeaconKeysTest, SafeZonesNearestFirstWithTheirCondition) {
    state_.bases = {Base{"Far depot", 50, 90, 2, -1}, Base{"Clinic", 60, 50, 0, 80}};
    beacon_keys::select_base_beacon(2, say_);
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Far depot"), 50.0, 90.0));
    EXPECT_EQ(state_.tracked_beacon_floor, 2);
    EXPECT_EQ(state_.selectedmark, 0);
    beacon_keys::select_base_beacon(1, say_);
    EXPECT_EQ(state_.tracked_beacon_floor, 0);
    beacon_keys::select_base_beacon(1, say_);
    beacon_keys::select_base_beacon(3, say_);
    beacon_keys::select_base_beacon(0, say_);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Tracking Far depot. Go South 40 tiles Above.",
                                                 "Tracking Clinic, condition 80 percent. Go East 10 tiles.",
                                                 "Tracking off.", "No beacon there.", "No beacon there."}));
}

TEST_F(BeaconKeysTest, AZombiePlayersNestsAreNumberedByDistance) {
    state_.is_zombie = true;
    state_.nests[4] = Nest{50, 80, 0, 3};
    state_.nests[9] = Nest{45, 50, 0, 6};
    state_.bases = {Base{"Clinic", 51, 50, 0, 80}};  // safe zones are not a zombie's bases
    beacon_keys::select_base_beacon(1, say_);
    EXPECT_EQ(*state_.tracked_beacon, std::make_tuple(std::string("Nest 1"), 45.0, 50.0));
    beacon_keys::select_base_beacon(2, say_);
    beacon_keys::select_base_beacon(3, say_);
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Tracking Nest 1, size 6. Go West 5 tiles.",
                                                 "Tracking Nest 2, size 3. Go South 30 tiles.",
                                                 "No beacon there."}));
}

TEST_F(BeaconKeysTest, TheBeepQuickensAsThePlayerClosesIn) {
    struct Case {
        double distance;
        std::vector<int> beeps;  // the ticks, counted from 1 after the selection, that beep
    };
    // Beyond the 65-tile range the countdown runs too: whether a beep is heard is the placement's.
    const std::vector<Case> cases = {
        {1.0, {1, 2, 3, 4}},       // within 1.5 tiles: every tick
        {15.0, {10, 20, 30, 40}},  // every 10 ticks (700 ms)
        {30.0, {20, 40}},
        {70.0, {47, 94}},
    };
    FakeSound::present = {config::SOUND_PATH + "/Radar/Beacon.ogg"};
    state_.mytheda = 30.0;
    state_.turrettheda = 5.0;
    state_.scope_dist = 3.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        state_.mark[1] = "Far";
        state_.ma[1] = 50.0 + c.distance;
        state_.mb[1] = 50.0;
        state_.tracked_beacon.reset();
        beacon_keys::select_beacon(1, say_);
        FakeSound::plays.clear();
        std::vector<int> beeps;
        const int last = c.beeps.back();
        for (int tick = 1; tick <= last; ++tick) {
            beacon_keys::tick_beacon_beep(&manager_);
            if (state_.markpause == 0) beeps.push_back(tick);
        }
        EXPECT_EQ(beeps, c.beeps);
        // Each beep is placed at the beacon, heard by the player through walls and from any floor,
        // a raised scope not moving the listener, over the hearing range.
        ASSERT_EQ(FakeSound::plays.size(), c.beeps.size());
        for (const sound::Placement& p : FakeSound::plays) {
            EXPECT_EQ(p.file, config::SOUND_PATH + "/Radar/Beacon.ogg");
            ASSERT_TRUE(p.at);
            EXPECT_EQ(p.at->x, 50.0 + c.distance);
            EXPECT_EQ(p.at->y, 50.0);
            EXPECT_EQ(p.range, 65.0);
            EXPECT_EQ(p.muffle_factor, 0.0);
            EXPECT_EQ(p.walls, sound::Walls::open);
            EXPECT_FALSE(p.floor);
            EXPECT_FALSE(p.scoped);
            EXPECT_FALSE(p.listener) << "heard by the player";
            EXPECT_FALSE(p.volume || p.pan);
            EXPECT_FALSE(p.loop);
        }
        EXPECT_TRUE(manager_.played.empty()) << "played through the placement alone";
    }
    // Nothing tracked: no countdown, no sound.
    state_.tracked_beacon.reset();
    state_.markpause = 3;
    beacon_keys::tick_beacon_beep(&manager_);
    EXPECT_EQ(state_.markpause, 3);
}

TEST_F(BeaconKeysTest, WithoutTheBeepsFileNothingPlaysAndNoAngleIsLeft) {
    beacon_keys::select_beacon(2, say_);
    for (int i = 0; i < 4; ++i) beacon_keys::tick_beacon_beep(&manager_);
    // The placement has no file to play: the sound engine plays nothing and leaves no angle.
    ASSERT_EQ(FakeSound::plays.size(), 1u);
    EXPECT_EQ(FakeSound::plays[0].file, "");
    EXPECT_TRUE(manager_.played.empty());
}

TEST_F(BeaconKeysTest, PlacingABeaconOffersTheTileAsTheName) {
    state_.mya = 12.5;
    state_.myb = 40.5;
    const auto before = beacon_storage::custom_beacons().size();
    beacon_keys::place_beacon(open_input_, say_);
    EXPECT_EQ(input_prompt_, "Name this beacon:");
    EXPECT_EQ(input_default_, "12, 40");
    ASSERT_TRUE(input_done_);
    // The player moves while typing: the beacon stays where the box was opened.
    state_.mya = 30.0;
    input_done_(std::string("  \t "));
    input_done_(std::string("  Camp fire "));
    input_done_(std::nullopt);
    const auto custom = beacon_storage::custom_beacons();
    ASSERT_EQ(custom.size(), before + 2);
    EXPECT_EQ(custom[before], (beacon_storage::Beacon{"12, 40", 12, 40}));
    EXPECT_EQ(custom[before + 1], (beacon_storage::Beacon{"Camp fire", 12, 40}));
    EXPECT_EQ(spoken_, (std::vector<std::string>{"Beacon placed, 12, 40.", "Beacon placed, Camp fire."}));

    // Dead, or outside play: no box.
    input_done_ = nullptr;
    state_.isdead = true;
    beacon_keys::place_beacon(open_input_, say_);
    state_.isdead = false;
    state_.cycletype = 22;
    beacon_keys::place_beacon(open_input_, say_);
    EXPECT_FALSE(input_done_);
}

}  // namespace
