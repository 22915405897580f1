#pragma once
// Fixtures shared by the unit tests of the program's modules.
#include <gtest/gtest.h>

#include "game_state.h"
#include "registry.h"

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

}  // namespace tbtest
