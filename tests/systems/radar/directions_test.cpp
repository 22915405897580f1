// The compass names of bearings: every sector edge, any sign, and the player's language.
#include <string>
#include <vector>

#include "radar_fixture.h"

namespace {

using namespace radartest;

TEST_F(RadarTest, EveryBearingFallsIntoItsSectorWithTheOppositeName) {
    struct Case {
        int angle;
        const char* forward;
        const char* backward;
    };
    const std::vector<Case> cases = {
        {0, "East", "West"},          {22, "East", "West"},           {23, "South East", "North West"},
        {67, "South East", "North West"}, {68, "South", "North"},     {90, "South", "North"},
        {112, "South", "North"},      {113, "South West", "North East"}, {157, "South West", "North East"},
        {158, "West", "East"},        {180, "West", "East"},          {202, "West", "East"},
        {203, "North West", "South East"}, {247, "North West", "South East"}, {248, "North", "South"},
        {270, "North", "South"},      {292, "North", "South"},        {293, "North East", "South West"},
        {337, "North East", "South West"}, {338, "East", "West"},     {359, "East", "West"},
        {360, "East", "West"},        {-1, "East", "West"},           {-90, "North", "South"},
        {-22, "East", "West"},        {-23, "North East", "South West"}, {-450, "North", "South"},
        {720 + 90, "South", "North"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(radar::get_direction_names(c.angle), std::make_pair(std::string(c.forward), std::string(c.backward)));
    }
}

TEST_F(RadarTest, DirectionNamesFollowTheLanguageAtTheNextCall) {
    EXPECT_EQ(radar::detail::localized_directions().size(), 8u);
    EXPECT_EQ(radar::detail::localized_directions().at("North West"), "North West");
    dir_.write("lang/xx.json", R"({"dir.north": "Nord", "dir.south": "Sud", "dir.northwest": ""})");
    ASSERT_TRUE(i18n::set_language("xx"));
    EXPECT_EQ(radar::get_direction_names(270), std::make_pair(std::string("Nord"), std::string("Sud")));
    EXPECT_EQ(radar::get_direction_names(0), std::make_pair(std::string("East"), std::string("West")))
        << "keys the catalogue lacks stay English";
    const auto names = radar::detail::localized_directions();
    EXPECT_EQ(names.at("North"), "Nord");
    EXPECT_EQ(names.at("South East"), "South East");
    ASSERT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(radar::get_direction_names(270).first, "North");
}

}  // namespace
