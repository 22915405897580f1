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
        // the world's sounds: emitters of the bundled map, music, loot locators, heartbeats, fire, trucks
        "Ambience/fountain.ogg", "Ambience/wind.ogg", "Ambience/generator.ogg", "Music/gramophone.ogg",
        "Music/garden.ogg", "Items/Crate.ogg", "Player/Health1.ogg", "Heartbeat/Beat.ogg", "Ambience/Fire1.ogg",
        "Truck/Truckrun.ogg", "Truck/Truckstop.ogg", "Steps/Deep/Run9.ogg",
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
