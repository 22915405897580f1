#pragma once
// The weapons' tests: the module's own objects with the real inventory, speech and catalogue of the
// program, a sound pack in a temporary program folder, and a sound engine stand-in in the test
// registry that records what it is asked to play (file, gain, pan, pitch).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "combat/weapons/weapons_internal.h"
#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/quiet_tables.h"
#include "support/server_weapons.h"
#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"

namespace wtest {

namespace fs = std::filesystem;

struct Played {
    std::string file;  // relative to the sound folder, with "/" separators
    double volume, pan, pitch;
    bool operator==(const Played&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Played& p) {
    return o << "{" << p.file << ", vol " << p.volume << ", pan " << p.pan << ", pitch " << p.pitch << "}";
}

class RecordingManager final : public tbtest::QuietSoundManager {
public:
    std::vector<Played> played;
    std::string root;  // the sound folder, taken off the front of played files

    sound::ChannelId play(const std::string& filename, double volume, double pan, int, bool, bool, double freq, bool,
                          int) override {
        std::string rel = filename;
        if (rel.starts_with(root)) rel = rel.substr(root.size());
        while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
        played.push_back({rel, volume, pan, freq});
        return static_cast<sound::ChannelId>(played.size());
    }
    const std::string& sound_path() const override { return root; }
};

// The pack lookups as the engine documents them: an existing path as it is, else a file of the same
// stem anywhere in the pack; numbered variants counted once per path, the pick chosen by the test.
struct FakeSound {
    static inline RecordingManager manager;
    static inline std::map<std::string, int> variant_counts;
    static inline int pick = 1;  // which numbered variant is drawn (held within the run)

    static std::string find_sound(const std::string& path) {
        if (fs::exists(path)) return path;
        const std::string stem = fs::path(path).stem().string();
        if (fs::exists(config::SOUND_PATH))
            for (const auto& e : fs::recursive_directory_iterator(config::SOUND_PATH))
                if (e.is_regular_file() && e.path().stem() == stem) return e.path().string();
        return "";
    }
    static std::string numbered_variant(const std::string& path) {
        const auto dot = path.rfind('.');
        const std::string base = path.substr(0, dot), ext = path.substr(dot);
        auto it = variant_counts.find(base);
        if (it == variant_counts.end()) {
            int k = 0;
            while (fs::exists(base + std::to_string(k + 1) + ext)) ++k;
            it = variant_counts.emplace(base, k).first;
        }
        if (it->second == 0) return path;
        return base + std::to_string(std::clamp(pick, 1, it->second)) + ext;
    }
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .get_sound_manager = []() -> sound::SoundManager& { return manager; },
            .find_sound = &find_sound,
            .numbered_variant = &numbered_variant,
        });
        return t;
    }
};

class WeaponsTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        FakeSound::manager.played.clear();
        FakeSound::manager.root = config::SOUND_PATH;
        FakeSound::variant_counts.clear();
        FakeSound::pick = 1;
        registry_.add("sound", &FakeSound::table());
        weapons::detail::reset();
        speech::get_speech_manager().message_history.clear();
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    void TearDown() override {
        if (capturing_) forward_failures(::testing::internal::GetCapturedStdout());
        weapons::detail::reset();
        i18n::detail::reset();  // a test may have chosen a language
        HeadlessTest::TearDown();
    }

    // Every line printed since the last call (spoken lines come as "[SAY] text").
    std::vector<std::string> printed() {
        const std::string out = ::testing::internal::GetCapturedStdout();
        forward_failures(out);
        ::testing::internal::CaptureStdout();
        std::vector<std::string> lines;
        std::size_t pos = 0;
        while (pos < out.size()) {
            std::size_t end = out.find('\n', pos);
            if (end == std::string::npos) end = out.size();
            lines.push_back(out.substr(pos, end - pos));
            pos = end + 1;
        }
        return lines;
    }
    // The lines spoken since the last call.
    std::vector<std::string> spoken() {
        std::vector<std::string> said;
        for (const auto& l : printed())
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        return said;
    }
    // The files played since the last call, relative to the sound folder.
    std::vector<std::string> played_files() {
        std::vector<std::string> files;
        for (const auto& p : FakeSound::manager.played) files.push_back(p.file);
        FakeSound::manager.played.clear();
        return files;
    }
    std::vector<Played> played() {
        auto all = FakeSound::manager.played;
        FakeSound::manager.played.clear();
        return all;
    }
    // Puts a sound file into the pack (the bytes are never decoded here).
    void pack_file(const std::string& relative) { folder_.write(fs::path("sounds") / relative, "x"); }

    // Fills the inventory, slots in order.
    void give(const std::vector<std::pair<std::string, int>>& items) {
        for (const auto& [name, amount] : items) inventory::add_item(name, amount);
    }
    const weapons::WeaponDefinition& row(const std::string& name) { return weapons::WEAPON_DATA().at(name); }
    const std::deque<std::string>& history() { return speech::get_speech_manager().message_history; }

private:
    // The framework reports failures on standard output, which these tests capture: show them.
    void forward_failures(const std::string& out) {
        if (HasFailure()) std::cerr << out;
    }
    bool capturing_ = false;
};

}  // namespace wtest
