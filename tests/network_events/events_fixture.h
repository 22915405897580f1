#pragma once
// The server-event handlers' fixture: a session on a clock the test drives, messages handed to its
// dispatcher, the real sound engine (positional model, pack look-ups, tracked and delayed sounds)
// over a recording manager, a sound pack in a temporary program folder, recorded speech, and fake
// weapons and stamina tables that note what they were asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "combat/weapons/weapons.h"
#include "network/session_local.h"
#include "platform/sapi.h"
#include "support/quiet_tables.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "world/world_fixtures.h"

namespace eventtest {

inline std::vector<std::string>& calls() {
    static std::vector<std::string> c;
    return c;
}

inline weapons::WeaponTable& test_weapons() {
    static weapons::WeaponTable table;
    return table;
}

inline const weapons::Api& fake_weapons() {
    static const weapons::Api table = tbtest::quiet_rest(weapons::Api{
        .weapon_data = []() -> weapons::WeaponTable& { return test_weapons(); },
        .equip_weapon =
            [](int slot) {
                calls().push_back("equip " + std::to_string(slot));
                gs->myweapon = slot;
                return true;
            },
        .unequip_weapon =
            [] {
                calls().push_back("unequip");
                gs->myweapon = 0;
            },
        .resync_thrown_ammo = [] { calls().push_back("resync"); },
    });
    return table;
}

inline const stamina::Api& fake_stamina() {
    static const stamina::Api table = tbtest::quiet_rest(stamina::Api{
        .reset = [] { calls().push_back("stamina reset"); },
        .seed = [](double, double) { calls().push_back("stamina seed"); },
    });
    return table;
}

class EventsTest : public worldtest::WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        speech::detail::reset_unit();
        i18n::detail::reset();
        test_weapons().clear();
        calls().clear();
        registry_.add("weapons", &fake_weapons());
        registry_.add("stamina", &fake_stamina());
        now_ = 500.0;
        media_ms_ = 10'000;
        session_ = std::make_unique<network::Session>(network::SessionOptions{.wait = {}});
    }
    void TearDown() override {
        session_.reset();
        speech::detail::reset_unit();
        WorldTest::TearDown();
    }

    // Hands one server message to the dispatcher; the lines printed meanwhile.
    std::vector<std::string> send(const std::string& json) {
        ::testing::internal::CaptureStdout();
        session_->dispatch(network::Message::from(json));
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string l; std::getline(out, l);) lines.push_back(l);
        return lines;
    }
    // The lines spoken while one message is handled ("[SAY] " removed).
    std::vector<std::string> said(const std::string& json) {
        std::vector<std::string> out;
        for (const auto& l : send(json))
            if (l.starts_with("[SAY] ")) out.push_back(l.substr(6));
        return out;
    }
    // The files the manager was asked to play, relative to the pack.
    std::vector<std::string> played() const {
        std::vector<std::string> files;
        const std::string root = config::SOUND_PATH + "/";
        for (const auto& p : manager_.plays)
            files.push_back(p.file.starts_with(root) ? p.file.substr(root.size()) : p.file);
        return files;
    }

    // The clock's monotonic seconds and media milliseconds (WorldTest's stepped clock), set by the test.
    double& now_ = tbtest::SteppedClock::monotonic_s;
    std::int64_t& media_ms_ = tbtest::SteppedClock::media_ms;
    std::unique_ptr<network::Session> session_;
};

inline bool has(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace eventtest
