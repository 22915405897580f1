// Tables put into a test's registry are checked as they are put in: one with an empty entry is refused
// there, naming the module and the entry, and nothing of it is bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry.h"
#include "support/quiet_tables.h"
#include "support/test_registry.h"
#include "systems/sound/sound.h"

namespace {

struct ThreeApi {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(ThreeApi);
    std::uint32_t version = VERSION;
    int (*first)();
    int (*second)();
    int (*third)();
};

int answer_one() { return 1; }

struct BindCase {
    const char* what;
    ThreeApi table;
    std::string refusal;  // "" when bound
};

TEST(TableBinding, ATableWithAnEmptyEntryIsRefusedWhereItIsBound) {
    const std::vector<BindCase> cases = {
        {"every entry set", {.first = answer_one, .second = answer_one, .third = answer_one}, ""},
        {"the last entry empty", {.first = answer_one, .second = answer_one}, "module 'three' is bound with empty entries at positions 4 ("},
        {"two entries empty", {.second = answer_one}, "module 'three' is bound with empty entries at positions 2, 4 ("},
    };
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.what);
        tbtest::TestRegistry through_the_registry;
        registry::Store behind_an_interface;
        for (const bool direct : {true, false}) {
            std::string refused;
            try {
                if (direct)
                    through_the_registry.add("three", &c.table);
                else
                    tbtest::add_checked(behind_an_interface, "three", c.table);
            } catch (const registry::TableError& e) {
                refused = e.what();
            }
            EXPECT_EQ(refused.substr(0, c.refusal.size()), c.refusal) << "refused: " << refused;
            EXPECT_EQ(refused.empty(), c.refusal.empty()) << "refused: " << refused;
            registry::Registry& r = direct ? static_cast<registry::Registry&>(through_the_registry) : behind_an_interface;
            EXPECT_EQ(r.find("three") != nullptr, c.refusal.empty()) << (direct ? "TestRegistry" : "add_checked");
        }
    }
}

// A fake names what it watches; the rest of its module's table is the quiet one, so it is whole.
TEST(TableBinding, AFakeTakesTheEntriesItLeavesEmptyFromTheQuietTable) {
    static long long played;
    played = 0;
    const sound::Api fake = tbtest::quiet_rest(sound::Api{.play_at = [](const sound::Placement&) {
        return sound::ChannelId{++played};
    }});
    EXPECT_TRUE(tbtest::empty_entries(fake).empty());
    tbtest::TestRegistry r;
    ASSERT_NO_THROW(r.add("sound", &fake));
    registry::Registry* saved = registry::current();
    registry::bind(&r);
    EXPECT_EQ(sound::play_centred("Cue.ogg"), 1);  // the fake's own entry
    EXPECT_EQ(sound::find_sound("Cue.ogg"), "");    // the quiet table's: no file
    EXPECT_FALSE(sound::hear({.file = "Cue.ogg"}).has_value());
    registry::bind(saved);
}

}  // namespace
