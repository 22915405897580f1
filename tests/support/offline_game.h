#pragma once
// The real game in the test's own process, in a copy of the built program folder: the program's tables
// registered and the built extension libraries loaded from its _internal/ folder, SDL on its dummy
// drivers, the settings read from the folder and the built demo sound pack copied into its sounds/ folder.
// The libraries bind the program's own game state when they load, so a test plays on it: it is fresh
// at the start and at the end, and the registry, the program folder and the environment of the process
// are restored and its audio device closed.
// A test that goes online hands the game a session of its own; the rest of the setup is the same.
#include <gtest/gtest.h>

#include <SDL.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "entities/player/player.h"
#include "game_local.h"
#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "support/audio_device.h"
#include "support/harness.h"
#include "support/test_registry.h"
#include "systems/file_writer.h"

namespace tbtest {

class OfflineGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        *gs = GameState{};
        saved_registry_ = registry::current();
        registry::bind(&registry_);
        for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) env_.set(name, "dummy");
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
        prepare_folder();
        if (HasFatalFailure()) return;
        make_sounds();
        if (HasFatalFailure()) return;
        modules::register_program_tables(registry_);
        load_libraries();
    }
    void TearDown() override {
        file_writer::flush_all();  // the test's saves reach its folder before the folder goes
        reset_test_state();
        close_audio_device();
        config::init(saved_app_path_);
        registry::bind(saved_registry_);
        *gs = GameState{};
        env_.restore();
    }

    // Runs first at the end of each test, while its registry and folder are still bound: closes the
    // menus it opened, drops the game it made. The audio device the game opened is closed after it,
    // and the environment set through `env_` is put back.
    virtual void reset_test_state() {}
    // Runs once the settings are read from the program folder, before the sounds are made: extra files
    // or environment (through `env_`) the test needs there.
    virtual void prepare_folder() {}
    // The sounds the game plays: by default a copy of the demo sound pack the build made.
    virtual void make_sounds() {
        ASSERT_TRUE(copy_demo_sound_pack(folder_.path() / "sounds"))
            << "the build makes the demo sound pack with sox and espeak-ng";
    }
    // The extension libraries: by default every one loaded at once.
    virtual void load_libraries() {
        const std::string internal = (folder_.path() / "_internal").string();
        for (const char* name :
             {"sound", "radar", "stamina", "weapons", "player", "hordevox", "crowdvox", "websocket"})
            registry::load_extension(registry_, internal, name);
    }

    // For an offline game with speech left to the test and the movement fields not set up: the speech
    // and player tables in the registry start nothing.
    void quiet_start() {
        static speech::Api speech_table;
        static player::Api player_table;
        speech_table = registry::table<speech::Api>("speech");
        speech_table.init_speech = []() -> speech::ScreenReaderManager& { return speech::get_speech_manager(); };
        player_table = registry::table<player::Api>("player");
        player_table.init_player = [] {};
        registry_.add("speech", &speech_table);
        registry_.add("player", &player_table);
    }

    // Queues a key press and its release, as the player makes them; with `types`, a letter key also
    // types its letter in between.
    static void push_key(SDL_Keycode key, bool types) {
        for (Uint32 type : {SDL_KEYDOWN, SDL_TEXTINPUT, SDL_KEYUP}) {
            SDL_Event e{};
            e.type = type;
            if (type == SDL_TEXTINPUT) {
                if (!types || key < 'a' || key > 'z') continue;
                e.text.text[0] = static_cast<char>(key);
            } else {
                e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
                e.key.keysym.sym = key;
                e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
            }
            SDL_PushEvent(&e);
        }
    }
    // A key press and its release, and one frame of the loop.
    static void tap(Game& g, SDL_Keycode key) {
        push_key(key, false);
        g.frame();
    }
    // A key press, the letter it types, its release, and one frame of the loop.
    static void tap_typing(Game& g, SDL_Keycode key) {
        push_key(key, true);
        g.frame();
    }

    // The lines spoken in captured console output, in order.
    static std::vector<std::string> said(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l.starts_with("[SAY] ")) lines.push_back(l.substr(6));
        return lines;
    }

    GameState& state_ = *gs;
    TestRegistry registry_;
    ProgramFolder folder_;
    ScopedEnv env_;
    std::string saved_app_path_;
    registry::Registry* saved_registry_ = nullptr;
};

}  // namespace tbtest
