#pragma once
// Angle and floor math, and the number rules every module shares.
//
// The table sine and cosine (0.01-radian grain) and the constant 3.14 (not pi) in bearings and degree
// conversions decide where every placed sound is heard: keep them exactly as they are.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace math {

// ---- Number rules, used everywhere a number is rounded, wrapped or cut ----

// "Rounded to the nearest whole number, halves to even" (12.5 -> 12, 13.5 -> 14).
inline double round_half_even(double v) { return std::nearbyint(v); }
// The same as a whole number; values beyond the range of long long saturate.
inline long long round_half_even_int(double v) {
    const double r = std::nearbyint(v);
    if (!(r == r)) return 0;
    if (r >= 9.2e18) return INT64_MAX;
    if (r <= -9.2e18) return INT64_MIN;
    return static_cast<long long>(r);
}
// Rounded to `digits` decimals (0..15): to the nearest, an exact half to the even digit, decided on
// the exact binary value as Python's round(v, n) does (2.675 is stored just below, so it gives 2.67;
// 0.125 is exact, so it gives 0.12). Not finite: unchanged.
double round_decimals(double v, int digits);
// "Modulo with the sign of the divisor" (floored): floor_mod(-1, 360) == 359.
inline double floor_mod(double a, double b) {
    double r = std::fmod(a, b);
    if (r != 0.0 && ((r < 0.0) != (b < 0.0))) r += b;
    return r;
}
inline long long floor_mod(long long a, long long b) {
    long long r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}
// "Whole part": truncation toward zero (-0.7 -> 0, 2.9 -> 2).
inline double whole_part(double v) { return std::trunc(v); }

// ---- Angle functions ----

// The wrap length of the table functions (not 2*pi).
inline constexpr double TWO_PI = 6.283186;
// Entries i = 0..628 hold sin(i / 100) and cos(i / 100).
inline constexpr int TABLE_SIZE = 629;
// degrees * 3.14 / 180 and radians * 180 / 3.14 in double precision.
inline constexpr double DEG_TO_RAD = 3.14 / 180.0;
inline constexpr double RAD_TO_DEG = 180.0 / 3.14;

double quicksin(double radians);
double quickcos(double radians);
// Bearing in degrees from (x1, y1) to (x2, y2), 0 east, 90 south, north -90; -1.0 for identical points.
double gettheda(double x1, double y1, double x2, double y2);
// The same direction within 0 <= result < 360.
double normalize_angle(double degrees);
double degrees_to_radians(double degrees);
double radians_to_degrees(double radians);

// ---- Floors: 0 ground, 1 underground, 2 upstairs; any other index is its own level ----

// The level of a floor index; an index beyond the range of int has the level at that end of it.
int floor_height(long long floor);
// The levels between two floors, at most the largest int.
int floor_gap(long long a, long long b);
// The floor index one level lower, or none (nothing lies below the underground).
std::optional<long long> floor_below(long long floor);
// What a listener hears for a target on a higher or a lower level, in the caller's language
// (`i18n::floor_words()`): the leading blank is part of each, so it follows a distance directly.
struct FloorWords {
    std::string above;  // " Above" in English
    std::string below;  // " Below"
};
// `words.above`, `words.below` or "" for a target on `target` heard from `listener`.
std::string floor_word(long long listener, long long target, const FloorWords& words);

// The table extension modules bind.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&math::quicksin) quicksin;
    decltype(&math::quickcos) quickcos;
    decltype(&math::gettheda) gettheda;
    decltype(&math::normalize_angle) normalize_angle;
    decltype(&math::floor_height) floor_height;
    decltype(&math::floor_gap) floor_gap;
    decltype(&math::floor_below) floor_below;
    decltype(&math::floor_word) floor_word;
};
const Api& api();

}  // namespace math
