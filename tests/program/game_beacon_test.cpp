// On the bundled map, with the built sound, radar and stamina libraries loaded from the program
// folder as the program loads them: the nearest beacon is tracked, its beep plays from the sound pack
// at the interval its distance gives, and every readout speaks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "game.h"
#include "entities/player/player.h"
#include "game_local.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "modules.h"
#include "registry.h"
#include "support/audio_device.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "systems/beacon_keys.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/radar/radar.h"
#include "systems/readouts.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/volume_overrides.h"
#include "systems/world_clock.h"
#include "utils/math.h"

namespace {

namespace fs = std::filesystem;

// A short mono 16-bit tone as a RIFF/WAVE file.
void write_tone(const fs::path& file) {
    const int rate = 22050, frames = 22050;  // one second: both beeps are still sounding when counted
    std::string s = "RIFF";
    // Both writers put the low byte first, as RIFF needs, whatever the host's byte order: 22050 is
    // 0x5622 and goes out as 22 56 00 00.
    auto u32 = [&s](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&s](std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    };
    // The RIFF size counts all that follows it: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the
    // data header and 44100 of samples, 44136 in all.
    u32(36 + frames * 2);
    s += "WAVEfmt ";
    u32(16);
    // PCM, then one channel. The byte rate and the 2-byte frame below must agree with the 16 bits
    // per sample.
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    s += "data";
    u32(frames * 2);
    // The sample goes through int16_t first: a negative double converted straight to an unsigned
    // type is undefined, while int16_t to uint16_t keeps the bit pattern.
    for (int i = 0; i < frames; ++i) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.1))));
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << s;
}

class BundledMapTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // SDL reads these when its subsystems start, so they are set before a test makes its Game.
        for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) env_.set(name, "dummy");
        // The program path is global to the process; it is kept here so that TearDown can put it
        // back for later tests.
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
        write_tone(folder_.path() / "sounds" / "Radar" / "Beacon.wav");
        modules::register_program_tables(registry_);
        const std::string internal = (folder_.path() / "_internal").string();
        for (const char* name : {"sound", "radar", "stamina"}) registry::load_extension(registry_, internal, name);
    }
    // Undoes SetUp backwards: the audio device closes while the folder and the dummy drivers are
    // still in force, and the base fixture goes last.
    void TearDown() override {
        tbtest::close_audio_device();
        config::init(saved_app_path_);
        env_.restore();
        StateTest::TearDown();
    }

    tbtest::ProgramFolder folder_;
    std::string saved_app_path_;
    tbtest::ScopedEnv env_;
};

TEST_F(BundledMapTest, ABeaconIsTrackedByItsBeepAndEveryReadoutSpeaks) {
    std::vector<std::string> spoken;
    const readouts::Say say = [&spoken](const std::string& text, bool, bool) { spoken.push_back(text); };
    // Speech stays the test's; the player module is not loaded: the movement fields are not needed here.
    static speech::Api speech_table;
    // A copy of the registered table with one entry replaced, so the other speech calls stay as
    // they were. It is static because its address goes to the registry, which is still there after
    // the test body returns.
    speech_table = registry::table<speech::Api>("speech");
    speech_table.init_speech = []() -> speech::ScreenReaderManager& { return speech::get_speech_manager(); };
    static const player::Api player_table = tbtest::quiet_rest(player::Api{.init_player = [] {}});
    registry_.add("speech", &speech_table);
    registry_.add("player", &player_table);
    Game g(nullptr);
    ASSERT_EQ(state_.mymap, "multi1");
    ASSERT_NE(g.sound_manager, nullptr);
    state_.cycletype = 0;

    map::refresh_beacons(true);
    ASSERT_GE(state_.markers, 1);
    beacon_keys::select_beacon(1, say);
    ASSERT_TRUE(state_.tracked_beacon.has_value());
    const auto [name, bx, by] = *state_.tracked_beacon;
    // Distance and direction are worked out again from the player's and the beacon's positions, so
    // the spoken line is checked against the state and not against itself.
    const double d = std::hypot(bx - state_.mya, by - state_.myb);
    const auto [direction, opposite] = radar::get_direction_names(
        static_cast<int>(math::whole_part(math::gettheda(state_.mya, state_.myb, bx, by))));
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], "Tracking " + name + ", Go " + direction + " " +
                             std::to_string(math::round_half_even_int(d)) + " tiles.");

    // The beep comes every ceil(max(1, d / 1.5)) primary ticks and plays from the pack.
    const int interval = static_cast<int>(std::ceil(std::max(1.0, d / 1.5)));
    ASSERT_LE(d, 65.0) << "the nearest beacon of the bundled map is within hearing";
    const auto before = g.sound_manager->channel_ids().size();
    std::vector<int> beeps;
    for (int tick = 1; tick <= 2 * interval; ++tick) {
        beacon_keys::tick_beacon_beep(g.sound_manager);
        // The pause counter standing at 0 after a tick marks a beep. With an interval of 7 the
        // list must be 7 and 14: the first beep waits a full interval too.
        if (state_.markpause == 0) beeps.push_back(tick);
    }
    EXPECT_EQ(beeps, (std::vector<int>{interval, 2 * interval}));
    ASSERT_TRUE(g.sound_manager->audio_available());
    // The ticks run without waiting, so both one-second tones still hold their channels here.
    EXPECT_EQ(g.sound_manager->channel_ids().size(), before + 2);

    // Drops the tracking line, so that the indexes below match the order of the readout calls.
    spoken.clear();
    beacon_keys::announce_beacon(false, say);
    for (auto readout : {readouts::announce_zone, readouts::act_announce_coords, readouts::act_announce_health,
                         readouts::act_announce_stamina, readouts::act_announce_kills, readouts::act_announce_pending,
                         readouts::act_read_resource})
        readout(say);
    readouts::announce_zombie_cone(say);
    readouts::act_zombies_behind(nullptr, say);
    readouts::announce_navigation(world_clock::media_ms());
    // One opening for each call that was given say, in call order; announce_navigation has none
    // and adds no line. An empty opening matches any text, so for the zone and the stamina only
    // the checks for non-empty text and, for stamina, the speed part below count.
    const std::vector<std::string> starts = {"Go ", "",  "You are at coordinates ", "100 of 100 health.", "",
                                             "0 kills. Level 1.", "Nothing is pending.", "No cans of Diesel fuel.",
                                             "0 zombies ahead.", "0 zombies behind."};
    ASSERT_EQ(spoken.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_FALSE(spoken[i].empty()) << i;
        EXPECT_EQ(spoken[i].rfind(starts[i], 0), 0u) << spoken[i];
    }
    EXPECT_NE(spoken[4].find("% speed, "), std::string::npos) << spoken[4];
}

}  // namespace
