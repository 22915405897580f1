// The demo sound pack holds a sound under every name the built parts of the game play, so the game
// can be tried offline without a real pack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/harness.h"

namespace {

// The pack the build made with the tool.
TEST(DemoSoundPack, HasEverySoundTheBuiltPartsPlay) {
    const auto dir = tbtest::demo_sound_pack();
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
        // a few weapons' draw, fire, empty, reload, trigger and scope cues, and the crate set down
        "Weapons/G19/Draw.ogg", "Weapons/G19/Fire1.ogg", "Weapons/G19/Fire3.ogg", "Weapons/G19/Empty.ogg",
        "Weapons/G19/Reloading.ogg", "Weapons/G19/Reloaded.ogg", "Weapons/G19/Unload.ogg", "Weapons/M4A1/BurstOn.ogg",
        "Weapons/M4A1/BurstOff.ogg", "Weapons/M40/ScopeOn.ogg", "Weapons/M40/ScopeOff.ogg", "Weapons/M40/ScopePing.ogg",
        "Weapons/Benelli/Fire.ogg", "Weapons/Axe/Draw.ogg", "Weapons/Fieldkit/Apply.ogg", "Items/CrateDown.ogg",
        // shots: wall and flesh impacts, the claw cue, the bottles' throw
        "Weapons/G19/Wall.ogg", "Weapons/M4A1/WallB.ogg", "Zombies/Normal/Bullet1.ogg", "Zombies/Normal/Bullet4.ogg",
        "Zombies/Giant/Shell2.ogg", "Zombies/Normal/Axe3.ogg", "Weapons/Claws/Hit.ogg", "Weapons/Bottles/Fire.ogg",
        // the world's sounds: emitters of the bundled map, music, loot locators, heartbeats, fire, trucks
        "Ambience/fountain.ogg", "Ambience/wind.ogg", "Ambience/generator.ogg", "Music/gramophone.ogg",
        "Music/garden.ogg", "Items/Crate.ogg", "Player/Health1.ogg", "Heartbeat/Beat.ogg", "Ambience/Fire1.ogg",
        "Truck/Truckrun.ogg", "Truck/Truckstop.ogg", "Steps/Deep/Run9.ogg",
        // server events: cries, chat cues, zombie attacks, hits and falls, kills, pickups, crates, the nest
        "Player/Hurt1.ogg", "Player/HurtF.ogg", "Player/Death3.ogg", "Player/DeathF.ogg", "Player/Level5.ogg",
        "Player/Whisper.ogg", "Player/Send2.ogg", "Player/Leg.ogg", "Zombies/Normal/Attack4.ogg",
        "Zombies/Normal/Bullet1.ogg", "Zombies/Tentacle/Attack1.ogg", "Zombies/Heart/Bullet1.ogg",
        "Zombies/Normal/FallGrass.ogg", "Zombies/Normal/FallWater.ogg", "Zombies/Normal/FallHard.ogg",
        "Weapons/Kill1.ogg", "Get/Pistol.ogg", "Get/Armour.ogg", "Get/9mm.ogg", "Get/Biomass.ogg", "Get/Medkit.ogg",
        "Items/CrateUp.ogg", "Nest/Burrow.ogg", "Nest/Unburrow.ogg",
        // the 3-D audio demo voice's clips
        "Demo/News1.ogg", "Demo/News2.ogg", "Demo/News3.ogg",
        // the safe-zone radio's broadcasts
        "Ambience/CB1.ogg", "Ambience/CB2.ogg", "Ambience/CB3.ogg", "Ambience/CB4.ogg", "Ambience/CB5.ogg",
        "Ambience/CB6.ogg", "Ambience/CB7.ogg", "Ambience/EBS1.ogg", "Ambience/EBS2.ogg", "Ambience/EBS3.ogg",
        "Ambience/News1.ogg", "Ambience/News2.ogg", "Ambience/News3.ogg", "Ambience/Radio.ogg",
        "Ambience/Radio2.ogg", "Ambience/Radio3.ogg", "Ambience/ZRadio1.ogg", "Ambience/ZRadio2.ogg",
        "Ambience/ZRadio3.ogg", "Ambience/ZRadio4.ogg", "Ambience/ZRadio5.ogg", "Ambience/PA3.ogg",
        "Ambience/SOS.ogg", "Ambience/TV.ogg",
    };
    for (const char* name : names) {
        const std::string bytes = tbtest::read_file(dir / name);
        EXPECT_EQ(bytes.substr(0, 4), "OggS") << name;
    }
}

// Run again over a whole pack with a player's own sound in it, the tool keeps every file that is
// already there.
TEST(DemoSoundPack, ASecondRunKeepsEveryFileThatIsThere) {
    tbtest::TempDir dir;
    ASSERT_TRUE(tbtest::copy_demo_sound_pack(dir.path())) << "the build makes the demo sound pack";
    dir.write("Menu/Menu.ogg", "a player's own sound");
    const std::string tool = (tbtest::source_dir() / "tools" / "make_sound_pack").string();
    ASSERT_EQ(std::system(("bash '" + tool + "' '" + dir.path().string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(tbtest::read_file(dir.path() / "Menu/Menu.ogg"), "a player's own sound");
    EXPECT_EQ(tbtest::read_file(dir.path() / "Menu/Select.ogg"), tbtest::read_file(tbtest::demo_sound_pack() / "Menu/Select.ogg"));
}

}  // namespace
