#pragma once
// Shared pieces of the radar's tests: small maps loaded through the real map module, a recording
// sound engine in the test registry, and the real speech, read from its "[SAY]" echo.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "platform/sapi.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/map/map_fixture.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"

namespace radartest {

namespace fs = std::filesystem;

// One cue the radar asked the radar channel for.
struct Cue {
    std::string file;  // the file name, without its folder
    int level;         // DirectSound scale: the fake conversions hand the values over unchanged
    int pan;
    bool operator==(const Cue&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Cue& c) {
    return os << "{" << c.file << ", level " << c.level << ", pan " << c.pan << "}";
}

// The sound engine's radar channel: records every cue. Nothing else is asked of it.
class RadarChannel final : public tbtest::QuietSoundManager {
public:
    std::vector<Cue> cues;
    std::vector<std::string> paths;  // the full paths played

    sound::ChannelId play(const std::string&, double, double, int, bool, bool, double, bool, int) override {
        ADD_FAILURE() << "the radar plays only on its own channel";
        return 0;
    }
    bool play_radar(const std::string& file, double volume, double pan) override {
        paths.push_back(file);
        cues.push_back({fs::path(file).filename().string(), static_cast<int>(volume), static_cast<int>(pan)});
        return true;
    }
};

// The sound engine's table: the pack holds the files of `pack` (paths under the program folder's
// "sounds"); `find_sound` asks for a path as the radar built it.
struct FakeSound {
    static inline RadarChannel channel;
    static inline std::set<std::string> pack;  // full paths of the files present
    static inline std::vector<std::string> asked;
    static void reset() {
        channel = RadarChannel{};
        pack.clear();
        asked.clear();
    }
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .get_sound_manager = []() -> sound::SoundManager& { return channel; },
            .find_sound = [](const std::string& p) {
                asked.push_back(p);
                return pack.contains(p) ? p : std::string();
            },
            // The DirectSound values pass unchanged, so the recorded cue shows them.
            .ds_volume_to_mixer = [](double v) { return v; },
            .ds_pan_to_mixer = [](double p) { return p; },
        });
        return t;
    }
};

// A readable map: '#' wall, '.' ground, '~' water, '^' air, 'p' air on a transfer pad, ' ' void (no
// tile type). Row n is y = n and column n is x = n, both from 1. `zones` gives each tile's zone by a
// digit (index into `names`, from 1; '0' or ' ' none).
struct Layout {
    std::vector<std::string> rows;
    std::vector<std::string> zones;       // empty: no zones
    std::vector<std::string> names;       // zone names 1 ..
};

inline maptest::FixtureMap fixture_map(const Layout& l) {
    maptest::FixtureMap m;
    m.types = {{0x00FF00, 1, "Ground", "Grass"}, {0x808080, 2, "Wall", ""}, {0x000000, 3, "Air", ""},
               {0xFF0000, 4, "Water", "River.wav"}};
    std::vector<std::string> names = l.names;
    int crossing = 0;
    for (const auto& row : l.rows)
        if (row.find('p') != std::string::npos) crossing = 1;
    if (crossing) {
        names.push_back("~crossing");
        crossing = static_cast<int>(names.size());
    }
    for (std::size_t y = 0; y < l.rows.size(); ++y) {
        std::string tiles, zone;
        for (std::size_t x = 0; x < l.rows[y].size(); ++x) {
            const char c = l.rows[y][x];
            tiles += c == '.' ? '1' : c == '#' ? '2' : c == '^' || c == 'p' ? '3' : c == '~' ? '4' : '0';
            char z = l.zones.empty() ? '0' : l.zones[y][x];
            if (z == ' ') z = '0';
            if (c == 'p') z = static_cast<char>('0' + crossing);
            zone += z;
        }
        m.tiles.push_back(tiles);
        m.zone1.push_back(zone);
    }
    m.zones = names;
    return m;
}

// A fresh game state and registry with the recording sound engine, the program folder in a
// temporary folder, and speech recorded instead of spoken.
class RadarTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        saved_app_path_ = config::APP_PATH;
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        speech::detail::reset_unit();
        i18n::detail::reset();
        FakeSound::reset();
        registry_.add("sound", &FakeSound::table());
    }
    void TearDown() override {
        speech::detail::reset_unit();
        i18n::detail::reset();
        config::init(saved_app_path_);
        StateTest::TearDown();
    }

    // Loads the layout as the base map "base" (and `upper` as the piece of floor 2 over the same
    // tiles), through the real map module.
    void load(const Layout& base, const std::optional<Layout>& upper = std::nullopt) {
        const fs::path maps = dir_.path() / "maps";
        dir_.write("maps/base", maptest::joined(fixture_map(base).lines()));
        if (upper) {
            dir_.write("maps/up", maptest::joined(fixture_map(*upper).lines()));
            dir_.write("maps/base.floors", "up 0 0 2\n");
        }
        ASSERT_TRUE(map::load_and_apply_map("base", maps.string()));
    }
    // Puts the three cue files into the pack.
    void put_cues() {
        for (const char* f : {radar::CUE_WALL, radar::CUE_IMPASSABLE, radar::CUE_OPEN})
            FakeSound::pack.insert(cue_path(f));
    }
    std::string cue_path(const std::string& file) const {
        return (dir_.path() / "sounds" / "Radar" / file).string();
    }
    void place(double x, double y, double heading, int floor = 0) {
        state_.mya = x;
        state_.myb = y;
        state_.mytheda = heading;
        state_.floor = floor;
    }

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

    tbtest::TempDir dir_;

private:
    std::string saved_app_path_;
};

}  // namespace radartest
