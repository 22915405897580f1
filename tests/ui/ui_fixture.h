#pragma once
// The menus' and screens' tests: the media layer's real event queue under the dummy video driver,
// speech in its recording mode (every line echoed as "[SAY] text", the history kept), and a sound
// engine table whose manager records every cue it is asked to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <set>
#include <string>
#include <vector>

#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"

namespace uitest {

// The sound engine as the menus see it: the files that "exist" in the pack, the recording manager.
struct FakeSoundEngine {
    static inline std::set<std::string> present;
    static inline tbtest::RecordingSoundManager* manager = nullptr;
    static inline double menu_scale = 0.7;
    static const sound::Api& table() {
        static const sound::Api t{
            .init_sound = [](const std::string&) -> sound::SoundManager& { return *manager; },
            .get_sound_manager = []() -> sound::SoundManager& { return *manager; },
            .find_sound = [](const std::string& p) { return present.count(p) ? p : std::string(); },
            .menu_scale = [] { return menu_scale; },
        };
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
        registry_.add("sound", &FakeSoundEngine::table());
        speech::detail::reset_unit();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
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

// Runs `f` with standard output captured; what it printed.
template <class F>
std::string console_of(F&& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace uitest
