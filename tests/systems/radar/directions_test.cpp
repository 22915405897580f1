// The compass names of bearings: every sector edge, any sign, and the player's language.
#include <string>
#include <vector>

#include "radar_fixture.h"

namespace {

using namespace radartest;

// A sector is 45 degrees wide and centred on a multiple of 45, so in whole degrees the name
// changes between 22 and 23, between 67 and 68, and so on round to 337 and 338. East lies across
// the zero point: it runs from 338 through 359 to 22.
TEST_F(RadarTest, EveryBearingFallsIntoItsSectorWithTheOppositeName) {
    struct Case {
        int angle;
        const char* forward;
        const char* backward;
    };
    // Angles grow clockwise from East, so 90 is South. The last rows lie outside 0 to 359 and must
    // count as the same bearing within one turn: -23 is 337, North East; -450 is 270, North; 810
    // is 90, South. A C++ remainder keeps the sign of a negative angle, which is why both signs
    // are tried.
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
    // Nothing of the radar is reset after the switch, so names kept from the calls above would
    // fail here.
    EXPECT_EQ(radar::get_direction_names(270), std::make_pair(std::string("Nord"), std::string("Sud")));
    EXPECT_EQ(radar::get_direction_names(0), std::make_pair(std::string("East"), std::string("West")))
        << "keys the catalogue lacks stay English";
    // The keys stay the English names in another language; the translation is in the value.
    const auto names = radar::detail::localized_directions();
    EXPECT_EQ(names.at("North"), "Nord");
    EXPECT_EQ(names.at("South East"), "South East");
    ASSERT_TRUE(i18n::set_language("en"));
    EXPECT_EQ(radar::get_direction_names(270).first, "North");
}

}  // namespace

namespace {

using namespace radartest;

// What the module registers: every entry set, so the program (and a caller of the zone radar, which
// nothing in the game calls yet) reaches each operation through the table.
TEST_F(RadarTest, TheModulesTableOffersEveryOperation) {
    const radar::Api& t = radar::api();
    EXPECT_EQ(t.size, sizeof(radar::Api));
    EXPECT_EQ(t.version, radar::Api::VERSION);
    const std::vector<std::pair<const char*, bool>> entries = {
        {"radarstuff", t.radarstuff != nullptr},
        {"toggle_ring_radar", t.toggle_ring_radar != nullptr},
        {"toggle_long_range_radar", t.toggle_long_range_radar != nullptr},
        {"get_direction_names", t.get_direction_names != nullptr},
        {"scan_direction", t.scan_direction != nullptr},
        {"toggle_front_radar", t.toggle_front_radar != nullptr},
        {"localized_directions", t.localized_directions != nullptr},
        {"scan_for_zone", t.scan_for_zone != nullptr},
        {"zoneradar", t.zoneradar != nullptr},
    };
    for (const auto& [name, set] : entries) EXPECT_TRUE(set) << name;
    // Two 32-bit fields and nine pointers leave no padding: with 8-byte pointers that is 8 + 72 =
    // 80 bytes. A tenth pointer makes it 88 and stops the build until the list and this count are
    // both extended.
    static_assert(sizeof(radar::Api) == 2 * sizeof(std::uint32_t) + 9 * sizeof(void*),
                  "an operation added to the table is added to this list");
    // The zone radar through the table speaks as the call does.
    state_.mytheda = 90;
    // Heading 90 lies in the sector from 68 to 112, hence South.
    EXPECT_EQ(spoken([&] { t.zoneradar(7); }), std::vector<std::string>{"Facing South."});
}

}  // namespace
