// Zombies, and the player's own body, heard through the built libraries: the program's tables and
// the sound, hordevox, crowdvox and stamina libraries bound from the program folder as the program
// binds them, the bundled map "multi1", the demo sound pack, and a fixture world around the player
// at the map's start (facing north). SDL's disk driver records the mix; each channel's energy says
// from which side a sound came. Each case runs in a child process of its own, since the sound
// engine opens the device once for the life of a process.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "config.h"
#include "entities/crowdvox/crowdvox.h"
#include "entities/hordevox/hordevox.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "support/harness.h"
#include "systems/map.h"
#include "systems/sound/sound.h"
#include "systems/world_clock.h"

namespace {

namespace fs = std::filesystem;

struct Energy {
    double left = 0.0, right = 0.0;
    double side_db() const { return 10.0 * std::log10(right / left); }  // > 0: louder on the right
};

Energy energy(const fs::path& raw) {
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data());
    Energy e;
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        e.left += static_cast<double>(s[2 * i]) * s[2 * i];
        e.right += static_cast<double>(s[2 * i + 1]) * s[2 * i + 1];
    }
    return e;
}

// The world of one case, built and driven inside the child; it writes the pan the positional model
// gave its source to `expect` (mixer scale, 0 for a centred sound).
struct Case {
    const char* what;
    std::function<bool(const fs::path& expect)> drive;  // false: the world did not play what it should
    double side_db;                                      // expected right-over-left energy in dB
};

void write_pan(const fs::path& file, double x, double y) {
    const auto heard =
        sound::hear({.at = sound::Point{x, y}, .listener = sound::Listener{gs->mya, gs->myb, gs->mytheda}});
    std::ofstream(file) << sound::ds_pan_to_mixer(heard ? heard->pan : 0.0);
}

MpZombie& place_zombie(int id, double x, double y, int type, int state) {
    MpZombie z;
    z.x = z.px = x;
    z.y = z.py = y;
    z.type = type;
    z.state = state;
    gs->mp_zombies[id] = z;
    return gs->mp_zombies[id];
}

// Runs in the child: binds the libraries, loads the map, opens the device on the disk driver, drives
// the world, lets the mix play out and closes the device. The exit status tells the parent.
[[noreturn]] void run_child(const Case& c, const fs::path& program_folder, const fs::path& capture,
                            const fs::path& expect) {
    int status = 1;
    try {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        static registry::Store store;
        registry::bind(&store);
        modules::register_program_tables(store);
        const std::string internal = (tbtest::built_game_dir() / "_internal").string();
        for (const char* lib : {"sound", "hordevox", "crowdvox", "stamina"}) registry::load_extension(store, internal, lib);
        config::init(program_folder.string());
        if (!map::load_and_apply_map("multi1")) _exit(3);
        gs->cycletype = 0;
        if (!sound::init_sound(config::SOUND_PATH).audio_available()) _exit(4);
        if (!c.drive(expect)) _exit(5);
        tbtest::wait_until([] { return Mix_Playing(-1) == 0; }, tbtest::WAIT_BOUND, std::chrono::milliseconds(5));
        SDL_Delay(100);  // the device's last buffers
        Mix_CloseAudio();
        status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        status = 2;
    }
    std::fflush(nullptr);
    _exit(status);
}

TEST(EntitySoundsHeard, ZombiesAroundThePlayerOnMulti1AreHeardFromTheirSidesAndTheBodyCentred) {
    tbtest::TempDir folder;
    if (!tbtest::copy_demo_sound_pack(folder.path() / "sounds"))
        GTEST_SKIP() << "no demo sound pack: sox or espeak-ng is not installed";
    fs::copy(tbtest::built_game_dir() / "maps", folder.path() / "maps", fs::copy_options::recursive);

    // The start of "multi1" is the tile (8, 14) on the front lawn, facing north: west is on the left.
    const Case cases[] = {
        {"an idle zombie 4 tiles west growls on the left",
         [](const fs::path& expect) {
             place_zombie(1, gs->mya - 4.0, gs->myb, hordevox::ZOMBIE_NORMAL, hordevox::STATE_IDLE);
             write_pan(expect, gs->mya - 4.0, gs->myb);
             for (int tick = 0; tick < 20000 && gs->mp_zombies.at(1).zcry == 0; ++tick) hordevox::process_hordevox();
             return gs->mp_zombies.at(1).zcry != 0;
         },
         -15.0},
        {"a chasing Friend 4 tiles east is heard stepping on the right",
         [](const fs::path& expect) {
             place_zombie(1, gs->mya + 4.0, gs->myb, hordevox::ZOMBIE_FRIEND, hordevox::STATE_CHASING);
             write_pan(expect, gs->mya + 4.0, gs->myb);
             for (int tick = 0; tick < 12; ++tick) hordevox::process_hordevox();
             return gs->mp_zombies.at(1).zcry == 0;  // Friends never growl: only steps were played
         },
         15.0},
        {"a zombie player 5 tiles east growls on the right",
         [](const fs::path& expect) {
             MpPlayer p;
             p.name = "Rotter";
             p.x = gs->mya + 5.0;
             p.y = gs->myb;
             p.zombie = true;
             gs->mp_players[4] = p;
             write_pan(expect, p.x, p.y);
             for (int tick = 0; tick < 20000 && gs->mp_players.at(4).growl_ch == 0; ++tick)
                 hordevox::process_zombie_player_growls();
             return gs->mp_players.at(4).growl_ch != 0;
         },
         15.0},
        {"the player's panic breathing and burning are centred",
         [](const fs::path& expect) {
             std::ofstream(expect) << 0.0;
             gs->panic = true;
             gs->burning_until = world_clock::monotonic_s() + 0.4;
             for (int tick = 0; tick < 10; ++tick) {
                 crowdvox::process_player_breathing();
                 crowdvox::process_player_fire();
             }
             const bool both = gs->breath_ch != 0 && gs->fire_ch != 0;
             SDL_Delay(400);
             gs->isdead = true;  // both loops stop
             crowdvox::process_player_breathing();
             crowdvox::process_player_fire();
             return both && gs->breath_ch == 0 && gs->fire_ch == 0;
         },
         0.0},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path capture = folder.path() / ("mix" + std::to_string(index) + ".raw");
        const fs::path expect = folder.path() / ("pan" + std::to_string(index) + ".txt");
        ++index;
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) run_child(c, folder.path(), capture, expect);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "1 failed, 2 threw, 3 no map, 4 no device, 5 the world stayed silent";
        const Energy e = energy(capture);
        ASSERT_GT(e.left + e.right, 0.0) << "nothing was heard";
        double pan = 0.0;
        std::ifstream(expect) >> pan;
        // The side turned away from the source keeps (1 - |pan|) of the gain.
        const double expected_db = pan == 0.0 ? 0.0 : (pan > 0 ? -1.0 : 1.0) * 20.0 * std::log10(1.0 - std::abs(pan));
        std::printf("[ measured ] %s: right over left %.2f dB (model %.2f dB)\n", c.what, e.side_db(), expected_db);
        EXPECT_NEAR(e.side_db(), expected_db, 0.5);
        EXPECT_NEAR(e.side_db(), c.side_db, 1.0) << "the side the source stands on";
    }
}

}  // namespace
