// The sound pack: the index, find_sound, numbered variants and the one manager.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "sound_fixtures.h"

namespace {

using namespace soundtest;
namespace sd = sound::detail;

class PackTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        const std::string w = wav_bytes(RATE, 2, constant_frames(10, 1, 1));
        for (const char* f : {"growl.WAV", "Zombies/Growl.ogg", "B/beep.wav", "a/beep.wav", "Steps/Step.wav",
                              "Steps/step.wav", "Nav/ping.wav", "Nav/ping.ogg", "Menu/Select.wav",
                              "Weapons/Pistol/Fire.wav", "Weapons/Pistol/Fire1.wav", "Weapons/Pistol/Fire2.wav",
                              "Weapons/Pistol/Fire4.wav", "Zeta/fire.ogg", "Nav/noext1", "Nav/noext2", "readme.txt"})
            put(f, w);
        // A link to a folder outside the pack is not followed.
        dir_.write("elsewhere/linked.wav", w);
        fs::create_directory_symlink(dir_.path() / "elsewhere", dir_.path() / "sounds" / "link");
        root_ = (dir_.path() / "sounds").string();
    }
    std::string at(const std::string& relative) const { return root_ + "/" + relative; }
    std::string root_;
};

TEST_F(PackTest, TheIndexKeepsTheFirstFileOfEachStemWalkingFilesBeforeSortedSubfolders) {
    sd::build_sound_index(root_);
    struct Case {
        const char* stem;
        std::string path;  // "" = not indexed
    };
    const std::vector<Case> cases = {
        {"growl", at("growl.WAV")},                  // the folder's own files before its subfolders
        {"beep", at("B/beep.wav")},                  // subfolders in byte order: "B" before "a"
        {"step", at("Steps/Step.wav")},              // namesakes differing in case: the first by name
        {"ping", at("Nav/ping.ogg")},                // same stem, two extensions: ".ogg" sorts first
        {"fire", at("Weapons/Pistol/Fire.wav")},     // depth first: Weapons/Pistol before Zeta
        {"fire1", at("Weapons/Pistol/Fire1.wav")},
        {"select", at("Menu/Select.wav")},
        {"readme", ""},                              // not a sound file
        {"noext1", ""},                              // no extension
        {"linked", ""},                              // behind a link to a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem);
        const auto it = sd::sound_index().find(c.stem);
        EXPECT_EQ(it == sd::sound_index().end() ? "" : it->second, c.path);
    }
}

// The same answers whether the pack was indexed at once or walked on a thread of its own, as
// `init_sound` has it walked.
TEST_F(PackTest, FindSoundResolvesExistingPathsAndOtherwiseTheStemWithoutRegardToCase) {
    struct Case {
        std::string asked, expected;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {root_, root_},                                                 // an existing folder, unchanged
        {at("Menu/Select.wav"), at("Menu/Select.wav")},                 // an existing file, unchanged
        {at("MENU/select.WAV"), at("Menu/Select.wav")},                 // a pack made with other letter case
        {root_ + "/Menu\\Select.wav", at("Menu/Select.wav")},           // a pack path written on Windows
        {"Weapons/Fire.ogg", at("Weapons/Pistol/Fire.wav")},            // missing: the stem, any folder
        {"Anything/GROWL.ogg", at("growl.WAV")},                        // stem and extension case free
        {"sub\\dir\\Ping.wav", at("Nav/ping.ogg")},                     // "\" separates the last component
        {"nothing.ogg", ""},
    };
    for (const bool on_a_thread : {false, true}) {
        SCOPED_TRACE(on_a_thread ? "walked on a thread" : "indexed at once");
        sd::reset_sound_module();
        if (on_a_thread)
            sd::start_sound_index(root_);
        else
            sd::build_sound_index(root_);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.asked);
            EXPECT_EQ(sound::find_sound(c.asked), c.expected);
        }
    }
}

// A name found only through the index, asked for as soon as the walk has begun, gets the answer of the
// whole pack: the look-up waits for the walk rather than missing what it has not reached yet. A pack
// indexed again, or the module reset, while a walk is under way drops that walk.
TEST_F(PackTest, ALookUpBeforeTheWalkEndsWaitsForTheWholeIndexAndAFreshIndexDropsTheWalk) {
    constexpr int FOLDERS = 60, PER_FOLDER = 50;  // a walk long enough to be under way when asked
    for (int f = 0; f < FOLDERS; ++f)
        for (int i = 0; i < PER_FOLDER; ++i)
            put("Bulk" + std::to_string(f) + "/b" + std::to_string(f) + "_" + std::to_string(i) + ".ogg", "x");
    const std::string last = put("zz/Last.ogg", "x");  // the walk's very last file

    sd::start_sound_index(root_);
    EXPECT_EQ(sound::find_sound("Anything/LAST.wav"), last) << "asked for as soon as the walk began";
    const std::map<std::string, std::string> walked = sd::sound_index();
    sd::build_sound_index(root_);
    EXPECT_EQ(walked, sd::sound_index()) << "the walk's index differs from one made at once";
    EXPECT_GT(walked.size(), static_cast<std::size_t>(FOLDERS * PER_FOLDER));
    sd::start_sound_index(root_);
    EXPECT_EQ(sd::sound_index().size(), walked.size()) << "the index asked for as soon as the walk began";

    const std::string other = dir_.write("other/Only.wav", "x").parent_path().string();
    sd::start_sound_index(root_);
    sd::build_sound_index(other);
    EXPECT_EQ(sd::sound_index(), (std::map<std::string, std::string>{{"only", other + "/Only.wav"}}))
        << "the earlier walk's index came back";
    EXPECT_EQ(sound::find_sound("last.ogg"), "");
    sd::start_sound_index(root_);
    sd::reset_sound_module();
    EXPECT_TRUE(sd::sound_index().empty()) << "the walk under way when the module was reset came back";
}

TEST_F(PackTest, NamesInsideTheIndexedPackAreLookedForOnTheDiskOnceUntilThePackIsIndexedAgain) {
    sd::build_sound_index(root_);
    const std::string outside = dir_.write("elsewhere/Near.wav", "x").string();
    struct Case {
        std::string asked;
        std::optional<std::string> first;
    };
    const std::vector<Case> cases = {
        {at("Menu/Select.wav"), at("Menu/Select.wav")},
        {at("MENU/select.WAV"), at("Menu/Select.wav")},
        {root_ + "/Menu\\Select.wav", at("Menu/Select.wav")},
        {at("Menu/SelectM.wav"), std::nullopt},
        {at("Nowhere/Thing.ogg"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sd::existing_path(c.asked), c.first) << c.asked;
    // The pack changes on the disk: the answers stay those of the pack as it was indexed.
    fs::remove(at("Menu/Select.wav"));
    put("Menu/SelectM.wav", "x");
    put("Nowhere/Thing.ogg", "x");
    for (const auto& c : cases) EXPECT_EQ(sd::existing_path(c.asked), c.first) << c.asked << ": remembered";
    EXPECT_EQ(sound::find_sound(at("Menu/Select.wav")), at("Menu/Select.wav"));
    // A path outside the pack, or one that leaves it, is asked of the disk every time.
    EXPECT_EQ(sd::existing_path(outside), outside);
    fs::remove(outside);
    EXPECT_EQ(sd::existing_path(outside), std::nullopt);
    const std::string leaving = root_ + "/../elsewhere/Later.wav";
    EXPECT_EQ(sd::existing_path(leaving), std::nullopt);
    dir_.write("elsewhere/Later.wav", "x");
    EXPECT_EQ(sd::existing_path(leaving), leaving);
    // Indexed again, the pack is looked at afresh.
    sd::build_sound_index(root_);
    EXPECT_EQ(sd::existing_path(at("Menu/Select.wav")), std::nullopt);
    EXPECT_EQ(sd::existing_path(at("Menu/SelectM.wav")), at("Menu/SelectM.wav"));
    EXPECT_EQ(sd::existing_path(at("nowhere/thing.OGG")), at("Nowhere/Thing.ogg"));
}

// A name the pack lacks is answered from its folder's listing, not asked of the disk at each use, and
// a file that arrives later is still found: the pack's folders are watched, and the watch is asked at
// most once a second whether they changed.
TEST_F(PackTest, AMissingNameIsFoundWithinASecondOfArriving) {
    FakeClock::install();
    sd::build_sound_index(root_);
    const std::string breath = at("Breathing/5.ogg");
    EXPECT_EQ(sound::find_sound(breath), "");
    put("Breathing/5.ogg", "x");
    for (int tick = 1; tick <= 14; ++tick) {  // a second's primary ticks, less one millisecond
        FakeClock::advance_ms(tick == 14 ? 89 : 70);
        EXPECT_EQ(sound::find_sound(breath), "") << "the pack was looked at again after " << tick << " ticks";
    }
    FakeClock::advance_ms(1);
    EXPECT_EQ(sound::find_sound(breath), breath) << "a second after the pack was last looked at";
    fs::remove(at("Breathing/5.ogg"));
    EXPECT_EQ(sound::find_sound(breath), breath) << "found once, remembered as the pack's";
    // The second is the pack's, not each name's: names never asked before are answered from the
    // listing too, and found with the others once the second is up.
    EXPECT_EQ(sound::find_sound(at("Breathing/6.ogg")), "");
    FakeClock::advance_ms(500);
    put("Breathing/6.ogg", "x");
    put("Breathing/7.ogg", "x");
    put("Gasps/1.ogg", "x");  // a folder that was not there
    EXPECT_EQ(sound::find_sound(at("Breathing/6.ogg")), "");
    EXPECT_EQ(sound::find_sound(at("Breathing/7.ogg")), "") << "not yet: the listing is half a second old";
    EXPECT_EQ(sound::find_sound(at("gasps/1.OGG")), "");
    FakeClock::advance_ms(500);
    EXPECT_EQ(sound::find_sound(at("Breathing/7.ogg")), at("Breathing/7.ogg"));
    EXPECT_EQ(sound::find_sound(at("Breathing/6.ogg")), at("Breathing/6.ogg"));
    EXPECT_EQ(sound::find_sound(at("gasps/1.OGG")), at("Gasps/1.ogg")) << "the new folder, without regard to case";
}

TEST_F(PackTest, AMissingPackGivesAnEmptyIndexAndOnlyExistingPathsAnswer) {
    sd::build_sound_index(root_);
    ASSERT_FALSE(sd::sound_index().empty());
    sd::build_sound_index((dir_.path() / "no-such-folder").string());
    EXPECT_TRUE(sd::sound_index().empty());
    EXPECT_EQ(sound::find_sound("Select.ogg"), "");
    EXPECT_EQ(sound::find_sound(at("Menu/Select.wav")), at("Menu/Select.wav"));
}

TEST_F(PackTest, NumberedVariantsAreCountedUpToTheFirstGapAndDrawnAtRandom) {
    tbtest::SeededRandom::install(registry_, 7);
    struct Case {
        std::string path;
        std::set<std::string> possible;
        std::string base;
        int count;
    };
    const std::vector<Case> cases = {
        // 1, 2 and 4 present, 3 missing: only 1 and 2; the unnumbered file itself is never chosen.
        {at("Weapons/Pistol/Fire.wav"), {at("Weapons/Pistol/Fire1.wav"), at("Weapons/Pistol/Fire2.wav")},
         at("Weapons/Pistol/Fire"), 2},
        // Counted without regard to case: "fire1.wav" resolves to "Fire1.wav" when played.
        {at("Weapons/Pistol/fire.wav"), {at("Weapons/Pistol/fire1.wav"), at("Weapons/Pistol/fire2.wav")},
         at("Weapons/Pistol/fire"), 2},
        // Variants only with the same extension.
        {at("Weapons/Pistol/Fire.ogg"), {at("Weapons/Pistol/Fire.ogg")}, at("Weapons/Pistol/Fire"), 0},
        {at("Menu/Select.wav"), {at("Menu/Select.wav")}, at("Menu/Select"), 0},
        // No extension: the path itself followed by 1, 2 ...
        {at("Nav/noext"), {at("Nav/noext1"), at("Nav/noext2")}, at("Nav/noext"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sd::reset_sound_module();
        std::set<std::string> seen;
        for (int i = 0; i < 200; ++i) seen.insert(sound::numbered_variant(c.path));
        EXPECT_EQ(seen, c.possible);
        ASSERT_TRUE(sd::variant_counts().contains(c.base));
        EXPECT_EQ(sd::variant_counts().at(c.base), c.count);
    }
}

TEST_F(PackTest, VariantCountsAreNeverRefreshed) {
    EXPECT_EQ(sound::numbered_variant(at("Menu/Select.wav")), at("Menu/Select.wav"));
    put("Menu/Select1.wav", "x");
    EXPECT_EQ(sound::numbered_variant(at("Menu/Select.wav")), at("Menu/Select.wav"));
    EXPECT_EQ(sd::variant_counts().at(at("Menu/Select")), 0);
}

TEST_F(PackTest, TheOneManagerIsKeptAndTheIndexBuiltOnlyWhileEmpty) {
    // Asked for before any init: a manager on "sounds/" without an index.
    sound::SoundManager& first = sound::get_sound_manager();
    EXPECT_EQ(first.sound_path(), "sounds/");
    EXPECT_TRUE(sd::sound_index().empty());
    // A later init keeps that manager and indexes the pack.
    EXPECT_EQ(&sound::init_sound(root_), &first);
    EXPECT_EQ(first.sound_path(), "sounds/");
    EXPECT_EQ(sd::sound_index().at("select"), at("Menu/Select.wav"));
    // Another folder changes nothing once the index holds something.
    const std::string other = dir_.write("other/Only.wav", "x").parent_path().string();
    EXPECT_EQ(&sound::init_sound(other), &first);
    EXPECT_FALSE(sd::sound_index().contains("only"));
    EXPECT_TRUE(sd::sound_index().contains("select"));
}

TEST_F(PackTest, InitWithAnEmptyPackWalksAgainOnTheNextInit) {
    const std::string empty = (dir_.path() / "emptypack").string();
    fs::create_directories(empty);
    sound::SoundManager& m = sound::init_sound(empty);
    EXPECT_EQ(m.sound_path(), empty);
    EXPECT_TRUE(sd::sound_index().empty());
    EXPECT_EQ(&sound::init_sound(root_), &m);
    EXPECT_TRUE(sd::sound_index().contains("select"));
}

}  // namespace
