// The zone radar: the march for a zone name along one direction, and the spoken survey with its
// heading line and its four sections.
#include <string>
#include <vector>

#include "radar_fixture.h"

namespace {

using namespace radartest;

// 41 by 41 tiles, the player in the middle (21, 21) facing east; zones in each quarter:
// 1 "Barn" 10 tiles ahead (east), 2 "Mill" 8 tiles behind (west), 3 "Pond" 6 tiles to the left (north),
// 4 "Well" 12 tiles to the right (south), 5 "Home" under the player, 6 "~crossing"-like hidden name.
Layout quarters() {
    Layout l;
    for (int y = 1; y <= 41; ++y) {
        l.rows.push_back(std::string(41, '.'));
        l.zones.push_back(std::string(41, '0'));
    }
    auto zone = [&](int x1, int y1, int x2, int y2, char z) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) l.zones[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)] = z;
    };
    zone(31, 18, 35, 24, '1');  // east: x from 31
    zone(8, 18, 13, 24, '2');   // west: x up to 13
    zone(18, 10, 24, 15, '3');  // north: y up to 15
    zone(18, 33, 24, 36, '4');  // south: y from 33
    zone(20, 20, 22, 22, '5');  // around the player
    l.names = {"Barn", "Mill", "Pond", "Well", "Home", "~Yard"};
    return l;
}

TEST_F(RadarTest, AZoneMarchFindsTheFirstOtherNameWithItsDistance) {
    load(quarters());
    struct Case {
        const char* what;
        double x, y, heading;
        std::string myzone;
        int direction;
        std::string name;
        double distance;
    };
    const std::vector<Case> cases = {
        // Tiles by truncation: from x 21.25 the march is on tile 31 once x reaches 31.0, at r 10.
        {"ahead", 21.25, 21.25, 0, "Home", 16, "Barn", 10.0},
        {"behind", 21.25, 21.25, 0, "Home", 8, "Mill", 7.5},
        {"left", 21.25, 21.25, 0, "Home", 12, "Pond", 5.5},
        {"right", 21.25, 21.25, 0, "Home", 4, "Well", 12.0},
        {"the heading turns the directions", 21.25, 21.25, 90, "Home", 16, "Well", 12.0},
        {"another remembered zone: the own tile is named", 21.25, 21.25, 0, "", 16, "Home", 0.5},
        {"nothing within 50 tiles", 21.25, 21.25, 0, "Home", 2, "", -1.0},
        {"off the map: samples skipped until the map", -4.75, 21.25, 0, "", 16, "Mill", 13.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.x, c.y, c.heading);
        state_.myzone1 = c.myzone;
        EXPECT_EQ(radar::scan_for_zone(c.direction), std::make_pair(c.name, c.distance));
    }
}

TEST_F(RadarTest, AZoneMarchAtFortyFiveDegreesTakesTheTableEntryOfDegreesTimes314Over180) {
    // Every tile from column 22 on is "Field"; from (10, 10) the 45-degree ray (entry 78 of the table,
    // not 79) enters it at r 17: 408 feet, not 420.
    Layout l;
    for (int y = 1; y <= 40; ++y) {
        l.rows.push_back(std::string(40, '.'));
        l.zones.push_back(std::string(21, '0') + std::string(19, '1'));
    }
    l.names = {"Field"};
    load(l);
    for (const double heading : {0.0, 22.5}) {
        SCOPED_TRACE(heading);
        place(10, 10, heading);
        state_.myzone1 = "";
        const int direction = heading == 0.0 ? 2 : 1;
        EXPECT_EQ(radar::scan_for_zone(direction), std::make_pair(std::string("Field"), 17.0));
    }
}

TEST_F(RadarTest, TheZoneRadarSpeaksTheHeadingLineAndTheChosenSections) {
    struct Case {
        const char* what;
        double x, y, heading, speed;
        std::optional<int> override_choice;
        int selectedd;
        std::string line;
        std::string myzone1;  // after
    };
    const std::string all_four =
        "  Barn is 240 feet straight ahead.  Mill is 180 feet straight back.  Pond is 132 feet to your left."
        "  Well is 288 feet to your right.";
    const std::vector<Case> cases = {
        {"every section, standing", 21.25, 21.25, 0, 0.0, std::nullopt, 0, "Facing East on Home." + all_four, "Home"},
        {"moving: Heading", 21.25, 21.25, 0, 0.13, std::nullopt, 0, "Heading East on Home." + all_four, "Home"},
        {"a speed of exactly 0.1 still faces", 21.25, 21.25, 0, 0.1, std::nullopt, 0,
         "Facing East on Home." + all_four, "Home"},
        {"the left section alone", 21.25, 21.25, 0, 0.0, 3, 0, "Facing East on Home.  Pond is 132 feet to your left.",
         "Home"},
        {"the override wins over selectedd", 21.25, 21.25, 0, 0.0, 1, 4,
         "Facing East on Home.  Barn is 240 feet straight ahead.", "Home"},
        {"selectedd without an override", 21.25, 21.25, 0, 0.0, std::nullopt, 2,
         "Facing East on Home.  Mill is 180 feet straight back.", "Home"},
        {"a choice of 7: the heading line alone", 21.25, 21.25, 0, 0.0, 7, 0, "Facing East on Home.", "Home"},
        {"outside the map: no zone, the map's samples still count", -19.75, 21.25, 0, 0.0, 1, 0,
         "Facing East.  Mill is 672 feet straight ahead.  Well is 984 feet ahead and a little to the right.", ""},
        {"a hidden name under the player is no zone", 2.25, 2.25, 0, 0.0, 1, 0,
         "Facing East.  ~Yard is 12 feet straight ahead.", ""},
    };
    Layout l = quarters();
    // The hidden zone: the two tiles (2..3, 2).
    l.zones[1][1] = '6';
    l.zones[1][2] = '6';
    load(l);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.x, c.y, c.heading);
        state_.myspeed = c.speed;
        state_.selectedd = c.selectedd;
        state_.myzone1 = "stale";
        const auto said = spoken([&] { radar::zoneradar(c.override_choice); });
        EXPECT_EQ(said, std::vector<std::string>{c.line});
        EXPECT_EQ(state_.myzone1, c.myzone1);
    }
    EXPECT_TRUE(speech::get_speech_manager().message_history.empty()) << "the survey stays out of the history";
}

TEST_F(RadarTest, OutsideAnyZoneFacingSouthEveryQuarterHasNothingNew) {
    Layout l = quarters();
    for (auto& row : l.zones) row.assign(row.size(), '0');
    l.zones[40][40] = '1';  // one zone far off in the corner
    load(l);
    place(2.25, 2.25, 90);
    state_.myzone1 = "stale";
    const auto said = spoken([] { radar::zoneradar(); });
    EXPECT_EQ(said, std::vector<std::string>{"Facing South. Nothing new ahead. Nothing new behind you. Nothing new to "
                                             "the left. Nothing new to the right."});
    EXPECT_EQ(state_.myzone1, "");
}

TEST_F(RadarTest, AZoneThatTwoRaysOfOneSectionMeetIsNamedOnce) {
    // A wide zone ahead: directions 16, 15 and 1 all meet "Barn"; 15 and 1 repeat the name.
    Layout l = quarters();
    for (int y = 1; y <= 41; ++y)
        for (int x = 31; x <= 41; ++x) l.zones[static_cast<std::size_t>(y - 1)][static_cast<std::size_t>(x - 1)] = '1';
    load(l);
    place(21.25, 21.25, 0);
    const auto said = spoken([] { radar::zoneradar(1); });
    EXPECT_EQ(said, std::vector<std::string>{"Facing East on Home.  Barn is 240 feet straight ahead."});
}

TEST_F(RadarTest, TheZoneRadarSpeaksTheCataloguesTexts) {
    dir_.write("lang/xx.json",
               R"({"radar.facing_on_zone": "Vers {dir} sur {zone}.", "dir.east": "Est",)"
               R"( "radar.obj_straight_ahead": " {name} a {feet} pieds devant."})");
    ASSERT_TRUE(i18n::set_language("xx"));
    load(quarters());
    place(21.25, 21.25, 0);
    const auto said = spoken([] { radar::zoneradar(1); });
    EXPECT_EQ(said, std::vector<std::string>{"Vers Est sur Home. Barn a 240 pieds devant."});
}

}  // namespace
