// The tracked sounds' registry under a busy scene: thousands of tracked sounds, many of them ended
// before the next primary tick.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "world/world_fixtures.h"

namespace {

class TrackedRegistryTest : public worldtest::WorldTest {};

// A tick drops every tracked sound that has ended, whichever they are, and re-levels each sound
// still playing once, in the order they were tracked; a sound tracked afterwards comes last.
TEST_F(TrackedRegistryTest, ATickDropsEveryEndedSoundAndReLevelsTheRestInOrder) {
    constexpr int N = 3000;
    struct Case {
        const char* what;
        std::function<bool(int)> ended;  // by the order the sound was tracked in
    };
    const std::vector<Case> cases = {
        {"none ended", [](int) { return false; }},
        {"all ended", [](int) { return true; }},
        {"every other", [](int i) { return i % 2 == 0; }},
        {"the first half", [](int i) { return i < N / 2; }},
        {"the last half", [](int i) { return i >= N / 2; }},
        {"all but the middle one", [](int i) { return i != N / 2; }},
    };
    listener(50, 50);
    for (const Case& c : cases) {
        sound::detail::reset_tracked();
        manager_.end_all();
        std::vector<sound::ChannelId> playing;
        for (int i = 0; i < N; ++i) {
            const sound::ChannelId id = manager_.play("Loop.ogg", 1.0, 0.0, -1, true, false, 1.0, false, 0);
            sound::track_sound(id, 40 + i % 20, 50, 65.0);
            if (c.ended(i))
                manager_.end(id);
            else
                playing.push_back(id);
        }
        manager_.clear();
        sound::tracksounds(50, 50, 0);
        std::vector<sound::ChannelId> kept, levelled;
        for (const auto& [id, t] : sound::detail::tracked_sound_positions()) kept.push_back(id);
        for (const auto& u : manager_.updates) levelled.push_back(u.id);
        EXPECT_EQ(kept, playing) << c.what;
        EXPECT_EQ(levelled, playing) << c.what;

        const sound::ChannelId late = manager_.play("Loop.ogg", 1.0, 0.0, -1, true, false, 1.0, false, 0);
        sound::track_sound(late, 45, 50, 65.0);
        playing.push_back(late);
        kept.clear();
        for (const auto& [id, t] : sound::detail::tracked_sound_positions()) kept.push_back(id);
        EXPECT_EQ(kept, playing) << c.what << ": then one more";
    }
}

}  // namespace
