#pragma once
// The menus' and screens' tests: the media layer's real event queue under the dummy video driver,
// speech in its recording mode (every line echoed as "[SAY] text", the history kept), and a sound
// engine table whose manager records every cue it is asked to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/quiet_tables.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"

namespace uitest {

// The sound engine as the menus see it: the files that "exist" in the pack, the recording manager.
struct FakeSoundEngine {
    static inline std::set<std::string> present;
    static inline sound::SoundManager* manager = nullptr;
    static inline double menu_scale = 0.7;
    // The 3-D previews asked for: (file, angle, volume); update == true for a re-placing.
    struct Preview {
        std::string file;
        sound::ChannelId channel;
        double angle, volume;
        bool update;
    };
    static inline std::vector<Preview> previews;
    static inline sound::ChannelId next_channel = 1;
    static inline bool hrtf_active = false;
    static inline int toggles = 0;
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .init_sound = [](const std::string&) -> sound::SoundManager& { return *manager; },
            .get_sound_manager = []() -> sound::SoundManager& { return *manager; },
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .ds_volume_to_mixer = [](double v) { return std::min(1.0, std::pow(10.0, v / 2000.0)); },
            .menu_scale = [] { return menu_scale; },
            .hrtf_active = [] { return hrtf_active; },
            .hrtf_apply_toggle = [] { ++toggles; return std::string("off"); },
            .hrtf_preview_play = [](const std::string& f, double angle, std::optional<double> v) -> sound::ChannelId {
                if (!present.count(f)) return 0;
                previews.push_back({f, next_channel, angle, v.value_or(-1.0), false});
                return next_channel++;
            },
            .hrtf_preview_update = [](sound::ChannelId c, double angle, std::optional<double> v) {
                previews.push_back({"", c, angle, v.value_or(-1.0), true});
            },
        });
        return t;
    }
};

class UiTest : public tbtest::HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        FakeSoundEngine::present.clear();
        FakeSoundEngine::manager = &manager_;
        FakeSoundEngine::menu_scale = 0.7;
        FakeSoundEngine::previews.clear();
        FakeSoundEngine::next_channel = 1;
        FakeSoundEngine::hrtf_active = false;
        FakeSoundEngine::toggles = 0;
        registry_.add("sound", &FakeSoundEngine::table());
        speech::detail::reset_unit();
        // The display, once up, stays up for the rest of the run, as the screens' window does: each
        // bring-up is counted in a byte that wraps, and the bring-up after a wrap restarts the display
        // and the event loop under the window and the events a test holds.
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_SetModState(KMOD_NONE);
        speech::detail::reset_unit();
        HeadlessTest::TearDown();
    }

    // ---- Events on the real queue ----
    static void push(SDL_Event e) { SDL_PushEvent(&e); }
    // A key press, followed by the text it types when there is one.
    static void key(SDL_Keycode k, const std::string& typed = "", Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        e.key.keysym.mod = mod;
        e.key.state = SDL_PRESSED;
        push(e);
        if (!typed.empty()) text(typed);
    }
    static void text(const std::string& typed) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        SDL_strlcpy(t.text.text, typed.c_str(), sizeof t.text.text);
        push(t);
    }
    static void type(const std::string& s) {
        for (char c : s) key(static_cast<SDL_Keycode>(static_cast<unsigned char>(c)), std::string(1, c));
    }
    static void pad_button(Uint8 button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        e.cbutton.state = SDL_PRESSED;
        push(e);
    }
    static void pad_axis(Uint8 axis, Sint16 value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = axis;
        e.caxis.value = value;
        push(e);
    }
    static void close_window() {
        SDL_Event e{};
        e.type = SDL_QUIT;
        push(e);
    }

    // ---- What was heard ----
    static std::vector<std::string> said(const std::string& console) {
        std::vector<std::string> out;
        std::size_t at = 0;
        while ((at = console.find("[SAY] ", at)) != std::string::npos) {
            const std::size_t end = console.find('\n', at);
            out.push_back(console.substr(at + 6, end - at - 6));
            at = end;
        }
        return out;
    }
    static std::vector<std::string> history() {
        const auto& h = speech::get_speech_manager().message_history;
        return {h.rbegin(), h.rend()};  // oldest first
    }
    std::vector<std::string> cues() const {
        std::vector<std::string> out;
        for (const auto& p : manager_.played) out.push_back(p.file);
        return out;
    }

    tbtest::RecordingSoundManager manager_;
};

// A screen reads the events a test queued and runs until one of them ends it. When the queued input
// does not end it, the test fails after SCREEN_LIMIT instead of waiting for ever: the window is then
// closed, again and again, until the screen and any screen it returns to have ended.
inline constexpr std::chrono::seconds SCREEN_LIMIT{30};

class ScreenLimit {
public:
    ScreenLimit()
        : watcher_([this] {
              std::unique_lock lk(m_);
              if (cv_.wait_for(lk, SCREEN_LIMIT, [this] { return done_; })) return;
              overran_ = true;
              while (!cv_.wait_for(lk, std::chrono::milliseconds(100), [this] { return done_; })) {
                  SDL_Event quit{};
                  quit.type = SDL_QUIT;
                  SDL_PushEvent(&quit);
              }
          }) {}
    ~ScreenLimit() { end(); }
    // Ends the watch; whether the limit was reached.
    bool end() {
        {
            std::lock_guard lk(m_);
            done_ = true;
        }
        cv_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        return overran_;
    }
    ScreenLimit(const ScreenLimit&) = delete;
    ScreenLimit& operator=(const ScreenLimit&) = delete;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool overran_ = false;
    std::thread watcher_;
};

// Runs `f` (a screen, or any call) with standard output captured, within SCREEN_LIMIT; what it printed.
template <class F>
std::string console_of(F&& f) {
    ::testing::internal::CaptureStdout();
    bool overran = false;
    {
        ScreenLimit limit;
        f();
        overran = limit.end();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    if (overran)
        ADD_FAILURE() << "the screen still ran " << SCREEN_LIMIT.count()
                      << " s after its input was queued: the input did not end it";
    return out;
}

}  // namespace uitest
