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

namespace tbtest {

// A fresh game state for each test, and a test registry that the test fills with the tables of
// the neighbours it needs (real or fake).
class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_gs_ = gs;
        gs = &state_;
        saved_registry_ = registry::current();
        registry::bind(&registry_);
    }
    void TearDown() override {
        gs = saved_gs_;
        registry::bind(saved_registry_);
    }

    GameState state_;
    registry::Store registry_;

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
        for (const char* name : {"SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) {
            const char* v = std::getenv(name);
            saved_drivers_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            setenv(name, "dummy", 1);
        }
        if (const char* v = std::getenv(platform::sapi::RECORD_ENV)) saved_sapi_record_ = v;
        setenv(platform::sapi::RECORD_ENV, (folder_.path() / "sapi.log").c_str(), 1);
        saved_app_path_ = config::APP_PATH;
        config::init(folder_.path().string());
    }
    void TearDown() override {
        config::init(saved_app_path_);
        if (saved_sapi_record_) setenv(platform::sapi::RECORD_ENV, saved_sapi_record_->c_str(), 1);
        else unsetenv(platform::sapi::RECORD_ENV);
        // The programs later tests start inherit this process's environment: a driver named here would
        // let the game play off-screen.
        for (const auto& [name, value] : saved_drivers_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        saved_drivers_.clear();
        StateTest::TearDown();
    }

    TempDir folder_;

private:
    std::string saved_app_path_;
    std::optional<std::string> saved_sapi_record_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_drivers_;
};

}  // namespace tbtest
