// Linked into extension libraries: the math functions, called through the program's table.
#include "registry.h"
#include "utils/math.h"

TB_BRIDGE(math, quicksin, 1)
TB_BRIDGE(math, quickcos, 1)
TB_BRIDGE(math, gettheda, 4)
TB_BRIDGE(math, normalize_angle, 1)
TB_BRIDGE(math, floor_height, 1)
TB_BRIDGE(math, floor_gap, 2)
TB_BRIDGE(math, floor_below, 1)
TB_BRIDGE(math, floor_word, 3)

// Not in the table: one multiplication by the header's constant.
double math::degrees_to_radians(double degrees) { return degrees * math::DEG_TO_RAD; }
double math::radians_to_degrees(double radians) { return radians * math::RAD_TO_DEG; }
