// The demo sound pack holds a sound under every name the built parts of the game play, so the game
// can be tried offline without a real pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/harness.h"

namespace {

TEST(DemoSoundPack, HasEverySoundTheBuiltPartsPlay) {
    tbtest::TempDir dir;
    const std::string tool = (tbtest::source_dir() / "tools" / "make_sound_pack").string();
    const std::string command = "bash '" + tool + "' '" + dir.path().string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const char* names[] = {
        // menu cues
        "Menu/Menu.ogg", "Menu/Select.ogg", "Menu/Enter.ogg", "Menu/Back.ogg", "Menu/Error.ogg",
        // the speech modes' cues, named by the modes
        "Menu/SAPI.ogg", "Menu/NVDA.ogg", "Menu/NVDA11.ogg", "Menu/JAWS.ogg",
        // compass cues, the beacon beep, the tracker's ping, the player's own cues
        "Nav/north.ogg", "Nav/south.ogg", "Nav/east.ogg", "Nav/west.ogg", "Radar/Beacon.ogg", "Radar/Tag.ogg",
        "Player/PushToTalkOn.ogg", "Player/PushToTalkOff.ogg", "Player/180.ogg",
        // the wall radar's cues: a wall, water or a drop, nothing in range
        "Radar/Wall.ogg", "Radar/Impassable.ogg", "Radar/Radar.ogg",
        // zombies of every type with growls, guard-type zombies, zombie steps on the fallback surface
        "Zombies/Normal/Growl1.ogg", "Zombies/Normal/Growl7.ogg", "Zombies/Canine/Growl1.ogg", "Zombies/Giant/Growl1.ogg",
        "Zombies/Tyrant/Growl1.ogg", "Zombies/Stalker/Growl1.ogg", "Zombies/Matriarch/Growl1.ogg",
        "Zombies/Reaper/Growl1.ogg", "Zombies/Lamprey/Growl1.ogg", "Zombies/Dire/Growl1.ogg",
        "Zombies/Amorphous/Growl1.ogg", "Zombies/Behemoth/Growl1.ogg", "Zombies/Tentacle/Growl1.ogg",
        "Zombies/Raider/Growl1.ogg", "Zombies/Target/Growl1.ogg", "Guard/Voice1.ogg", "Steps/Deep/Run9.ogg",
        // civilians' and guards' lines, breathing and burning
        "civilians/1/follow1.ogg", "civilians/1/flee1.ogg", "civilians/1/hide1.ogg", "civilians/1/hiding1.ogg",
        "civilians/2/follow1.ogg", "guards/1/guard1.ogg", "guards/1/behemoth1.ogg", "Breathing/1.ogg",
        "Breathing/2.ogg", "Ambience/Fire1.ogg", "Ambience/Fire3.ogg",
    };
    for (const char* name : names) {
        const std::string bytes = tbtest::read_file(dir.path() / name);
        EXPECT_EQ(bytes.substr(0, 4), "OggS") << name;
    }
    // A second run keeps every file that is already there.
    dir.write("Menu/Menu.ogg", "a player's own sound");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(tbtest::read_file(dir.path() / "Menu/Menu.ogg"), "a player's own sound");
}

}  // namespace
