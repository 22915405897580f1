#pragma once
// Shared pieces of the world sounds' tests: a sound manager that records every call (and the 3-D angle
// each call took from the positional model), a sound pack in a temporary program folder, an open map,
// and the real positional model, sound pack look-ups and tracked sounds of the sound engine.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "systems/sound/sound_fixtures.h"
#include "systems/sound/sound_internal.h"
#include "systems/sound_names.h"
#include "support/time_and_chance.h"

namespace worldtest {

class FakeManager final : public tbtest::QuietSoundManager {
public:
    struct Play {
        sound::ChannelId id;
        std::string file;
        double volume, pan;
        bool loop, no_steal;
        double freq;
        bool mono;
        std::optional<double> angle;  // the 3-D angle the play took, if any
    };
    struct Update {
        sound::ChannelId id;
        std::optional<double> volume, pan;
        std::optional<double> angle;
    };
    std::vector<Play> plays;
    std::vector<Update> updates;
    std::vector<sound::ChannelId> stops;
    std::set<sound::ChannelId> playing;
    bool refuse = false;  // a full mixer under `no_steal`: nothing plays

    sound::ChannelId play(const std::string& filename, double volume, double pan, int, bool loop, bool no_steal,
                          double freq, bool mono, int) override {
        const std::optional<double> angle = sound::detail::hrtf_take();
        if (refuse) return 0;
        const sound::ChannelId id = next_++;
        plays.push_back({id, filename, volume, pan, loop, no_steal, freq, mono, angle});
        playing.insert(id);
        return id;
    }
    void update_channel(sound::ChannelId id, std::optional<double> volume, std::optional<double> pan) override {
        const std::optional<double> angle = sound::detail::hrtf_take();
        updates.push_back({id, volume, pan, angle});
    }
    void stop(sound::ChannelId id) override {
        stops.push_back(id);
        playing.erase(id);
    }
    void fadeout(sound::ChannelId id, int) override { stop(id); }
    bool is_playing(sound::ChannelId id) override { return playing.contains(id); }
    std::vector<sound::ChannelId> channel_ids() const override { return {playing.begin(), playing.end()}; }

    // The sound ended by itself.
    void end(sound::ChannelId id) { playing.erase(id); }
    void end_all() { playing.clear(); }
    const Play& play_of(sound::ChannelId id) const {
        for (const Play& p : plays)
            if (p.id == id) return p;
        throw std::out_of_range("no such play");
    }
    std::optional<Update> last_update(sound::ChannelId id) const {
        for (auto it = updates.rbegin(); it != updates.rend(); ++it)
            if (it->id == id) return *it;
        return std::nullopt;
    }
    void clear() {
        plays.clear();
        updates.clear();
        stops.clear();
    }

private:
    sound::ChannelId next_ = 1;
};

// A fresh state on an open 100 x 100 map, the program folder in a temporary folder with the sounds
// the test puts there, the engine's clocks held still and the world's random generator seeded.
// The positional model alone (no walls, no boost) for a listener at (lx, ly) facing `heading`: the
// DirectSound (volume, pan), (-10000, 0) when the source is not heard.
inline std::pair<int, int> model_ds(double lx, double ly, double heading, double x, double y, double range,
                                    double muffle) {
    const auto heard = sound::hear({.at = sound::Point{x, y},
                                    .range = range,
                                    .muffle_factor = muffle,
                                    .listener = sound::Listener{lx, ly, heading}});
    if (!heard) return {-10000, 0};
    return {static_cast<int>(heard->volume), static_cast<int>(heard->pan)};
}

class WorldTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        registry_.add("volume_overrides", &soundtest::FakeRules::table());
        registry_.add("hrtf", &soundtest::DownBackend::table());
        soundtest::FakeRules::rules().clear();
        soundtest::FakeClock::install();
        saved_app_path_ = config::APP_PATH;
        config::init(dir_.path().string());
        soundtest::make_map(100, 100, [](int, int) { return soundtest::OPEN; });
        sound::detail::reset_sound_module(&manager_);
        sound_names::forget();
        tbtest::SeededRandom::install(registry_, 1);
    }
    void TearDown() override {
        sound::detail::reset_sound_module();
        config::init(saved_app_path_);
        StateTest::TearDown();
    }
    // Writes a short sound under the pack folder and indexes the pack again; its full path.
    std::string put(const std::string& relative) {
        const std::string full = dir_.write(std::filesystem::path("sounds") / relative, sound_bytes()).string();
        sound::detail::forget_folder_listings();
        sound::detail::build_sound_index(config::SOUND_PATH);
        sound_names::forget();
        return full;
    }
    static std::string sound_bytes() {
        return soundtest::wav_bytes(soundtest::RATE, 2, soundtest::constant_frames(64, 1000, 1000));
    }
    std::string pack(const std::string& relative) const { return config::SOUND_PATH + "/" + relative; }
    // The listener at (x, y) facing `heading`.
    static void listener(double x, double y, double heading = 0.0) {
        gs->mya = x;
        gs->myb = y;
        gs->mytheda = heading;
        gs->mytheda2 = heading;
    }
    // The positional model's (volume, pan) from the listener alone (no walls, no boost), on the mixer
    // scale; silent and centred when it is not heard.
    static std::pair<double, double> mixer_level(double x, double y, double range, double muffle) {
        const auto heard = sound::hear({.at = sound::Point{x, y}, .range = range, .muffle_factor = muffle});
        if (!heard) return {0.0, sound::ds_pan_to_mixer(0.0)};
        return {sound::ds_volume_to_mixer(heard->volume), sound::ds_pan_to_mixer(heard->pan)};
    }

    FakeManager manager_;
    tbtest::TempDir dir_;

private:
    std::string saved_app_path_;
};

}  // namespace worldtest
