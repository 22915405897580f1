#pragma once
// Shared pieces of the player module's tests: recording fakes of the sound engine, the stamina model
// and the weapons in the test registry; real map files loaded through the map module; real speech
// read back from its "[SAY]" echo; the clocks and the random generator set by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/player/player.h"
#include "game_state.h"
#include "platform/sapi.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "support/time_and_chance.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/map/map_fixture.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"

namespace playertest {

namespace fs = std::filesystem;

struct Played {
    std::string path;
    double volume, pan;
    int status;
    double freq;
    bool loop;
};

// What the fakes answer and what they were asked.
struct Neighbours {
    std::vector<Played> played;
    double stamina_factor = 1.0;
    double speed_mult = 1.0;
    weapons::WeaponTable weapons;
};
inline Neighbours& neighbours() {
    static Neighbours n;
    return n;
}

// The sound engine: a path resolves when the file exists; every play is recorded.
inline const sound::Api& fake_sound() {
    static const sound::Api t = tbtest::quiet_rest(sound::Api{
        .find_sound = [](const std::string& path) {
            std::error_code ec;
            return fs::is_regular_file(path, ec) ? path : std::string();
        },
        .makesound = [](const std::string& path, double volume, double pan, int status, int, double freq, bool loop,
                        bool, bool, int) -> sound::ChannelId {
            neighbours().played.push_back({path, volume, pan, status, freq, loop});
            return static_cast<sound::ChannelId>(neighbours().played.size());
        },
        // A centred cue (`play_centred`) is recorded as the one-shot it is, full volume (0) and centred
        // (0); anything placed or levelled records NaN for both, which no test of a cue accepts.
        .play_at = [](const sound::Placement& p) -> sound::ChannelId {
            const bool cue = !p.at && !p.volume && !p.pan && p.boost_ds == 0.0;
            const double ds = cue ? 0.0 : std::nan("");
            neighbours().played.push_back({p.file, ds, ds, p.status, p.pitch, p.loop});
            return static_cast<sound::ChannelId>(neighbours().played.size());
        },
    });
    return t;
}
inline const stamina::Api& fake_stamina() {
    static const stamina::Api t =
        tbtest::quiet_rest(stamina::Api{.factor = [] { return neighbours().stamina_factor; }});
    return t;
}
inline const weapons::Api& fake_weapons() {
    static const weapons::Api t = tbtest::quiet_rest(weapons::Api{
        .weapon_data = []() -> weapons::WeaponTable& { return neighbours().weapons; },
        .speed_mult = [] { return neighbours().speed_mult; },
    });
    return t;
}

// Tile types of the test maps (digits in the rows).
inline constexpr char GRASS = '1';
inline constexpr char BRICK = '2';  // a wall sounding "Brick.wav"
inline constexpr char STAIRS = '3'; // air; a pad in the zone "~crossing"
inline constexpr char POND = '4';   // water sounding "River.wav"
inline constexpr char GRAVEL = '5';
inline constexpr char HEDGE = '6';  // a wall without a sound
inline constexpr char BARE = '7';   // ground without a sound
inline constexpr char LAVA = '8';   // ground whose surface has no folder in the pack
inline constexpr char RIVER = '9';  // tile id 9: river water whatever its sound
inline constexpr char VOID = '0';

inline std::vector<maptest::TypeLine> tile_types() {
    return {{0x00FF00, 1, "Grass", "Grass"},   {0x404080, 2, "Brick", "Brick.wav"}, {0x000000, 3, "Stairs", ""},
            {0xFF0000, 4, "Pond", "River.wav"}, {0x808080, 1, "Gravel", "Gravel"},  {0x008000, 2, "Hedge", ""},
            {0x101010, 1, "Bare", ""},          {0x0000FF, 1, "Lava", "Lava"},       {0xFF8000, 4, "River", "Water"}};
}

class PlayerTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        saved_app_path_ = config::APP_PATH;
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        speech::detail::reset_unit();
        i18n::detail::reset();
        neighbours() = Neighbours{};
        neighbours().weapons = {};
        neighbours().weapons.insert_or_assign("Crate", {.carry = true});
        neighbours().weapons.insert_or_assign("Pistol", {.ammo_type = "9mm"});
        registry_.add("sound", &fake_sound());
        registry_.add("stamina", &fake_stamina());
        registry_.add("weapons", &fake_weapons());
        tbtest::SteppedClock::install(registry_);
        now_s = 1000.0;
        now_ms = 50'000;
        player::detail::clear_step_variants();
        tbtest::SeededRandom::install(registry_, 7);
        player::init_player();
    }
    void TearDown() override {
        player::detail::clear_step_variants();
        speech::detail::reset_unit();
        ::unsetenv(platform::sapi::RECORD_ENV);
        config::init(saved_app_path_);
        StateTest::TearDown();
    }

    // Loads a map of `rows` (north first; row n is y = n, column n is x = n) through the map module,
    // with the zones of `zone_rows` when given, and puts the player on (x, y) facing `facing`.
    void load(const std::vector<std::string>& rows, double x, double y, double facing,
              const std::vector<std::string>& zone_rows = {}, const std::vector<std::string>& zones = {},
              const std::string& floors = "") {
        maptest::FixtureMap m;
        m.types = tile_types();
        m.tiles = rows;
        m.zone1 = zone_rows;
        m.zones = zones;
        write_map("test", m);
        if (!floors.empty()) dir_.write("maps/test.floors", floors);
        ::testing::internal::CaptureStdout();
        const bool ok = map::load_and_apply_map("test", (dir_.path() / "maps").string());
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << out;
        place(x, y, facing);
    }
    void write_map(const std::string& name, const maptest::FixtureMap& m) {
        dir_.write(fs::path("maps") / name, maptest::joined(m.lines()));
    }
    void place(double x, double y, double facing) {
        gs->mya = x;
        gs->myb = y;
        gs->mytheda = gs->mytheda2 = facing;
    }
    // An empty sound file in the pack at `relative` (the fakes only ask whether it exists).
    std::string put_sound(const std::string& relative) {
        return dir_.write(fs::path("sounds") / relative, "").string();
    }
    std::string pack(const std::string& relative) const { return config::SOUND_PATH + "/" + relative; }
    std::vector<Played>& played() { return neighbours().played; }

    // The lines spoken while `f` runs.
    template <class F>
    std::vector<std::string> spoken(F f) {
        ::testing::internal::CaptureStdout();
        f();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string l; std::getline(out, l);)
            if (l.starts_with("[SAY] ")) lines.push_back(l.substr(6));
        return lines;
    }

    // The clock's monotonic seconds and media milliseconds, stepped by the test.
    static inline double& now_s = tbtest::SteppedClock::monotonic_s;
    static inline std::int64_t& now_ms = tbtest::SteppedClock::media_ms;
    tbtest::TempDir dir_;

private:
    std::string saved_app_path_;
};

}  // namespace playertest
