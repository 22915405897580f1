/*
 * Checks the rules that scale single sounds, written as 'text = percent' lines in volumes.txt in
 * the program folder. A line is parsed into a lower-case text and a percent; a sound's path is
 * reduced to the part that counts, and the last rule whose text occurs in it decides, with 100
 * when none does. The loaded rules outlive a test, so tests load their own before asking for a
 * volume.
 */
#include "systems/volume_overrides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "support/harness.h"

namespace {

using volume_overrides::Rule;
using volume_overrides::detail::parse_line;

struct LineCase {
    std::string line;
    std::optional<Rule> rule;
};

TEST(VolumeRuleLines, ParseIntoAMatchAndAPercentOrNoRule) {
    // The last '=' divides the line, so 'a=b = 40' is a rule for 'a=b'. Percents are held to 0 to
    // 1000, and infinity counts as beyond the limit, while nan is refused. The value must be a
    // number to its end, which is why '60 // quieter' gives no rule. An empty text is refused too;
    // as a substring it would match every path.
    const LineCase cases[] = {
        {"Growl = 60", Rule{"growl", 60}},
        {"Menu\\Select = 150", Rule{"menu/select", 150}},
        {"steps/ = 0", Rule{"steps/", 0}},
        {"  Weapons\\AK47\\Fire=12.5  ", Rule{"weapons/ak47/fire", 12.5}},
        {"a=b = 40", Rule{"a=b", 40}},
        {"x = 2000", Rule{"x", 1000}},
        {"x = -5", Rule{"x", 0}},
        {"x = 1e2", Rule{"x", 100}},
        {"x = .5", Rule{"x", 0.5}},
        {"x = 5.", Rule{"x", 5}},
        {"x = +7", Rule{"x", 7}},
        {"x = 1_0", Rule{"x", 10}},
        {"x = 1e-400", Rule{"x", 0}},
        {"growl = 60 // quieter", std::nullopt},
        {"=50", std::nullopt},
        {"  = 50", std::nullopt},
        {"x =", std::nullopt},
        {"x = abc", std::nullopt},
        {"x = 1__0", std::nullopt},
        {"x = _1", std::nullopt},
        {"x = 0x10", std::nullopt},
        {"x = 1e", std::nullopt},
        {"x = .", std::nullopt},
        {"x = nan", std::nullopt},
        {"x = inf", Rule{"x", 1000}},
        {"x = -Infinity", Rule{"x", 0}},
        {"x = 1e400", Rule{"x", 1000}},
        {"growl 60", std::nullopt},
        {"// growl = 60", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::string(volume_overrides::MENU_BLOCK_START), std::nullopt},
        {"// === end volume menu ===", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = parse_line(c.line);
        // Has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(got.has_value(), c.rule.has_value()) << "'" << c.line << "'";
        if (!got) continue;
        EXPECT_EQ(got->match, c.rule->match) << "'" << c.line << "'";
        EXPECT_EQ(got->percent, c.rule->percent) << "'" << c.line << "'";
    }
}

class VolumeRules : public ::testing::Test {
protected:
    // APP_PATH is shared by the whole process, so the old value is kept for TearDown. The folder
    // is created here because writing volumes.txt does not create it.
    void SetUp() override {
        saved_app_path_ = config::APP_PATH;
        config::init((dir_.path() / "Games" / "Music").string());
        std::filesystem::create_directories(config::APP_PATH);
    }
    void TearDown() override { config::init(saved_app_path_); }

    // Writes the rules file into the program folder and reads it.
    int load(const std::string& text) {
        const auto p = std::filesystem::path(config::APP_PATH) / "volumes.txt";
        // Binary mode keeps CR and LF as the test wrote them. The unnamed stream closes at the end
        // of this statement, so the text is on disk before the rules are read.
        std::ofstream(p, std::ios::binary) << text;
        return volume_overrides::load_volume_overrides();
    }
    std::string in_app(const std::string& relative) const { return config::APP_PATH + "/" + relative; }

    tbtest::TempDir dir_;
    std::string saved_app_path_;
};

struct PercentCase {
    std::string path;
    double percent;
};

TEST_F(VolumeRules, TheLastMatchingRuleWinsAgainstThePathRelativeToTheProgramFolder) {
    ASSERT_EQ(load("fire = 50\nambience/ = 80\nmusic/ = 30\nget = 10\n"), 4);
    // The first path contains both 'fire' and 'ambience/'; the second of these stands later in the
    // file, so 80 wins over 50.
    const PercentCase cases[] = {
        {in_app("sounds/Ambience/fire1.ogg"), 80},
        {in_app("sounds/Weapons/AK47/fire.ogg"), 50},
        {in_app("sounds\\Weapons\\AK47\\Fire.ogg"), 50},
        // The install folder is named "Music": only the part below it is tested.
        {in_app("sounds/Menu/select.ogg"), 100},
        {in_app("sounds/Music/theme.ogg"), 30},
        // Outside the program folder: from the last "/sounds/" or "/music/" on.
        {"/elsewhere/music/sounds/Menu/select.ogg", 100},
        {"/elsewhere/x/Music/theme.ogg", 30},
        {"/home/fire/pack/sounds/Steps/deep.ogg", 100},
        // Plain substrings: "target" contains "get".
        {in_app("sounds/Radar/target.ogg"), 10},
        {"", 100},
    };
    for (const auto& c : cases) EXPECT_EQ(volume_overrides::volume_percent(c.path), c.percent) << c.path;

    // In the other order the general rule comes last and wins.
    load("ambience/ = 80\nfire = 50\n");
    EXPECT_EQ(volume_overrides::volume_percent(in_app("sounds/ambience/fire1.ogg")), 50);
}

TEST_F(VolumeRules, ThePathForMatching) {
    using volume_overrides::detail::match_path;
    EXPECT_EQ(match_path(in_app("sounds/Menu/Select.ogg")), "sounds/menu/select.ogg");
    // Just one slash after the program folder is removed, so the second one stays in front.
    EXPECT_EQ(match_path(config::APP_PATH + "//sounds/a.ogg"), "/sounds/a.ogg");
    EXPECT_EQ(match_path("C:\\Games\\Sounds\\Steps\\Deep.ogg"), "sounds/steps/deep.ogg");
    EXPECT_EQ(match_path("/a/sounds/b/sounds/c.ogg"), "sounds/c.ogg");
    EXPECT_EQ(match_path("relative/Thing.OGG"), "relative/thing.ogg");
}

TEST_F(VolumeRules, ReadsAnyLineEndCommentsAndTheMenuBlock) {
    const std::string text = std::string("// mine\r\nGrowl = 60\rsteps/ = 0 // none\r\n\r\n") +
                             std::string(volume_overrides::MENU_BLOCK_START) + "\n" + "growl = 90\n" +
                             std::string(volume_overrides::MENU_BLOCK_END) + "\n";
    // The two rules are growl = 60, ended by a lone CR, and growl = 90 from the menu block, which
    // comes later and wins. The steps line has a comment behind its number and is no rule, so that
    // sound stays at 100.
    EXPECT_EQ(load(text), 2);
    EXPECT_EQ(volume_overrides::volume_percent(in_app("sounds/Zombies/z1/Growl3.ogg")), 90);
    EXPECT_EQ(volume_overrides::volume_percent(in_app("sounds/Steps/Deep1.ogg")), 100);
}

TEST_F(VolumeRules, NoFileMeansNoRules) {
    // Leaves a rule that would give 5 for x.ogg below if a load without a file kept the old rules.
    load("x = 5\n");
    std::filesystem::remove(std::filesystem::path(config::APP_PATH) / "volumes.txt");
    EXPECT_EQ(volume_overrides::load_volume_overrides(), 0);
    EXPECT_EQ(volume_overrides::volume_percent(in_app("sounds/x.ogg")), 100);
    // A folder in the file's place reads as no rules too.
    std::filesystem::create_directory(std::filesystem::path(config::APP_PATH) / "volumes.txt");
    EXPECT_EQ(volume_overrides::load_volume_overrides(), 0);
}

TEST_F(VolumeRules, AddedRulesWinUntilTheNextLoad) {
    load("growl = 60\n");
    // An added line is parsed like one from the file, hence 'zombies/'. It goes behind the loaded
    // rules, so 250 beats the 60 that also matches.
    const auto added = volume_overrides::add_rule("Zombies\\ = 250");
    ASSERT_TRUE(added);
    EXPECT_EQ(*added, (Rule{"zombies/", 250}));
    EXPECT_EQ(volume_overrides::add_rule("growl = loud"), std::nullopt);
    const std::string growl = in_app("sounds/Zombies/z1/growl1.ogg");
    EXPECT_EQ(volume_overrides::volume_percent(growl), 250);
    // Not written to the file, and gone once the file is read again.
    EXPECT_EQ(tbtest::read_file(std::filesystem::path(config::APP_PATH) / "volumes.txt"), "growl = 60\n");
    EXPECT_EQ(volume_overrides::load_volume_overrides(), 1);
    EXPECT_EQ(volume_overrides::volume_percent(growl), 60);
}

TEST_F(VolumeRules, DirectSoundVolumes) {
    load("quiet = 10\nloud = 1000\nmute = 0\nsame = 100\n");
    // Volumes are in hundredths of a decibel, from -10000 to 0. A percent adds 2000 *
    // log10(percent / 100): 10 percent turns -500 into -2500, and 1000 percent turns -2500 into
    // -500. From -500 the latter would reach 1500 and is cut to 0; 0 percent goes straight to
    // -10000.
    const struct {
        double volume;
        const char* sound;
        double expected;
    } cases[] = {
        {-500, "sounds/quiet.ogg", -2500},  {-500, "sounds/loud.ogg", 0},      {-2500, "sounds/loud.ogg", -500},
        {-500, "sounds/mute.ogg", -10000},  {-500, "sounds/same.ogg", -500},   {-500, "sounds/other.ogg", -500},
        {-9000, "sounds/quiet.ogg", -10000}, {-500, "", -500},
    };
    for (const auto& c : cases) {
        // An empty name has to stay an empty path; in_app would turn it into the program folder.
        const std::string path = *c.sound ? in_app(c.sound) : "";
        EXPECT_DOUBLE_EQ(volume_overrides::apply_volume_overrides_ds(c.volume, path), c.expected)
            << c.sound << " " << c.volume;
    }
}

TEST_F(VolumeRules, TheTableOfTheProgramCallsTheRules) {
    load("menu = 25\n");
    const auto& api = volume_overrides::api();
    EXPECT_EQ(api.size, sizeof(volume_overrides::Api));
    // The call through the table sees the rule loaded by the plain function, so both share one set
    // of rules.
    EXPECT_EQ(api.volume_percent(in_app("sounds/Menu/Select.ogg")), 25);
}

}  // namespace
