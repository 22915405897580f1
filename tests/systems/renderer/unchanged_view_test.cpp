// A frame whose picture is the one the screen already shows writes no pixel of the view; a change of
// the ground under the world's shapes (the player's place, turn or mark, a tile) draws it whole again,
// and so does a screen drawn over; a frame that changed only shapes draws again only the squares they
// reach, and every picture is the one a whole frame would draw. Its bookkeeping (the loot
// line-of-sight cache, the trucks' glide) is kept every frame all the same.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace {

using namespace viewtest;

// A pixel of the view's square far from the player's mark and from anything the cases move.
constexpr int PROBE_X = config::PANEL_W + 20, PROBE_Y = 20;
constexpr Rgb PAINT{1, 2, 3};

class UnchangedViewTest : public ViewTest {
protected:
    // A map, a zombie, a player and loot in sight: a picture with every kind of thing in it.
    void scene() {
        square_map(60, {{25, 18, '#'}});
        MpZombie& z = gs->mp_zombies[1];
        z.x = z.px = 22.0;  // whole tiles: a pixel's part of a move keeps it on its pixel
        z.y = z.py = 21.0;
        z.type = 1;
        MpPlayer& p = gs->mp_players[2];
        p.x = p.px = 17.0;
        p.y = p.py = 22.0;
        gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{18.0, 18.0, 0, "Can"};
    }
    // Paints the probe pixel over the view, as something else drawing on the screen would.
    void paint() {
        auto* row = static_cast<Uint8*>(screen_->pixels) + std::size_t(PROBE_Y) * screen_->pitch;
        reinterpret_cast<Uint32*>(row)[PROBE_X] = SDL_MapRGB(screen_->format, PAINT.r, PAINT.g, PAINT.b);
    }
    bool painted() const { return at(PROBE_X, PROBE_Y) == PAINT; }
    bool draw(std::vector<SDL_Rect>* changed = nullptr) { return renderer::render_game_view(screen_, changed); }
    // The view's pixels on the screen, row by row.
    std::vector<Uint32> view_pixels() const {
        std::vector<Uint32> out;
        for (int y = 0; y < config::VIEW_SIZE; ++y) {
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(screen_->pixels) +
                                                              std::size_t(y) * screen_->pitch);
            out.insert(out.end(), row + config::PANEL_W, row + config::PANEL_W + config::VIEW_SIZE);
        }
        return out;
    }
    // The pixels of the view where the screen differs from the whole frame of this state, drawn on a
    // screen of its own (which the next frame on the screen draws whole again); "" when none does.
    std::string differs_from_a_whole_frame(const std::vector<std::pair<int, int>>& except = {}) {
        const std::vector<Uint32> shown = view_pixels();
        SDL_Surface* keep = screen_;
        screen_ = SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 32, keep->format->format);
        if (!screen_) {
            screen_ = keep;
            return "no other screen";
        }
        draw();
        const std::vector<Uint32> whole = view_pixels();
        SDL_FreeSurface(screen_);
        screen_ = keep;
        std::string diff;
        int count = 0;
        for (int y = 0; y < config::VIEW_SIZE; ++y)
            for (int x = 0; x < config::VIEW_SIZE; ++x) {
                const std::size_t k = std::size_t(y) * config::VIEW_SIZE + std::size_t(x);
                if (shown[k] == whole[k] || std::find(except.begin(), except.end(), std::pair{x, y}) != except.end())
                    continue;
                if (++count <= 5) diff += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        if (count > 5) diff += " and " + std::to_string(count - 5) + " more";
        return diff;
    }
    // The scene anew on a fresh state, the view as before its first frame.
    void fresh() {
        renderer::detail::shutdown();
        state_ = GameState{};
        gs->mya = 20;
        gs->myb = 20;
        gs->mytheda = 270;
        renderer::init_renderer();
        scene();
    }
};

TEST_F(UnchangedViewTest, AnUnchangedPictureIsNotDrawnAgainUntilTheScreenIsDrawnOver) {
    scene();
    std::vector<SDL_Rect> changed;
    ASSERT_TRUE(draw(&changed));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].x, config::PANEL_W);
    EXPECT_EQ(changed[0].w, config::VIEW_SIZE);
    EXPECT_EQ(changed[0].h, config::VIEW_SIZE);
    const Rgb before = at(PROBE_X, PROBE_Y);

    paint();
    changed.clear();
    EXPECT_FALSE(draw(&changed));
    EXPECT_TRUE(painted()) << "no pixel written";
    EXPECT_TRUE(changed.empty());
    // Less than a pixel's move leaves every shape on its pixels.
    gs->mp_zombies[1].x = 22.01;
    now_ += 1.0;
    EXPECT_FALSE(draw());
    EXPECT_TRUE(painted());

    renderer::view_drawn_over();
    EXPECT_TRUE(draw());
    EXPECT_EQ(at(PROBE_X, PROBE_Y), before) << "drawn whole again";
}

TEST_F(UnchangedViewTest, EveryChangeOfWhatTheViewShowsDrawsItAgain) {
    struct Case {
        const char* what;
        std::function<void()> change;
        bool whole;  // the ground changed: the whole view is drawn again
    };
    const std::vector<Case> cases = {
        {"the player moves a pixel", [] { gs->mya += 0.05; }, true},
        {"the player turns a degree", [] { gs->mytheda += 1.0; }, true},
        {"the view is locked north", [] { gs->view_north_up = true; }, true},
        {"a zombie moves a pixel", [] { gs->mp_zombies[1].x += 0.05; }, false},
        {"a zombie comes", [] { gs->mp_zombies[9] = MpZombie{.x = 21, .y = 19, .px = 21, .py = 19}; }, false},
        {"a player turns bot", [] { gs->mp_players[2].bot = true; }, false},
        {"a zombie between snapshots", [this] {
             gs->mp_zombies[1].px = 21.0;
             gs->last_tick_time = now_;  // the snapshot just came: the zombie is drawn where it was
         }, false},
        {"the loot goes out of sight", [] { gs->los_cache_tile = {-1, -1}; gs->tile[19][19] = 2; }, true},
        {"a tile changes in place", [] { gs->tile[21][23] = 4; }, true},
        {"a hive grows", [] { gs->nest_tiles[0].insert({19, 21}); }, true},
        {"the contrast mode", [] { gs->tilecontrast = 2; }, true},
        {"the player becomes a zombie (only the mark)", [] { gs->is_zombie = true; }, true},
        {"another floor (where no piece is: the same tiles)", [] { gs->floor = 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ASSERT_TRUE(draw());
        paint();
        ASSERT_FALSE(draw());
        c.change();
        std::vector<SDL_Rect> changed;
        EXPECT_TRUE(draw(&changed));
        ASSERT_FALSE(changed.empty());
        if (c.whole) {
            EXPECT_FALSE(painted()) << "the view was drawn whole again";
            EXPECT_EQ(changed.size(), 1u);
            EXPECT_EQ(changed[0].w * changed[0].h, config::VIEW_SIZE * config::VIEW_SIZE);
        } else {
            EXPECT_TRUE(painted()) << "a square no shape changed in was drawn again";
            long area = 0;
            for (const SDL_Rect& r : changed) area += long(r.w) * r.h;
            EXPECT_LT(area, 4L * config::TILE_SIZE * 4 * config::TILE_SIZE) << "more than the shape's squares";
        }
        const auto except = c.whole ? std::vector<std::pair<int, int>>{}
                                    : std::vector{std::pair{PROBE_X - config::PANEL_W, PROBE_Y}};
        EXPECT_EQ(differs_from_a_whole_frame(except), "") << "pixels unlike the whole frame's";
    }
}

// A crowd moving about, frame after frame, at each way the view can stand: each frame that moved only
// shapes shows what a whole frame of the same moment shows, and every pixel it changed lies in a part it
// gives the window system.
TEST_F(UnchangedViewTest, ShapesMovingFrameAfterFrameShowAsWholeFramesAndInThePartsGiven) {
    struct Facing {
        const char* what;
        double theda;
        bool north_up;
    };
    for (const Facing& f : {Facing{"facing north", 270.0, false}, Facing{"locked north, facing east", 0.0, true},
                            Facing{"facing a turned way", 37.0, false}, Facing{"a quarter turn", 0.0, false}}) {
        SCOPED_TRACE(f.what);
        fresh();
        gs->mytheda = f.theda;
        gs->view_north_up = f.north_up;
        gs->map_loot[LootId{std::int64_t{2}}] = MapLoot{21.0, 19.0, 0, "Crate"};
        gs->mp_trucks[4] = MpTruck{.x = 24.0, .y = 16.0, .heading = 30.0};
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> near(5.0, 35.0), step(-0.4, 0.4);
        for (int i = 10; i < 70; ++i) {
            MpZombie& z = gs->mp_zombies[i];
            z.x = z.px = near(rng);
            z.y = z.py = near(rng);
            z.type = 1 + i % 11;
        }
        ASSERT_TRUE(draw());
        for (int frame = 0; frame < 8; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // Some move, one leaves the view and one comes, a bot turns zombie.
            for (auto& [id, z] : gs->mp_zombies)
                if (id % 3 == frame % 3) {
                    z.x += step(rng);
                    z.y += step(rng);
                }
            gs->mp_zombies.erase(10 + frame);
            MpZombie& comes = gs->mp_zombies[100 + frame];
            comes.x = comes.px = near(rng);
            comes.y = comes.py = near(rng);
            comes.type = 3;
            gs->mp_players[2].zombie = frame % 2 == 1;
            const std::vector<Uint32> before = view_pixels();
            std::vector<SDL_Rect> changed;
            ASSERT_TRUE(draw(&changed));
            const std::vector<Uint32> after = view_pixels();
            int outside_parts = 0;
            for (int y = 0; y < config::VIEW_SIZE; ++y)
                for (int x = 0; x < config::VIEW_SIZE; ++x) {
                    const std::size_t k = std::size_t(y) * config::VIEW_SIZE + std::size_t(x);
                    if (before[k] == after[k]) continue;
                    const SDL_Point p{x + config::PANEL_W, y};
                    const auto holds = [&](const SDL_Rect& r) { return SDL_PointInRect(&p, &r); };
                    if (std::none_of(changed.begin(), changed.end(), holds)) ++outside_parts;
                }
            EXPECT_EQ(outside_parts, 0) << "pixels changed outside the parts given";
            EXPECT_EQ(differs_from_a_whole_frame(), "") << "pixels unlike the whole frame's";
            // The whole frame went to another screen: the next frame here is drawn whole; one more, so
            // that the frame after it compares with this one.
            ASSERT_TRUE(draw());
        }
    }
}

TEST_F(UnchangedViewTest, AnotherScreenGetsTheWholePicture) {
    scene();
    ASSERT_TRUE(draw());
    SDL_Surface* other = SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 32,
                                                        screen_->format->format);
    ASSERT_NE(other, nullptr);
    SDL_FillRect(other, nullptr, SDL_MapRGB(other->format, PAINT.r, PAINT.g, PAINT.b));
    EXPECT_TRUE(renderer::render_game_view(other));
    Uint8 r, g, b;
    SDL_GetRGB(static_cast<const Uint32*>(other->pixels)[PROBE_X], other->format, &r, &g, &b);
    EXPECT_EQ((Rgb{r, g, b}), at(PROBE_X, 0)) << "the same picture, drawn on the other screen";
    SDL_FreeSurface(other);
    paint();
    EXPECT_TRUE(draw()) << "back on the first screen, which the other frame did not draw";
    EXPECT_FALSE(painted());
}

TEST_F(UnchangedViewTest, TheCacheAndTheTrucksAreKeptWhenThePictureIsNot) {
    scene();
    // Loot far beyond the view: in the cache, never drawn; a truck off the view gliding on.
    MpTruck& t = gs->mp_trucks[3];
    t.x = 55;
    t.y = 55;
    ASSERT_TRUE(draw());
    paint();
    gs->map_loot[LootId{std::int64_t{7}}] = MapLoot{20.0, 38.0, 0, "Can"};
    gs->los_cache_tile = {-1, -1};  // the session's loot changed
    t.x = 57;
    EXPECT_FALSE(draw());
    EXPECT_TRUE(painted());
    EXPECT_EQ(gs->los_cache_tile, (std::pair{20, 20})) << "rebuilt though nothing was drawn";
    EXPECT_TRUE(gs->los_cache.at(LootId{std::int64_t{7}}));
    EXPECT_NEAR(*t.render_x, 55.6, 1e-9) << "the truck glides every frame";
}

}  // namespace
