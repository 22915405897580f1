#include "utils/math.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace math {
namespace {

struct TrigTables {
    std::array<double, TABLE_SIZE> sin{};
    std::array<double, TABLE_SIZE> cos{};
    TrigTables() {
        for (int i = 0; i < TABLE_SIZE; ++i) {
            sin[i] = std::sin(i / 100.0);
            cos[i] = std::cos(i / 100.0);
        }
    }
};

const TrigTables& tables() {
    static const TrigTables t;
    return t;
}

// Wraps into 0..TWO_PI by repeated addition or subtraction, as the game always has; the boundary
// values 0 and TWO_PI stay as they are. An angle so large that the loop would run for long is first
// brought near the range with a floored modulo; every angle the loop handles quickly keeps exactly the
// loop's result.
constexpr double FAST_WRAP_LIMIT = 1000.0 * TWO_PI;

int table_index(double a) {
    if (!std::isfinite(a)) return -1;
    if (a > FAST_WRAP_LIMIT || a < -FAST_WRAP_LIMIT) a = floor_mod(a, TWO_PI);
    while (a < 0) a += TWO_PI;
    while (a > TWO_PI) a -= TWO_PI;
    double i = round_half_even(a * 100.0);
    if (i < 0) i = 0;
    if (i > TABLE_SIZE - 1) i = TABLE_SIZE - 1;
    return static_cast<int>(i);
}

constexpr std::array<std::pair<long long, int>, 3> FLOOR_HEIGHT{{{0, 0}, {1, -1}, {2, 1}}};

}  // namespace

double round_decimals(double v, int digits) {
    if (!std::isfinite(v) || digits < 0 || digits > 15) return v;
    // printf converts the exact binary value and breaks an exact tie to the even digit, which is the
    // rule; reading the text back gives the nearest double to the rounded decimal.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return std::strtod(buf, nullptr);
}

double quicksin(double radians) {
    const int i = table_index(radians);
    return i < 0 ? 0.0 : tables().sin[i];
}

double quickcos(double radians) {
    const int i = table_index(radians);
    return i < 0 ? 0.0 : tables().cos[i];
}

double gettheda(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1;
    const double n = y1 - y2;  // northward offset: y grows south
    if (dx == 0.0 && n == 0.0) return -1.0;
    double r;
    if (n == 0.0) return x2 > x1 ? 0.0 : 180.0;
    if (n > 0)
        r = std::atan(dx / n);
    else
        r = std::atan(dx / n) + 3.14;
    return r * RAD_TO_DEG - 90.0;
}

double normalize_angle(double degrees) {
    if (!std::isfinite(degrees)) return degrees;
    if (degrees < -36000.0 || degrees >= 36000.0) degrees = floor_mod(degrees, 360.0);
    while (degrees < 0) degrees += 360.0;
    while (degrees >= 360.0) degrees -= 360.0;
    return degrees;
}

double degrees_to_radians(double degrees) { return degrees * DEG_TO_RAD; }
double radians_to_degrees(double radians) { return radians * RAD_TO_DEG; }

int floor_height(long long floor) {
    for (auto [index, level] : FLOOR_HEIGHT)
        if (index == floor) return level;
    return static_cast<int>(std::clamp<long long>(floor, INT_MIN, INT_MAX));
}

// In long long: two levels at the ends of int are further apart than an int holds.
int floor_gap(long long a, long long b) {
    const long long gap = std::llabs(static_cast<long long>(floor_height(a)) - floor_height(b));
    return static_cast<int>(std::min<long long>(gap, INT_MAX));
}

std::optional<long long> floor_below(long long floor) {
    const long long wanted = static_cast<long long>(floor_height(floor)) - 1;
    for (auto [index, level] : FLOOR_HEIGHT)
        if (level == wanted) return index;
    if (wanted > 0) return wanted;
    return std::nullopt;
}

std::string floor_word(long long listener, long long target, const FloorWords& words) {
    if (listener == target) return "";
    const int a = floor_height(listener);
    const int b = floor_height(target);
    if (a == b) return "";
    return b > a ? words.above : words.below;
}

const Api& api() {
    static const Api table{
        .quicksin = &quicksin,
        .quickcos = &quickcos,
        .gettheda = &gettheda,
        .normalize_angle = &normalize_angle,
        .floor_height = &floor_height,
        .floor_gap = &floor_gap,
        .floor_below = &floor_below,
        .floor_word = &floor_word,
    };
    return table;
}

}  // namespace math
