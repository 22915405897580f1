#pragma once
// A sound manager for tests of the sound engine's callers: it records what it was asked to play and
// answers whether a device opened.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "systems/sound/sound.h"

namespace tbtest {

class RecordingSoundManager final : public sound::SoundManager {
public:
    struct Play {
        std::string file;
        double volume, pan;
    };
    std::vector<Play> played;
    bool available = true;
    std::string path = "sounds/";

    sound::ChannelId play(const std::string& filename, double volume, double pan, int, bool, bool, double, bool,
                          int) override {
        played.push_back({filename, volume, pan});
        return static_cast<sound::ChannelId>(played.size());
    }
    void update_channel(sound::ChannelId, std::optional<double>, std::optional<double>) override {}
    void stop(sound::ChannelId) override {}
    void fadeout(sound::ChannelId, int) override {}
    void stop_by_status(int) override {}
    void cleanup() override {}
    bool is_playing(sound::ChannelId) override { return false; }
    bool play_radar(const std::string&, double, double) override { return false; }
    void stop_radar() override {}
    bool is_radar_playing() override { return false; }
    bool audio_available() const override { return available; }
    const std::string& sound_path() const override { return path; }
    std::vector<sound::ChannelId> channel_ids() const override { return {}; }
};

}  // namespace tbtest
