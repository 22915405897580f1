// Linked into extension libraries: the math functions, called through the program's table.
#include "registry.h"
#include "utils/math.h"

namespace math {
namespace {
const Api& t() { return registry::table<Api>("math"); }
}  // namespace

double quicksin(double radians) { return t().quicksin(radians); }
double quickcos(double radians) { return t().quickcos(radians); }
double gettheda(double x1, double y1, double x2, double y2) { return t().gettheda(x1, y1, x2, y2); }
double normalize_angle(double degrees) { return t().normalize_angle(degrees); }
double degrees_to_radians(double degrees) { return degrees * DEG_TO_RAD; }
double radians_to_degrees(double radians) { return radians * RAD_TO_DEG; }
int floor_height(long long floor) { return t().floor_height(floor); }
int floor_gap(long long a, long long b) { return t().floor_gap(a, b); }
std::optional<long long> floor_below(long long floor) { return t().floor_below(floor); }
std::string floor_word(long long listener, long long target) { return t().floor_word(listener, target); }

}  // namespace math
