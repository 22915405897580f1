/*
 * Checks a grid of ints whose cells count from 1 in both directions, with index 0 present in the
 * sizes but always read as 0. The tests cover the sizes a grid reports, where writes land, how
 * copies and comparisons behave, and building from a vector of columns. Each test makes its own
 * grids, so they share nothing and may run in any order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "utils/grid.h"

namespace {

TEST(Grid, CellsFromOneWithIndexZeroEmpty) {
    struct Case {
        const char* what;
        int width, height;
        std::size_t columns, rows, cells;
    };
    // Sizes include index 0 and stop at nothing: width 3 gives 4 columns, height 0 gives 1 row,
    // height -3 gives 0 rows.
    const Case cases[] = {
        {.what = "a square map", .width = 3, .height = 3, .columns = 4, .rows = 4, .cells = 9},
        {.what = "one row", .width = 5, .height = 1, .columns = 6, .rows = 2, .cells = 5},
        {.what = "columns without cells", .width = 4, .height = 0, .columns = 5, .rows = 1, .cells = 0},
        {.what = "a negative height", .width = 2, .height = -3, .columns = 3, .rows = 0, .cells = 0},
        {.what = "a negative width", .width = -1, .height = 7, .columns = 0, .rows = 0, .cells = 0},
    };
    for (const Case& c : cases) {
        Grid g(c.width, c.height, 7);
        EXPECT_EQ(g.size(), c.columns) << c.what;
        EXPECT_EQ(g.empty(), c.columns == 0) << c.what;
        // Column 1 is asked for even when the width is -1 and there are no columns; it must then
        // answer with size 0.
        EXPECT_EQ(g[1].size(), c.rows) << c.what;
        EXPECT_EQ(g.cells(), c.cells) << c.what;
        if (c.cells) {
            EXPECT_EQ(g[c.width][c.height], 7) << c.what;
            EXPECT_EQ(g[0][1], 0) << c.what << ": column 0 is empty";
            EXPECT_EQ(g[1][0], 0) << c.what << ": row 0 is empty";
        }
    }
    EXPECT_TRUE(Grid().empty());
}

TEST(Grid, WritesLandInTheirCellOnlyAndIndexZeroKeepsNothing) {
    Grid g(3, 2);
    g[2][1] = 5;
    g[3][2] = 6;
    g[0][1] = 9;   // index 0 is not stored
    g[4][1] = 9;   // outside the grid
    g[-1][-1] = 9;
    // Reading through a const reference uses the const indexing, which has to give 0 outside the
    // cells too.
    const Grid& c = g;
    EXPECT_EQ(c[2][1], 5);
    EXPECT_EQ(c[3][2], 6);
    EXPECT_EQ(c[0][1], 0);
    EXPECT_EQ(c[4][1], 0);
    EXPECT_EQ(g[0][1], 0);
    EXPECT_EQ(c.at(-1, -1), 0);
    int sum = 0;
    for (int x = 1; x <= 3; ++x)
        for (int y = 1; y <= 2; ++y) sum += c[x][y];
    // 5 + 6 = 11: a stray 9 landing in any real cell would change the sum.
    EXPECT_EQ(sum, 11);
}

TEST(Grid, CopiesAreIndependentValues) {
    Grid a(2, 2, 1);
    Grid b = a;
    EXPECT_EQ(a, b);
    b[1][1] = 4;
    EXPECT_EQ(a[1][1], 1) << "writing a copy leaves the original";
    EXPECT_EQ(b[1][1], 4);
    EXPECT_NE(a, b);
    a[2][2] = 3;
    EXPECT_EQ(b[2][2], 1);
    // Both hold six zeros, so only the shape can tell them apart.
    EXPECT_NE(Grid(2, 3), Grid(3, 2));
    EXPECT_EQ(Grid(2, 0), Grid(2, 0));
}

TEST(Grid, BuiltInTheShapeOfAVectorOfColumns) {
    // The lengths include index 0, so 4 columns of 3 make a grid of 3 by 2.
    Grid g(4, std::vector<int>(3, 2));  // columns 0..3, rows 0..2
    EXPECT_EQ(g.width(), 3);
    EXPECT_EQ(g.height(), 2);
    EXPECT_EQ(g[3][2], 2);
    g.assign(0, {});
    EXPECT_TRUE(g.empty());
    g.assign(2, std::vector<int>(2, 8));
    // The eights given for index 0 make no difference to equality.
    EXPECT_EQ(g, Grid(1, 1, 8));
}

}  // namespace
