// Walking the bundled map by ear, offline, with every extension library loaded from the program
// folder as the program loads it and the demo sound pack made by its tool: the walk key (the right
// mouse button) moves the player, the footsteps play from the pack every fourth tick at a run, the
// zone readout follows, the stairs change the floor, and a wall sounds once however long the key is
// held. What the sound manager plays is read from its "[SND]" console lines.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "entities/player/player.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "modules.h"
#include "platform/sapi.h"
#include "support/game_fakes.h"
#include "support/harness.h"
#include "support/fixtures.h"
#include "support/offline_game.h"
#include "systems/map.h"

namespace {

namespace fs = std::filesystem;

// The real game offline (tests/support/offline_game.h), with the libraries bound as the program binds
// them and speech recorded into the program folder.
class WalkTest : public tbtest::OfflineGameTest {
protected:
    void prepare_folder() override { env_.set(platform::sapi::RECORD_ENV, (folder_.path() / "sapi.txt").string()); }
    void load_libraries() override {
        modules::bind_extensions(registry_, (folder_.path() / "_internal").string());
    }
    void reset_test_state() override { game_.reset(); }

    Game& start() {
        // What the game says goes into `said_`; what the test's own calls say is spoken (`turn`).
        heard_ = &said_;
        static const speech::Api speech_table = [] {
            speech::Api t = speech::api();
            t.sayit = [](const std::string& text, bool interrupt, bool history, bool chat) {
                if (heard_) heard_->push_back(text);
                else speech::sayit(text, interrupt, history, chat);
            };
            t.init_speech = []() -> speech::ScreenReaderManager& { return speech::get_speech_manager(); };
            return t;
        }();
        registry_.add("speech", &speech_table);
        // Well past the double-press window of the sprint after start: the first press walks. The media
        // clock stands still, so a frame that routes the mouse owes no tick: the test runs every tick.
        static const world_clock::Api clock_table = [] {
            world_clock::Api c = world_clock::api();
            c.media_ms = [] { return std::int64_t{10'000}; };
            return c;
        }();
        registry_.add("world_clock", &clock_table);
        ::testing::internal::CaptureStdout();
        game_ = std::make_unique<Game>(nullptr);
        ::testing::internal::GetCapturedStdout();
        state_.cycletype = 0;
        state_.debug_mode = true;  // the sound manager prints each sound it plays
        // The first click only captures the pointer.
        tbtest::push_mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
        game_->frame();
        EXPECT_TRUE(game_->mouse_captured);
        return *game_;
    }
    // A snap turn by the player module, its direction spoken by the speech engine, not recorded.
    void turn(int degrees) {
        heard_ = nullptr;
        player::snap_turn(degrees);
        heard_ = &said_;
    }
    void mouse(Uint32 type, int button) {
        tbtest::push_mouse_button(type, button);
        game_->frame();
    }
    // One primary tick; the files the sound manager played during it.
    std::vector<std::string> tick() {
        ::testing::internal::CaptureStdout();
        game_->timer2_tick();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> files;
        for (std::string l; std::getline(out, l);)
            if (l.starts_with("[SND] ")) files.push_back(l.substr(6, l.find("  vol=") - 6));
        return files;
    }
    // Ticks until `done` holds (at most `limit` ticks); every file played on the way, with its tick.
    struct Heard {
        int tick;
        std::string file;
    };
    template <class Done>
    std::vector<Heard> walk_until(Done done, int limit = 200) {
        std::vector<Heard> heard;
        walked_ = 0;
        for (int t = 1; t <= limit && !done(); ++t) {
            for (const std::string& f : tick()) heard.push_back({t, f});
            walked_ = t;
        }
        EXPECT_TRUE(done()) << "not reached in " << limit << " ticks";
        return heard;
    }
    static std::vector<Heard> under(const std::vector<Heard>& heard, const std::string& folder) {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.file.find("/" + folder + "/") != std::string::npos) out.push_back(h);
        return out;
    }
    bool exists(const std::string& file) const { return fs::is_regular_file(file); }

    std::unique_ptr<Game> game_;
    std::vector<std::string> said_;
    static inline std::vector<std::string>* heard_ = nullptr;
    int walked_ = 0;  // ticks of the last walk
};

TEST_F(WalkTest, TheBundledMapIsWalkedByEar) {
    start();
    ASSERT_EQ(state_.mymap, "multi1");
    ASSERT_EQ(map::world_tile(state_.mya), 8);
    ASSERT_EQ(map::world_tile(state_.myb), 14);
    ASSERT_EQ(state_.mytheda, 270.0);
    tick();  // standing: the starting zone is read
    said_.clear();

    // Holding the walk key: north from the gate path, through the front door into the great hall.
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
    ASSERT_EQ(state_.goingforward, 1);
    const auto north = walk_until([&] { return map::world_tile(state_.myb) == 6; });
    EXPECT_LT(state_.myb, 6.5);
    EXPECT_EQ(map::world_tile(state_.mya), 8);
    EXPECT_TRUE(state_.moved);
    // At a run a footstep falls on every fourth moving tick, each from the surface's folder in the pack.
    const auto steps = under(north, "Steps");
    ASSERT_GE(walked_, 20);
    ASSERT_EQ(steps.size(), static_cast<std::size_t>(walked_ / 4));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].tick, 4 * static_cast<int>(i + 1)) << steps[i].file;
        EXPECT_TRUE(exists(steps[i].file)) << steps[i].file;
    }
    EXPECT_TRUE(under(north, "Obstacles").empty());
    EXPECT_EQ(state_.current_surface, "Wood");
    // The zone readout follows: the front door belongs to the great hall.
    EXPECT_EQ(said_, std::vector<std::string>{"Great hall"});

    // East along the hall's corridor to the foot of the stairs, then north onto the stairwell.
    said_.clear();
    ::testing::internal::CaptureStdout();
    turn(90);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[SAY] East\n"), std::string::npos);
    EXPECT_EQ(state_.mytheda, 0.0);
    walk_until([&] { return map::world_tile(state_.mya) == 18; });
    EXPECT_EQ(state_.floor, 0);
    turn(-90);
    const auto up = walk_until([&] { return state_.floor == 2; }, 10);
    EXPECT_TRUE(under(up, "Obstacles").empty()) << "the stairs are no wall";
    EXPECT_EQ(map::world_tile(state_.myb), 5);
    EXPECT_EQ(said_, (std::vector<std::string>{"Library", "Study"}));

    // On up to the study's north wall: one wall-hit, however long the key is held.
    const auto wall = walk_until([&] { return state_.collider == 1; }, 40);
    std::vector<Heard> held;
    for (int t = 1; t <= 30; ++t)
        for (const std::string& f : tick()) held.push_back({t, f});
    EXPECT_TRUE(under(held, "Obstacles").empty()) << "held against the wall: silent";
    const auto hits = under(wall, "Obstacles");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].file, (fs::path(config::SOUND_PATH) / "Obstacles" / "Brick.ogg").string());
    EXPECT_EQ(state_.floor, 2);
    EXPECT_FALSE(state_.moved);

    // Letting go stops the player.
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
    const double y = state_.myb;
    tick();
    EXPECT_EQ(state_.myb, y);
    EXPECT_EQ(state_.myspeed, 0.0);
}

// Every surface and obstacle the bundled map names sounds from the demo pack: a surface folder's
// three variants, an obstacle's ".ogg" (river water's steps from "Deep").
class BundledMapSounds : public tbtest::StateTest {};

TEST_F(BundledMapSounds, EverySurfaceAndObstacleOfTheMapHasItsSounds) {
    const fs::path dir = tbtest::demo_sound_pack();
    ::testing::internal::CaptureStdout();
    const bool loaded = map::load_and_apply_map("multi1", (tbtest::built_game_dir() / "maps").string());
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    std::set<std::string> names;
    for (const auto& [id, name] : gs->tilesound) names.insert(name);
    for (const auto& [floor, pieces] : gs->floor_pieces)
        for (const FloorPiece& p : pieces)
            for (const auto& [id, name] : p.soundof) names.insert(name);
    names.erase("");
    EXPECT_EQ(names, (std::set<std::string>{"Brick.wav", "Concrete", "Grass", "Gravel", "Hedge.wav", "Railing.wav",
                                            "River.wav", "Stairs", "Tile", "Window.wav", "Wood"}));
    const auto is_ogg = [&](const std::string& relative) {
        return tbtest::read_file(dir / relative).substr(0, 4) == "OggS";
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        if (name.ends_with(".wav")) {
            EXPECT_TRUE(is_ogg("Obstacles/" + name.substr(0, name.size() - 4) + ".ogg"));
            continue;
        }
        for (int n = 1; n <= 3; ++n) EXPECT_TRUE(is_ogg("Steps/" + name + "/Run" + std::to_string(n) + ".ogg"));
    }
    EXPECT_TRUE(is_ogg("Steps/Deep/Run1.ogg"));
    EXPECT_TRUE(is_ogg("Player/180.ogg"));
}

}  // namespace
