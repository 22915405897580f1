// Which file, folder and pitch a weapon's sound takes, and how it is played from the pack.
#include <gtest/gtest.h>

#include "weapons_fixture.h"

namespace {

using namespace weapons;
using wtest::Played;
using wtest::WeaponsTest;

TEST_F(WeaponsTest, SoundResolutionLayersTheRecordTheModeAndTheBayonet) {
    WeaponDefinition layered = row("M4A1");
    // The fire entry names a folder and a pitch but no file, so the usual "Fire" has to fill the
    // gap. The empty entry for "empty" must change nothing.
    layered.sounds = tbtest::server_sounds(R"({"fire": {"folder": "MP5", "pitch": 0.88}, "empty": {}})");
    // "silenced" gives just a file and "loud" just a pitch of 0, to show that a mode adds to the
    // record's entry key by key and does not replace it.
    layered.modes = tbtest::server_modes(R"({"silenced": {"sounds": {"fire": {"file": "Quiet"}}},
                                    "loud": {"sounds": {"fire": {"pitch": 0}}}})");
    WeaponDefinition bayonet = row("M4A1");
    // The bayonet carries its sounds outside the list of modes, yet they apply under the mode name
    // "bayonet". A record without a bayonet falls back to its own entry.
    bayonet.bayonet = tbtest::server_bayonet(R"({"sounds": {"fire": {"file": "Stab", "pitch": 1.2}}})");
    struct Case {
        std::string what;
        const WeaponDefinition* data;
        std::string kind, mode, folder, stem;
        double pitch;
    };
    const WeaponDefinition& m4 = row("M4A1");
    // For "silenced" the three parts come from different layers: the file "Quiet" from the mode,
    // the folder "MP5" and the pitch 0.88 from the record. A pitch of 0 counts as not given, and a
    // kind without a usual file name is used as the name itself, as "throw" shows.
    const Case cases[] = {
        {.what = "plain row", .data = &m4, .kind = "fire", .mode = "", .folder = "M4A1", .stem = "Fire", .pitch = 1.0},
        {.what = "every stem", .data = &m4, .kind = "reloading", .mode = "", .folder = "M4A1", .stem = "Reloading",
         .pitch = 1.0},
        {.what = "draw", .data = &m4, .kind = "draw", .mode = "", .folder = "M4A1", .stem = "Draw", .pitch = 1.0},
        {.what = "kind without a stem", .data = &m4, .kind = "throw", .mode = "", .folder = "M4A1", .stem = "throw",
         .pitch = 1.0},
        {.what = "field kit's own file", .data = &row("Field kit"), .kind = "fire", .mode = "", .folder = "Fieldkit",
         .stem = "Apply", .pitch = 1.0},
        {.what = "record entry", .data = &layered, .kind = "fire", .mode = "", .folder = "MP5", .stem = "Fire",
         .pitch = 0.88},
        {.what = "mode entry on top, key by key", .data = &layered, .kind = "fire", .mode = "silenced",
         .folder = "MP5", .stem = "Quiet", .pitch = 0.88},
        {.what = "pitch 0 changes nothing", .data = &layered, .kind = "fire", .mode = "loud", .folder = "MP5",
         .stem = "Fire", .pitch = 0.88},
        {.what = "unknown mode", .data = &layered, .kind = "fire", .mode = "nothing", .folder = "MP5", .stem = "Fire",
         .pitch = 0.88},
        {.what = "empty entry", .data = &layered, .kind = "empty", .mode = "", .folder = "M4A1", .stem = "Empty",
         .pitch = 1.0},
        {.what = "bayonet without one", .data = &layered, .kind = "fire", .mode = "bayonet", .folder = "MP5",
         .stem = "Fire", .pitch = 0.88},
        {.what = "bayonet's sounds", .data = &bayonet, .kind = "fire", .mode = "bayonet", .folder = "M4A1",
         .stem = "Stab", .pitch = 1.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names the parts in the order weapon_sound() returns them: folder, file name without its
        // ending, pitch.
        const auto [folder, stem, pitch] = weapon_sound(*c.data, c.kind, c.mode);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(stem, c.stem);
        EXPECT_DOUBLE_EQ(pitch, c.pitch);
    }
}

TEST_F(WeaponsTest, AWeaponSoundIsTheExactFileOrANumberedVariantCentred) {
    pack_file("Weapons/G19/Draw.ogg");
    pack_file("Weapons/G19/Fire1.ogg");
    pack_file("Weapons/G19/Fire2.ogg");
    pack_file("Weapons/G19/Fire3.ogg");
    pack_file("Weapons/G19/Fire5.ogg");
    pack_file("Weapons/Other/Empty.ogg");  // same stem in another folder: never taken
    pack_file("Weapons/Loose.ogg");

    detail::play_weapon_sound("G19", "Draw", 1.0, 0.9);
    // An exact file name is taken before numbered variants are considered. The 0.0 is the centre
    // position, which the caller does not pass.
    EXPECT_EQ(played(), (std::vector<Played>{{"Weapons/G19/Draw.ogg", 1.0, 0.0, 0.9}}));
    for (int pick : {1, 3}) {
        // Fixes the otherwise random choice among Fire1, Fire2 and so on, so that the played file
        // can be predicted.
        wtest::FakeSound::pick = pick;
        detail::play_weapon_sound("G19", "Fire");
    }
    EXPECT_EQ(played_files(), (std::vector<std::string>{"Weapons/G19/Fire1.ogg", "Weapons/G19/Fire3.ogg"}));
    // "Empty" exists in the folder Other alone. Borrowing it would give this weapon the sound of
    // another, so silence is the expected result.
    detail::play_weapon_sound("G19", "Empty");
    detail::play_weapon_sound("G19", "Missing");
    EXPECT_TRUE(played().empty()) << "a missing file is silent, whatever the pack holds elsewhere";
    // An empty folder must not leave a gap in the path; the file is looked for directly in
    // Weapons.
    detail::play_weapon_sound("", "Loose");
    EXPECT_EQ(played_files(), (std::vector<std::string>{"Weapons/Loose.ogg"})) << "no folder: in Weapons itself";
}

TEST_F(WeaponsTest, ANameThatWouldLeaveThePackIsNeverPlayed) {
    // This file really exists, one level above Weapons, so a name such as G19\..\.. can lead to
    // it. Silence in that case comes from refusing the name and not from a missing file.
    pack_file("Secret.ogg");
    pack_file("Weapons/G19/Fire.ogg");
    struct Case {
        std::string folder, stem;
        bool plays;
    };
    // The refused names climb with "..", also when it is split between folder and stem or written
    // with backslashes, give an absolute path, or contain a colon, which Windows reads as a drive
    // or a file stream. The last two cases make sure that ordinary names and a harmless "./" still
    // play.
    const Case cases[] = {
        {.folder = "../..", .stem = "Secret", .plays = false},
        {.folder = "..", .stem = "../Secret", .plays = false},
        {.folder = "G19\\..\\..", .stem = "Secret", .plays = false},
        {.folder = (folder_.path() / "sounds").string(), .stem = "Secret", .plays = false},
        {.folder = "C:", .stem = "Secret", .plays = false},
        {.folder = "G19", .stem = "Fire:stream", .plays = false},
        {.folder = "G19", .stem = "Fire", .plays = true},
        {.folder = "./G19", .stem = "Fire", .plays = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " | " + c.stem);
        detail::play_weapon_sound(c.folder, c.stem);
        // Taking the list also empties it, so a sound played in one case is not counted in the
        // next.
        EXPECT_EQ(played().size(), c.plays ? 1u : 0u);
    }
}

}  // namespace
