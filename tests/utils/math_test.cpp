/*
 * Pins down the number rules the rest of the program relies on: sine and cosine read from a table
 * in steps of a hundredth, bearings and conversions built on 3.14, floor levels whose indices are
 * not in height order, and rounding and modulo. Nearly every check is a table of inputs with exact
 * expected doubles, so a more accurate constant or another rounding rule in the math code fails
 * here. The tests share no changing state and may run in any order.
 */
#include "utils/math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

// The English floor words, as the caller passes them.
const math::FloorWords ENGLISH_FLOORS{" Above", " Below"};

struct TableCase {
    double angle;
    int entry;  // the table entry the angle must read
};

TEST(QuickTrig, ReadsTheEntryOfTheWrappedAngleRoundedHalvesToEven) {
    // An angle is wrapped into one turn, multiplied by 100 and rounded: 7.0 becomes about 0.7168,
    // then 71.68, then entry 72. The ties show the even rule, 12.5 giving 12 and 37.5 giving 38.
    // Negative angles wrap upwards, so -3.0 becomes about 3.2832 and reads 328.
    const TableCase cases[] = {
        {0.0, 0},        {0.125, 12},     {0.375, 38},  {-0.005, 628}, {6.283186, 628},
        {7.0, 72},       {100.0, 575},    {1.0, 100},   {3.14159, 314}, {-3.0, 328},
        {6.2831, 628},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(math::quicksin(c.angle), std::sin(c.entry / 100.0)) << "angle " << c.angle;
        EXPECT_EQ(math::quickcos(c.angle), std::cos(c.entry / 100.0)) << "angle " << c.angle;
    }
    EXPECT_EQ(math::quicksin(0.0), 0.0);
    EXPECT_EQ(math::quickcos(0.0), 1.0);
    EXPECT_EQ(math::quicksin(0.125), 0.11971220728891936);
    EXPECT_EQ(math::quicksin(6.283186), -0.0031853017931379904);
}

TEST(QuickTrig, NonFiniteAnglesGiveZero) {
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        // Zero is the answer for the cosine too, although an angle of 0.0 gives 1.0.
        EXPECT_EQ(math::quicksin(v), 0.0);
        EXPECT_EQ(math::quickcos(v), 0.0);
    }
}

TEST(QuickTrig, HugeFiniteAnglesReturnAtOnce) {
    // A loop of subtractions would run for ages here; the result must still be a table entry.
    for (double v : {1e300, -1e300, 1e18, -7.5e12, std::numeric_limits<double>::max()}) {
        // At 1e300 subtracting a turn does not even change the double, so a plain loop would never
        // end. The two bounds also catch NaN, which fails both comparisons.
        const double s = math::quicksin(v);
        EXPECT_GE(s, -1.0);
        EXPECT_LE(s, 1.0);
    }
    // Just inside the range the plain loop handles, the loop's own result is kept.
    double a = 999.0 * math::TWO_PI + 1.0;
    // Each subtraction rounds, so the expected value repeats the loop step by step instead of
    // taking one remainder, which could differ in the last bits.
    double wrapped = a;
    while (wrapped > math::TWO_PI) wrapped -= math::TWO_PI;
    EXPECT_EQ(math::quicksin(a), std::sin(std::nearbyint(wrapped * 100) / 100.0));
}

TEST(Gettheda, BearingsInTheHeadingConvention) {
    struct Case {
        double x1, y1, x2, y2, expected;
    };
    // Negative y is -90, and two equal points, having no direction, give -1.0. The diagonals show
    // the 3.14: atan(1) * 180 / 3.14 is 45.0228, which less 90 is -44.9772 and plus 90 is
    // 135.0228.
    const Case cases[] = {
        {0, 0, 0, -1, -90.0},
        {0, 0, 0, 1, 90.0},
        {0, 0, 1, 0, 0.0},
        {0, 0, -1, 0, 180.0},
        {0, 0, 1, -1, -44.977175346643094},
        {0, 0, -1, 1, 135.0228246533569},
        {5, 5, 5, 5, -1.0},
        {10, 10, 10, 30, 90.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(math::gettheda(c.x1, c.y1, c.x2, c.y2), c.expected)
            << "(" << c.x1 << "," << c.y1 << ") -> (" << c.x2 << "," << c.y2 << ")";
    // A hair north of due east is slightly positive, a hair south slightly negative (3.14, not pi).
    EXPECT_GT(math::gettheda(0, 0, 1, -1e-9), 0.0);
    EXPECT_LT(math::gettheda(0, 0, 1, 1e-9), 0.0);
}

TEST(AngleConversions, UseThreePointOneFour) {
    EXPECT_EQ(math::degrees_to_radians(1.0), 0.017444444444444446);
    EXPECT_EQ(math::radians_to_degrees(1.0), 57.324840764331206);
    EXPECT_EQ(math::normalize_angle(-90.0), 270.0);
    EXPECT_EQ(math::normalize_angle(720.0), 0.0);
    EXPECT_EQ(math::normalize_angle(359.5), 359.5);
}

TEST(Floors, HeightGapBelowAndWords) {
    struct Gap {
        long long a, b;
        int gap;
    };
    // Gaps are between heights, not indices: floor 1 lies at -1 and floor 2 counts as 1, so 2
    // against 1 is 2, and 5 against 2 is 4.
    for (auto [a, b, gap] : {Gap{2, 1, 2}, Gap{2, 0, 1}, Gap{5, 2, 4}, Gap{0, 0, 0}, Gap{1, 0, 1}})
        EXPECT_EQ(math::floor_gap(a, b), gap) << a << " vs " << b;
    EXPECT_EQ(math::floor_height(1), -1);
    EXPECT_EQ(math::floor_height(7), 7);

    struct Below {
        long long floor;
        std::optional<long long> below;
    };
    // Going down from 2 leads to 0 and from 0 to 1, the lowest; from 3 upwards it is the index
    // less one.
    for (auto [f, below] : {Below{0, 1}, Below{2, 0}, Below{1, std::nullopt}, Below{4, 3}, Below{3, 2}, Below{-1, std::nullopt}})
        EXPECT_EQ(math::floor_below(f), below) << "floor " << f;

    struct Word {
        long long listener, target;
        const char* word;
    };
    for (auto [l, t, w] : {Word{0, 2, " Above"}, Word{2, 1, " Below"}, Word{1, 0, " Above"}, Word{0, 0, ""}, Word{3, 2, " Below"}})
        EXPECT_EQ(math::floor_word(l, t, ENGLISH_FLOORS), w) << l << " -> " << t;
    // The words are the caller's, whatever its language.
    const math::FloorWords german{" oben", " unten"};
    EXPECT_EQ(math::floor_word(0, 2, german), " oben");
    EXPECT_EQ(math::floor_word(0, 1, german), " unten");
    EXPECT_EQ(math::floor_word(2, 2, german), "");
}

// Floors at the ends of the whole numbers: levels held within int, gaps that do not fit an int held
// at its largest, no floor below the lowest level.
TEST(Floors, ExtremeIndicesStayWithinInt) {
    struct Gap {
        long long a, b;
        int gap;
    };
    // INT_MIN to 0 is 2147483648, one too many for an int, so it is held at INT_MAX. INT_MIN to
    // floor 1, at height -1, is exactly INT_MAX.
    for (auto [a, b, gap] : {Gap{INT_MIN, INT_MAX, INT_MAX}, Gap{INT_MIN, 0, INT_MAX}, Gap{INT_MIN, 1, INT_MAX},
                             Gap{LLONG_MIN, LLONG_MAX, INT_MAX}, Gap{INT_MAX, 2, INT_MAX - 1}, Gap{-1000, 1000, 2000}})
        EXPECT_EQ(math::floor_gap(a, b), gap) << a << " vs " << b;
    EXPECT_EQ(math::floor_height(LLONG_MAX), INT_MAX);
    EXPECT_EQ(math::floor_height(LLONG_MIN), INT_MIN);
    EXPECT_EQ(math::floor_below(INT_MIN), std::nullopt);
    EXPECT_EQ(math::floor_below(LLONG_MIN), std::nullopt);
    EXPECT_EQ(math::floor_below(INT_MAX), INT_MAX - 1LL);
    EXPECT_EQ(math::floor_word(INT_MIN, INT_MAX, ENGLISH_FLOORS), " Above");
}

TEST(NumberRules, HalvesToEvenFlooredModuloWholePart) {
    struct Round {
        double v, r;
    };
    for (auto [v, r] : {Round{12.5, 12}, Round{13.5, 14}, Round{-0.5, -0.0}, Round{2.4999, 2}, Round{-2.5, -2}})
        EXPECT_EQ(math::round_half_even(v), r) << v;
    // The result takes the divisor's sign, unlike std::fmod: 7 over -3 floors to -3, and 7 - 9 is
    // -2.
    EXPECT_EQ(math::floor_mod(-1.0, 360.0), 359.0);
    EXPECT_EQ(math::floor_mod(-300.0, 360.0), 60.0);
    EXPECT_EQ(math::floor_mod(720.0, 360.0), 0.0);
    EXPECT_EQ(math::floor_mod(7.0, -3.0), -2.0);
    EXPECT_EQ(math::floor_mod(-7LL, 3LL), 2LL);
    EXPECT_EQ(math::whole_part(-0.7), 0.0);
    EXPECT_EQ(math::whole_part(2.9), 2.0);
    // A double beyond the 64-bit range is held at the limit, since converting it directly is
    // undefined.
    EXPECT_EQ(math::round_half_even_int(1e300), INT64_MAX);
}

}  // namespace
