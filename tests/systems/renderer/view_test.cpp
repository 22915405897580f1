// The top-down view, probed pixel by pixel on the dummy video driver's window surface.
#include <cmath>
#include <numbers>

#include "view_fixture.h"

namespace {

using namespace viewtest;

// ---- Turning ----

TEST_F(ViewTest, TheFacedDirectionIsAtTheTopUnlessLockedToNorth) {
    square_map(40, {{23, 20, '#'}, {23, 17, '~'}});  // a wall 3 tiles east, water 3 east and 3 north
    struct Case {
        double facing;
        int wall_x, wall_y;  // where the east wall shows
    };
    // The faced direction goes to the top, so the wall in the east sits a quarter turn clockwise
    // from the top when facing north and at the bottom when facing west. -90 and 270 are the same
    // bearing and must give the same picture.
    const std::vector<Case> cases = {
        {0, CX, CY - 3 * TS},     // east: a quarter turn puts east at the top
        {90, CX - 3 * TS, CY},    // south: upside down
        {180, CX, CY + 3 * TS},   // west
        {270, CX + 3 * TS, CY},   // north: not turned
        {-90, CX + 3 * TS, CY},   // north as the tracker's bearings give it
    };
    for (const Case& c : cases) {
        gs->mytheda = c.facing;
        gs->view_north_up = false;
        render();
        EXPECT_EQ(at(c.wall_x, c.wall_y), WALL) << "facing " << c.facing;
        // The point mirrored through the centre is the world's tile (17, 20), plain ground. It
        // would show the wall if the view were turned half a circle too far.
        EXPECT_EQ(at(2 * CX - c.wall_x, 2 * CY - c.wall_y), GROUND) << "facing " << c.facing << ": opposite side";
        // 22 pixels up is already outside the mark's disc, so black here can only be the
        // indicator.
        EXPECT_EQ(at(CX, CY - 22), (Rgb{0, 0, 0})) << "facing " << c.facing << ": the indicator points up";

        gs->view_north_up = true;  // locked: never turns
        render();
        EXPECT_EQ(at(CX + 3 * TS, CY), WALL) << "north up, facing " << c.facing;
        const double f = c.facing * std::numbers::pi / 180.0;
        // Bearings run clockwise from east and the screen's y grows downward, so cosine and sine
        // serve as x and y without a change of sign: facing 90, south, probes the pixel 22 below
        // the centre.
        EXPECT_EQ(at(CX + static_cast<int>(std::lround(22 * std::cos(f))), CY + static_cast<int>(std::lround(22 * std::sin(f)))),
                  (Rgb{0, 0, 0}))
            << "north up, facing " << c.facing << ": the indicator points along the facing";
    }

    // Between the quarters: facing north-east (315) the water 3 east and 3 north is straight up.
    gs->view_north_up = false;
    // The bearing halfway between north and east brings the water's diagonal onto the vertical.
    // Its distance is 3 * sqrt(2), about 4.24 tiles, which is how far above the centre it is
    // probed.
    gs->mytheda = 315;
    render();
    EXPECT_EQ(at(CX, CY - static_cast<int>(3 * std::sqrt(2.0) * TS)), WATER);
    EXPECT_EQ(at(CX + 3 * TS, CY), GROUND) << "the wall east is off to the right and down now";
}

TEST_F(ViewTest, TheTurnedViewIsTheWorldAroundThePlayerTurnedAboutItsCentre) {
    // Walls, water and entities of every shape around the player, seen at angles between the quarters:
    // each view pixel shows the pixel of the north-up picture it turns from, but where a shape's edge
    // falls between pixels (a shift by one pixel, or a wrong turn, differs along every tile's edge).
    square_map(60, {{23, 20, '#'}, {22, 17, '~'}, {18, 24, '#'}, {25, 25, '~'}, {14, 19, '#'}});
    // A player off the tile's centre puts the tile edges at uneven distances from the view's
    // centre, so a turn about the wrong point cannot hide behind symmetry.
    gs->mya = 20.3;
    gs->myb = 19.6;
    for (int i = 1; i <= 30; ++i) {
        MpZombie& z = gs->mp_zombies[i];
        // Seven columns 1.9 tiles apart and five rows 2.3 apart surround the player, with offsets
        // from -6 to 5.4 across and from -5 to 4.2 down. The old and the new position are equal,
        // so the clock has no part in where a zombie is drawn.
        z.x = z.px = 20.3 + (i % 7) * 1.9 - 6;
        z.y = z.py = 19.6 + (i / 7) * 2.3 - 5;
        z.type = 1 + i % 11;
    }
    MpTruck& truck = gs->mp_trucks[1];
    truck.x = 24;
    truck.y = 15;
    truck.heading = 30;
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{17.5, 21.5, 0, "Crate"};
    // The surface holds the north-up picture and is the reference here. It is fetched once, and
    // each render() below draws into it anew before its pixels are read.
    SDL_Surface* surface = renderer::detail::render_surface();
    ASSERT_NE(surface, nullptr);
    // Facing south the view is turned exactly half round, facing east or west a quarter round: each view
    // pixel is a surface pixel turned, no edge falls between pixels, and every pixel matches (there a row
    // of the view crosses no tile row, or no tile column, and repeats the row above on the same one).
    for (double facing : {-30.0, 0.0, 37.0, 90.0, 100.0, 180.0, 213.0}) {
        gs->mytheda = facing;
        render();
        // Facing 270 gives a full circle, which is no turn, and facing 0 gives a quarter turn.
        const double a = (facing + 90.0) * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
        const int half = config::RENDER_SIZE / 2, view_half = config::VIEW_SIZE / 2;
        int differing = 0;
        for (int j = 0; j < config::VIEW_SIZE; ++j)
            for (int i = 0; i < config::VIEW_SIZE; ++i) {
                // A radius of 40 covers the disc and the indicator, which reaches past 22 pixels,
                // so neither counts as a difference.
                if (std::hypot(i - view_half, j - view_half) <= 40) continue;  // the player's mark
                // Turns the pixel's offset from the view's centre back into the north-up picture.
                // Facing east, c is 0 and s is 1, so a pixel 60 above the centre reads the surface
                // 60 to the right of its middle. The added 0.5 makes floor round to the nearest
                // pixel; without it a cosine of about 6e-17 in place of zero could tip a quarter
                // turn onto the neighbouring pixel.
                const int x = static_cast<int>(std::floor(half + 0.5 + c * (i - view_half) - s * (j - view_half)));
                const int y = static_cast<int>(std::floor(half + 0.5 + s * (i - view_half) + c * (j - view_half)));
                const auto* row = static_cast<const Uint8*>(surface->pixels) + std::size_t(y) * surface->pitch;
                Uint8 r, g, b;
                SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
                if (!(Rgb{r, g, b} == at(config::PANEL_W + i, j))) ++differing;
            }
        // Only 0, 90 and 180 leave no remainder and must match exactly. The other angles may
        // differ in less than one pixel in a hundred, which leaves room for edges falling between
        // pixels but not for a picture shifted along every edge.
        if (std::fmod(facing, 90.0) == 0.0)
            EXPECT_EQ(differing, 0) << "turned by quarters, facing " << facing;
        else
            EXPECT_LT(differing, config::VIEW_SIZE * config::VIEW_SIZE / 100) << "facing " << facing;
    }
}

TEST_F(ViewTest, NorthUpTheViewIsTheOffScreenSurfacesMiddlePixelForPixel) {
    // Every kind of shape, near the map's corner (so the outside shows too) and across the view's
    // whole height, on both floors: north up, the view shows exactly the off-screen surface's middle
    // square, though the two are drawn apart (the view a band of rows at a time).
    square_map(60, {{3, 4, '#'}, {9, 2, '~'}, {12, 12, '#'}, {2, 15, '~'}, {14, 6, '#'}});
    // The openings let the ground floor and its entities show dimmed when the player is on floor
    // 2, so the drawing of the floor below is compared as well.
    upper_floor(2, {{8, 8, 'o'}, {9, 8, 'o'}, {4, 12, 'o'}, {12, 3, 'o'}});
    gs->mya = 5.3;
    gs->myb = 6.6;
    gs->view_north_up = true;
    gs->mytheda = 37;
    gs->nest_tiles[0] = {{6, 6}, {6, 7}, {7, 6}};
    gs->nest_tiles[2] = {{9, 9}};
    for (int i = 1; i <= 40; ++i) {
        MpZombie& z = gs->mp_zombies[i];
        // The columns run from x = -1.7 to 10.2 and the rows from y = -1.6 to 13.9, so some
        // zombies stand beyond the map's edge and are cut by the view's.
        z.x = z.px = 5.3 + (i % 8) * 1.7 - 7;
        z.y = z.py = 6.6 + (i / 8) * 3.1 - 8.2;
        z.type = 1 + i % 11;
        // Every fourth zombie is on the ground and the rest are upstairs, so both values of the
        // player's floor in the loop below have zombies of their own to show.
        z.floor = i % 4 == 0 ? 0 : 2;
    }
    for (int i = 1; i <= 10; ++i) {
        MpPlayer& p = gs->mp_players[i];
        p.x = p.px = 5.3 + (i % 5) * 2.9 - 6;
        p.y = p.py = 6.6 + (i / 5) * 4.3 - 5;
        // The remainders spread the kinds over the ten: 3 and 9 are bots, 6 is a bot and a guard,
        // 4 and 8 are zombies with 8 burrowed, and the others are plain players.
        p.bot = i % 3 == 0;
        p.guard = i % 6 == 0;
        p.zombie = i % 4 == 0;
        p.burrowed = i == 8;
        p.floor = i % 2 == 0 ? 0 : 2;
    }
    gs->nests[1] = Nest{10.5, 2.2, 0, 3};
    gs->nests[2] = Nest{1.5, 11.4, 2, 3};
    gs->behemoth = Behemoth{};
    gs->behemoth->x = gs->behemoth->px = 11;
    gs->behemoth->y = gs->behemoth->py = 13;
    MpTruck& truck = gs->mp_trucks[1];
    truck.x = 8;
    truck.y = 1;
    truck.heading = 30;
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{3.5, 9.5, 0, "Crate"};
    gs->map_loot[LootId{std::int64_t{2}}] = MapLoot{8.2, 10.7, 0, "Can"};
    gs->map_loot[LootId{std::int64_t{3}}] = MapLoot{7.5, 4.1, 2, "Can"};
    SDL_Surface* surface = renderer::detail::render_surface();
    ASSERT_NE(surface, nullptr);
    // The margin on each side of the view's square within the larger surface: view pixel (i, j) is
    // surface pixel (i + off, j + off).
    const int off = (config::RENDER_SIZE - config::VIEW_SIZE) / 2;
    for (int floor : {0, 2})
        for (int loot_size : {1, 2, 3}) {
            gs->floor = floor;
            gs->lootsize = loot_size;
            // The player stays on one tile through all six runs, and standing still does not
            // rebuild the line-of-sight cache. The impossible tile asks for it to be rebuilt for
            // the floor just set.
            gs->los_cache_tile = {-1, -1};
            render();
            int differing = 0;
            for (int j = 0; j < config::VIEW_SIZE; ++j)
                for (int i = 0; i < config::VIEW_SIZE; ++i) {
                    if (std::hypot(i - config::VIEW_SIZE / 2, j - config::VIEW_SIZE / 2) <= 40) continue;  // the mark
                    const auto* row = static_cast<const Uint8*>(surface->pixels) + std::size_t(j + off) * surface->pitch;
                    Uint8 r, g, b;
                    SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[i + off], surface->format, &r, &g, &b);
                    if (!(Rgb{r, g, b} == at(config::PANEL_W + i, j))) ++differing;
                }
            EXPECT_EQ(differing, 0) << "floor " << floor << ", loot size " << loot_size;
        }
}

TEST_F(ViewTest, NothingButTheViewSquareIsDrawnAndTheCornersHoldAtEveryFacing) {
    // With the player in the middle of 80 tiles the ground reaches past the view's corners at
    // every angle. The corners lie sqrt(2) times as far out as the sides, so they are the first to
    // go bare if too little of the world is drawn.
    square_map(80);
    gs->mya = gs->myb = 40;
    for (double facing : {0.0, 17.0, 45.0, 133.0, 225.0}) {
        gs->mytheda = facing;
        render();
        for (auto [x, y] : {std::pair{config::PANEL_W, 0}, std::pair{config::WIN_WIDTH - 1, 0},
                            std::pair{config::PANEL_W, config::VIEW_SIZE - 1},
                            std::pair{config::WIN_WIDTH - 1, config::VIEW_SIZE - 1}}) {
            EXPECT_EQ(at(x, y), GROUND) << "facing " << facing << " corner " << x << "," << y;
        }
        // The column just left of the view still has the colour that SetUp() filled the screen
        // with, so a turned row that started one pixel early would show here.
        EXPECT_EQ(at(config::PANEL_W - 1, 0), UNTOUCHED) << "the panel is left alone";
    }
}

TEST_F(ViewTest, AScreenOfAnotherPixelFormatGetsTheSamePicture) {
    square_map(40, {{23, 20, '#'}, {22, 17, '~'}, {18, 24, 'o'}});
    MpZombie& z = gs->mp_zombies[1];
    z.x = z.px = 21.5;
    z.y = z.py = 18.2;
    // Three bytes to a pixel, where the window's surface has four: code that writes whole 32-bit
    // pixels to the screen would spoil the neighbours here.
    SDL_Surface* other = SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(other, nullptr) << SDL_GetError();
    for (bool north_up : {false, true}) {
        gs->view_north_up = north_up;
        gs->mytheda = 37;
        // The same state is drawn on both screens, first the window's and then the other, so the
        // two may differ only through the pixel format.
        render();
        renderer::render_game_view(other);
        int differing = 0;
        for (int y = 0; y < config::VIEW_SIZE; ++y) {
            for (int x = config::PANEL_W; x < config::WIN_WIDTH; ++x) {
                // The rows are stepped by pitch and not by width * 3, since SDL may pad a row's
                // end.
                const auto* p = static_cast<const Uint8*>(other->pixels) + std::size_t(y) * other->pitch + x * 3;
                Uint8 r, g, b;
                SDL_GetRGB(p[0] | (p[1] << 8) | (p[2] << 16), other->format, &r, &g, &b);
                if (!(Rgb{r, g, b} == at(x, y))) ++differing;
            }
        }
        EXPECT_EQ(differing, 0) << "north up " << north_up;
    }
    SDL_FreeSurface(other);
}

// ---- Floors, contrast and the player's mark ----

TEST_F(ViewTest, FloorsBelowShowDimmedThroughOpeningsOnlyFromAbove) {
    // Ground floor: ground 3 east, a wall 3 west, its own air tile 3 south.
    square_map(40, {{17, 20, '#'}, {20, 23, 'o'}});
    // Upstairs and underground alike: air 3 east, a tile without colour 3 west.
    upper_floor(2, {{23, 20, 'o'}, {17, 20, ' '}});
    upper_floor(1, {{23, 20, 'o'}, {17, 20, ' '}});
    struct Case {
        int floor;
        Rgb east, west, south, north;
    };
    // On floor 2 the opening in the east and the colourless tile in the west both let the ground
    // floor through at four tenths: GROUND becomes (0, 64, 0) and WALL (48, 48, 48). The ground
    // floor's air in the south stays hidden under solid floor. Floor 1 has the same openings, but
    // they show the outside colour.
    const std::vector<Case> cases = {
        {0, GROUND, WALL, AIR, GROUND},                                 // nothing shows through
        {2, dimmed(GROUND), dimmed(WALL), UP_GROUND, UP_GROUND},        // upstairs over the ground
        {1, OUTSIDE, OUTSIDE, UP_GROUND, UP_GROUND},                    // underground: nothing below
    };
    for (const Case& c : cases) {
        gs->floor = c.floor;
        render();
        EXPECT_EQ(at(sx(23), sy(20)), c.east) << "floor " << c.floor;
        EXPECT_EQ(at(sx(17), sy(20)), c.west) << "floor " << c.floor;
        EXPECT_EQ(at(sx(20), sy(23)), c.south) << "floor " << c.floor;
        EXPECT_EQ(at(sx(20), sy(17)), c.north) << "floor " << c.floor;
    }
}

TEST_F(ViewTest, ContrastModesAlsoWhereTheFloorBelowShows) {
    // Ground floor: east wall, west water. Upstairs: air over both, and its own wall to the north.
    square_map(40, {{23, 20, '#'}, {17, 20, '~'}});
    upper_floor(2, {{23, 20, 'o'}, {17, 20, 'o'}, {20, 17, '#'}});
    gs->floor = 2;
    const Rgb white{255, 255, 255}, black{0, 0, 0}, grey{127, 127, 127};
    struct Case {
        int mode;
        Rgb below_wall, below_water, wall, ground;
    };
    // Mode 1 inverts after dimming: WATER below is first (0, 36, 102) and then (255, 219, 153).
    // Modes 2 and 3 draw flat black, white and grey, not dimmed even through an opening, and swap
    // black and white between them while water stays grey. Mode 7 stands for a value without a
    // meaning of its own and looks like mode 0.
    const std::vector<Case> cases = {
        {0, dimmed(WALL), dimmed(WATER), UP_WALL, UP_GROUND},
        {1, {255 - 48, 255 - 48, 255 - 48}, {255, 255 - 36, 255 - 102}, {165, 195, 225}, {55, 105, 155}},
        {2, black, grey, black, white},
        {3, white, grey, white, black},
        {7, dimmed(WALL), dimmed(WATER), UP_WALL, UP_GROUND},
    };
    for (const Case& c : cases) {
        gs->tilecontrast = c.mode;
        render();
        EXPECT_EQ(at(sx(23), sy(20)), c.below_wall) << "mode " << c.mode;
        EXPECT_EQ(at(sx(17), sy(20)), c.below_water) << "mode " << c.mode;
        EXPECT_EQ(at(sx(20), sy(17)), c.wall) << "mode " << c.mode;
        EXPECT_EQ(at(sx(20), sy(23)), c.ground) << "mode " << c.mode;
    }
}

TEST_F(ViewTest, NestTilesAreTintedOnThePlayersFloor) {
    square_map(40, {{23, 20, '#'}});
    gs->nest_tiles[0] = {{23, 20}, {20, 23}};
    gs->nest_tiles[2] = {{17, 20}};
    render();
    // The tint takes 0.7 and the tile's own colour 0.3, and the fraction is dropped: red is 38.5 +
    // 36 = 74.5, so 74. Walls and ground have different tints, hence the other numbers for the
    // ground tile.
    EXPECT_EQ(at(sx(23), sy(20)), (Rgb{int(0.7 * 55 + 0.3 * 120), int(0.7 * 15 + 0.3 * 120), int(0.7 * 65 + 0.3 * 120)}));
    EXPECT_EQ(at(sx(20), sy(23)), (Rgb{int(0.7 * 10 + 0.3 * 0), int(0.7 * 55 + 0.3 * 160), int(0.7 * 10 + 0.3 * 0)}));
    EXPECT_EQ(at(sx(17), sy(20)), GROUND) << "another floor's hive";
}

TEST_F(ViewTest, ThePlayersMarkShowsTheSide) {
    square_map(40);
    const Rgb mark{10, 10, 10}, black{0, 0, 0}, green{40, 200, 40};
    struct Case {
        bool zombie, burrowed;
        int contrast;
        Rgb centre, edge;
    };
    // A zombie's mark has a green centre and a dark edge, and burrowing turns that about: black
    // centre, green edge. In contrast mode 3 the mark is white, as the ground there is black.
    const std::vector<Case> cases = {
        {false, false, 0, mark, mark},
        {false, false, 3, {255, 255, 255}, {255, 255, 255}},
        {true, false, 0, {0, 90, 0}, mark},
        {true, true, 0, black, green},
    };
    for (const Case& c : cases) {
        gs->is_zombie = c.zombie;
        gs->burrowed = c.burrowed;
        gs->tilecontrast = c.contrast;
        render();
        EXPECT_EQ(at(CX, CY), c.centre) << c.zombie << c.burrowed << c.contrast;
        EXPECT_EQ(at(CX, CY + 15), c.edge) << c.zombie << c.burrowed << c.contrast;
        // Probed below the centre because the indicator points up when facing north and would be
        // hit above it.
        EXPECT_EQ(at(CX, CY + 21), (c.contrast == 3 ? Rgb{0, 0, 0} : GROUND)) << "outside the disc";
    }
}

TEST_F(ViewTest, BeforeTheSurfaceExistsOnlyTheOutsideColourIsDrawn) {
    square_map(40);
    // SetUp() has already made the surface, so it is taken away again here. TearDown() calls
    // shutdown() once more, which must therefore bear being called with nothing left to release.
    renderer::detail::shutdown();
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{21, 20, 0, "Can"};
    render();
    EXPECT_EQ(at(CX, CY), OUTSIDE);
    EXPECT_EQ(at(config::WIN_WIDTH - 1, config::VIEW_SIZE - 1), OUTSIDE);
    EXPECT_EQ(at(0, 0), UNTOUCHED);
}

// ---- Entities ----

TEST_F(ViewTest, EntitiesBelowShowDimmedOnlyThroughOpenings) {
    square_map(40);
    upper_floor(2, {{23, 20, 'o'}});
    const Rgb zombie{200, 50, 50};
    auto add_zombie = [](int id, double x, double y, int floor) {
        MpZombie& z = gs->mp_zombies[id];
        z.x = z.px = x;
        z.y = z.py = y;
        z.floor = floor;
    };
    add_zombie(1, 23, 20, 0);  // under the opening
    add_zombie(2, 20, 23, 0);  // under solid floor
    add_zombie(3, 17, 20, 2);  // upstairs
    struct Case {
        int floor;
        Rgb under_opening, under_floor, upstairs;
    };
    // From floor 2 the zombie under the opening shows at four tenths, (80, 20, 20), and the one
    // under solid floor not at all. From the ground both show in full, and the zombie upstairs is
    // left out, since nothing above the player is drawn.
    const std::vector<Case> cases = {
        {2, dimmed(zombie), UP_GROUND, zombie},
        {0, zombie, zombie, GROUND},
    };
    for (const Case& c : cases) {
        gs->floor = c.floor;
        render();
        EXPECT_EQ(at(sx(23), sy(20)), c.under_opening) << "floor " << c.floor;
        EXPECT_EQ(at(sx(20), sy(23)), c.under_floor) << "floor " << c.floor;
        EXPECT_EQ(at(sx(17), sy(20)), c.upstairs) << "floor " << c.floor;
    }
}

TEST_F(ViewTest, ZombieSizeByTypeWithABlackRing) {
    square_map(40);
    const Rgb zombie{200, 50, 50}, black{0, 0, 0};
    struct Case {
        int type, radius;
    };
    // Type 99 has no size of its own and gets 12, the same as type 1.
    for (const Case& c : std::vector<Case>{{1, 12}, {2, 10}, {3, 16}, {4, 20}, {8, 16}, {10, 14}, {11, 14}, {99, 12}}) {
        gs->mp_zombies.clear();
        MpZombie& z = gs->mp_zombies[1];
        z.x = z.px = 24;
        z.y = z.py = 20;
        z.type = c.type;
        render();
        const int x = sx(24);
        // The three probes fix the radius from both sides: fill at 3 pixels inside it, ring at 1
        // inside, bare ground at 1 outside.
        EXPECT_EQ(at(x + c.radius - 3, CY), zombie) << "type " << c.type;
        EXPECT_EQ(at(x + c.radius - 1, CY), black) << "type " << c.type;
        EXPECT_EQ(at(x + c.radius + 1, CY), GROUND) << "type " << c.type;
    }
}

TEST_F(ViewTest, ZombiesPlayersAndTheBehemothMoveBetweenSnapshots) {
    square_map(40);
    const Rgb zombie{200, 50, 50};
    MpZombie& z = gs->mp_zombies[1];
    // px and py hold the position of the snapshot before and x and y that of the latest; the drawn
    // place lies between them by the time gone since last_tick_time.
    z.px = 22;
    z.x = 26;
    z.py = z.y = 20;
    gs->behemoth = Behemoth{};
    gs->behemoth->px = 20;
    gs->behemoth->x = 20;
    gs->behemoth->py = 28;
    gs->behemoth->y = 32;
    struct Case {
        double last_tick, now;
        double zombie_x;
        double behemoth_y;
    };
    // In the second case 35 ms have passed, half the interval, so the zombie is halfway from 22 to
    // 26 and the behemoth halfway from 28 to 32. After ten seconds the share is held at one;
    // otherwise both would run on far past their last known places.
    const std::vector<Case> cases = {
        {0.0, 1000.0, 26, 32},        // no snapshot yet: where they are
        {999.965, 1000.0, 24, 30},    // half a tick after the snapshot
        {990.0, 1000.0, 26, 32},      // long after: no further than the snapshot
    };
    for (const Case& c : cases) {
        gs->last_tick_time = c.last_tick;
        now_ = c.now;
        render();
        EXPECT_EQ(at(sx(c.zombie_x), CY), zombie) << c.last_tick;
        // The end where the zombie is not must be bare, which rules out a second one drawn at the
        // old or the new position.
        EXPECT_NE(at(sx(c.zombie_x == 26 ? 22 : 26), CY), zombie) << c.last_tick;
        EXPECT_EQ(at(CX, sy(c.behemoth_y)), (Rgb{150, 20, 30})) << c.last_tick;
        EXPECT_EQ(at(CX, sy(c.behemoth_y) - 59), (Rgb{0, 0, 0})) << c.last_tick << ": its ring";
    }
}

TEST_F(ViewTest, PlayersAndBotsByKind) {
    square_map(40);
    upper_floor(2, {{23, 20, 'o'}, {23, 17, 'o'}, {23, 23, 'o'}, {17, 23, 'o'}});
    const Rgb black{0, 0, 0}, green{40, 200, 40}, bot{50, 160, 230}, guard{175, 70, 230};
    struct Case {
        bool bot, guard, zombie, burrowed;
        Rgb centre, edge;  // drawn on the player's floor
        Rgb dimmed_colour; // seen through an opening from above
    };
    // Guard wins over bot where both are set. Seen from above an entity is one flat dimmed colour
    // without a ring, so centre and edge are equal there, and a burrowed zombie shows green
    // although its centre is black on its own floor.
    const std::vector<Case> cases = {
        {false, false, false, false, black, black, black},
        {true, false, false, false, bot, bot, dimmed(bot)},
        {true, true, false, false, guard, guard, dimmed(guard)},
        {false, false, true, false, green, black, dimmed(green)},
        {false, false, true, true, black, green, dimmed(green)},
    };
    for (const Case& c : cases) {
        gs->mp_players.clear();
        MpPlayer& p = gs->mp_players[5];
        p.x = p.px = 23;
        p.y = p.py = 20;
        p.bot = c.bot;
        p.guard = c.guard;
        p.zombie = c.zombie;
        p.burrowed = c.burrowed;
        gs->floor = 0;
        render();
        EXPECT_EQ(at(sx(23), CY), c.centre) << c.bot << c.guard << c.zombie << c.burrowed;
        EXPECT_EQ(at(sx(23) + 15, CY), c.edge) << c.bot << c.guard << c.zombie << c.burrowed;
        // The same player is drawn a second time from upstairs, through the opening at (23, 20)
        // right above.
        gs->floor = 2;
        render();
        EXPECT_EQ(at(sx(23), CY), c.dimmed_colour) << c.bot << c.guard << c.zombie << c.burrowed;
        EXPECT_EQ(at(sx(23) + 15, CY), c.dimmed_colour) << c.bot << c.guard << c.zombie << c.burrowed;
    }
}

TEST_F(ViewTest, NestsOnThePlayersFloor) {
    square_map(40);
    gs->nests[1] = Nest{24, 20, 0, 3};
    gs->nests[2] = Nest{16, 20, 2, 3};
    render();
    EXPECT_EQ(at(sx(24), CY), (Rgb{40, 200, 40}));
    EXPECT_EQ(at(sx(24) + 15, CY), (Rgb{70, 20, 95})) << "the ring, 5 wide";
    // Ten pixels out is still the fill, so the ring probed at 15 lies wholly in the outer part of
    // the disc.
    EXPECT_EQ(at(sx(24) + 10, CY), (Rgb{40, 200, 40}));
    EXPECT_EQ(at(sx(16), CY), GROUND) << "another floor's nest";
}

TEST_F(ViewTest, TrucksGlideTowardTheirPositionAndOnlyOnTheGround) {
    square_map(60);
    const Rgb truck{255, 150, 40};
    MpTruck& t = gs->mp_trucks[7];
    t.x = 25;
    t.y = 20;
    t.heading = 350;
    render();
    // The drawn position is empty until a truck's first frame, which sets it to the true one. The
    // check has to stop the test, as the lines below read the value.
    ASSERT_TRUE(t.render_x.has_value());
    EXPECT_EQ(*t.render_x, 25) << "first drawn where it is";
    EXPECT_EQ(*t.render_heading, 350);
    EXPECT_EQ(at(sx(25), CY), truck);

    t.x = 35;
    t.heading = 10;
    struct Step {
        double x, heading;
    };
    // Each frame covers three tenths of what is left: 25 + 0.3 * 10 = 28, then 28 + 0.3 * 7 =
    // 30.1, then 30.1 + 0.3 * 4.9 = 31.57. The heading goes from 350 to 10 by way of 360: 20
    // degrees are left, so 356, then 360.2, which wraps to 0.2, then 3.14. The step goes by frames
    // and not by the clock, so one more render() would change the numbers.
    for (const Step& s : std::vector<Step>{{28, 356}, {30.1, 0.2}, {31.57, 3.14}}) {
        render();
        EXPECT_NEAR(*t.render_x, s.x, 1e-9);
        EXPECT_NEAR(*t.render_heading, s.heading, 1e-9) << "the short way round, kept within 0..360";
    }
    EXPECT_EQ(at(sx(31.57), CY), truck);

    gs->floor = 2;
    const double before = *t.render_x;
    render();
    EXPECT_EQ(*t.render_x, before) << "not drawn, not moved";
    EXPECT_NE(at(sx(31.57), CY), truck);
}

TEST_F(ViewTest, TruckBodyLiesAlongItsHeadingWithAnOutline) {
    square_map(40);
    const Rgb truck{255, 150, 40}, black{0, 0, 0};
    struct Case {
        double heading;
        int along_x, along_y;  // a unit step along the heading on the screen
    };
    for (const Case& c : std::vector<Case>{{0, 1, 0}, {270, 0, -1}}) {
        // Clearing also drops the drawn heading of the case before. A truck kept from heading 0
        // would glide toward 270 and show at 333 in its first frame, but a new one is drawn at its
        // heading at once.
        gs->mp_trucks.clear();
        MpTruck& t = gs->mp_trucks[1];
        t.x = 24;
        t.y = 20;
        t.heading = c.heading;
        render();
        const int x = sx(24);
        // The step along the heading turned by a quarter: (1, 0) gives (0, 1) and (0, -1) gives
        // (1, 0).
        const int side_x = -c.along_y, side_y = c.along_x;
        EXPECT_EQ(at(x + 28 * c.along_x, CY + 28 * c.along_y), truck) << c.heading << ": 1.6 tiles to each end";
        EXPECT_EQ(at(x - 28 * c.along_x, CY - 28 * c.along_y), truck) << c.heading;
        EXPECT_EQ(at(x + 34 * c.along_x, CY + 34 * c.along_y), GROUND) << c.heading;
        EXPECT_EQ(at(x + 11 * side_x, CY + 11 * side_y), truck) << c.heading << ": 0.8 tiles to each side";
        EXPECT_EQ(at(x + 14 * side_x, CY + 14 * side_y), black) << c.heading << ": the outline";
        EXPECT_EQ(at(x + 18 * side_x, CY + 18 * side_y), GROUND) << c.heading;
    }
}

TEST_F(ViewTest, WithoutAMapTheEntitiesShowOverTheOutsideColour) {
    // No map is built here, so the map's size and tiles are as the fresh state has them, and
    // entities must be drawn without relying on a tile under them.
    MpZombie& z = gs->mp_zombies[1];
    z.x = z.px = 23;
    z.y = z.py = 20;
    render();
    EXPECT_EQ(at(sx(23), CY), (Rgb{200, 50, 50}));
    EXPECT_EQ(at(sx(17), CY), OUTSIDE);
}

// ---- Loot and its line-of-sight cache ----

TEST_F(ViewTest, LootShowsWhenInSightAndNearAndTheCacheReachesFurther) {
    square_map(50, {{22, 20, '#'}});
    const Rgb loot{255, 165, 30};
    auto add = [](std::int64_t id, double x, double y, const char* name = "Can") {
        gs->map_loot[LootId{id}] = MapLoot{x, y, 0, name};
    };
    add(1, 24, 20);    // behind the wall
    add(2, 20, 17);    // in sight
    add(3, 20, 38);    // 18 tiles, in sight
    // Too far even for the cache: the expected map below has no entry for it, which is not the
    // same as an entry of false, the mark of an item looked at and found hidden.
    add(4, 20, 42.5);  // 22.5 tiles
    gs->map_loot[LootId{std::string("c")}] = MapLoot{17, 20, 0, "Can"};
    render();
    EXPECT_EQ(gs->los_cache, (std::map<LootId, bool>{{LootId{std::int64_t{1}}, false},
                                                     {LootId{std::int64_t{2}}, true},
                                                     {LootId{std::int64_t{3}}, true},
                                                     {LootId{std::string("c")}, true}}));
    EXPECT_EQ(gs->los_cache_tile, (std::pair{20, 20}));
    EXPECT_EQ(at(sx(24), CY), GROUND) << "behind the wall";
    EXPECT_EQ(at(CX, sy(17)), loot);
    EXPECT_EQ(at(sx(17), CY), loot);

    // Past 15 tiles the view leaves an item out though the cache has it in sight. That is beyond the
    // cropped view, so look at the off-screen surface.
    SDL_Surface* surface = renderer::detail::render_surface();
    ASSERT_NE(surface, nullptr);
    // The player is at the middle of the surface, which is not turned, so an item straight south
    // lies the same number of tiles below the middle.
    const int half = config::RENDER_SIZE / 2;
    auto surface_at = [&](int x, int y) {
        Uint8 r, g, b;
        const auto* row = static_cast<const Uint8*>(surface->pixels) + std::size_t(y) * surface->pitch;
        SDL_GetRGB(reinterpret_cast<const Uint32*>(row)[x], surface->format, &r, &g, &b);
        return Rgb{r, g, b};
    };
    // Item 3 is at y = 38, so from 24 it is 14 tiles off, inside the limit of 15, and from 20 it
    // is 18 off, past it but still within the cache's reach.
    gs->myb = 24;  // the item 14 tiles off: drawn
    render();
    EXPECT_EQ(surface_at(half, half + 14 * TS), loot);
    gs->myb = 20;  // 18 tiles: in the cache, not drawn
    render();
    EXPECT_TRUE(gs->los_cache.at(LootId{std::int64_t{3}}));
    EXPECT_EQ(surface_at(half, half + 18 * TS), GROUND);
}

TEST_F(ViewTest, TheCacheIsRebuiltOnlyOnANewTileOrWhenAsked) {
    square_map(40);
    gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{24, 20, 0, "Can"};
    render();
    ASSERT_TRUE(gs->los_cache.at(LootId{std::int64_t{1}}));
    gs->tile[22][20] = 2;  // a wall goes up between

    // The player's tile is the nearest whole number: 20.4 is still tile 20 and 20.6 below is tile
    // 21. The stale true is expected here, as a wall alone does not ask for a rebuild.
    gs->mya = 20.4;  // the same tile
    render();
    EXPECT_TRUE(gs->los_cache.at(LootId{std::int64_t{1}})) << "not rebuilt on the same tile";
    gs->los_cache_tile = {-1, -1};  // the session's loot changed
    render();
    EXPECT_FALSE(gs->los_cache.at(LootId{std::int64_t{1}}));

    // The wall goes again before the step to the next tile, so the answer turning back to true
    // shows that the move alone rebuilt the cache.
    gs->tile[22][20] = 1;
    gs->mya = 20.6;  // the next tile
    render();
    EXPECT_TRUE(gs->los_cache.at(LootId{std::int64_t{1}}));
    EXPECT_EQ(gs->los_cache_tile, (std::pair{21, 20}));
}

TEST_F(ViewTest, LootShapeBySizeAndCratesAlwaysSmall) {
    square_map(40);
    const Rgb loot{255, 165, 30}, contrast_loot{0, 150, 255};
    struct Case {
        const char* name;
        int lootsize;
        int reach_x;      // the farthest lit pixel to the right of the centre
        bool corner;      // a square: its corner is lit
    };
    // Size 1 is a small disc, 2 a larger one and 3 a square, and 0 falls back to the small disc. A
    // crate is the same small square at every size.
    const std::vector<Case> cases = {
        {"Can", 1, 10, false}, {"Can", 2, 17, false}, {"Can", 3, 15, true}, {"Can", 0, 10, false},
        {"Crate", 1, 9, true}, {"Crate", 2, 9, true},  {"Crate", 3, 9, true},
    };
    for (const Case& c : cases) {
        gs->map_loot.clear();
        gs->map_loot[LootId{std::int64_t{1}}] = MapLoot{20, 16, 0, c.name};
        gs->lootsize = c.lootsize;
        // The item is replaced while the player stands still, so the cache has to be asked for
        // anew.
        gs->los_cache_tile = {-1, -1};
        render();
        const int x = CX, y = sy(16);
        EXPECT_EQ(at(x + c.reach_x, y), loot) << c.name << " " << c.lootsize;
        EXPECT_EQ(at(x + c.reach_x + 1, y), GROUND) << c.name << " " << c.lootsize;
        // One pixel in from the reach on both axes tells a square from a disc: for a reach of 10
        // the point (9, 9) is about 12.7 from the centre, outside the disc but inside a square.
        const int d = c.reach_x - 1;
        EXPECT_EQ(at(x + d, y + d) == loot, c.corner) << c.name << " " << c.lootsize;
    }
    // The crate of the last case is still on the map and in the cache, so only the colour changes.
    gs->tilecontrast = 3;
    render();
    EXPECT_EQ(at(CX, sy(16)), contrast_loot);
}

}  // namespace
