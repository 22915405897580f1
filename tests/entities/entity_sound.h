#pragma once
// Shared pieces of the entity sounds' tests: a sound manager that records every call and lets the
// test end a sound, a scripted random source that records the ranges drawn, and a fixture with a
// small pack of sound files, an open map and the real positional model of the sound engine.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/time_and_chance.h"
#include "systems/sound/sound.h"
#include "systems/sound/sound_internal.h"

namespace entitytest {

class RecordingManager final : public tbtest::QuietSoundManager {
public:
    struct Play {
        sound::ChannelId id;  // 0 when refused
        std::string file;
        double volume, pan;
        bool loop, no_steal;
        double freq;
    };
    struct Update {
        sound::ChannelId id;
        std::optional<double> volume, pan;
    };
    std::vector<Play> played;
    std::vector<Update> updates;
    std::vector<std::pair<sound::ChannelId, int>> fades;  // (id, ms)
    std::vector<sound::ChannelId> stops;
    std::set<sound::ChannelId> sounding;
    bool refuse = false;  // play gives 0, as with no free channel

    sound::ChannelId play(const std::string& filename, double volume, double pan, int, bool loop, bool no_steal,
                          double freq, bool, int) override {
        const sound::ChannelId id = refuse ? 0 : next_++;
        played.push_back({id, filename, volume, pan, loop, no_steal, freq});
        if (id) sounding.insert(id);
        return id;
    }
    void update_channel(sound::ChannelId id, std::optional<double> volume, std::optional<double> pan) override {
        updates.push_back({id, volume, pan});
    }
    void stop(sound::ChannelId id) override {
        stops.push_back(id);
        sounding.erase(id);
    }
    void fadeout(sound::ChannelId id, int ms) override {
        fades.push_back({id, ms});
        sounding.erase(id);
    }
    bool is_playing(sound::ChannelId id) override { return sounding.contains(id); }
    std::vector<sound::ChannelId> channel_ids() const override { return {sounding.begin(), sounding.end()}; }

    // The sound ends by itself.
    void finish(sound::ChannelId id) { sounding.erase(id); }
    void clear_log() {
        played.clear();
        updates.clear();
        fades.clear();
        stops.clear();
    }

private:
    sound::ChannelId next_ = 1;
};

// Tile-type ids of the test map and their footstep folders.
inline constexpr int GRASS = 1;
inline constexpr int WALL = 2;
inline constexpr int RIVER = 3;  // a special surface (its name ends in ".wav")
inline constexpr int BARE = 4;   // passable, no footstep folder

// A fresh state and registry, a program folder of the test's own whose pack holds `files` (empty
// files: the recording manager decodes nothing), the recording manager as the sound engine's one
// manager, and a 100 by 100 map of grass with the listener in its middle facing north.
class EntitySoundTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        tbtest::ScriptedRandom::install(registry_);
        sound::detail::reset_sound_module(&manager_);
        GameState& s = *gs;
        s.mapwidth = s.mapheight = 100;
        s.tile.assign(101, std::vector<int>(101, GRASS));
        s.tiletype_lookup = {{GRASS, 1}, {WALL, 2}, {RIVER, 1}, {BARE, 1}};
        s.tilesound = {{GRASS, "Grass"}, {RIVER, "River.wav"}, {BARE, ""}};
        s.mya = 50.0;
        s.myb = 50.0;
        s.mytheda = 270.0;
        s.cycletype = 0;
    }
    void TearDown() override {
        sound::detail::reset_sound_module();
        HeadlessTest::TearDown();
    }

    // Writes empty sound files below the pack folder and indexes the pack.
    void pack(const std::vector<std::string>& files) {
        for (const auto& f : files) folder_.write(std::filesystem::path("sounds") / f, "");
        sound::detail::reset_sound_module(&manager_);
        sound::init_sound(sounds());
    }
    std::string sounds() const { return (folder_.path() / "sounds").string(); }
    std::string sound_file(const std::string& relative) const { return sounds() + "/" + relative; }

    // The level and pan the positional model alone gives a source at (x, y) (no walls, no boost):
    // -10000 when it is not heard.
    static std::pair<int, int> model(double x, double y, double range = sound::DEFAULT_RANGE, double muffle = 0.0) {
        const auto heard = sound::hear({.at = sound::Point{x, y}, .range = range, .muffle_factor = muffle});
        if (!heard) return {-10000, 0};
        return {static_cast<int>(heard->volume), static_cast<int>(heard->pan)};
    }

    RecordingManager manager_;
    // The draws, scripted (`answers`) and recorded (`asked`): every draw of the test's generator.
    tbtest::ScriptedRandom draws_;
};

}  // namespace entitytest
