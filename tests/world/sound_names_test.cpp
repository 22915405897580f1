// Names of the world's sound files: staying inside the pack, and exact look-ups in any letter case.
#include "systems/sound_names.h"
#include "world_fixtures.h"

namespace {

using namespace worldtest;

// Checks two rules on names: which ones may be joined to the pack's folder, and which file an
// exact path finds there. Both kinds of slash separate steps, and a ".." step is refused even
// where the path would end up inside again, while dots within a name such as "a..b" are fine. A
// leading slash, a drive prefix and an empty name are refused too.
TEST(SoundNames, ANameIsInsideThePackOnlyWhenRelativeAndFreeOfParentSteps) {
    struct Case {
        const char* name;
        bool inside;
    };
    for (const Case c : {Case{"wind", true}, Case{"Ambience/wind", true}, Case{"Ambience\\wind[3]", true},
                         Case{"a..b", true}, Case{"", false}, Case{"/etc/passwd", false}, Case{"\\share\\x", false},
                         Case{"..", false}, Case{"../x", false}, Case{"Ambience/../../x", false},
                         Case{"Ambience\\..\\x", false}, Case{"C:wind", false}, Case{"x/..", false}})
        EXPECT_EQ(sound_names::inside_pack(c.name), c.inside) << c.name;
}

class SoundNamesTest : public WorldTest {};

TEST_F(SoundNamesTest, AnExactLookUpForgivesLetterCaseButNeverTakesAFileOfTheSameStemElsewhere) {
    const std::string fire = put("Ambience/Fire1.ogg");
    put("Other/Fire2.ogg");
    struct Case {
        std::string path;
        std::optional<std::string> found;
    };
    // A match returns the path as it is spelled on disk, not as it was asked for.
    const std::vector<Case> cases = {
        {pack("Ambience/Fire1.ogg"), fire},
        {pack("ambience/FIRE1.OGG"), fire},
        {pack("Ambience/Fire2.ogg"), std::nullopt},  // only in another folder
        {pack("Ambience/Fire3.ogg"), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sound_names::exact_file(c.path), c.found) << c.path;
}

}  // namespace
