// A frame whose picture is the one the screen already shows writes no pixel of the view; any change of
// what the view shows draws it again, and so does a screen drawn over. Its bookkeeping (the loot
// line-of-sight cache, the trucks' glide) is kept every frame all the same.
#include <functional>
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
    };
    const std::vector<Case> cases = {
        {"the player moves a pixel", [] { gs->mya += 0.05; }},
        {"the player turns a degree", [] { gs->mytheda += 1.0; }},
        {"the view is locked north", [] { gs->view_north_up = true; }},
        {"a zombie moves a pixel", [] { gs->mp_zombies[1].x += 0.05; }},
        {"a zombie comes", [] { gs->mp_zombies[9] = MpZombie{.x = 21, .y = 19, .px = 21, .py = 19}; }},
        {"a player turns bot", [] { gs->mp_players[2].bot = true; }},
        {"a zombie between snapshots", [this] {
             gs->mp_zombies[1].px = 21.0;
             gs->last_tick_time = now_;  // the snapshot just came: the zombie is drawn where it was
         }},
        {"the loot goes out of sight", [] { gs->los_cache_tile = {-1, -1}; gs->tile[19][19] = 2; }},
        {"a tile changes in place", [] { gs->tile[21][23] = 4; }},
        {"a hive grows", [] { gs->nest_tiles[0].insert({19, 21}); }},
        {"the contrast mode", [] { gs->tilecontrast = 2; }},
        {"the player becomes a zombie (only the mark)", [] { gs->is_zombie = true; }},
        {"another floor", [] { gs->floor = 2; }},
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
        EXPECT_FALSE(painted()) << "the view was drawn again";
        EXPECT_EQ(changed.size(), 1u);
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
