// The safe-zone menu in the online game, with the built libraries loaded from the program folder and
// a real session on the scripted server: the interact key asks the server, whose snapshot opens the
// menu, which is heard, and a fresh one refreshes it; the radio switched on and off before a tick
// reaches the server as "off" only, and switched on again plays a broadcast from the pack; the truck
// hired with two presses names the snapshot's fare and reaches the server; leaving the zone stops the
// radio; and a snapshot that cannot be read is reported on the console and opens nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "network/session_local.h"
#include "platform/sapi.h"
#include "support/offline_game.h"
#include "support/ws_server.h"
#include "ui/safezone_menu.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The real game (tests/support/offline_game.h), handed a session on the scripted server; speech is
// recorded into the program folder.
class SafezoneProgramTest : public tbtest::OfflineGameTest {
protected:
    void SetUp() override {
        safezone_menu::detail::reset();
        OfflineGameTest::SetUp();
    }
    void reset_test_state() override { safezone_menu::detail::reset(); }
    void prepare_folder() override {
        env_.set(platform::sapi::RECORD_ENV, (folder_.path() / "sapi.log").string());
    }
    // The menu's cues and the radio's broadcasts, as short files under the names the pack uses
    // (tests/program/sound_pack_test.cpp checks the demo pack holds them all).
    void make_sounds() override {
        const fs::path clip = folder_.path() / "clip.ogg";
        const std::string make = "sox -q -n -r 22050 -c 2 '" + clip.string() + "' synth 0.3 sine 440";
        ASSERT_EQ(std::system(make.c_str()), 0) << "needs sox";
        fs::create_directories(folder_.path() / "sounds" / "Menu");
        for (const char* cue : {"Menu", "Select", "Enter", "Back"})
            fs::copy_file(clip, folder_.path() / "sounds" / "Menu" / (std::string(cue) + ".ogg"),
                          fs::copy_options::overwrite_existing);
        fs::create_directories(folder_.path() / "sounds" / "Ambience");
        for (const char* stem : safezone_menu::detail::RADIO_FILES)
            fs::copy_file(clip, folder_.path() / "sounds" / "Ambience" / (std::string(stem) + ".ogg"),
                          fs::copy_options::overwrite_existing);
    }

    // Key presses (each with the letter it types and its release) queued together, then one frame of
    // the loop: they are all handled before that frame's ticks.
    static void keys(Game& g, std::initializer_list<SDL_Keycode> presses) {
        for (SDL_Keycode key : presses) push_key(key, true);
        g.frame();
    }
};

const char* SNAPSHOT = R"({"type":"safezone_menu","name":"Harbour","homeCount":2,"health":80,"maxHealth":100,
    "transport":{"available":true,"cost":2,"origin":"the quay","originDist":6,"dests":[{"name":"Farm","dist":120}]}})";

TEST_F(SafezoneProgramTest, TheServersSnapshotOpensTheMenuAndItsRequestsReachTheServer) {
    tbtest::ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"game_start","map":{"name":"multi1"},"safeZones":["Harbour"],
                  "character":{"x":8,"y":14,"facing":270,"hp":100,
                               "inventory":[{"name":"Diesel fuel","amount":3}]}})")
        .expect("safezone_interact")
        .send(SNAPSHOT);
    server.start();
    auto session = std::make_unique<network::Session>();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(session->connect_and_login("alice", server.url()));
    ASSERT_TRUE(session->select_character("Ann"));
    network::Session& s = *session;
    Game g(std::move(session));
    ::testing::internal::GetCapturedStdout();
    gs->cycletype = 0;
    gs->speakzones = 0;
    gs->debug_mode = true;  // the sound manager names every file it plays

    // Enter in play asks the server; its snapshot opens the menu at the next tick.
    ::testing::internal::CaptureStdout();
    keys(g, {SDLK_RETURN});
    ASSERT_TRUE(server.wait_for_type("safezone_interact"));
    // The frame's own tick may have applied the answer already.
    server.wait_until([&] { return s.connection().qsize() >= 1; }, std::chrono::seconds(3));
    g.timer2_tick();
    const std::string opened = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(safezone_menu::is_active()) << opened;
    EXPECT_EQ(said(opened), (Lines{"Up and down to read, left and right for more, Escape to close.",
                                   "Harbour Safe zone.  2 players currently consider this home."}))
        << opened;
    EXPECT_NE(opened.find("[SND] " + (folder_.path() / "sounds/Menu/Menu.ogg").string()), std::string::npos) << opened;

    // A fresh snapshot while open refreshes the rows in place: the row under the cursor, no cue.
    server.push(R"({"type":"safezone_menu","name":"Harbour","homeCount":3,
                    "transport":{"available":true,"cost":2,"dests":[{"name":"Farm","dist":120}]}})");
    ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= 1; }));
    ::testing::internal::CaptureStdout();
    g.timer2_tick();
    const std::string refreshed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said(refreshed), Lines{"Harbour Safe zone.  3 players currently consider this home."}) << refreshed;
    EXPECT_EQ(refreshed.find("[SND] "), std::string::npos) << refreshed;

    // The player stands in the safe zone (the zones are not read again while a menu is open).
    gs->myzone2 = "Harbour";
    // The radio on and off again before the tick: the server hears "off" only.
    ::testing::internal::CaptureStdout();
    keys(g, {SDLK_r, SDLK_RETURN, SDLK_RETURN});
    g.timer2_tick();
    const std::string toggled = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said(toggled), (Lines{safezone_menu::detail::rows().back().front(), "Listening to the radio.",
                                    "Radio off."}));
    ASSERT_TRUE(server.wait_for_type("radio_listen"));
    // On again: the broadcast plays from the pack's "Ambience" folder, and the server is told.
    ::testing::internal::CaptureStdout();
    keys(g, {SDLK_RETURN});
    g.timer2_tick();
    const std::string on = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(server.wait_for_type("radio_listen", 2));
    const auto radio = server.received("radio_listen");
    ASSERT_EQ(radio.size(), 2u);
    EXPECT_EQ(radio[0].dump(), R"({"type":"radio_listen","on":false})");
    EXPECT_EQ(radio[1].dump(), R"({"type":"radio_listen","on":true})");
    EXPECT_NE(on.find("[SND] " + (folder_.path() / "sounds/Ambience/").string()), std::string::npos) << on;

    // The truck: two presses on the destination, the fare the snapshot names, the hire sent.
    ::testing::internal::CaptureStdout();
    keys(g, {SDLK_t, SDLK_RETURN, SDLK_RETURN});
    const std::string asked = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(said(asked).back(), "Hire a truck to Farm for 2 diesel fuel?  Press Enter again to confirm.") << asked;
    ::testing::internal::CaptureStdout();
    keys(g, {SDLK_RETURN});
    g.timer2_tick();
    // The player walks out of the safe zone; the radio goes with the next tick.
    gs->myzone2 = "Docks";
    g.timer2_tick();
    const std::string hired = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(safezone_menu::is_active());
    ASSERT_TRUE(server.wait_for_type("transport_hire"));
    EXPECT_EQ(server.received("transport_hire").at(0).dump(), R"({"type":"transport_hire","dest":"Farm"})");
    const Lines heard = said(hired);
    ASSERT_GE(heard.size(), 2u) << hired;
    EXPECT_EQ(heard[0], "Closed.");
    EXPECT_EQ(heard.back(), "The broadcast fades out as you leave the safe zone.");
    EXPECT_FALSE(safezone_menu::detail::radio_on());
    ASSERT_TRUE(server.wait_for_type("radio_listen", 3));
    EXPECT_EQ(server.received("radio_listen").at(2).dump(), R"({"type":"radio_listen","on":false})");

    // A snapshot whose numbers are not numbers: one console line, and the menu stays closed.
    server.push(R"({"type":"safezone_menu","name":"Harbour","health":"full"})");
    ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= 1; }));
    ::testing::internal::CaptureStdout();
    g.timer2_tick();
    const std::string bad = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(bad.find("[SafeZone] menu failed: \"health\" is not a number\n"), std::string::npos) << bad;
    EXPECT_FALSE(safezone_menu::is_active());
    EXPECT_TRUE(said(bad).empty()) << bad;
}

}  // namespace
