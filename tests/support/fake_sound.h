#pragma once
// Sound managers for tests of the sound engine's callers.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "systems/sound/sound.h"

namespace tbtest {

// Every operation of the engine's manager done as nothing, on a device that opened (unless told
// otherwise) with its pack under "sounds/". A test derives from it and keeps only what it watches.
class QuietSoundManager : public sound::SoundManager {
public:
    bool available = true;
    std::string path = "sounds/";

    sound::ChannelId play(const std::string&, double, double, int, bool, bool, double, bool, int) override { return 0; }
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

// Records what it was asked to play.
class RecordingSoundManager final : public QuietSoundManager {
public:
    struct Play {
        std::string file;
        double volume, pan;
    };
    std::vector<Play> played;

    sound::ChannelId play(const std::string& filename, double volume, double pan, int, bool, bool, double, bool,
                          int) override {
        played.push_back({filename, volume, pan});
        return static_cast<sound::ChannelId>(played.size());
    }
};

// Notes the channels it was asked to stop or fade; no device opened.
class StopRecorder final : public QuietSoundManager {
public:
    std::vector<long long> stopped;
    std::vector<std::pair<long long, int>> faded;

    StopRecorder() { available = false; }
    void stop(sound::ChannelId id) override { stopped.push_back(id); }
    void fadeout(sound::ChannelId id, int ms) override { faded.emplace_back(id, ms); }
};

}  // namespace tbtest
