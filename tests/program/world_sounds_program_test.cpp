// The world's sounds of the bundled map, heard offline: every emitter and music source the map names
// is in the demo sound pack, and the real program with 3-D audio on writes the emitters through
// OpenAL Soft (its wave writer) and the music through the mixer (SDL's disk driver).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "config.h"
#include "game_state.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "systems/map.h"
#include "utils/text.h"

namespace {

namespace fs = std::filesystem;

// The lower-case stems of every sound of the pack, as the game's stem look-up finds them.
std::set<std::string> pack_stems(const fs::path& sounds) {
    std::set<std::string> stems;
    for (const auto& e : fs::recursive_directory_iterator(sounds))
        if (e.is_regular_file()) stems.insert(text::lower_ascii(e.path().stem().string()));
    return stems;
}

// RMS of the frames after the first sounding one, of interleaved signed 16-bit stereo.
double sounding_rms(const std::string& bytes, std::size_t header) {
    if (bytes.size() <= header + 4) return 0.0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + header);
    const std::size_t samples = (bytes.size() - header) / 2;
    double sum = 0.0;
    std::size_t n = 0;
    bool started = false;
    for (std::size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<std::int16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (!started && std::abs(v) < 16) continue;
        started = true;
        sum += double(v) * v;
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

class WorldSoundsProgramTest : public tbtest::StateTest {};

TEST_F(WorldSoundsProgramTest, EverySoundTheBundledMapNamesIsInTheDemoPack) {
    const fs::path sounds = tbtest::demo_sound_pack();
    const std::set<std::string> stems = pack_stems(sounds);
    ASSERT_TRUE(map::load_and_apply_map("multi1", (tbtest::built_game_dir() / "maps").string()));
    int emitters = 0, music = 0, zones = 0;
    for (const LootEntry& e : state_.loot) {
        SCOPED_TRACE(e.name);
        if (e.type == 8) {
            ++music;
            EXPECT_TRUE(fs::exists(sounds / "Music" / (e.file + ".ogg")));
        } else if (e.type >= 3) {
            ++emitters;
            EXPECT_TRUE(stems.contains(text::lower_ascii(e.file))) << e.file;
            if (e.type == 7) {
                ++zones;
                const bool layer1 = e.name.size() >= 2 && e.name.substr(e.name.size() - 2) == "z1";
                const Grid& grid = layer1 ? state_.tilezone1 : state_.tilezone2;
                EXPECT_GT(grid[e.x][e.y], 0) << "a zone sound must stand on a zone of its layer";
            }
        }
    }
    EXPECT_GE(emitters, 6);
    EXPECT_GE(zones, 2);
    EXPECT_EQ(music, 2);
    for (const char* name : {"Items/Quest.ogg", "Items/Corpse5.ogg", "Ambience/Fire3.ogg", "Player/Health3.ogg",
                             "Heartbeat/Beat.ogg", "Truck/Truckrun.ogg", "Truck/Truckbit3.ogg", "Steps/Deep/Run9.ogg"})
        EXPECT_EQ(tbtest::read_file(sounds / name).substr(0, 4), "OggS") << name;
}

TEST_F(WorldSoundsProgramTest, OfflineWith3DAudioOnTheEmittersAreRenderedByOpenALAndTheMusicByTheMixer) {
    tbtest::ProgramFolder folder;
    ASSERT_TRUE(tbtest::copy_demo_sound_pack(folder.path() / "sounds")) << "the build makes the demo sound pack";
    folder.write("progress.ini", "HRTF 3D audio: on\n");
    const fs::path al_out = folder.path() / "openal.wav";
    const fs::path mix_out = folder.path() / "mixer.raw";
    const fs::path conf = folder.write("test-alsoft.conf", "[general]\ndrivers = wave\nchannels = stereo\n"
                                                          "sample-type = int16\nfrequency = 44100\nhrtf = true\n"
                                                          "[wave]\nfile = " + al_out.string() + "\n");
    tbtest::RunOptions options;
    options.args = {"--offline"};
    options.env = tbtest::headless_env();
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = mix_out.string();
    options.env["ALSOFT_DRIVERS"] = "wave";
    options.env["ALSOFT_CONF"] = conf.string();
    // The game plays on until it is stopped: it is closed once both outputs hold three seconds of play,
    // written in real time.
    const auto seconds_of = [](const fs::path& file, std::uintmax_t header) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(file, ec);
        return ec || size < header ? 0.0 : double(size - header) / (4.0 * 44100.0);
    };
    options.close_once = [&] { return seconds_of(al_out, 44) >= 3.0 && seconds_of(mix_out, 0) >= 3.0; };
    options.timeout = std::chrono::seconds(60);
    const tbtest::RunResult r = tbtest::run(folder.program(), options);
    EXPECT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.err.find("[HRTF] OpenAL up (HRTF enabled); pool=48"), std::string::npos) << r.err;
    // The emitters near the start (the kitchen clock, the fountain, the pond, the garden's wind) in 3-D.
    const std::string al = tbtest::read_file(al_out);
    ASSERT_GT(al.size(), 44u + 4 * 44100u) << "OpenAL Soft wrote at least a second";
    EXPECT_GT(sounding_rms(al, 44), 30.0) << "the emitters are heard";
    // The gramophone's music on the mixer's music stream.
    const std::string mix = tbtest::read_file(mix_out);
    ASSERT_GT(mix.size(), 4u * 44100u);
    EXPECT_GT(sounding_rms(mix, 0), 30.0) << "the music is heard";
}

}  // namespace
