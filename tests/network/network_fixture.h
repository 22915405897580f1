#pragma once
// The network tests' fixture: a fresh game state, recorded speech, a weapon table of the test's own,
// sessions on a clock the test drives, and the scripted server (support/ws_server.h).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "combat/weapons/weapons.h"
#include "game_state.h"
#include "config.h"
#include "game_state.h"
#include "network/session_local.h"
#include "platform/sapi.h"
#include "support/fake_sound.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "support/quiet_tables.h"
#include "support/time_and_chance.h"
#include "support/ws_server.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"

namespace nettest {

// One recorder of stopped and faded channels for the test program, and the sound engine's table that
// hands it out as the manager.
inline tbtest::StopRecorder& recorder() {
    static tbtest::StopRecorder r;
    return r;
}

inline const sound::Api& recorder_table() {
    static const sound::Api t =
        tbtest::quiet_rest(sound::Api{.get_sound_manager = []() -> sound::SoundManager& { return recorder(); }});
    return t;
}

inline weapons::WeaponTable& test_weapons() {
    static weapons::WeaponTable table;
    return table;
}

// The mode the player chose for a weapon, by name; none is the base mode.
inline std::map<std::string, std::string>& test_modes() {
    static std::map<std::string, std::string> modes;
    return modes;
}

inline const weapons::Api& fake_weapons_table() {
    static const weapons::Api table = tbtest::quiet_rest(weapons::Api{
        .weapon_data = []() -> weapons::WeaponTable& { return test_weapons(); },
        .current_mode = [](const std::string& name, const weapons::WeaponDefinition&) {
            const auto it = test_modes().find(name);
            return it == test_modes().end() ? std::string() : it->second;
        },
        // What the weapons remember at a report: the equipped slot's loaded rounds.
        .store_clip = [] {
            if (gs->myweapon >= 1 && gs->myweapon < ITEM_SLOTS && !gs->item[gs->myweapon].empty())
                gs->gunclip[gs->item[gs->myweapon]] = gs->ammo;
        },
    });
    return table;
}

// The weapons' neighbours the game start calls: equipping (which notes the slot) and the server's definitions.
struct WeaponCalls {
    std::vector<int> equipped;
    std::vector<std::string> definitions;  // per call, the names handed over, joined by ", "
};
inline WeaponCalls& weapon_calls() {
    static WeaponCalls c;
    return c;
}
inline const weapons::Api& weapons_with_equip() {
    static const weapons::Api t = tbtest::quiet_rest(weapons::Api{
        .weapon_data = []() -> weapons::WeaponTable& { return test_weapons(); },
        .equip_weapon =
            [](int slot) {
                weapon_calls().equipped.push_back(slot);
                gs->myweapon = slot;
                return true;
            },
        .apply_server_definitions =
            [](weapons::WeaponTable defs) {
                std::string names;
                for (const auto& [name, row] : defs) names += (names.empty() ? "" : ", ") + name;
                weapon_calls().definitions.push_back(names);
            },
    });
    return t;
}

// The stamina model's seeds, as the game start hands them over: (current, ceiling).
inline std::vector<std::pair<double, double>>& stamina_seeds() {
    static std::vector<std::pair<double, double>> seeds;
    return seeds;
}

inline const stamina::Api& fake_stamina_table() {
    static const stamina::Api table = tbtest::quiet_rest(
        stamina::Api{.seed = [](double cur, double max) { stamina_seeds().emplace_back(cur, max); }});
    return table;
}

// Virtual time for the flows: the clock's monotonic seconds are `t` (its other readings are real), and
// a take that finds nothing counts as the whole slice it was asked to wait, so a 15-second time-out
// passes in well under a second. The slice passes only once nothing is under
// way: the client's frames are written, the scripted servers wait for the client with nothing of their
// own to send, and that has held over two short real waits with nothing happening in between; a busy
// machine then slows the test down instead of timing the flow out.
struct VirtualClock {
    double& t = tbtest::SteppedClock::monotonic_s;
    // Puts the clock into the test's registry, at 1000 s.
    void install(registry::Registry& r) {
        tbtest::SteppedClock::install(r, tbtest::SteppedClock::MONOTONIC_S);
        t = 1000.0;
    }
    network::SessionWait session_wait() {
        return {.take = [this](network::Connection& c, double seconds) -> std::optional<network::Message> {
                    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    std::optional<std::uint64_t> quiet_since;
                    for (;;) {
                        if (auto m = c.recv_wait(0.02)) return m;
                        const bool written = !c.is_connected() || c.flush(0.0);
                        const auto q = tbtest::ScriptedServer::quiet();
                        if (written && q.settled && quiet_since == q.activity) break;
                        quiet_since.reset();
                        if (written && q.settled) quiet_since = q.activity;
                        if (std::chrono::steady_clock::now() > give_up) break;
                    }
                    t += seconds;
                    return std::nullopt;
                }};
    }
};

// The standard way in: login answered with one character, select answered with a game start.
inline tbtest::ScriptedServer& script_into_game(tbtest::ScriptedServer& server) {
    return server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"],"characterDetails":[{"name":"Ann","slot":1,"playstyle":"human"}]})")
        .expect("select")
        .send(R"({"type":"game_start"})");
}

class NetworkTest : public tbtest::StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        config::init(dir_.path().string());
        ::setenv(platform::sapi::RECORD_ENV, (dir_.path() / "sapi.log").c_str(), 1);
        speech::detail::reset_unit();
        i18n::detail::reset();
        test_weapons().clear();
        test_modes().clear();
        registry_.add("weapons", &fake_weapons_table());
        stamina_seeds().clear();
        registry_.add("stamina", &fake_stamina_table());
        clock_.install(registry_);
    }
    void TearDown() override {
        speech::detail::reset_unit();
        StateTest::TearDown();
    }

    std::unique_ptr<network::Session> new_session(network::ConnectionOptions connection = {}) {
        return std::make_unique<network::Session>(
            network::SessionOptions{.connection = std::move(connection), .wait = clock_.session_wait()});
    }

    // A session that has logged in and entered the world on `server` (which must run script_into_game).
    std::unique_ptr<network::Session> in_game(tbtest::ScriptedServer& server) {
        auto s = new_session();
        EXPECT_TRUE(s->connect_and_login("alice", server.url()));
        EXPECT_TRUE(s->select_character("Ann"));
        EXPECT_EQ(s->state(), STATE_IN_GAME);
        return s;
    }

    // Standard output while `f` runs, split into lines.
    template <class F>
    std::vector<std::string> output_of(F f) {
        ::testing::internal::CaptureStdout();
        f();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> lines;
        for (std::string l; std::getline(out, l);) lines.push_back(l);
        return lines;
    }
    // The lines spoken while `f` runs ("[SAY] " removed).
    template <class F>
    std::vector<std::string> spoken(F f) {
        std::vector<std::string> said;
        for (const auto& l : output_of(f))
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        return said;
    }

    tbtest::TempDir dir_;
    VirtualClock clock_;
};

inline bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    for (const auto& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace nettest
