// The main loop's timing: the ticks a frame owes, the frame limiter, and the key repeat of play
// driven through SDL's real event queue on the dummy video driver.
#include "game_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/harness.h"
#include "support/time_and_chance.h"

namespace {

using game_clock::Millis;
using game_clock::TickRun;

TEST(TicksForFrame, CapsAndDrops) {
    struct Case {
        const char* name;
        Millis owed, elapsed, step;
        int cap;
        TickRun expected;
    };
    const std::vector<Case> cases = {
        {"a 400 ms frame, primary: 50 ms stay owed", 0, 400, 70, 5, {5, 50}},
        {"a 400 ms frame, secondary: 100 ms stay owed", 0, 400, 100, 3, {3, 100}},
        {"the next frame runs the secondary tick still owed", 100, 16, 100, 3, {1, 16}},
        {"a 2 s stall, primary: the rest is forgotten", 0, 2000, 70, 5, {5, 0}},
        {"a 2 s stall, secondary", 0, 2000, 100, 3, {3, 0}},
        {"exactly ten primary ticks owed ends at 0", 0, 700, 70, 5, {5, 0}},
        {"six primary ticks owed: one waits", 0, 420, 70, 5, {5, 70}},
        {"just under the drop keeps the remainder", 0, 699, 70, 5, {5, 349}},
        {"exactly six secondary ticks owed ends at 0", 0, 600, 100, 3, {3, 0}},
        {"less than a tick", 0, 69, 70, 5, {0, 69}},
        {"owed plus elapsed make one tick", 69, 1, 70, 5, {1, 0}},
        {"nothing elapsed", 0, 0, 70, 5, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(game_clock::ticks_for_frame(c.owed, c.elapsed, c.step, c.cap), c.expected);
    }
}

// A test registry whose clock's media milliseconds (`now_`) the test moves.
class SteppedMediaTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        tbtest::SteppedClock::install(registry_, tbtest::SteppedClock::MEDIA_MS);
    }
    Millis& now_ = tbtest::SteppedClock::media_ms;
};

using FrameClockTest = SteppedMediaTest;

TEST_F(FrameClockTest, WaitsForTheRestOfTheFrameAndMeasuresTheRate) {
    Millis& now = now_;
    std::vector<Millis> waits;
    game_clock::FrameClock clock([&](Millis ms) {
        waits.push_back(ms);
        now += ms;
    });
    clock.tick(60);  // the first frame has nothing to wait for
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(clock.get_fps(), 0.0);
    now += 5;
    clock.tick(60);  // a 5 ms frame waits 11 ms more (its frame is due at 16 2/3 ms)
    EXPECT_EQ(waits, (std::vector<Millis>{11}));
    now += 40;
    clock.tick(60);  // a slow frame does not wait
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_DOUBLE_EQ(clock.get_fps(), 2000.0 / 56.0);
    // The rate is measured over the last ten frames.
    for (int i = 0; i < 10; ++i) {
        now += 20;
        clock.tick(60);
    }
    EXPECT_DOUBLE_EQ(clock.get_fps(), 50.0);
}

TEST_F(FrameClockTest, CapsAtTheAskedRateOverASecond) {
    struct Case {
        int max_fps;
        Millis work;  // each frame's own time
    };
    const Case cases[] = {{.max_fps = 60, .work = 0}, {.max_fps = 60, .work = 3}, {.max_fps = 30, .work = 0},
                          {.max_fps = 144, .work = 1}};
    for (const Case& c : cases) {
        Millis& now = now_;
        now = 0;
        game_clock::FrameClock clock([&](Millis ms) { now += ms; });
        clock.tick(c.max_fps);
        for (int frame = 0; frame < c.max_fps; ++frame) {
            now += c.work;
            clock.tick(c.max_fps);
        }
        // A second's worth of frames takes a second, to within the clock's millisecond.
        EXPECT_GE(now, 999) << c.max_fps << " frames a second, " << c.work << " ms of work";
        EXPECT_LE(now, 1000) << c.max_fps << " frames a second, " << c.work << " ms of work";
        EXPECT_NEAR(clock.get_fps(), c.max_fps, c.max_fps * 0.05) << c.max_fps;
    }
}

// SDL's event queue on the dummy driver, with a key repeat whose clock the test moves.
class KeyRepeatTest : public SteppedMediaTest {
protected:
    void SetUp() override {
        SteppedMediaTest::SetUp();
        now_ = 1000;
        env_.set("SDL_VIDEODRIVER", "dummy");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        repeat_ = std::make_unique<game_clock::KeyRepeat>();
    }
    void TearDown() override {
        repeat_.reset();
        SDL_Quit();
        SteppedMediaTest::TearDown();
    }

    static void push_key(Uint32 type, SDL_Keycode sym, SDL_Scancode code, Uint8 os_repeat = 0) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = os_repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
    // The key presses in the queue, as "key:scancode".
    static std::vector<std::string> drain() {
        std::vector<std::string> out;
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_KEYDOWN) out.push_back(std::string(SDL_GetKeyName(e.key.keysym.sym)) + ":" +
                                                      std::to_string(e.key.keysym.scancode));
        return out;
    }
    // Moves the clock to `t` and pumps once.
    std::vector<std::string> at(Millis t) {
        now_ = t;
        repeat_->pump();
        return drain();
    }

    tbtest::ScopedEnv env_;
    std::unique_ptr<game_clock::KeyRepeat> repeat_;
};

TEST_F(KeyRepeatTest, AHeldKeyRepeatsAfter350msThenEvery60ms) {
    repeat_->enable(350, 60);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(drain(), (std::vector<std::string>{"A:4"}));
    const std::vector<std::pair<Millis, int>> steps = {
        {1349, 0}, {1350, 1}, {1409, 0}, {1410, 1}, {1470, 1}, {1480, 0}, {1530, 1},
    };
    for (auto [t, presses] : steps) {
        SCOPED_TRACE(t);
        const auto got = at(t);
        EXPECT_EQ(got.size(), static_cast<std::size_t>(presses));
        for (const auto& k : got) EXPECT_EQ(k, "A:4") << "the repeat carries the key and its scan code";
    }
    // A stall posts one repeat, not a burst, and the rhythm goes on from there.
    EXPECT_EQ(at(2000).size(), 1u);
    EXPECT_EQ(at(2059).size(), 0u);
    EXPECT_EQ(at(2060).size(), 1u);
    // Released: no more repeats.
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    drain();
    EXPECT_EQ(at(3000).size(), 0u);
}

TEST_F(KeyRepeatTest, AKeyReleasedDuringAStallNeverRepeats) {
    // Inputs: A pressed at 1000 ms and read; the game stalls a second; the release arrives as each
    // case says; the pump comes at 2000 ms, long past the 350 ms delay. Expected: no repeat.
    struct Case {
        const char* what;
        std::function<void()> release;
    };
    const auto released = [] {
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        e.key.keysym.sym = SDLK_a;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        return e;
    };
    const Case cases[] = {
        {"the release entered the queue as the platform delivered it",
         [] { push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A); }},
        {"the release waits in the queue, not yet seen by the repeat's filter",
         [&] {
             SDL_Event e = released();
             ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
         }},
        {"the release waits in the queue behind another key's release",
         [&] {
             push_key(SDL_KEYUP, SDLK_b, SDL_SCANCODE_B);
             SDL_Event e = released();
             ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_ADDEVENT, 0, 0), 1) << SDL_GetError();
         }},
    };
    repeat_->enable(350, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        now_ = 1000;
        push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
        EXPECT_EQ(drain(), (std::vector<std::string>{"A:4"}));
        now_ = 2000;  // the stall
        c.release();
        EXPECT_EQ(at(2000), (std::vector<std::string>{})) << "the release was read after the pump";
    }
    // Released and pressed again during the stall: the new press repeats 350 ms after itself.
    now_ = 5000;
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    drain();
    now_ = 6000;
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    EXPECT_EQ(at(6000), (std::vector<std::string>{"A:4"})) << "the press itself";
    EXPECT_EQ(at(6349), (std::vector<std::string>{}));
    EXPECT_EQ(at(6350), (std::vector<std::string>{"A:4"}));
}

TEST_F(KeyRepeatTest, OnlyTheLastKeyPressedRepeats) {
    repeat_->enable(350, 60);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    now_ = 1200;
    push_key(SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B);
    drain();
    EXPECT_EQ(at(1350).size(), 0u) << "B's delay counts from its own press";
    EXPECT_EQ(at(1550), (std::vector<std::string>{"B:5"}));
    // Releasing A, which no longer repeats, leaves B repeating.
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    drain();
    EXPECT_EQ(at(1610), (std::vector<std::string>{"B:5"}));
}

TEST_F(KeyRepeatTest, ThePlatformsRepeatsAreDroppedAndPostedKeysNeverRepeat) {
    // Before play: the platform's repeats are dropped and nothing repeats.
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A, 1);
    EXPECT_EQ(drain(), (std::vector<std::string>{"A:4"}));
    EXPECT_EQ(at(5000).size(), 0u);
    // A posted key (scan code 0, no release follows) does not become the repeating key.
    repeat_->enable(350, 60);
    push_key(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
    push_key(SDL_KEYDOWN, SDLK_UP, SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(drain(), (std::vector<std::string>{"Up:0"}));
    EXPECT_EQ(at(6000).size(), 0u);
    // A key held when the repeat is turned on repeats from then on.
    push_key(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
    drain();
    now_ = 7000;
    repeat_->enable(350, 60);
    EXPECT_EQ(at(7349).size(), 0u);
    EXPECT_EQ(at(7350).size(), 1u);
}

}  // namespace
