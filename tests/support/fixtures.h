#pragma once
// Fixtures shared by the unit tests of the program's modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "platform/sapi.h"
#include "registry.h"
#include "support/harness.h"
#include "support/test_registry.h"
#include "systems/file_writer.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"

namespace tbtest {

// A fresh game state for each test, and a test registry that the test fills with the tables of
// the neighbours it needs (real or fake; a table with an empty entry is refused as it is put in). It
// starts with the real clock and generator, which a test replaces with its own
// (support/time_and_chance.h).
class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_writer::flush_all();  // saves of an earlier test are on the disk, and report there
        saved_gs_ = gs;
        gs = &state_;
        saved_registry_ = registry::current();
        registry::bind(&registry_);
        registry_.add("world_clock", &world_clock::api());
        registry_.add("world_random", &world_random::api());
    }
    void TearDown() override {
        file_writer::flush_all();  // the test's saves reach its folder before the folder goes
        gs = saved_gs_;
        registry::bind(saved_registry_);
    }

    GameState state_;
    TestRegistry registry_;

private:
    GameState* saved_gs_ = nullptr;
    registry::Registry* saved_registry_ = nullptr;
};

// StateTest, plus the media layer's dummy drivers and a folder of the test's own as the program
// folder (the configuration's paths point into it until the test ends). A voice the test creates
// records what it is asked to say into "sapi.log" there, and never reaches a speech daemon (one that
// has no audio output can hang).
class HeadlessTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // A driver left named after the test would let the programs later tests start play off-screen.
        for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) env_.set(name, "dummy");
        env_.set(platform::sapi::RECORD_ENV, (folder_.path() / "sapi.log").string());
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
    }
    void TearDown() override {
        config::init(saved_app_path_);
        env_.restore();
        StateTest::TearDown();
    }

    TempDir folder_;
    ScopedEnv env_;  // put back when the test ends

private:
    std::string saved_app_path_;
};

}  // namespace tbtest
