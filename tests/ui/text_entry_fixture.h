#pragma once
// Typing into the game's text entries: key presses on the media layer's event structure with the
// keyboard's modifiers and typed text set as the routing sets them, speech read from the console,
// and the cues the sound engine was asked to play.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/quiet_tables.h"
#include "ui/menu_draw.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "systems/sound/sound.h"

namespace tbtest {

// The sound engine's table: the pack holds the files in `present`; what is played is recorded.
struct CueRecorder {
    struct Cue {
        std::string file;
        double volume, pan;
    };
    static inline std::set<std::string> present;
    static inline std::vector<Cue> played;

    class Manager final : public tbtest::QuietSoundManager {
    public:
        sound::ChannelId play(const std::string& f, double v, double p, int, bool, bool, double, bool, int) override {
            played.push_back({f, v, p});
            return 1;
        }
    };

    static const sound::Api& table() {
        static Manager manager;
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .get_sound_manager = []() -> sound::SoundManager& { return manager; },
            .find_sound = [](const std::string& p) { return present.count(p) ? "sounds/" + p : std::string(); },
            .menu_scale = [] { return 0.7; },
            .makesound = [](const std::string& f, double v, double p, int, int, double, bool, bool, bool,
                            int) -> sound::ChannelId {
                played.push_back({f, v, p});
                return 1;
            },
            // A centred cue (`play_centred`) as the one-shot it is: full volume (0), centred (0);
            // anything placed or levelled records NaN, which no test of a cue accepts.
            .play_at = [](const sound::Placement& p) -> sound::ChannelId {
                const bool cue = !p.at && !p.volume && !p.pan && p.boost_ds == 0.0;
                const double ds = cue ? 0.0 : std::nan("");
                played.push_back({p.file, ds, ds});
                return 1;
            },
        });
        return t;
    }
    // The files played, in order.
    static std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const Cue& c : played) out.push_back(c.file);
        return out;
    }
};

class TextEntryTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        setenv("TARROWBY_SAPI_RECORD", (folder_.path() / "sapi.txt").c_str(), 1);
        SDL_InitSubSystem(SDL_INIT_VIDEO);  // the clipboard
        CueRecorder::present = {"Player/ChatOpen.ogg", "Player/ChatSend.ogg", "Player/ChatCancel.ogg",
                                "Menu/Menu.ogg",       "Menu/Enter.ogg",      "Menu/Back.ogg"};
        CueRecorder::played.clear();
        registry_.add("sound", &CueRecorder::table());
    }
    void TearDown() override {
        SDL_SetModState(KMOD_NONE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        unsetenv("TARROWBY_SAPI_RECORD");
        HeadlessTest::TearDown();
    }

    // A key press as the routing hands it over: the modifiers held (the keyboard's too) and the
    // text it typed.
    static menu_draw::KeyPress key(SDL_Keycode sym, SDL_Keymod mods = KMOD_NONE, const std::string& typed = "") {
        SDL_SetModState(mods);
        return {sym, typed, static_cast<Uint16>(mods)};
    }

    // The lines `action` spoke, in order.
    template <class F>
    static std::vector<std::string> spoken(F&& action) {
        ::testing::internal::CaptureStdout();
        action();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string line; std::getline(out, line);) {
            if (line.rfind("[SAY] ", 0) == 0) lines.push_back(line.substr(6));
        }
        return lines;
    }
};

}  // namespace tbtest
